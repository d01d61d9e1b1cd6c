#include "compiler/codegen/direct_binding.h"
#include "compiler/codegen/direct_binding_shape.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/codegen_unit.h"
#include "compiler/codegen/direct_selection.h"
#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/type_words.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string_view>

namespace Ruda {

using namespace IR;
using VM::Opcode;
namespace AST = Silver::AST;
namespace Op = VM::Op;

namespace {

std::atomic<DirectBindingMode> g_mode{DirectBindingMode::On};
std::atomic<uint64_t> g_taken{0};
std::atomic<uint64_t> g_checked{0};
std::atomic<uint64_t> g_differing{0};
std::atomic<uint64_t> g_anchorsTaken{0};
std::atomic<uint64_t> g_anchorsChecked{0};
std::atomic<uint64_t> g_anchorsDiffering{0};
std::atomic<uint64_t> g_methodsTaken{0};
std::atomic<uint64_t> g_methodsChecked{0};
std::atomic<uint64_t> g_methodsDiffering{0};
std::atomic<uint64_t> g_methodsAhead{0};
std::atomic<uint64_t> g_bindingsAhead{0};

using DirectSelection::IntId;
using DirectSelection::intOperatorId;
using DirectSelection::isTypeLike;
using DirectSelection::MostDepth;
using DirectSelection::ResultRegister;
using DirectSelection::withoutParentheses;
// The language's Float.
constexpr uint32_t FloatId = idOf(ValueType::Double);
constexpr size_t MostTerms = 64;
static_assert(DirectBindingAnswers::MostNames == MostTerms);

bool isInt(const Typed& type)
{
    return type.kind == TypeKind::Value && type.valueTypeId() == IntId;
}

bool isFloat(const Typed& type)
{
    return type.kind == TypeKind::Value && type.valueTypeId() == FloatId;
}

// The default operation of the Int type, which every load takes, and the
// Int to Float conversion: asked once.
int32_t intDefaultOperation()
{
    static const int32_t operation = TypeValues::defaultOperation(Typed::value(IntId));
    return operation;
}

// The declared types of an Int and a Float result, which depend on the
// value type alone.
int32_t intDeclaredType()
{
    static const int32_t type = TypeValues::declaredType(Typed::value(IntId));
    return type;
}

int32_t floatDeclaredType()
{
    static const int32_t type = TypeValues::declaredType(Typed::value(FloatId));
    return type;
}

int32_t intToFloatOperator()
{
    static const int32_t id = unaryOperatorId(UnaryOp::ToFloat, Typed::value(IntId));
    return id;
}

// One node of the expression: a property read, an Int literal or an
// operator over two earlier terms.
// Filled by the planner as it adds one (no initialisers: the planner's table
// is not cleared for each binding).
struct Term {
    enum Kind : uint8_t {
        Name,
        Literal,
        Operation,
        Call
    };
    Kind kind;
    uint8_t left;
    uint8_t right;
    int32_t operatorId;
    // Name: the object word and member reference the load reads; the
    // identifier, for the services' note. Call: the same of the method
    // called, its one argument's term in left.
    uint64_t object;
    VM::PropertyOperand member;
    const AST::IdentifierExpression* identifier;
    // Literal: the 8-byte constant as selection writes it.
    uint64_t bits;
    // Name and Call, when planned for a shape: the name's number in it.
    uint8_t name;
};

// The services' answer to node as the direct path takes it: an Int
// value property of the binding's object, or one of its methods (not
// overloaded, flag 0x200 clear) with one Int parameter and an Int result.
void describe(const DirectBindingRequest& request, AST::IdentifierExpression* node, DirectBindingNames::Entry& entry)
{
    entry.readable = entry.callable = false;
    ComponentServices::ScriptNameAnswer answer;
    const KString text = KString::fromRawData(node->name);
    if (!request.services->resolveScriptNameText(node, text, true, answer) ||
        answer.kind != ComponentServices::ScriptNameAnswer::BaseProperty || !answer.object || !answer.property ||
        !answer.metaObject)
        return;
    const auto* property = static_cast<const MetaObject::PropertyData*>(answer.property);
    using Flags = MetaObject::PropertyData;
    const uint32_t flags = property->flags;
    const Helium::TypeWords::ImageView image{request.image->dataPointer(), request.image->size()};
    entry.object = static_cast<uint64_t>(answer.object);
    if (flags & Flags::Method) {
        constexpr uint32_t OverloadFlag = 0x200;
        if (flags & OverloadFlag)
            return;
        const MetaObject::PropertyData* data = answer.metaObject->property(int(property->index));
        if (!data || !(data->flags & Flags::Method))
            return;
        const KResult<Typed> type = Helium::TypeWords::closureType(request.pool, request.irContext, image, property);
        const FunctionSignature* signature = type.ok() ? type.value().signature() : nullptr;
        if (!signature || signature->formals.size() != 1 || signature->requiredCount != 1 ||
            !signature->optionals.empty() || !isInt(signature->formals[0]) || !isInt(signature->result))
            return;
        entry.memberWord = data->offset;
        entry.dispatcher = data->handleOps;
        entry.callable = true;
        return;
    }
    if ((flags & Flags::List) || (flags & Flags::ObjectMask) == Flags::ObjectValue || !(flags & Flags::ValueProperty) ||
        (property->typeWord & 3) == 1)
        return;
    const uint32_t id = property->typeId();
    if (id != IntId || !VM::TypeDescriptor::at(id).accessible)
        return;
    const KResult<Typed> type = Helium::TypeWords::propertyType(request.pool, request.irContext, image, property);
    if (!type.ok() || !isInt(type.value()))
        return;
    // The member as selection reads it: the property at its index in
    // the object's class.
    if (const MetaObject::PropertyData* data = answer.metaObject->property(int(property->index))) {
        entry.memberWord = data->offset;
        entry.dispatcher = data->handleOps;
    } else {
        entry.memberWord = uint64_t(uintptr_t(property));
        entry.dispatcher = property->index;
    }
    entry.readable = true;
}

// What the direct path takes from the services' answer to node: from the
// unit's table, or asked now (and kept there when there is one).
const DirectBindingNames::Entry* askName(
    const DirectBindingRequest& request, AST::IdentifierExpression* node, DirectBindingNames::Entry& scratch)
{
    DirectBindingNames* names = request.names;
    if (names) {
        if (const DirectBindingNames::Entry* known = names->find(node->name))
            return known;
    }
    DirectBindingNames::Entry* entry = names ? names->add(node->name) : nullptr;
    if (!entry)
        entry = &scratch;
    describe(request, node, *entry);
    return entry;
}

class Planner {
public:
    // With shape, the names are not asked: each is appended to shape in
    // the order it would be asked and taken as what the form needs.
    explicit Planner(const DirectBindingRequest& request, std::vector<DirectBindingName>* shape = nullptr)
        : m_request(request), m_shape(shape), m_shapeBase(shape ? shape->size() : 0)
    {
        m_assumed.readable = m_assumed.callable = true;
    }

