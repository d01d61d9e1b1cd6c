#pragma once

#include "compiler/ast/visitor.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/codegen/ir.h"
#include "compiler/common/error.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstdint>
#include <ostream>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Ruda {

// The syntax-tree kinds that their parents always translate themselves: the
// program structure, the list and clause kinds, and the kinds the parser never
// produces. Their visits stop with an internal error.
#define KIVO_CODEGEN_UNDISPATCHED_NODES(X)                                                                             \
    X(UiProgram)                                                                                                       \
    X(UiImportList)                                                                                                    \
    X(UiImport)                                                                                                        \
    X(UiEditorDataList)                                                                                                \
    X(UiEditorData)                                                                                                    \
    X(UiObjectMemberCompletion)                                                                                        \
    X(UiAccessModifierList)                                                                                            \
    X(UiPropertyDeclaration)                                                                                           \
    X(UiEnumDeclaration)                                                                                               \
    X(UiEnumClauseList)                                                                                                \
    X(UiEventDeclaration)                                                                                              \
    X(UiFunctionDeclaration)                                                                                           \
    X(UiEventHandler)                                                                                                  \
    X(UiObjectDefinition)                                                                                              \
    X(UiObjectInitializer)                                                                                             \
    X(UiForEachStatement)                                                                                              \
    X(UiBehaviorDefinition)                                                                                            \
    X(UiObjectBinding)                                                                                                 \
    X(UiScriptBinding)                                                                                                 \
    X(UiArrayBinding)                                                                                                  \
    X(UiObjectMemberList)                                                                                              \
    X(UiArrayMemberList)                                                                                               \
    X(UiQualifiedId)                                                                                                   \
    X(UiBehaviorOnList)                                                                                                \
    X(UiConditionalList)                                                                                               \
    X(UiStaticConfigDeclaration)                                                                                       \
    X(UiConstraintDeclaration)                                                                                         \
    X(ConstraintExpression)                                                                                            \
    X(ConstraintRightHandSide)                                                                                         \
    X(UiTransitionTrigger)                                                                                             \
    X(IdentifierList)                                                                                                  \
    X(DictionaryElementList)                                                                                           \
    X(ElementList)                                                                                                     \
    X(PropertyNameAndValueList)                                                                                        \
    X(ArgumentList)                                                                                                    \
    X(StatementList)                                                                                                   \
    X(VariableDeclarationList)                                                                                         \
    X(VariableDeclaration)                                                                                             \
    X(DeclarationKind)                                                                                                 \
    X(CaseBlock)                                                                                                       \
    X(CaseClauses)                                                                                                     \
    X(CaseClause)                                                                                                      \
    X(DefaultClause)                                                                                                   \
    X(FormalParameterList)                                                                                             \
    X(Program)                                                                                                         \
    X(ThrowStatement)                                                                                                  \
    X(TryStatement)                                                                                                    \
    X(Catch)                                                                                                           \
    X(Finally)                                                                                                         \
    X(DeleteExpression)                                                                                                \
    X(TypeOfExpression)

// Translates the syntax tree of one script body (binding, condition, handler,
// method, initialiser, anchor) into typed IR. One object per compiled body,
// used by one thread, destroyed afterwards.
//
// Every visit translates its node completely (children included) and returns
// false to the walk; the result goes back through the value context.
class Codegen : public Silver::AST::Visitor {
public:
    // Passes over IR functions (implicit_return.h, use_def.h).
    class ImplicitReturn;
    class ComputeUseDef;

    // Block order and listing of finished functions (block_order.cpp).
    // Depth-first walk from the entry block: each block reached gets its
    // order number and joins the list; a Jump's target and a CJump's false
    // target (when not placed yet, else its true target) come straight after
    // the block, then its successors in order. An explicit stack keeps deep
    // graphs off the call stack.
    // A block counts as placed once its number is not -1: the caller sets
    // every block's number to -1 first, and any other value keeps a block
    // out of the walk.
    static void orderBlocks(IR::BasicBlock* entry, IR::BlockList& list);
    // Orders the function's blocks from its first and keeps only those reached.
    static void orderFunctionBlocks(IR::Function* function);
    // The listing of a finished function: header, variables, temps, and the
    // statements with their analysis records.
    static void printFunction(std::ostream& out, const IR::CompilerContext* context, const IR::Function* function);
    // Whether KIVO_SHOW_CODE is set; when it is, prints "path:line:column" and
    // the listing.
    static bool showCodeEnabled();
    // The same, as the unit's compile read it.
    bool listsCode() const;
    static void showCode(
        std::ostream& out, const IR::CompilerContext* context, const IR::Function* function, const KString& sourcePath);

