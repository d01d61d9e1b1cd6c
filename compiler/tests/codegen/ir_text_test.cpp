// Printed forms of expressions, statements and functions, and the block
// builders.

#include "compiler/codegen/ir.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Ruda::IR;

namespace {

// Dumps with a null compiler context, so what is checked through here is the text a node gives
// without one. ResolvedProperties passes a real context where a type's name is wanted.
std::string print(const Expr* e)
{
    std::ostringstream out;
    e->dump(out, nullptr);
    return out.str();
}

// The short form leaves out the else target of a conditional jump: "if (%0 < 3) goto L1;" where
// the long form adds "else goto L2;".
std::string print(const Stmt* s, bool shortForm = false)
{
    std::ostringstream out;
    s->dump(out, nullptr, shortForm);
    return out.str();
}

// Member order matters: module takes the address of pool and f is made by module, so pool has to
// be constructed first and destroyed last.
struct Fixture {
    MemoryPool pool;
    Module module{&pool};
    Function* f = module.newFunction(KString::fromLiteral("f"), {}, {});
};

TEST(IrText, Expressions)
{
    Fixture x;
    Function* f = x.f;
    // Index 0 is the scratch temp, so the first new temp gets index 1. The printed number is one
    // less than the index: temp 1 prints as %0.
    const uint32_t t1 = f->newTemp(Typed::value(Ruda::ValueType::Int));
    EXPECT_EQ(t1, 1u);
    EXPECT_EQ(print(f->temp(t1)), "%0");
    EXPECT_EQ(print(f->temp(0)), "%scratch");
    // The second argument is how many scopes up the slot lies and the third is its offset. A depth
    // of 0 prints no caret part, while depth 2 with offset 16 gives %frame^2+16.
    EXPECT_EQ(print(f->loc(nullptr, 0, 3, Typed::value(Ruda::ValueType::Int))), "%frame+3");
    EXPECT_EQ(print(f->loc(nullptr, 2, 16, Typed::value(Ruda::ValueType::Int))), "%frame^2+16");
    EXPECT_EQ(print(f->argument(1, nullptr, Typed())), "%arg%1");

    // Numbers print with up to 16 significant digits, so 123456789012345678 rounds to
    // 1.234567890123457e+17 and 0.1 stays short. Negative zero loses its sign. The last rows get
    // the infinities and NaN by floating-point division by zero.
    struct Number {
        double value;
        const char* text;
    } numbers[] = {{0, "0"}, {-0.0, "0"}, {1.5, "1.5"}, {0.1, "0.1"}, {1e21, "1e+21"},
        {123456789012345678.0, "1.234567890123457e+17"}, {-2, "-2"}, {1.0 / 0.0, "Infinity"}, {-1.0 / 0.0, "-Infinity"},
        {0.0 / 0.0, "NaN"}};
    for (const Number& n : numbers)
        EXPECT_EQ(print(f->number(n.value)), n.text);
    EXPECT_EQ(print(f->constant(TypeKind::Undefined)), "undefined");
    EXPECT_EQ(print(f->constant(TypeKind::Null)), "null");
    EXPECT_EQ(print(f->constant(TypeKind::NullArray)), "null[]");

    Expr* a = f->temp(t1);
    Expr* b = f->number(2);
    EXPECT_EQ(print(f->binop(BinopCode::Add, a, b)), "%0 + 2");
    // Codes 0 and 24 have no spelling of their own and fall back to "?", so dumping a node with
    // such a code still gives readable text.
    EXPECT_EQ(print(f->binop(0, a, b)), "%0 ? 2");
    EXPECT_EQ(print(f->binop(24, a, b)), "%0 ? 2");
    EXPECT_EQ(print(f->binop(BinopCode::RangeHalfOpen, a, b)), "%0 ..< 2");
    EXPECT_EQ(print(f->binop(BinopCode::Cast, a, b)), "%0 (cast) 2");
    // The unary codes are given as raw numbers, so renumbering the operators changes what these
    // three lines expect.
    EXPECT_EQ(print(f->unop(9, a)), "-%0");
    EXPECT_EQ(print(f->unop(7, a)), "(debugger variant)%0");
    EXPECT_EQ(print(f->unop(11, a)), "?%0");

    // The third argument links to the next list entry, so args is a followed by b and prints as
    // "%0, 2".
    ArgumentList* args = f->argumentList(a, nullptr, f->argumentList(b, nullptr, nullptr));
    ArgumentList* named = f->argumentList(f->number(7), nullptr, nullptr);
    Member* m = f->member(a, KString::fromLiteral("width"), false);
    EXPECT_EQ(print(m), "%0.width");
    // The named list holds a 7 that does not show in the text: a call prints only its positional
    // arguments.
    EXPECT_EQ(print(f->call(m, args, named)), "%0.width(%0, 2)");
    EXPECT_EQ(print(f->call(m, nullptr)), "%0.width()");
    EXPECT_EQ(print(f->subscript(a, b)), "%0[2]");
    New* n = f->make<New>();
    Builtin* construct = f->make<Builtin>();
    construct->code = BuiltinCode::Construct;
    construct->typeOperand = Typed::array(&x.pool, Typed::value(Ruda::ValueType::String));
    // The type name comes from the target and the arguments from the New node itself. The target
    // has no operand yet, and the printed list is args.
    n->target = construct;
    n->arguments = args;
    EXPECT_EQ(print(n), "new Array<String>(%0, 2)");
    // Printed on its own, the same construct node shows its own operand in the parentheses.
    construct->first = b;
    EXPECT_EQ(print(construct), "Array<String>(2)");

    // The rows pin which codes use which field. Code 3 prints parentheses only when it has an
    // operand, 9 and 11 print the integer, 12 prints both, and 19 keeps empty parentheses without
    // an operand.
    struct BuiltinRow {
        uint32_t code;
        int32_t integer;
        bool operand;
        const char* text;
    } builtins[] = {
        {0, 0, false, "undefined"},
        {3, 0, false, "property_reference"},
        {3, 0, true, "property_reference(2)"},
        {4, 0, false, "await"},
        {8, 0, false, "model_datum"},
        {9, 3, false, "dynamic_color(3)"},
        {11, -1, false, "optional_test(-1)"},
        {12, 5, true, "2.attached<5>()"},
        {15, 0, true, "System.ForEach.Expression(2)"},
        {17, 0, false, "json<object>"},
        {19, 0, false, "Regex()"},
    };
    for (const BuiltinRow& r : builtins) {
        // A new node for each row keeps one row's fields from reaching the next. The operand is b,
        // the number 2, hence the "(2)" in the texts.
        Builtin* op = f->make<Builtin>();
        op->code = r.code;
        op->integer = r.integer;
        op->first = r.operand ? b : nullptr;
        EXPECT_EQ(print(op), r.text);
    }
    Builtin* word = f->make<Builtin>();
    word->code = BuiltinCode::Word;
    // The largest unsigned 64-bit value must come out digit for digit. Passing through a double
    // would round it, and a signed type would print -1.
    word->word = 18446744073709551615ull;
    EXPECT_EQ(print(word), "18446744073709551615");

    ResolvedName* object = f->make<ResolvedName>();
    object->resolution = 2;
    object->name = &Names::This;
    EXPECT_EQ(print(object), "kivo(this)");
    // The kind is compared with the resolution held at this moment, which is 2, so both checks
    // must come before the node is reused with resolution 3 below.
    EXPECT_EQ(object->asResolvedNameOfKind(2), object);
    EXPECT_EQ(object->asResolvedNameOfKind(3), nullptr);
    object->resolution = 3;
    EXPECT_EQ(print(object), "state(this)");
    object->resolution = 4;
    EXPECT_EQ(print(object), "component()");
    LibraryRecord max{KString::fromLiteral("Math.max")};
    // With resolution 0 and a callable type, the text comes from the library record, although the
    // node's name is still This.
    object->resolution = 0;
    object->setType(Typed::callable(&max));
    EXPECT_EQ(print(object), "callable(Math.max)");

    Namespace* ns = f->make<Namespace>();
    ns->libraryIndex = 2;
    EXPECT_EQ(print(ns), "System.Debug");
    // Kind 1 switches the text to the named type; the library index is still 2 but no longer
    // matters.
    ns->namespaceKind = 1;
    ns->namedType = Typed::value(Ruda::ValueType::DateTime);
    EXPECT_EQ(print(ns), "DateTime");

    Closure* closure = f->make<Closure>();
    closure->function = x.module.newFunction(KString::fromLiteral("inner"), {}, {});
    EXPECT_EQ(print(closure), "closure(inner)");
    closure->function = x.module.newFunction(KString(), {}, {});
    // A function without a name prints as an address, which differs from run to run, so only the
    // prefix is compared. Searching backwards from position 0 can match only at the very start.
    EXPECT_EQ(print(closure).rfind("closure(0x", 0), 0u);
    EXPECT_EQ(print(f->make<Anchor>()), "anchor");
}

TEST(IrText, StringsEscape)
{
    Fixture x;
    // D83D and DE00 form a surrogate pair and print as one code point: 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. D800 before 'z' and DC00 after it have no partner, so each is escaped alone
    // with four digits. The final 0 ends the text and is not printed.
    const char16_t raw[] = {
        'a', '"', '\\', '\n', '\t', '\b', '\f', '\r', 1, 127, 0xE9, 0xD83D, 0xDE00, 0xD800, 'z', 0xDC00, 0x20AC, 0};
    const std::string printed = print(x.f->string(KString::fromUtf16(raw)));
    EXPECT_EQ(printed, "\"a\\\"\\\\\\n\\t\\b\\f\\r\\u0001\\u007F\\u00E9\\u{1F600}\\uD800z\\uDC00\\u20AC\"");
    EXPECT_EQ(print(x.f->string(KString())), "\"\"");
}

TEST(IrText, AssignableAndLocations)
{
    Fixture x;
    Function* f = x.f;
    const uint32_t array = f->newTemp(Typed::array(&x.pool, Typed::value(Ruda::ValueType::Int)));
    const uint32_t text = f->newTemp(Typed::value(Ruda::ValueType::String));
    // An element is assignable only if its base is writable and its type allows it: a writable
    // array passes, a read-only one fails, and a string fails even in a writable temp. Json
    // elements can be assigned like array elements.
    EXPECT_TRUE(f->subscript(f->temp(array, true), f->number(0))->isAssignable());
    EXPECT_FALSE(f->subscript(f->temp(array, false), f->number(0))->isAssignable());
    EXPECT_FALSE(f->subscript(f->temp(text, true), f->number(0))->isAssignable());
    Temp* json = f->newTempExpr(Typed::value(Ruda::ValueType::Json), true);
    EXPECT_TRUE(f->subscript(json, f->number(0))->isAssignable());
    // A Loc is assignable without any flag and carries the source location it was given. A temp
    // has none and reports length 0.
    Loc* l = f->loc(nullptr, 0, 0, Typed(), {4, 2, 1, 5});
    EXPECT_TRUE(l->isLocation());
    EXPECT_TRUE(l->isAssignable());
    EXPECT_EQ(l->location().offset, 4u);
    EXPECT_EQ(f->temp(1)->location().length, 0u);
    EXPECT_EQ(l->asLoc(), l);
    EXPECT_EQ(l->asTemp(), nullptr);
}

TEST(IrText, StatementsAndFunction)
{
    Fixture x;
    Function* f = x.f;
    // Each formal added here raises requiredCount, and the function dump lists them as "receive"
    // lines in this order.
    f->addReceiveFormal(f->intern(KString::fromLiteral("a")), Typed::value(Ruda::ValueType::Int));
    f->addReceiveFormal(f->intern(KString::fromLiteral("b")), Typed::value(Ruda::ValueType::String));
    EXPECT_EQ(f->requiredCount, 2u);
    BasicBlock* entry = f->newBlock();
    BasicBlock* then = f->newBlock();
    BasicBlock* done = f->newBlock();
    // The second argument keeps the block out of the function's list: blocks stays at 3, the
    // number stays -1, and the final dump shows no trace of it.
    BasicBlock* detached = f->newBlock({}, true);
    EXPECT_EQ(f->blocks.size(), 3u);
    EXPECT_EQ(detached->number, -1);
    // Labels and jump targets print from the block number, so the numbers are set before any jump
    // is printed.
    entry->number = 0;
    then->number = 1;
    done->number = 2;

    Temp* t = f->newTempExpr(Typed::value(Ruda::ValueType::Int), true);
    Move* plain = entry->move(t, f->argument(0, nullptr, Typed::value(Ruda::ValueType::Int)));
    EXPECT_EQ(print(plain), "%0 = %arg%0;");
    // A move with an operator updates its target, printing as "+=" instead of a plain store.
    Move* add = entry->move(t, f->number(1), BinopCode::Add);
    EXPECT_EQ(print(add), "%0 += 1;");
    Copy* copy = entry->copy(
        f->loc(nullptr, 0, 8, Typed()), f->loc(nullptr, 1, 0, Typed()), Typed::value(Ruda::ValueType::String));
    EXPECT_EQ(print(copy), "*(%frame+8) = *(%frame^1+0);");
    // The copied type is kept split into a kind and a word; for a String value the word is 6.
    EXPECT_EQ(copy->typeKind, TypeKind::Value);
    EXPECT_EQ(copy->typeWord, 6u);
    Stmt* branch = entry->cjump(f->binop(BinopCode::Less, t, f->number(3)), then, done);
    EXPECT_EQ(print(branch), "if (%0 < 3) goto L1; else goto L2;");
    EXPECT_EQ(print(branch, true), "if (%0 < 3) goto L1;");
    // A conditional jump records edges in both directions, with the true target first among the
    // successors.
    EXPECT_EQ(std::vector<BasicBlock*>(entry->successors.begin(), entry->successors.end()),
        (std::vector<BasicBlock*>{then, done}));
    EXPECT_EQ(std::vector<BasicBlock*>(done->predecessors.begin(), done->predecessors.end()),
        (std::vector<BasicBlock*>{entry}));

    // A terminated block takes nothing more.
    EXPECT_TRUE(entry->isTerminated());
    // On a terminated block each builder returns null, so a caller must not use the result
    // unchecked. The counts below show that neither a statement nor an edge was added: two moves,
    // a copy and the branch, with two successors.
    EXPECT_EQ(entry->exp(t), nullptr);
    EXPECT_EQ(entry->move(t, t), nullptr);
    EXPECT_EQ(entry->copy(t, t, Typed()), nullptr);
    EXPECT_EQ(entry->jump(done), nullptr);
    EXPECT_EQ(entry->cjump(t, then, done), nullptr);
    EXPECT_EQ(entry->ret(), nullptr);
    EXPECT_EQ(entry->statements.size(), 4u);
    EXPECT_EQ(entry->successors.size(), 2u);

    EXPECT_EQ(print(then->exp(f->call(f->member(t, KString::fromLiteral("go"), false), nullptr))), "(void) %0.go();");
    Jump* back = then->jump(done);
    EXPECT_EQ(print(back), "goto L2;");
    EXPECT_EQ(back->isReturn, 0);
    EXPECT_EQ(print(done->ret(t)), "return %0;");
    // A return ends a block just as a jump does, so a second one is refused.
    EXPECT_EQ(done->ret(), nullptr);

    std::ostringstream out;
    f->dump(out, nullptr);
    EXPECT_EQ(out.str(),
        "function f() {\n"
        "\treceive a;\n"
        "\treceive b;\n"
        "L0:\n"
        "\t%0 = %arg%0;\n"
        "\t%0 += 1;\n"
        "\t*(%frame+8) = *(%frame^1+0);\n"
        "\tif (%0 < 3) goto L1; else goto L2;\n"
        "L1:\n"
        "\t(void) %0.go();\n"
        "\tgoto L2;\n"
        "L2:\n"
        "\treturn %0;\n"
        "}\n");
}

TEST(IrText, BuildersAndFunctionRecords)
{
    Fixture x;
    Function* f = x.f;
    BasicBlock* a = f->newBlock();
    BasicBlock* b = f->newBlock();
    // Both targets the same: the condition goes to a fresh Bool temp and the
    // block jumps, with one edge.
    Stmt* s = a->cjump(f->number(1), b, b);
    ASSERT_NE(s, nullptr);
    // The returned statement is the jump, not the move placed before it, so the block holds two
    // statements. The temp made for the condition is not assignable.
    ASSERT_NE(s->asJump(), nullptr);
    EXPECT_EQ(a->statements.size(), 2u);
    EXPECT_EQ(print(a->statements[0]), "%0 = 1;");
    EXPECT_EQ(f->temps.size(), 1u);
    EXPECT_EQ(f->temps[0].type, Typed::value(Ruda::ValueType::Bool));
    EXPECT_FALSE(a->statements[0]->asMove()->target->isAssignable());
    EXPECT_EQ(a->successors.size(), 1u);
    EXPECT_EQ(b->predecessors.size(), 1u);

    // Insertion at the front, then back at the end.
    b->exp(f->number(2));
    // insertIndex is where the next statement goes. Index 0 puts 1 ahead of the 2 already there;
    // setting it to the size, now 2, appends 3, giving 1, 2, 3.
    b->insertIndex = 0;
    b->exp(f->number(1));
    b->insertIndex = uint32_t(b->statements.size());
    b->exp(f->number(3));
    EXPECT_EQ(print(b->statements[0]), "(void) 1;");
    EXPECT_EQ(print(b->statements[2]), "(void) 3;");
    // An empty block has no last statement to look at and must still answer false.
    EXPECT_FALSE(f->newBlock()->isTerminated());

    // Equal text gives the same pointer, so interned names of one function can be compared by
    // address.
    const KString* one = f->intern(KString::fromLiteral("name"));
    EXPECT_EQ(f->intern(KString::fromLiteral("name")), one);
    EXPECT_NE(f->intern(KString::fromLiteral("other")), one);
    EXPECT_EQ(f->functionKind, 4);
    EXPECT_EQ(x.module.functions.size(), 1u);
    FunctionSignature* sig = f->newSignature();
    EXPECT_EQ(sig->result.kind, 0);
    EXPECT_TRUE(sig->formals.empty());
    EXPECT_FALSE(f->hasNoComponentContext());
    f->environment = Environment::create(&x.pool, nullptr);
    // Assigned here, but or-ed in below, so the second flag joins the first instead of replacing
    // it.
    f->environment->flags = Environment::NoComponentContext;
    EXPECT_TRUE(f->hasNoComponentContext());
    EXPECT_FALSE(f->environment->awaitsOrHasNestedFunctions());
    f->environment->flags |= Environment::HasNestedFunctions;
    EXPECT_TRUE(f->environment->awaitsOrHasNestedFunctions());
}

TEST(IrText, ResolvedProperties)
{
    Fixture x;
    Function* f = x.f;
    MetaObject* meta = MetaObject::createNative(nullptr, KString::fromLiteral("IrTextOwner"));
    MetaObject::PropertyData data;
    data.flags = MetaObject::PropertyData::ValueProperty;
    meta->addProperty(KString::fromLiteral("size"), data);
    // Taken right after the add, when the new property is the last one.
    const int index = meta->propertyCount() - 1;

    Temp* object = f->newTempExpr(Typed::object(meta));
    Member* m = f->member(object, KString::fromLiteral("size"), true);
    // An unresolved member has no owner, even though its object's type is known. Setting the kind
    // to 3 and a property index makes the owner and the property available; an index of -1 gives
    // no property again.
    EXPECT_EQ(m->ownerMetaObject(), nullptr);
    m->memberKind = 3;
    m->propertyIndex = index;
    EXPECT_EQ(m->ownerMetaObject(), meta);
    EXPECT_EQ(m->resolvedProperty(), meta->property(index));
    m->propertyIndex = -1;
    EXPECT_EQ(m->resolvedProperty(), nullptr);

    // Through a type namespace: the owner is the named type's.
    Namespace* ns = f->make<Namespace>();
    ns->namespaceKind = 1;
    ns->namedType = Typed::object(meta);
    Member* s = f->member(ns, KString::fromLiteral("size"), false);
    s->memberKind = 3;
    s->propertyIndex = index;
    s->staticAccess = 1;
    EXPECT_EQ(s->ownerMetaObject(), meta);
    // The context lets the dump print the type's name in front of the member.
    const CompilerContext context;
    EXPECT_EQ(ns->nameText(&context).toStdString(), "IrTextOwner");
    std::ostringstream out;
    s->dump(out, &context);
    EXPECT_EQ(out.str(), "IrTextOwner.size");
}

TEST(IrText, EnvironmentLookup)
{
    MemoryPool pool;
    Module module(&pool);
    Function* f = module.newFunction(Names::Entry, {}, {});
    Environment* outer = Environment::create(&pool, nullptr);
    Environment* inner = Environment::create(&pool, outer);
    const KString* x = f->intern(KString::fromLiteral("x"));
    const KString* y = f->intern(KString::fromLiteral("y"));

    // x declared twice in one scope: uses inside each scope find that one; a
    // use outside both finds the later.
    const int first = inner->declareLocal(nullptr, x, {10, 5}, Typed::value(Ruda::ValueType::Int));
    EXPECT_TRUE(inner->hasOpenLocal(*x));
    // Closing takes the indices of the locals that end here. After it x is no longer open, and the
    // same name can be declared again in this environment.
    inner->closeScope({first}, {30, 1});
    EXPECT_FALSE(inner->hasOpenLocal(*x));
    const int second = inner->declareLocal(nullptr, x, {40, 5}, Typed::value(Ruda::ValueType::String));
    inner->closeScope({second}, {60, 1});
    // A scope runs from the end of the declaration to the end of the closing token: 10 + 5 = 15 up
    // to 30 + 1 = 31, a length of 16. The second x likewise covers 45 up to 61, so position 20
    // finds the first and 50 the second, while 5 and 100 lie in neither.
    EXPECT_EQ(inner->locals[0]->scopeStart, 15u);
    EXPECT_EQ(inner->locals[0]->scopeLength, 16u);
    EXPECT_EQ(inner->lookup(*x, 20), inner->locals[0]);
    EXPECT_EQ(inner->lookup(*x, 50), inner->locals[1]);
    EXPECT_EQ(inner->lookup(*x, 5), inner->locals[1]);
    EXPECT_EQ(inner->lookup(*x, 100), inner->locals[1]);

    // A formal and a local of one name: the local where its scope holds.
    outer->declareFormal(nullptr, y, 0, 1000, false, Typed());
    // A required formal has storage 3, an optional one 4, as the later declaration of x shows.
    EXPECT_EQ(outer->formals[0]->storage, 3);
    // The inner environment has no y, so the lookup goes on to its parent. A name found in neither
    // gives null.
    EXPECT_EQ(inner->lookup(*y, 20), outer->formals[0]);
    const int local = outer->declareLocal(nullptr, y, {100, 1}, Typed::value(Ruda::ValueType::Int));
    outer->closeScope({local}, {200, 1});
    // The local y holds from 101 up to 201, so at 150 it hides the formal of the same name.
    EXPECT_EQ(outer->lookup(*y, 150), outer->locals[0]);
    EXPECT_EQ(outer->lookup(*y, 150), outer->findLocal(*y));
    EXPECT_EQ(inner->lookup(KString::fromLiteral("z"), 0), nullptr);
    const int opt = outer->declareFormal(nullptr, x, 0, 10, true, Typed());
    EXPECT_EQ(outer->formals[size_t(opt)]->storage, 4);
    EXPECT_EQ(outer->formals[size_t(opt)]->flags, Variable::OptionalFormal);
    // Depth counts the steps outward through parents, so an environment is at depth 0 from itself.
    EXPECT_EQ(inner->depthTo(outer), 1);
    EXPECT_EQ(inner->depthTo(inner), 0);
    // The local was declared with a null first argument, and its declaration location is then
    // empty despite the position passed beside it.
    EXPECT_EQ(declarationLocation(inner->locals[0]).length, 0u);
}

} // namespace