    // The index of node's term, -1 when the body is not of the direct form.
    int plan(AST::Node* node, int depth)
    {
        if (!node || depth > MostDepth || m_count == MostTerms)
            return -1;
        switch (node->kind) {
        case AST::Node::Kind_NestedExpression:
            return plan(static_cast<AST::NestedExpression*>(node)->expression, depth + 1);
        case AST::Node::Kind_NumericLiteral: {
            auto* literal = static_cast<AST::NumericLiteral*>(node);
            const double value = literal->value;
            // What the code generator types Int; anything else is a Double.
            if (literal->isFloatingPoint || !(value >= -2147483648.0 && value <= 2147483647.0) ||
                value != double(int64_t(value)))
                return -1;
            Term& term = add(Term::Literal);
            term.bits = static_cast<uint32_t>(static_cast<int32_t>(value));
            return int(m_count - 1);
        }
        case AST::Node::Kind_IdentifierExpression:
            return name(static_cast<AST::IdentifierExpression*>(node));
        case AST::Node::Kind_BinaryExpression: {
            auto* binary = static_cast<AST::BinaryExpression*>(node);
            const uint32_t code = binopCodeOfSyntaxOperator(uint32_t(binary->op));
            if (code != BinopCode::Add && code != BinopCode::Sub && code != BinopCode::Mul && code != BinopCode::Mod)
                return -1;
            return operation(binary, code, depth);
        }
        default:
            return -1;
        }
    }