    // What the caller of a visit asks for.
    enum Mode : uint32_t {
        ValueMode = 0, // a plain value
        TargetMode = 1, // an assignment target or method receiver with write-back
        ConditionMode = 2, // branch to the true and false blocks
        StatementMode = 3, // a statement or effect; no value wanted
        ReturnMode = 4, // the value of a return statement
    };
    // What a visit did.
    enum Outcome : uint32_t {
        ValueOutcome = 0, // a value is in result
        BranchedOutcome = 2, // the visit has branched to the true and false blocks itself
        DoneOutcome = 3, // the statement is complete, no value is left
    };

    // The channel between a visit and the code that asked for it. Every
    // nested evaluation saves it, sets what it needs, visits and restores it,
    // so a nested visit never sees its caller's blocks or mode.
    struct ValueContext {
        IR::Expr* result = nullptr;
        // The type the caller expects (literals and calls choose their own
        // type from it), or null.
        const IR::Typed* expectedType = nullptr;
        // Condition mode: the blocks for true and false.
        IR::BasicBlock* trueBlock = nullptr;
        IR::BasicBlock* falseBlock = nullptr;
        // Target mode: the write-back block and the nesting depth of targets.
        IR::BasicBlock* writeBack = nullptr;
        uint32_t writeBackDepth = 0;
        uint32_t outcome = ValueOutcome;
        uint32_t mode = ValueMode;
        // Cleared on every nested evaluation.
        uint8_t flag = 0;
    };

    // An enclosing loop (kind 0) or switch (kind 1), for break, continue and
    // fallthrough. Pushed and popped by statement translation.
    struct JumpTarget {
        static constexpr int32_t Loop = 0;
        static constexpr int32_t Switch = 1;
        int32_t kind = Loop;
        KStringRef label;
        Silver::AST::Node* node = nullptr;
        IR::BasicBlock* breakBlock = nullptr;
        IR::BasicBlock* continueBlock = nullptr;
        IR::BasicBlock* fallThrough = nullptr;
        JumpTarget* next = nullptr;
    };

    // One formal of a function being compiled: its type and name, and the
    // formal-list node that declares it (null for formals from outside the
    // syntax tree).
    struct Formal {
        IR::Typed type;
        KStringRef name;
        Silver::AST::FormalParameterList* syntax = nullptr;
    };
    using FormalList = std::vector<Formal>;

    Codegen(uintptr_t contextWord, uintptr_t enclosingObject, CodegenUnit* unit);
    ~Codegen() override;
    Codegen(const Codegen&) = delete;
    Codegen& operator=(const Codegen&) = delete;

    // Results.
    bool failed() const { return m_failed; }
    const Helium::ErrorList& diagnostics() const { return m_diagnostics; }
    Helium::ErrorList takeDiagnostics();
    CodegenUnit* unit() const { return m_unit; }
    const KString& unitPath() const;
    IR::Module* module() const { return m_module; }
    // Frees what the code generator holds (the jump-target stack); run by the
    // destructor.
    void teardown();

    // ---- Core: environments, variables and temps ----

    // The environment the function scan made for a function node, made
    // current; sets failed when a diagnostic was reported inside it. Null
    // (internal error) when the scan never saw the node.
    IR::Environment* environmentFor(const Silver::AST::Node* functionNode);
    // An expression that reads the variable from the current function.
    IR::Expr* loadVariable(IR::Variable* variable);
    // Chooses and assigns the variable's storage: a frame slot when it is
    // captured or its type has managed storage, else a new temp.
    void allocateVariable(IR::Environment* environment, IR::Variable* variable);
    // The expression when it is a temp, else a new temp filled by a Move.
    IR::Expr* toTemp(IR::Expr* expression);
    // A new temp of the type, as an expression.
    IR::Temp* newTemp(const IR::Typed& type, bool assignable = false);
    // The scratch temp (number 0) typed as given; typed Error it stands for
    // an expression that failed.
    IR::Temp* scratchTemp(const IR::Typed& type, bool assignable = false) const;
    IR::Temp* errorValue() const;
    // The undefined constant (Const of kind 0).
    IR::Const* undefinedConstant() const;

    // ---- Core: emission into the current block ----

    void emitMove(IR::Expr* destination, IR::Expr* source);
    void emitCopy(IR::Expr* destination, IR::Expr* source, Silver::SourceLocation location);
    void emitCondJump(IR::Expr* condition, IR::BasicBlock* ifTrue, IR::BasicBlock* ifFalse);
    void emitStackRollback();

