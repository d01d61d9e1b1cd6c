// The code generator's core: expression statements, conditions, `var`
// declarations, variable storage and reads, jump targets and diagnostics.

#include "codegen/codegen_core_fixture.h"

#include <gtest/gtest.h>

using namespace CodegenCoreTest;

namespace {

// Declares a local in the current environment without any source text, so a test can give it a
// type that is awkward to write as a declaration, such as Error or a closure. Its storage is
// allocated at once, so the variable can be read as soon as the helper returns. A body must have
// been begun before, because the environment is dereferenced here.
Variable* addVariable(TestCodegen& codegen, MemoryPool& pool, const char* name, const Typed& type, bool frame)
{
    Environment* e = codegen.environment();
    const int index = e->declareLocal(nullptr, pool.make<KString>(KString::fromLiteral(name)), {0, 0}, type);
    Variable* v = e->locals[size_t(index)];
    // The flag has to be set before allocateVariable runs, because the storage is chosen there: a
    // captured Int gets storage 2, the frame, while an uncaptured number gets storage 1, a temp.
    if (frame)
        v->flags |= Variable::Captured;
    codegen.allocateVariable(e, v);
    return v;
}

// Counts statements from zero and returns null when the list is shorter than that. VarDeclarations
// relies on the null to tell rows with one statement from rows with two.
AST::Node* statement(const Script& script, int n)
{
    AST::StatementList* list = script.statements();
    // For n = 1 the first check steps to the second entry and leaves n at 0, and the next check
    // ends the walk. The list test guards the step to the next entry when the list runs out early.
    while (n-- > 0 && list)
        list = list->next;
    return list ? list->statement : nullptr;
}

// Neither the cast nor the pointer is checked: statement n must exist and must be an expression
// statement, not a declaration.
AST::Node* expressionOf(const Script& script, int n)
{
    return static_cast<AST::ExpressionStatement*>(statement(script, n))->expression;
}

// Reduces a block to the kinds of its statements, so that a test can compare the shape and order
// of the emitted code without depending on temp numbers. A kind that has no name here is listed as
// "other", so it still changes the compared list.
std::vector<std::string> statementKinds(const BasicBlock* block)
{
    std::vector<std::string> kinds;
    for (Stmt* s : block->statements) {
        kinds.push_back(s->asMove() ? "Move"
                : s->asCopy()       ? "Copy"
                : s->asExp()        ? "Exp"
                : s->asCJump()      ? "CJump"
                                    : "other");
    }
    return kinds;
}

TEST(CodegenCore, ExpressionStatementsOfValues)
{
    Script script("var x = 1; x + 1; x; x();");
    ASSERT_TRUE(script.parsed);
    // The scan fills the unit with the environments the generator works in, so it comes after the
    // parse and before begin().
    script.scan();
    TestCodegen codegen(&script.unit);
    codegen.begin(script.root);
    codegen.visitStatementList(script.statements());
    EXPECT_TRUE(codegen.messages().empty());
    EXPECT_FALSE(codegen.failed());
    // The declaration's move, the sum moved into a new temp, the call kept
    // for its effect; the plain read emits nothing.
    EXPECT_EQ(statementKinds(codegen.block()), (std::vector<std::string>{"Move", "Move", "Exp"}));
    // Temp 0 holds x and temp 1 the sum, which is Int because both operands are. The exact count
    // also shows that neither the plain read nor the call made a temp.
    ASSERT_EQ(codegen.function()->temps.size(), 2u);
    EXPECT_EQ(codegen.function()->temps[1].type, Typed::value(Ruda::ValueType::Int));
}

TEST(CodegenCore, ExpressionStatementsThatAreNotValues)
{
    struct Row {
        const char* name;
        Typed type;
        const char* message; // empty: none
        bool emits;
    };
    // The pool stands before the rows and lives to the end of the test, since the closure type is
    // built from a pointer to a signature made in it.
    MemoryPool types;
    FunctionSignature* signature = types.make<FunctionSignature>();
    const std::vector<Row> rows = {
        {"closure", Typed::closure(signature), "Dangling function reference; did you mean to call it?", false},
        {"namespace", Typed(TypeKind::Namespace), "Expression has incomplete type 'namespace'", false},
        {"error", Typed(TypeKind::Error), "", false},
        {"number", Typed::value(Ruda::ValueType::Int), "", true},
    };
    for (const Row& row : rows) {
        // The two leading spaces put the expression at offset 2, so the offset check below can
        // tell a real position from a default of zero.
        Script script("  v;");
        script.scan();
        TestCodegen codegen(&script.unit);
        codegen.begin(script.root);
        // The variable is marked as captured, which matters for the "number" row: its read leaves
        // a statement in the block, while the bare read of the uncaptured x in the test above
        // leaves none.
        addVariable(codegen, script.pool, "v", row.type, true);
        codegen.visitEffect(expressionOf(script, 0));
        const std::vector<std::string> messages = codegen.messages();
        if (*row.message) {
            ASSERT_EQ(messages.size(), 1u) << row.name;
            EXPECT_EQ(messages[0], row.message);
            EXPECT_EQ(codegen.diagnostics()[0].offset(), 2) << row.name;
        } else {
            EXPECT_TRUE(messages.empty()) << row.name;
        }
        // An expression of type Error marks the body as failed without a message of its own, as
        // the error behind it counts as reported. The Int row is the one that must leave the body
        // unfailed.
        EXPECT_EQ(codegen.failed(), row.type.kind == TypeKind::Error || *row.message) << row.name;
        EXPECT_EQ(!codegen.block()->statements.empty(), row.emits) << row.name;
    }
    // A function value passed on purpose is no dangling reference.
    Script script("f;");
    script.scan();
    TestCodegen codegen(&script.unit);
    codegen.begin(script.root);
    addVariable(codegen, script.pool, "f", Typed::closure(signature), true);
    // The second argument tells visitEffect that a function value is intended here. The same kind
    // of expression without it gives the "Dangling function reference" message in the rows above.
    codegen.visitEffect(expressionOf(script, 0), true);
    EXPECT_TRUE(codegen.messages().empty());
}

TEST(CodegenCore, Conditions)
{
    MemoryPool types;
    struct Row {
        const char* name;
        Typed type;
        const char* message;
    };
    const std::vector<Row> rows = {
        {"string", Typed::value(Ruda::ValueType::String), ""},
        {"bool", Typed::value(Ruda::ValueType::Bool), ""},
        {"array", Typed::array(&types, Typed::value(Ruda::ValueType::Int)),
            "Value of type 'Array<Int>' is not convertible to 'Bool'"},
        {"error", Typed(TypeKind::Error), ""},
    };
    for (const Row& row : rows) {
        Script script("c;");
        script.scan();
        TestCodegen codegen(&script.unit);
        codegen.begin(script.root);
        addVariable(codegen, script.pool, "c", row.type, true);
        // Two separate blocks are used so that a jump with its targets swapped would fail the
        // checks on ifTrue and ifFalse.
        BasicBlock* yes = codegen.function()->newBlock();
        BasicBlock* no = codegen.function()->newBlock();
        codegen.visitCondition(expressionOf(script, 0), yes, no);
        const std::vector<std::string> messages = codegen.messages();
        // A type that cannot become a Bool ends with its message, and the Error row below ends
        // with the failed flag. For both, the test does not look at the block, so nothing is
        // promised about the code left there.
        if (*row.message) {
            ASSERT_EQ(messages.size(), 1u) << row.name;
            EXPECT_EQ(messages[0], row.message);
            continue;
        }
        EXPECT_TRUE(messages.empty()) << row.name;
        if (row.type.kind == TypeKind::Error) {
            EXPECT_TRUE(codegen.failed());
            continue;
        }
        const StmtList& statements = codegen.block()->statements;
        ASSERT_FALSE(statements.empty()) << row.name;
        // The conditional jump has to be the last statement of the block; a cast, where one is
        // needed, comes before it.
        CJump* jump = statements.back()->asCJump();
        ASSERT_TRUE(jump) << row.name;
        EXPECT_EQ(jump->ifTrue, yes);
        EXPECT_EQ(jump->ifFalse, no);
        ASSERT_TRUE(jump->condition->asTemp());
        EXPECT_EQ(jump->condition->type(), Typed::value(Ruda::ValueType::Bool));
        // A String goes through the Bool cast; a Bool does not.
        bool cast = false;
        for (Stmt* s : statements) {
            // A cast shows up as a Move whose source is a unary operation with op 0. The whole
            // block is searched, because the read of the variable may put other moves around it.
            if (Move* m = s->asMove())
                cast = cast || (m->source->asUnop() && m->source->asUnop()->op == 0);
        }
        // The comparison works both ways: the String row fails without a cast, and the Bool row
        // fails if a needless one is added.
        EXPECT_EQ(cast, row.type == Typed::value(Ruda::ValueType::String)) << row.name;
    }
}

TEST(CodegenCore, VarDeclarations)
{
    struct Row {
        const char* text;
        std::vector<std::string> messages;
        // The offset tells which token is blamed: 4 in "var x;" is the variable's name, while 6 in
        // the Int declaration is the '=' sign. Rows without messages leave it unused.
        int offset; // of the first message
        int32_t typeKind; // of the first variable afterwards
    };
    const std::vector<Row> rows = {
        {"var x; x + 1; if (x) {}", {"'var' declaration requires an initializer"}, 4, TypeKind::Error},
        {"Int y = \"a\";", {"Cannot assign to 'Int' from incompatible type 'String'"}, 6, TypeKind::Value},
        // An initialiser that failed already adds nothing.
        {"var z = unknown;", {}, 0, TypeKind::Error},
        {"var w = 2;", {}, 0, TypeKind::Value},
        // A declared type that did not resolve was reported by the scan.
        {"Nope n = 1;", {}, 0, TypeKind::Error},
    };
    for (const Row& row : rows) {
        Script script(row.text);
        ASSERT_TRUE(script.parsed) << row.text;
        script.scan();
        TestCodegen codegen(&script.unit);
        codegen.begin(script.root);
        codegen.visitStatement(statement(script, 0));
        // At most two statements are visited. In the first row they are the declaration and "x +
        // 1", the first use of a variable whose declaration has failed.
        if (AST::Node* second = statement(script, 1))
            codegen.visitStatement(second);
        // The if condition is the third statement of the first row, so the visits above do not
        // reach it. It is handed to visitCondition directly, with one block for both outcomes
        // because just the messages matter here.
        if (auto* condition = findNode<AST::IfStatement>(script.root, AST::Node::Kind_IfStatement)) {
            BasicBlock* yes = codegen.function()->newBlock();
            codegen.visitCondition(condition->expression, yes, yes);
        }
        // The full list is compared, so a follow-up message from a later use of x would fail the
        // row just as a missing first message would.
        EXPECT_EQ(codegen.messages(), row.messages) << row.text;
        if (!row.messages.empty()) {
            EXPECT_EQ(codegen.diagnostics()[0].offset(), row.offset) << row.text;
        }
        // The type is read after the uses, so it shows what later code sees: a failed "var" ends
        // as Error, while the Int with a wrong initialiser keeps its declared type.
        EXPECT_EQ(codegen.environment()->locals[0]->type.kind, row.typeKind) << row.text;
    }
}

TEST(CodegenCore, ManagedVariablesAreResetOnlyInsideLoops)
{
    for (bool inLoop : {false, true}) {
        Script script("String s; Int i;");
        script.scan();
        TestCodegen codegen(&script.unit);
        codegen.begin(script.root);
        // An open Loop target is what makes the generator treat the declarations as being inside a
        // loop. No loop is compiled, so the current block can stand in for both jump blocks.
        if (inLoop)
            codegen.pushJumpTarget(Ruda::Codegen::JumpTarget::Loop, script.root, codegen.block(), codegen.block());
        codegen.visitStatement(statement(script, 0));
        // The statements are copied out because the Int declaration below appends to the same
        // block. Without the copy, the counts for the String could not be told apart from those
        // for the Int.
        const std::vector<Stmt*> afterString(codegen.block()->statements.begin(), codegen.block()->statements.end());
        codegen.visitStatement(statement(script, 1));
        Variable* s = codegen.environment()->locals[0];
        Variable* i = codegen.environment()->locals[1];
        EXPECT_EQ(s->storage, 2) << "a managed value lives in the frame";
        EXPECT_EQ(i->storage, 1);
        if (inLoop) {
            // The type's default value, built into a temp and copied in.
            ASSERT_EQ(afterString.size(), 2u);
            Move* build = afterString[0]->asMove();
            ASSERT_TRUE(build && build->source->asNew());
            Builtin* construct = build->source->asNew()->target->asBuiltin();
            ASSERT_TRUE(construct);
            EXPECT_EQ(construct->code, BuiltinCode::Construct);
            EXPECT_EQ(construct->typeOperand, Typed::value(Ruda::ValueType::String));
            Copy* copy = afterString[1]->asCopy();
            ASSERT_TRUE(copy);
            // The copied value has to be the very temp that the construction filled, which ties
            // the two statements together.
            EXPECT_EQ(copy->source, build->target);
        } else {
            EXPECT_TRUE(afterString.empty());
        }
        // The Int without initialiser gets the undefined constant.
        Move* last = codegen.block()->statements.back()->asMove();
        ASSERT_TRUE(last);
        ASSERT_TRUE(last->source->asConst());
        // The undefined constant is expected in both passes, with and without the loop, so the Int
        // is set on its declaration either way. The managed String emits code just inside the
        // loop.
        EXPECT_EQ(last->source->kind, TypeKind::Undefined);
        codegen.popJumpTarget();
    }
}

TEST(CodegenCore, VariableStorageAndReads)
{
    // The inner function reads x, which makes the scan mark it as captured. That flag, not the Int
    // type, puts x into the frame.
    Script script("var x = 1; function inner() { return x; }");
    ASSERT_TRUE(script.parsed);
    script.scan();
    auto* inner = findNode<AST::FunctionExpression>(script.root, AST::Node::Kind_FunctionExpression);
    ASSERT_TRUE(inner);
    TestCodegen codegen(&script.unit);
    codegen.begin(script.root);
    Environment* outer = codegen.environment();
    codegen.visitStatement(statement(script, 0));
    Variable* x = outer->locals[0];
    ASSERT_TRUE(x->flags & Variable::Captured);
    EXPECT_EQ(x->storage, 2);
    Loc* own = codegen.loadVariable(x)->asLoc();
    ASSERT_TRUE(own);
    EXPECT_EQ(own->depth, 0u);
    // Switching to the inner function's environment makes the next read come from one level
    // further in. The depth rises from 0 to 1, while the frame offset stays the same because it is
    // still the same slot.
    codegen.setEnvironment(script.unit.environments.at(inner));
    Loc* fromInner = codegen.loadVariable(x)->asLoc();
    ASSERT_TRUE(fromInner);
    EXPECT_EQ(fromInner->depth, 1u);
    EXPECT_EQ(fromInner->frameOffset, own->frameOffset);
    EXPECT_EQ(fromInner->variable, x);
    EXPECT_EQ(fromInner->type(), Typed::value(Ruda::ValueType::Int));

    // Storage by type: arrays in the frame, plain values in temps, a type
    // never fixed becomes Error.
    MemoryPool& pool = script.pool;
    // The outer environment is restored first, since addVariable declares in whichever environment
    // is current.
    codegen.setEnvironment(outer);
    // These three are not captured, so their type alone decides where they are stored.
    Variable* array = addVariable(codegen, pool, "a", Typed::array(&pool, Typed::value(Ruda::ValueType::Int)), false);
    Variable* number = addVariable(codegen, pool, "n", Typed::value(Ruda::ValueType::Double), false);
    Variable* unknown = addVariable(codegen, pool, "u", Typed(), false);
    EXPECT_EQ(array->storage, 2);
    // The frame must have grown past the slot given to the array, so the index has to be below the
    // frame size.
    EXPECT_GT(outer->frameSize, uint32_t(array->storageIndex));
    EXPECT_EQ(number->storage, 1);
    EXPECT_EQ(unknown->type.kind, TypeKind::Error);
    Temp* t = codegen.loadVariable(number)->asTemp();
    ASSERT_TRUE(t);
    // Temps are numbered from one while storage indexes start at zero: a variable with
    // storageIndex 1 is read as temp 2.
    EXPECT_EQ(t->number, uint32_t(number->storageIndex + 1));
    EXPECT_TRUE(t->assignable);
}

TEST(CodegenCore, JumpTargetsTakeThePendingLabel)
{
    Script script("x;");
    script.scan();
    TestCodegen codegen(&script.unit);
    codegen.begin(script.root);
    const KString label = KString::fromLiteral("outer");
    // The label waits until the next push and is used up by it. The loop therefore carries
    // "outer", and the switch pushed after it has an empty label.
    codegen.setPendingLabel(KStringRef(label));
    codegen.pushJumpTarget(Ruda::Codegen::JumpTarget::Loop, script.root, codegen.block(), codegen.block());
    codegen.pushJumpTarget(Ruda::Codegen::JumpTarget::Switch, script.root, codegen.block(), nullptr);
    ASSERT_TRUE(codegen.jumpTargets());
    // The newest target is at the head and next leads outwards, so popping the switch brings the
    // loop back to the head.
    EXPECT_EQ(codegen.jumpTargets()->kind, Ruda::Codegen::JumpTarget::Switch);
    EXPECT_TRUE(codegen.jumpTargets()->label.isEmpty());
    EXPECT_EQ(codegen.jumpTargets()->next->label.toString(), label);
    codegen.popJumpTarget();
    EXPECT_EQ(codegen.jumpTargets()->kind, Ruda::Codegen::JumpTarget::Loop);
    // The destructor frees what is left.
}

TEST(CodegenCore, UnexpectedAndStagedNodesFailLoudly)
{
    Script script("x;");
    script.scan();
    TestCodegen codegen(&script.unit);
    codegen.begin(script.root);
    // A list kind is never dispatched on its own.
    Expr* list = codegen.evaluate(script.statements());
    EXPECT_EQ(list->kind, TypeKind::Error);
    ASSERT_EQ(codegen.messages().size(), 1u);
    EXPECT_EQ(codegen.messages()[0], "Internal error: unexpected syntax node StatementList");

    struct Row {
        AST::Node* node;
        const char* message;
    };
    MemoryPool& pool = script.pool;
    // The nodes are made with their default constructors, so the parts that a parsed node would
    // carry are left unset.
    const std::vector<Row> rows = {
        // Nodes the parser never leaves empty.
        {pool.make<AST::StateExpression>(), "Internal error: a state test without a name"},
        {pool.make<AST::NewMemberExpression>(), "Internal error: a new expression without its type"},
        {pool.make<AST::CompletionExpression>(), "A completion expression is not supported yet"},
    };
    for (const Row& row : rows) {
        // Each row gets its own generator, so the message list and the failed flag start fresh and
        // cannot carry over from the row before.
        TestCodegen staged(&script.unit);
        staged.begin(script.root);
        EXPECT_EQ(staged.evaluate(row.node)->kind, TypeKind::Error) << row.message;
        EXPECT_EQ(staged.messages(), std::vector<std::string>{row.message});
        EXPECT_TRUE(staged.failed());
    }
}

} // namespace