    // The condition of a conditional: one ordering comparison of two Int
    // values.
    int comparison(AST::Node* node)
    {
        node = withoutParentheses(node);
        if (!node || node->kind != AST::Node::Kind_BinaryExpression)
            return -1;
        auto* binary = static_cast<AST::BinaryExpression*>(node);
        const uint32_t code = binopCodeOfSyntaxOperator(uint32_t(binary->op));
        if (code != BinopCode::Greater && code != BinopCode::Less && code != BinopCode::GreaterEqual &&
            code != BinopCode::LessEqual)
            return -1;
        return operation(binary, code, 1);
    }

    // A call of a method of the binding's object with one Int argument and
    // an Int result, neither overloaded nor given a named argument.
    int call(AST::Node* node)
    {
        if (!node || node->kind != AST::Node::Kind_CallExpression)
            return -1;
        auto* expression = static_cast<AST::CallExpression*>(node);
        AST::ArgumentList* arguments = expression->arguments;
        AST::Node* base = expression->base;
        if (!arguments || (arguments->next && arguments->next != arguments) || !arguments->name.isEmpty() || !base ||
            base->kind != AST::Node::Kind_IdentifierExpression)
            return -1;
        auto* identifier = static_cast<AST::IdentifierExpression*>(base);
        if (isTypeLike(identifier->name))
            return -1;
        DirectBindingNames::Entry scratch;
        const DirectBindingNames::Entry* known = lookUp(identifier, scratch, true);
        if (!known->callable)
            return -1;
        const uint8_t number = m_name;
        // The argument's names may grow the table.
        const uint64_t object = known->object;
        const VM::PropertyOperand member{.word = known->memberWord, .dispatcher = known->dispatcher};
        const int argument = plan(arguments->expression, 1);
        if (argument < 0)
            return -1;
        Term& term = add(Term::Call);
        term.left = uint8_t(argument);
        term.identifier = identifier;
        term.object = object;
        term.member = member;
        term.name = number;
        return int(m_count - 1);
    }

    Term* terms() { return m_terms; }
    size_t count() const { return m_count; }

    // What the direct path takes from the services' answer to node
    // (askName). Planning a shape, the name is appended to it instead
    // (call: as the method called), numbered in m_name.
    const DirectBindingNames::Entry* lookUp(
        AST::IdentifierExpression* node, DirectBindingNames::Entry& scratch, bool call)
    {
        if (m_shape) {
            if (m_shape->size() - m_shapeBase >= MostTerms)
                return &scratch; // neither readable nor callable
            m_name = uint8_t(m_shape->size() - m_shapeBase);
            m_shape->push_back({node, call});
            return &m_assumed;
        }
        return askName(m_request, node, scratch);
    }

private:
    // An operator over two planned operands, in its Int form.
    int operation(AST::BinaryExpression* binary, uint32_t code, int depth)
    {
        const int left = plan(binary->left, depth + 1);
        if (left < 0)
            return -1;
        const int right = plan(binary->right, depth + 1);
        if (right < 0)
            return -1;
        const int32_t id = intOperatorId(code);
        if (id < 0)
            return -1;
        Term& term = add(Term::Operation);
        term.left = uint8_t(left);
        term.right = uint8_t(right);
        term.operatorId = id;
        return int(m_count - 1);
    }

    Term& add(Term::Kind kind)
    {
        Term& term = m_terms[m_count++];
        term.kind = kind;
        term.left = term.right = 0;
        term.operatorId = 0;
        term.object = term.bits = 0;
        term.member = {};
        term.identifier = nullptr;
        term.name = 0;
        return term;
    }

    // A plain name the component answers as an Int value property of the
    // binding's object ("this"), read as the code generator reads it.
    int name(AST::IdentifierExpression* node)
    {
        if (isTypeLike(node->name))
            return -1;
        DirectBindingNames::Entry scratch;
        const DirectBindingNames::Entry* known = lookUp(node, scratch, false);
        if (!known->readable)
            return -1;
        Term& term = add(Term::Name);
        term.identifier = node;
        term.object = known->object;
        term.member = {.word = known->memberWord, .dispatcher = known->dispatcher};
        term.name = m_name;
        return int(m_count - 1);
    }