    // ---- Core: jump targets ----

    void pushJumpTarget(
        int32_t kind, Silver::AST::Node* node, IR::BasicBlock* breakBlock, IR::BasicBlock* continueBlock);
    void popJumpTarget();
    JumpTarget* jumpTargets() const { return m_jumpTargets; }
    void setPendingLabel(KStringRef label) { m_pendingLabel = label; }

    // ---- Core: evaluation ----

    // Value evaluation followed by element realisation; a missing node sets
    // failed and yields the error value.
    IR::Expr* evaluate(Silver::AST::Node* node, const IR::Typed* expectedType = nullptr);
    // The same visit without realisation; the caller inspects result and
    // outcome.
    ValueContext evaluateUnrealised(Silver::AST::Node* node, const IR::Typed* expectedType = nullptr);
    // A visit in target mode (assignment targets, method receivers).
    ValueContext evaluateTarget(Silver::AST::Node* node, const IR::Typed* expectedType, uint8_t flag);
    void visitStatement(Silver::AST::Node* statement);
    void visitStatementList(Silver::AST::StatementList* list);
    // An expression statement; allowDangling accepts a function value that
    // is not called.
    void visitEffect(Silver::AST::Node* expression, bool allowDangling = false);
    void visitCondition(
        Silver::AST::Node* expression, IR::BasicBlock* ifTrue, IR::BasicBlock* ifFalse, bool rollback = false);
    void declareVariables(Silver::AST::VariableDeclarationList* list);
    void declareVariable(Silver::AST::VariableDeclaration* declaration);

    // ---- Core: diagnostics ----

    KString typeText(const IR::Typed& type) const;
    // Records an error (failed is set). The node form uses the node's whole
    // range, from its first to its last location.
    void reportError(Silver::SourceLocation location, const KString& message);
    void reportError(const Silver::AST::Node* node, const KString& message);
    // A type diagnostic: not recorded again when the offending type is
    // Error (that failure was reported already), but failed is still set.
    void reportTypeError(const IR::Typed& offending, Silver::SourceLocation location, const KString& message);
    // "Internal error: " + what, at the node's first location.
    void internalError(const Silver::AST::Node* node, const char* what);
    // A construct this code generator does not translate yet: a compile
    // error at the node, and the error value as result.
    void notSupportedYet(const Silver::AST::Node* node, const char* construct);
    // The diagnostic record of the code generator and the function scan.
    static Helium::Error errorAt(const KString& file, Silver::SourceLocation location, const KString& message);
    static Silver::SourceLocation rangeOf(const Silver::AST::Node* node);

    // ---- Type rules ----

    IR::Typed unify(const IR::Typed& a, const IR::Typed& b, bool strict);
    IR::Typed unifyOperands(IR::Expr* a, IR::Expr* b, bool strict);
    bool isAssignable(const IR::Typed& target, const IR::Typed& source);
    bool isAssignableFrom(const IR::Typed& target, IR::Expr* source);
    static bool fitsUInt(IR::Expr* expression);
    IR::Expr* convert(IR::Expr* expression, const IR::Typed& target);
    IR::Expr* cast(uint32_t code, IR::Expr* expression, Silver::SourceLocation location);
    IR::Expr* defaultValue(const IR::Typed& type, IR::Expr* operand, Silver::SourceLocation location);
    IR::Expr* makePropertyReference(IR::Expr* expression);
    bool canMakePropertyReference(IR::Expr* expression);
    IR::Expr* binaryOp(uint32_t op, IR::Expr* left, IR::Expr* right, Silver::SourceLocation location);
    IR::Call* operatorMethodCall(const KString& name, IR::Expr* left, IR::Expr* right, Silver::SourceLocation location);
    IR::Call* unaryOperatorMethodCall(const KString& name, IR::Expr* operand, Silver::SourceLocation location);
    // A construction of a builtin value: a New of Builtin code with its first
    // operand, typed as given.
    IR::New* newBuiltin(uint32_t code, const IR::Typed& type, IR::Expr* first, Silver::SourceLocation location);
    // The type of a word of a native member's signature; Undefined when it
    // does not decode.
    IR::Typed nativeSignatureType(uint64_t word);

    // ---- Type names, function expressions, formals ----

    // A written type as an IR type: Undefined on failure, with the message
    // appended to error when given. Var for "var".
    static IR::Typed resolveTypeName(
        const Silver::AST::DeclarationKind* node, KString* error, const CodegenUnit& unit, bool elementTypesAllowed);
    static IR::Typed resolveTypeName(const Silver::AST::DeclarationKind* node, const CodegenUnit& unit)
    {
        return resolveTypeName(node, nullptr, unit, true);
    }
    static IR::Typed resolveSimpleTypeName(KStringRef name, KString* error);
    // The declared result of an async function: Task<T>, or Undefined.
    static IR::Typed resolveAsyncResultType(
        const Silver::AST::DeclarationKind* node, KString* error, const CodegenUnit& unit);
    // A formal parameter's written type; Var when it has none.
    static IR::Typed resolveFormalType(
        const Silver::AST::DeclarationKind* node, KString* error, const CodegenUnit& unit);
    // The formal list of a function declaration or expression, checked; the
    // contextual type (a Closure when the function is passed where one is
    // expected) gives untyped parameters their types.
    FormalList checkFormals(Silver::AST::FormalParameterList* formals, const IR::Typed* contextualType);

    // ---- Expression translation entries shared by all visitors ----

    // Element or model realisation of a value; otherwise the expression itself.
    IR::Expr* realise(IR::Expr* expression);
    // The text of "Expected N arguments, but M was provided" and its forms.
    static KString argumentCountMessage(uint32_t provided, uint32_t minimum, uint32_t maximum, bool atLeast);

    // ---- Function compilation ----

    // Compiles a body of the given function kind into the module; null on
    // failure (diagnostics hold why).
    IR::Function* compileBody(const IR::Typed* expectedResult, const FormalList& formals, Silver::AST::Node* node,
        const Silver::SourceLocation* locationOverride, IR::Module* module, int32_t kind);
    IR::Function* compileProgram(const IR::Typed* expectedResult, const FormalList& formals, Silver::AST::Program* node,
        const Silver::SourceLocation* locationOverride, IR::Module* module, int32_t kind);
    IR::Function* compileFunctionDeclaration(const IR::Typed* expectedResult, const FormalList& formals,
        Silver::AST::FunctionDeclaration* node, const Silver::SourceLocation* locationOverride, IR::Module* module,
        int32_t kind);
    IR::Function* compileFunctionBody(const KString& name, Silver::AST::Node* node,
        const Silver::SourceLocation* locationOverride, const IR::Typed& resultType, const FormalList& formals,
        Silver::AST::StatementList* body, int32_t kind, const IR::Typed* expectedType);
    IR::Function* compileDeclaredFunction(const KString& name, Silver::AST::FunctionExpression* declaration,
        Silver::AST::FormalParameterList* formals, Silver::AST::DeclarationKind* resultType,
        Silver::AST::StatementList* body, int32_t kind, const IR::Typed* expectedType);
    // One function of kind 0 at location whose Float result is the value of
    // the anchor record at specReference (a module-data reference) for the
    // axis (0 horizontal, 1 vertical) and value kind (0 position, 1 size).
    IR::Function* compileAnchorFunction(
        uint32_t axis, uint32_t valueKind, uint64_t specReference, Silver::SourceLocation location, IR::Module* module);
    // Element construction: one parameter's cell in the new instance's root
    // (its offset from the root and dispatcher) and the argument stored there.
    struct ConstructorStore {
        uint32_t argument = 0;
        IR::Typed type;
        uint64_t slot = 0;
        uint32_t dispatcher = 0;
        KString name;
    };
    // The constructor code of a definition: a function of kind 4 that takes
    // the parameters in order and stores each listed argument into its cell
    // of the running object (managed values copied). rootMeta is the root
    // object's meta-object.
    IR::Function* compileConstructor(const std::vector<IR::Typed>& parameters,
        const std::vector<ConstructorStore>& stores, const MetaObject* rootMeta, Silver::SourceLocation location,
        IR::Module* module);
    void finishFunction(IR::Function* function);
    void computeLiveness(IR::Function* function);

    // ---- Visits ----

    using Silver::AST::Visitor::endVisit;
    using Silver::AST::Visitor::visit;

#define KIVO_CODEGEN_DECLARE_VISIT(C) bool visit(Silver::AST::C* node) override;
    KIVO_CODEGEN_UNDISPATCHED_NODES(KIVO_CODEGEN_DECLARE_VISIT)
#undef KIVO_CODEGEN_DECLARE_VISIT

    // Function expressions (codegen_type_names.cpp).
    bool visit(Silver::AST::FunctionExpression* node) override;
    bool visit(Silver::AST::FunctionDeclaration* node) override;
    bool visit(Silver::AST::EventHandlerExpression* node) override;