    const DirectBindingRequest& m_request;
    std::vector<DirectBindingName>* m_shape;
    size_t m_shapeBase; // the shape's first name in m_shape
    DirectBindingNames::Entry m_assumed;
    uint8_t m_name = 0; // the shape's last name
    Term m_terms[MostTerms];
    size_t m_count = 0;
};

// The emission, in the general path's order: an operand that is a property
// read stays unread until the operator that takes it makes it a temp (after
// the right operand's code), a literal on the left puts the right operand
// in a temp, and each operator's value takes the next temp. The outermost
// operator writes the result register itself: the peephole folds its temp's
// move into the result away, and the temp stays counted.
class Emitter {
public:
    Emitter(Term* terms, InstructionSelection& selection, int32_t defaultOp)
        : m_terms(terms), m_selection(selection), m_defaultOp(defaultOp)
    {
    }

    struct Value {
        enum Kind : uint8_t {
            Unread,
            Constant,
            InTemp
        };
        Kind kind = Unread;
        uint32_t temp = 0;
        const Term* term = nullptr;
    };

    // A term's value; an operator writes register into when it is not 0 (the
    // peephole's fold of its temp into the register the value is moved to),
    // else its own temp.
    Value evaluate(int index, uint32_t into)
    {
        const Term& term = m_terms[index];
        if (term.kind == Term::Name)
            return {Value::Unread, 0, &term};
        if (term.kind == Term::Literal)
            return {Value::Constant, 0, &term};
        Value left = evaluate(term.left, 0);
        Value right = evaluate(term.right, 0);
        if (left.kind == Value::Constant) {
            right = toTemp(right);
        } else {
            left = toTemp(left);
            if (right.kind != Value::Constant)
                right = toTemp(right);
        }
        const uint32_t temp = m_next++;
        const uint32_t dst = into ? into : temp;
        if (m_dry)
            return {Value::InTemp, temp, nullptr};
        auto operand = [](const Value& v) {
            return v.kind == Value::Constant ? DirectSelection::BinopOperand{true, 0, v.term->bits}
                                             : DirectSelection::BinopOperand{false, v.temp, 0};
        };
        DirectSelection::emitBinop(m_selection, term.operatorId, dst, operand(left), operand(right));
        return {Value::InTemp, temp, nullptr};
    }

    // A term's value in register into, as a move of it there gives it.
    void evaluateInto(int index, uint32_t into)
    {
        if (m_terms[index].kind == Term::Operation)
            evaluate(index, into);
        else
            load(evaluate(index, into), into);
    }

    // The call term at index: the argument's code, the argument in a temp
    // (a single argument is passed where it lies), then the call into
    // register into, or into a temp of its own made after the argument's
    // when into is 0. Returns the result's register.
    uint32_t call(int index, uint32_t into)
    {
        const Term& term = m_terms[index];
        const uint32_t argument = toTemp(evaluate(term.left, 0)).temp;
        const uint32_t dst = into ? into : m_next++;
        if (!m_dry) {
            const size_t at = m_selection.emit<Op::CallKivoObjMember>({.dst = dst,
                .object = term.object,
                .member = term.member,
                .defaultOp = m_defaultOp,
                .argc = 1,
                .args = argument - 1,
                .named = 0});
            if (m_open)
                m_open->push_back({uint32_t(at), term.name, uint16_t(Op::CallKivoObjMember::Number)});
        }
        return dst;
    }

    // A term's value in a temp of its own: the register it is in.
    uint32_t evaluateInTemp(int index) { return toTemp(evaluate(index, 0)).temp; }

    // A value read into register t.
    void load(const Value& value, uint32_t t)
    {
        if (m_dry)
            return;
        if (value.kind == Value::Unread) {
            const size_t at = m_selection.emit<Op::LoadKivoObjMember>(
                {.defaultOp = m_defaultOp, .dst = t, .object = value.term->object, .member = value.term->member});
            if (m_open)
                m_open->push_back({uint32_t(at), value.term->name, uint16_t(Op::LoadKivoObjMember::Number)});
        } else
            m_selection.emit<Op::LoadInt>(
                {.dst = t, .value = static_cast<int32_t>(static_cast<uint32_t>(value.term->bits))});
    }