    // State and device tests (codegen_states.cpp); state member expressions
    // are always refused.
    bool visit(Silver::AST::StateExpression* node) override;
    bool visit(Silver::AST::StateMemberExpression* node) override;
    // Element construction (codegen_new.cpp).
    bool visit(Silver::AST::NewObjectExpression* node) override;
    bool visit(Silver::AST::NewMemberExpression* node) override;
    // For-each object expressions (codegen_for_each.cpp).
    bool visit(Silver::AST::ForEachObjectExpression* node) override;
    // JSON object literals and their property names (codegen_json.cpp).
    bool visit(Silver::AST::ObjectLiteral* node) override;
    bool visit(Silver::AST::IdentifierPropertyName* node) override;
    bool visit(Silver::AST::StringLiteralPropertyName* node) override;
    bool visit(Silver::AST::NumericLiteralPropertyName* node) override;
    // The completion point: proposals in suggestion mode (codegen_completion.cpp).
    bool visit(Silver::AST::CompletionExpression* node) override;
    // The statements that may begin at an empty statement position (snippets
    // and the jump keywords the enclosing loop or switch allows).
    void suggestStatementKeywords();
    // The native properties and methods of a value of type (for an
    // enumeration that is not a flag set, those of enumerations), and the
    // proposals at a bare name.
    void suggestValueMembers(const IR::Typed& type, bool flagSet, bool baseAssignable);
    bool suggestBareName(Silver::AST::CompletionExpression* node);
    // The static members of a type named as a namespace (or expected at a contextual name).
    void suggestStaticMembers(const IR::Typed& type);
    // The type being written after "cast": the types nested in a class the
    // qualifier names, the type names the compiler knows beneath it, then
    // the names the completion delegate gives. qualifierValue: the
    // completion's base already evaluated, else null.
    bool completeTypeNameAfterCast(Silver::AST::CompletionExpression* node, IR::Expr* qualifierValue = nullptr);

    // Members, subscripts, await and literals.
    bool visit(Silver::AST::AwaitExpression* node) override;
    bool visit(Silver::AST::Expression* node) override;
    bool visit(Silver::AST::ArrayMemberExpression* node) override;
    bool visit(Silver::AST::ArrayLiteral* node) override;
    bool visit(Silver::AST::DictionaryLiteral* node) override;
    bool visit(Silver::AST::RegExpLiteral* node) override;
    // Calls.
    bool visit(Silver::AST::CallExpression* node) override;
    // Binary expressions and assignments.
    bool visit(Silver::AST::BinaryExpression* node) override;
    // Unary, increment and conditional operators; scalar literals.
    bool visit(Silver::AST::NumericLiteral* node) override;
    bool visit(Silver::AST::TrueLiteral* node) override;
    bool visit(Silver::AST::FalseLiteral* node) override;
    bool visit(Silver::AST::NullExpression* node) override;
    bool visit(Silver::AST::StringLiteral* node) override;
    bool visit(Silver::AST::ColorLiteral* node) override;
    bool visit(Silver::AST::NotExpression* node) override;
    bool visit(Silver::AST::TildeExpression* node) override;
    bool visit(Silver::AST::UnaryMinusExpression* node) override;
    bool visit(Silver::AST::UnaryPlusExpression* node) override;
    bool visit(Silver::AST::VoidExpression* node) override;
    bool visit(Silver::AST::PreIncrementExpression* node) override;
    bool visit(Silver::AST::PreDecrementExpression* node) override;
    bool visit(Silver::AST::PostIncrementExpression* node) override;
    bool visit(Silver::AST::PostDecrementExpression* node) override;
    bool visit(Silver::AST::ConditionalExpression* node) override;
    // Identifiers, this, parent and member names.
    bool visit(Silver::AST::IdentifierExpression* node) override;
    bool visit(Silver::AST::ThisExpression* node) override;
    bool visit(Silver::AST::ParentExpression* node) override;
    bool visit(Silver::AST::ContextualIdentifierExpression* node) override;
    bool visit(Silver::AST::FieldMemberExpression* node) override;
    bool visit(Silver::AST::NestedExpression* node) override;
    bool visit(Silver::AST::PlaceholderExpression* node) override;
    bool visit(Silver::AST::UserExpression* node) override;
    bool visit(Silver::AST::ErrorLiteral* node) override;

    // Statements.
    bool visit(Silver::AST::Block* node) override;
    bool visit(Silver::AST::EmptyStatement* node) override;
    bool visit(Silver::AST::DebuggerStatement* node) override;
    bool visit(Silver::AST::ExpressionStatement* node) override;
    bool visit(Silver::AST::VariableStatement* node) override;
    bool visit(Silver::AST::IfStatement* node) override;
    bool visit(Silver::AST::LocalIfStatement* node) override;
    bool visit(Silver::AST::WhileStatement* node) override;
    bool visit(Silver::AST::DoWhileStatement* node) override;
    bool visit(Silver::AST::ForStatement* node) override;
    bool visit(Silver::AST::LocalForStatement* node) override;
    bool visit(Silver::AST::ForEachStatement* node) override;
    bool visit(Silver::AST::LocalForEachStatement* node) override;
    bool visit(Silver::AST::BreakStatement* node) override;
    bool visit(Silver::AST::ContinueStatement* node) override;
    bool visit(Silver::AST::FallthroughStatement* node) override;
    bool visit(Silver::AST::LabelledStatement* node) override;
    bool visit(Silver::AST::ReturnStatement* node) override;
    bool visit(Silver::AST::SwitchStatement* node) override;

    // Expression translation helpers

    // The running common type of literal elements and of number arguments:
    // non-negative Int constants adapt to the other elements.
    struct TypeAccumulator {
        int state = 0; // 0 empty, 1 only non-negative Int constants, 2 general
        IR::Typed type;
        void add(Codegen& codegen, IR::Expr* expression);
        // A Null accumulation gives the expected type when it accepts null,
        // else the base object class.
        IR::Typed finalise(const IR::Typed* expected) const;
        static const MetaObject* objectBase();
    };
    // One argument of a call, evaluated at most once, when first needed.
    struct PendingArgument {
        Silver::AST::ArgumentList* syntax = nullptr;
        Silver::AST::Node* expression = nullptr;
        IR::Expr* value = nullptr;
        int32_t formalIndex = -1; // the named option's id once matched
        int32_t optionalIndex = -1;
        IR::Expr* evaluated(Codegen& codegen, const IR::Typed* expected);
    };

    // Scalar literals; a number, Bool or null in condition mode jumps.
    IR::Const* numberConstant(double value, bool fractional, Silver::SourceLocation location);
    bool produceNumber(double value, bool fractional, Silver::SourceLocation location);
    bool produceBool(bool value, Silver::SourceLocation location);
    bool emitIncrement(Silver::AST::Node* operand, bool prefix, int step, Silver::SourceLocation location,
        const Silver::AST::Node* expression);
    // After a store through a target: continue in its write-back block when
    // it holds stores, appending at its end.
    void continueInWriteBack(IR::BasicBlock* writeBack);

    // Binary expressions.
    bool translateLogical(Silver::AST::BinaryExpression* node);
    bool translateOperatorChain(Silver::AST::BinaryExpression* node);
    bool translateAssignment(Silver::AST::BinaryExpression* node);
    bool translateCompoundAssignment(Silver::AST::BinaryExpression* node);
    bool translateCast(Silver::AST::BinaryExpression* node);
    // Stores value into destination with the assignment checks; false, with
    // the error reported, when nothing was stored.
    bool assign(IR::Expr* destination, IR::Expr* value, Silver::SourceLocation operatorLocation,
        Silver::SourceLocation valueLocation);

    // Names and members.
    bool hasComponentContext() const;
    // A name only the component compiler can resolve: a compile error until
    // that service exists, and the error value.
    IR::Expr* componentServiceMissing(Silver::SourceLocation location, const char* what);
    IR::Expr* enclosingObjectMember(const KString& name, Silver::SourceLocation location);
    IR::Expr* selfReference(const Silver::AST::Node* node, Silver::SourceLocation location, const char* word);
    IR::Expr* memberStep(Silver::AST::FieldMemberExpression* link, IR::Expr* base);
    // The type a name or a link of a dotted name stands for, as the
    // component resolved it; false when it names none.
    bool typeOfLink(Silver::AST::Node* node, IR::Typed& type);
    IR::Expr* namespaceMember(IR::Namespace* ns, const KString& name, Silver::SourceLocation location);
    IR::Expr* memberAccess(IR::Expr* base, const KString& name, Silver::SourceLocation location);
    // A meta-object property (a MetaObject::PropertyData) as the member.
    IR::Expr* propertyMember(IR::Member* member, const MetaObject* meta, const void* property);
    // A plain name answered by the component's services, null when they do
    // not know it (or cannot express it yet).
    IR::Expr* componentName(
        const Silver::AST::IdentifierExpression* node, const KString& name, Silver::SourceLocation at);
    // A member or captured script declaration of an enclosing compound: its
    // cell read through the compound's root object.
    IR::Expr* compoundCell(
        const ComponentServices::ScriptNameAnswer& answer, const KString& name, Silver::SourceLocation at);
    IR::Expr* lookupNativeMember(
        IR::Expr* base, const IR::Typed& type, const KString& name, Silver::SourceLocation location);
    IR::Expr* lookupStaticMember(
        const IR::Typed& type, const KString& name, Silver::SourceLocation location, IR::Namespace* ns);
    IR::Expr* objectStaticMember(
        const IR::Typed& type, const KString& name, Silver::SourceLocation location, IR::Namespace* ns);
    IR::ResolvedName* callableName(int32_t index, const KString& name, Silver::SourceLocation location);
    IR::Namespace* typeNamespace(const IR::Typed& type, Silver::SourceLocation location);
    IR::Namespace* libraryNamespace(uint32_t id, Silver::SourceLocation location);
    const IR::LibraryRecord* libraryRecord(int32_t index, const std::string& name);
    bool isModelClass(const MetaObject* meta) const;
    // A built-in operation that makes a value, as the New that carries it.
    IR::New* construction(IR::Builtin* builtin);