    // The function's temps, the result's among them.
    uint32_t temps() const { return m_next - 1; }
    // The next temp's register; a new temp's register, counted now.
    uint32_t next() const { return m_next; }
    void setNext(uint32_t next) { m_next = next; }
    uint32_t newTemp() { return m_next++; }
    // Dry: temps are counted and nothing is emitted, to number an arm the
    // general path makes before the one laid out first.
    void setDry(bool dry) { m_dry = dry; }
    // Where the member loads and calls are listed, for a shape.
    void setOpen(std::vector<InstructionSelection::OpenMember>* open) { m_open = open; }

private:
    Value toTemp(const Value& value)
    {
        if (value.kind == Value::InTemp)
            return value;
        const uint32_t t = m_next++;
        load(value, t);
        return {Value::InTemp, t, nullptr};
    }

    Term* m_terms;
    InstructionSelection& m_selection;
    int32_t m_defaultOp;
    // The register of the next temp: the result's is the first.
    uint32_t m_next = ResultRegister + 1;
    bool m_dry = false;
    std::vector<InstructionSelection::OpenMember>* m_open = nullptr;
};

// The one expression of a body of one expression statement, else null.
AST::Node* soleExpression(AST::Node* body)
{
    if (!body || body->kind != AST::Node::Kind_Program)
        return nullptr;
    AST::StatementList* list = static_cast<AST::Program*>(body)->statements;
    if (!list || (list->next && list->next != list) || !list->statement ||
        list->statement->kind != AST::Node::Kind_ExpressionStatement)
        return nullptr;
    return static_cast<AST::ExpressionStatement*>(list->statement)->expression;
}

} // namespace

namespace {

// The roots of a planned body: a conditional's condition and arms, a call,
// or one expression.
struct Plan {
    int condition = -1;
    int ifTrue = -1;
    int ifFalse = -1;
    int root = -1;
    int call = -1;
};

// Plans body's one expression; false when it is not of the direct form (or
// a name is not what the form needs). converted: the value becomes the
// bound property's Float.
bool planBody(Planner& planner, AST::Node* body, bool converted, Plan& plan)
{
    AST::Node* expression = soleExpression(body);
    if (!expression)
        return false;
    expression = withoutParentheses(expression);
    // A conditional of two such values chosen by a comparison of two more.
    if (expression && expression->kind == AST::Node::Kind_ConditionalExpression) {
        auto* conditional = static_cast<AST::ConditionalExpression*>(expression);
        plan.condition = planner.comparison(conditional->condition);
        plan.ifTrue = plan.condition < 0 ? -1 : planner.plan(conditional->trueExpression, 1);
        plan.ifFalse = plan.ifTrue < 0 ? -1 : planner.plan(conditional->falseExpression, 1);
        return plan.ifFalse >= 0;
    }
    if (expression && expression->kind == AST::Node::Kind_CallExpression) {
        plan.call = planner.call(expression);
        return plan.call >= 0;
    }
    plan.root = planner.plan(expression, 0);
    // A literal converted is a Float constant: the general path's.
    return plan.root >= 0 && !(converted && planner.terms()[plan.root].kind == Term::Literal);
}

// Emits a planned body's function into selection; open, when not null,
// lists its member loads and calls.
bool emitPlanned(Planner& planner, const Plan& plan, const Typed& expected, InstructionSelection& selection,
    std::vector<InstructionSelection::OpenMember>* open)
{
    const bool converted = isFloat(expected);
    selection.beginDirectFunctionDeclared(BodyKind::Binding, converted ? floatDeclaredType() : intDeclaredType());
    Emitter emitter(planner.terms(), selection, intDefaultOperation());
    emitter.setOpen(open);
    // The conversion into the result: a Unop of the value's temp.
    const int32_t toFloat = converted ? intToFloatOperator() : -1;
    if (converted && toFloat < 0)
        return false;
    if (plan.call >= 0) {
        // The call's value is moved into the result as it is, or converted
        // from a temp of its own.
        if (converted)
            selection.emit<Op::Unop>({.dst = ResultRegister, .src = emitter.call(plan.call, 0), .op = toFloat});
        else
            emitter.call(plan.call, ResultRegister);
        selection.emit<Op::RetBinding>({.value = ResultRegister});
        selection.endDirectFunction(emitter.temps());
        return true;
    }
    if (plan.root >= 0) {
        if (converted)
            selection.emit<Op::Unop>({.dst = ResultRegister, .src = emitter.evaluateInTemp(plan.root), .op = toFloat});
        else
            emitter.evaluateInto(plan.root, ResultRegister);
        selection.emit<Op::RetBinding>({.value = ResultRegister});
        selection.endDirectFunction(emitter.temps());
        return true;
    }
    // The general path's blocks in its order: the condition jumping to the
    // true arm, the false arm, the join moving the arms' temp into the
    // result and jumping to the exit, the true arm jumping back to the join,
    // the exit. Its temps: the condition's, the true arm's, the false
    // arm's, then the arms' temp, which each arm's last operator writes.
    const uint32_t tested = emitter.evaluate(plan.condition, 0).temp;
    const size_t conditionalJump = selection.emit<Op::CJump>({.condition = tested});
    const uint32_t trueBase = emitter.next();
    emitter.setDry(true);
    emitter.evaluateInto(plan.ifTrue, ResultRegister);
    const uint32_t falseBase = emitter.next();
    emitter.evaluateInto(plan.ifFalse, ResultRegister);
    emitter.setDry(false);
    const uint32_t chosen = emitter.newTemp();
    const uint32_t temps = emitter.temps();
    emitter.setNext(falseBase);
    emitter.evaluateInto(plan.ifFalse, chosen);
    const size_t join = selection.code().size();
    if (converted)
        selection.emit<Op::Unop>({.dst = ResultRegister, .src = chosen, .op = toFloat});
    else
        selection.emit<Op::Move>({.src = chosen, .dst = ResultRegister});
    const size_t exitJump = selection.emit<Op::Jump>({});
    const size_t trueArm = selection.code().size();
    emitter.setNext(trueBase);
    emitter.evaluateInto(plan.ifTrue, chosen);
    const size_t joinJump = selection.emit<Op::Jump>({});
    const size_t exit = selection.code().size();
    selection.emit<Op::RetBinding>({.value = ResultRegister});
    selection.setJumpTarget(conditionalJump + offsetof(Op::CJump, target), trueArm);
    selection.setJumpTarget(exitJump + offsetof(Op::Jump, target), exit);
    selection.setJumpTarget(joinJump + offsetof(Op::Jump, target), join);
    selection.endDirectFunction(temps);
    return true;
}

} // namespace

bool selectDirectBinding(const DirectBindingRequest& request, InstructionSelection& selection)
{
    // An Int value, or one converted to a Float property's Float at the end.
    const bool converted = isFloat(request.expected);
    if (!request.services || !request.image || !(isInt(request.expected) || converted))
        return false;
    Planner planner(request);
    Plan plan;
    if (!planBody(planner, request.body, converted, plan))
        return false;
    // The function scan's notes of the names, in the tree's order: a call's
    // method before its argument's names.
    if (plan.call >= 0)
        request.services->noteNameUse(
            planner.terms()[plan.call].identifier, planner.terms()[plan.call].identifier->name);
    for (size_t i = 0; i < planner.count(); ++i) {
        const Term& term = planner.terms()[i];
        if (term.kind == Term::Name)
            request.services->noteNameUse(term.identifier, term.identifier->name);
    }
    return emitPlanned(planner, plan, request.expected, selection, nullptr);
}

bool shapeDirectBinding(AST::Node* body, bool converted, InstructionSelection& selection,
    std::vector<DirectBindingName>& names, std::vector<InstructionSelection::OpenMember>& open)
{
    const size_t firstName = names.size();
    const size_t firstOpen = open.size();
    // Only the names are asked of the request, and none is here.
    const DirectBindingRequest request;
    Planner planner(request, &names);
    Plan plan;
    if (!planBody(planner, body, converted, plan) ||
        !emitPlanned(planner, plan, Typed::value(converted ? FloatId : IntId), selection, &open)) {
        names.resize(firstName);
        open.resize(firstOpen);
        return false;
    }
    return true;
}

DirectPlacing answerDirectBinding(
    const DirectBindingRequest& request, const KeptDirectBinding& binding, DirectBindingAnswers& answers)
{
    // The shape is of the bound property's type: an Int, or a Float the
    // value is converted to.
    const bool fits = binding.converted ? isFloat(request.expected) && binding.kept.result == floatDeclaredType()
                                        : isInt(request.expected) && binding.kept.result == intDeclaredType();
    if (!request.services || !request.image || !fits || binding.nameCount > MostTerms)
        return DirectPlacing::Unfit;
    // The names asked in the planner's order, which is also the order of
    // their notes (a call's method first, then its argument's names): the
    // first that is not what the shape took it for ends the attempt, as it
    // ends the planning. A name the table has by its number is not looked
    // for by its text.
    DirectBindingNames* names = request.names;
    const bool numbered = names && binding.numbering;
    DirectBindingNames::Entry scratch;
    for (size_t i = 0; i < binding.nameCount; ++i) {
        const DirectBindingName& name = binding.names[i];
        const DirectBindingNames::Entry* known = numbered && name.number != DirectBindingName::NoNumber
            ? names->findNumbered(binding.numbering, name.number)
            : nullptr;
        if (!known) {
            auto* identifier = const_cast<AST::IdentifierExpression*>(name.identifier);
            known = askName(request, identifier, scratch);
            if (numbered && known != &scratch && name.number != DirectBindingName::NoNumber)
                names->noteNumbered(binding.numbering, name.number, known);
        }
        if (!(name.call ? known->callable : known->readable))
            return DirectPlacing::Refused;
        answers.objects[i] = known->object;
        answers.words[i] = known->memberWord;
        answers.dispatchers[i] = known->dispatcher;
    }
    for (size_t i = 0; i < binding.nameCount; ++i)
        request.services->noteNameUse(binding.names[i].identifier, binding.names[i].identifier->name);
    return DirectPlacing::Placed;
}

DirectPlacing placeDirectBinding(
    const DirectBindingRequest& request, const KeptDirectBinding& binding, InstructionSelection& selection)
{
    DirectBindingAnswers answers;
    const DirectPlacing answered = answerDirectBinding(request, binding, answers);
    if (answered != DirectPlacing::Placed)
        return answered;
    selection.placeKeptFunction(binding.records, binding.notes, binding.kept);
    if (!selection.fillOpenMembers(
            binding.open, binding.openCount, answers.objects, answers.words, answers.dispatchers))
        return DirectPlacing::Refused;
    return DirectPlacing::Placed;
}

void selectDirectAnchor(uint64_t specWord, uint32_t axis, uint32_t valueKind, const Silver::SourceLocation& location,
    InstructionSelection& selection)
{
    // The general path's function: one temp, the result, loaded from the
    // record and returned at the function's location.
    selection.beginDirectFunction(BodyKind::Binding, Typed::value(FloatId));
    selection.emit<Op::LoadAnchor>(
        {.dst = ResultRegister, .anchor = specWord, .axis = uint8_t(axis), .valueKind = uint8_t(valueKind)}, location);
    selection.emit<Op::RetBinding>({.value = ResultRegister}, location);
    selection.endDirectFunction(ResultRegister);
}

void DirectBindingNames::select(const void* unit, const void* object, uint64_t base)
{
    if (unit == m_unit && object == m_object && base == m_base)
        return;
    m_unit = unit;
    m_object = object;
    m_base = base;
    m_entries.clear();
    m_byNumber.clear();
}

void DirectBindingNames::forget()
{
    m_unit = m_object = nullptr;
    m_base = 0;
    m_entries.clear();
    m_byNumber.clear();
}

void DirectBindingNames::noteNumbered(uint64_t numbering, uint16_t number, const Entry* entry)
{
    if (!entry || entry < m_entries.data() || entry >= m_entries.data() + m_entries.size())
        return;
    if (numbering != m_numbering) {
        m_numbering = numbering;
        m_byNumber.clear();
    }
    if (number >= m_byNumber.size())
        m_byNumber.resize(std::max<size_t>({size_t(number) + 1, 2 * m_byNumber.size(), 32}), 0);
    m_byNumber[number] = uint8_t(entry - m_entries.data() + 1);
}

namespace {

// The units of name in its string's width, and their byte count.
std::string_view unitsOf(KStringRef name, bool& wide)
{
    wide = name.isUtf16();
    const char* units = wide ? reinterpret_cast<const char*>(name.utf16Data()) : name.latin1Data();
    const size_t bytes = size_t(name.length()) * (wide ? 2 : 1);
    return units && bytes ? std::string_view(units, bytes) : std::string_view();
}

// Whether two runs of bytes of one length are the same; most names are a few
// bytes, compared here without a call.
bool sameBytes(std::string_view a, std::string_view b)
{
    if (a.size() > 16)
        return a == b;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

} // namespace

const DirectBindingNames::Entry* DirectBindingNames::find(KStringRef name) const
{
    // Every name of one object's bindings comes from one source text, so
    // the names are compared as bytes of the same width, the byte count and
    // first byte before the rest; a name of another width is compared unit
    // by unit.
    bool wide = false;
    const std::string_view units = unitsOf(name, wide);
    const size_t bytes = units.size();
    const int length = name.length();
    for (const Entry& entry : m_entries) {
        if (entry.wide == wide) {
            if (entry.units.size() == bytes &&
                (!bytes || (entry.units[0] == units[0] && sameBytes(entry.units, units))))
                return &entry;
        } else if (entry.length == length) {
            int i = 0;
            for (; i < length; ++i) {
                uint16_t unit = uint8_t(entry.units[size_t(i)]);
                if (entry.wide)
                    std::memcpy(&unit, entry.units.data() + 2 * size_t(i), 2);
                if (unit != name.at(i).ucs)
                    break;
            }
            if (i == length)
                return &entry;
        }
    }
    return nullptr;
}

DirectBindingNames::Entry* DirectBindingNames::add(KStringRef name)
{
    // A longer table is searched longer than an answer takes.
    constexpr size_t MostNames = 64;
    if (m_entries.size() == MostNames)
        return nullptr;
    Entry& entry = m_entries.emplace_back();
    entry.units.assign(unitsOf(name, entry.wide));
    entry.length = name.length();
    return &entry;
}

void setDirectBindingMode(DirectBindingMode mode)
{
    g_mode.store(mode);
}

DirectBindingMode directBindingMode()
{
    return g_mode.load(std::memory_order_relaxed);
}

DirectBindingCounts directBindingCounts()
{
    return {g_taken.load(), g_checked.load(), g_differing.load(), g_anchorsTaken.load(), g_anchorsChecked.load(),
        g_anchorsDiffering.load(), g_methodsTaken.load(), g_methodsChecked.load(), g_methodsDiffering.load(),
        g_methodsAhead.load(), g_bindingsAhead.load()};
}

void resetDirectBindingCounts()
{
    g_taken.store(0);
    g_checked.store(0);
    g_differing.store(0);
    g_anchorsTaken.store(0);
    g_anchorsChecked.store(0);
    g_anchorsDiffering.store(0);
    g_methodsTaken.store(0);
    g_methodsChecked.store(0);
    g_methodsDiffering.store(0);
    g_methodsAhead.store(0);
    g_bindingsAhead.store(0);
}

void noteDirectBinding()
{
    g_taken.fetch_add(1, std::memory_order_relaxed);
}

void noteDirectBindingAhead()
{
    g_bindingsAhead.fetch_add(1, std::memory_order_relaxed);
}

void noteDirectBindingChecked(bool same)
{
    g_checked.fetch_add(1, std::memory_order_relaxed);
    if (!same)
        g_differing.fetch_add(1, std::memory_order_relaxed);
}

void noteDirectAnchor()
{
    g_anchorsTaken.fetch_add(1, std::memory_order_relaxed);
}

void noteDirectAnchorChecked(bool same)
{
    g_anchorsChecked.fetch_add(1, std::memory_order_relaxed);
    if (!same)
        g_anchorsDiffering.fetch_add(1, std::memory_order_relaxed);
}

void noteDirectMethod()
{
    g_methodsTaken.fetch_add(1, std::memory_order_relaxed);
}

void noteDirectMethodAhead()
{
    g_methodsAhead.fetch_add(1, std::memory_order_relaxed);
}

void noteDirectMethodChecked(bool same)
{
    g_methodsChecked.fetch_add(1, std::memory_order_relaxed);
    if (!same)
        g_methodsDiffering.fetch_add(1, std::memory_order_relaxed);
}

} // namespace Ruda