    // The text of a JSON object literal's property name, read through the
    // property-name scratch.
    KString propertyNameText(Silver::AST::PropertyName* name);
    // Whether the body runs on no object of its component (a static
    // function or a static property's initialiser): no state tests there.
    bool inStaticContext() const;
    // The component of a `new` by its frozen record (ResolvedName kind 4).
    IR::ResolvedName* componentRecordName(uint64_t record, const IR::Typed& type, Silver::SourceLocation location);

    // Calls.
    void evaluateAllArguments(std::vector<PendingArgument>& positional, std::vector<PendingArgument>& named);
    void rejectNamedArguments(std::vector<PendingArgument>& named);
    // A call with one positional argument more than its formals whose last
    // one is the completion point: the named optionals not given yet (kind 13).
    void suggestNamedArguments(const std::vector<PendingArgument>& positional,
        const std::vector<PendingArgument>& named, const std::vector<IR::FunctionSignature::Optional>& optionals,
        uint32_t formals);
    void matchNamedArguments(
        std::vector<PendingArgument>& named, const std::vector<IR::FunctionSignature::Optional>& optionals);
    void convertNamedArguments(
        std::vector<PendingArgument>& named, const std::vector<IR::FunctionSignature::Optional>& optionals);
    void convertArgument(PendingArgument& argument, const IR::Typed& type);
    IR::ArgumentList* argumentList(std::vector<PendingArgument>& arguments, bool named);
    IR::Call* emitCallWithArguments(
        IR::Expr* callee, IR::ArgumentList* positional, IR::ArgumentList* named, Silver::SourceLocation location);
    bool translateNotCallable(Silver::AST::CallExpression* node, IR::Expr* callee,
        std::vector<PendingArgument>& positional, std::vector<PendingArgument>& named);
    bool translateTypeCall(Silver::AST::CallExpression* node, IR::Namespace* ns,
        std::vector<PendingArgument>& positional, std::vector<PendingArgument>& named, const ValueContext& callee);
    bool translateLibraryCall(Silver::AST::CallExpression* node, IR::Expr* callee,
        std::vector<PendingArgument>& positional, std::vector<PendingArgument>& named, const ValueContext& target);
    bool translateScriptCall(Silver::AST::CallExpression* node, IR::Expr* callee,
        std::vector<PendingArgument>& positional, std::vector<PendingArgument>& named);
    // A method member that has overloads takes the one whose parameter
    // count fits the call.
    void chooseMethodOverload(
        IR::Member* member, uint32_t argumentCount, const std::vector<IR::Typed>* argumentTypes = nullptr);
    // The overloads of a method member whose parameter count fits (their
    // property records and closure types), last first.
    std::vector<std::pair<const void*, IR::Typed>> methodOverloads(IR::Member* member, uint32_t argumentCount);
    // A library parameter or result item (type word and argument flags)
    // against the receiver's type.
    IR::Typed parameterType(uint64_t typeWord, uint32_t flags, const IR::Typed& receiver);
    std::vector<IR::FunctionSignature::Optional> libraryOptions(int32_t index);
    uint64_t enumTypeWord(const IR::Typed& receiver);
    static bool updatedInPlaceType(const IR::Typed& type);
    // An Array, Dictionary or Task whose element type is known.
    static bool hasKnownElementType(const IR::Typed& type);
    // An Array whose element's value type is ordered (comparable).
    static bool hasComparableElements(const IR::Typed& type);

    // Function compilation and statements

    // The asynchronous function kinds: 5, 8, 9 and 10.
    static bool isTaskKind(int32_t kind);
    // The result type of a Task type; Undefined for a Task without one.
    static IR::Typed taskResultType(const IR::Typed& task);
    // Finishes every function made since firstNew; the function, or null
    // when anything failed.
    IR::Function* finishEntry(IR::Function* function, size_t firstNew);
    IR::BasicBlock* newBlock(const Silver::AST::Node* node);
    // A jump from the current block (nothing when it is terminated).
    void jumpTo(IR::BasicBlock* target);
    void translateFor(
        Silver::AST::Node* node, Silver::AST::Node* condition, Silver::AST::Node* update, Silver::AST::Node* statement);
    void translateForEach(Silver::AST::Node* node, Silver::AST::Node* target,
        Silver::AST::VariableDeclaration* declaration, Silver::AST::Node* iterable, Silver::AST::Node* statement);
    // An explicit return, or an implicit one (an expression statement whose
    // value is the function's value).
    void translateReturn(Silver::AST::Node* expression, Silver::AST::Node* statement, bool implicit);
    JumpTarget* labelledTarget(KStringRef label) const;
    // The assignable result temp of the current function.
    IR::Temp* resultTemp();
    // The "%task" variable of the current function's environment.
    IR::Variable* taskVariable() const;
    // Members of the task and range values the prologue and the loops use.
    IR::Member* taskMember(IR::Expr* task, const KString& name, Silver::SourceLocation location);
    IR::Member* taskValueMember(IR::Expr* task, Silver::SourceLocation location);
    IR::Expr* rangeBound(IR::Expr* range, bool start, Silver::SourceLocation location);
    IR::Expr* lengthOf(IR::Expr* array, Silver::SourceLocation location);
    // The model class a value of the type belongs to, or null.
    const MetaObject* modelClassOf(const IR::Typed& type) const;
    IR::Typed modelElementType(const MetaObject* model) const;
    // Stores value into a variable: converted, Copy for managed storage,
    // else Move; the incompatible-assignment message otherwise.
    void storeInto(IR::Expr* destination, IR::Expr* value, Silver::SourceLocation location);
    // Assigns value to a written target expression (the for-each variable).
    void assignTo(Silver::AST::Node* target, IR::Expr* value);
    // A property of the standard library's table on a value of a type (by
    // receiver kind, or by value type id when kind is 0); null, with an
    // internal error, when the table has none.
    IR::Member* libraryProperty(IR::Expr* base, const KString& name, uint32_t receiverKind, uint32_t receiverType,
        const IR::Typed& type, Silver::SourceLocation location);
    KString assignMessage(const IR::Typed& target, const IR::Typed& source) const;
    KString returnMessage(const IR::Typed& value, const IR::Typed& expected) const;

protected:
    // Sets the value context's result (outcome: a value) and returns false,
    // the walk's answer of every visit.
    bool produce(IR::Expr* result);
    // The current function's pool.
    MemoryPool* pool() const;
    // The operator-method search: a member of the operand's value type (then
    // of Float for an Int operand) with one parameter that accepts argument,
    // or none when argument is null.
    IR::Call* nativeOperatorCall(
        const KString& name, IR::Expr* operand, IR::Expr* argument, Silver::SourceLocation location);

    uintptr_t m_contextWord = 0;
    uintptr_t m_enclosingObject = 0;
    CodegenUnit* m_unit = nullptr;
    EnvironmentMap* m_environments = nullptr;
    ValueContext m_context;
    // The name a property-name visit reads (JSON object literals).
    KString m_propertyName;
    IR::Module* m_module = nullptr;
    IR::Function* m_function = nullptr;
    IR::BasicBlock* m_block = nullptr;
    IR::BasicBlock* m_exitBlock = nullptr;
    uint32_t m_resultTemp = 0;
    IR::Environment* m_environment = nullptr;
    JumpTarget* m_jumpTargets = nullptr;
    KStringRef m_pendingLabel;
    // The expression statements whose value is the function's value: a
    // body has few, kept sorted for the lookups.
    std::vector<const Silver::AST::ExpressionStatement*> m_implicitReturns;
    // Named nested functions compiled for their syntax nodes.
    std::unordered_map<const Silver::AST::Node*, IR::Function*> m_nestedFunctions;
    bool m_failed = false;
    Helium::ErrorList m_diagnostics;
};

} // namespace Ruda
