// Element construction: `new T` makes an instance of a component type, and
// `new e(a, b)` builds an element from arguments checked against its
// parameters.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "vm/object/meta_object.h"

namespace Ruda {

namespace AST = Silver::AST;
using namespace IR;

namespace {

// Transition conditions (function kinds 1 and 2) must not build objects.
bool inTransitionCondition(const Function* function)
{
    const int32_t kind = function ? function->functionKind : BodyKind::Binding;
    return kind == BodyKind::Condition || kind == BodyKind::EventCondition;
}

} // namespace

ResolvedName* Codegen::componentRecordName(uint64_t record, const Typed& type, SourceLocation location)
{
    ResolvedName* component = m_function->make<ResolvedName>();
    component->resolution = Resolution::Component;
    component->loc = location;
    component->target = reinterpret_cast<const void*>(uintptr_t(record));
    component->setType(type);
    return component;
}

bool Codegen::visit(AST::NewObjectExpression* node)
{
    if (inTransitionCondition(m_function)) {
        reportError(node->newLocation, KString::fromLiteral("new not permitted in transition condition"));
        return produce(errorValue());
    }
    AST::UiObjectDefinition* object = node->object;
    const SourceLocation typeAt = object && object->typeName ? rangeOf(object->typeName) : node->newLocation;
    ComponentServices* services = m_unit ? m_unit->services : nullptr;
    using Answer = ComponentServices::ElementAnswer;
    Answer answer;
    const int32_t found = services ? services->resolveNewObject(node, answer) : ComponentServices::NotFound;
    if (found == ComponentServices::Unsupported)
        return produce(componentServiceMissing(node->newLocation, "'new' of component types"));
    if (found != ComponentServices::Found || answer.kind == Answer::None) {
        reportError(typeAt, KString::fromLiteral("Unknown element type"));
        return produce(errorValue());
    }
    New* made = m_function->make<New>();
    made->loc = node->newLocation;
    made->setType(answer.type);
    if (answer.kind == Answer::IsolatedComponent) {
        made->target = componentRecordName(answer.record, answer.type, node->newLocation);
        return produce(made);
    }
    if (answer.kind != Answer::EnclosedElement || inStaticContext() || answer.object == 0) {
        internalError(node, "type is not isolated within a static function");
        return produce(errorValue());
    }
    // The element lives in the enclosing object: read it, then build from it.
    ResolvedName* element = m_function->make<ResolvedName>();
    element->resolution = Resolution::ObjectName;
    element->name = m_function->intern(object ? object->typeNameText().toString() : KString());
    element->loc = node->newLocation;
    element->target = reinterpret_cast<const void*>(uintptr_t(answer.object));
    element->setType(answer.type);
    made->target = toTemp(element);
    return produce(made);
}

bool Codegen::visit(AST::NewMemberExpression* node)
{
    if (inTransitionCondition(m_function)) {
        reportError(node->newLocation, KString::fromLiteral("new not permitted in transition condition"));
        return produce(errorValue());
    }
    if (!node->base) {
        internalError(node, "a new expression without its type");
        return produce(errorValue());
    }

    // The element: a named component, element or model datum type as the
    // component resolves it, else the value of the type expression.
    ComponentServices* services = m_unit ? m_unit->services : nullptr;
    using Answer = ComponentServices::ElementAnswer;
    Answer answer;
    const int32_t found = services ? services->resolveElementType(node->base, answer) : ComponentServices::NotFound;
    Expr* element = nullptr;
    if (found == ComponentServices::Found && answer.kind == Answer::IsolatedComponent) {
        element = componentRecordName(answer.record, answer.type, node->base->firstLocation());
    } else if (found == ComponentServices::Found && answer.kind == Answer::EnclosedElement) {
        // The element's component record lies in the objects around the
        // body: read it, then build from it.
        if (inStaticContext() || answer.object == 0) {
            internalError(node, "type is not isolated within a static function");
            return produce(errorValue());
        }
        ResolvedName* record = m_function->make<ResolvedName>();
        record->resolution = Resolution::ObjectName;
        record->name = m_function->intern(KString::fromLiteral("element"));
        record->loc = node->base->firstLocation();
        record->target = reinterpret_cast<const void*>(uintptr_t(answer.object));
        record->setType(answer.type);
        element = toTemp(record);
    } else if (found == ComponentServices::Found && answer.kind == Answer::ModelDatum) {
        // The construction below carries the builtin itself.
        Builtin* datum = m_function->make<Builtin>();
        datum->code = BuiltinCode::ModelDatum;
        datum->word = answer.record;
        datum->loc = node->base->firstLocation();
        datum->setType(answer.type);
        element = datum;
    } else {
        element = toTemp(evaluate(node->base));
    }
    const Typed elementType = element->type();
    if (elementType.kind != TypeKind::Element || !elementType.signature()) {
        reportTypeError(elementType, rangeOf(node->base), KString::fromLiteral("Expected an element"));
        return produce(errorValue());
    }
    const FunctionSignature* signature = elementType.signature();

    // Arguments in order, each checked against the parameter at its index.
    bool failedArgument = false;
    uint32_t count = 0;
    std::vector<std::pair<Expr*, AST::Node*>> values;
    for (AST::ArgumentList* argument = node->arguments; argument; argument = argument->next) {
        const uint32_t index = count++;
        Expr* value = evaluate(argument->expression);
        if (!argument->name.isEmpty()) {
            reportError(argument->nameLocation, KString::fromLiteral("Unknown parameter name"));
            failedArgument = true;
        } else if (value->isCompleteOrNull()) {
            if (index < signature->formals.size()) {
                const Typed& parameter = signature->formals[index];
                if (isAssignableFrom(parameter, value)) {
                    value = toTemp(convert(value, parameter));
                } else {
                    reportTypeError(value->type(), rangeOf(argument->expression),
                        "Expression has incompatible type '" + typeText(value->type()) + "'; expected '" +
                            typeText(parameter) + "'");
                    failedArgument = true;
                }
            }
        } else {
            reportTypeError(value->type(), rangeOf(argument->expression),
                "Expression has incomplete type '" + typeText(value->type()) + "'");
            failedArgument = true;
        }
        values.emplace_back(value, argument);
        if (argument->next == node->arguments)
            break;
    }
    if (failedArgument) {
        m_failed = true;
        return produce(errorValue());
    }
    const uint32_t parameters = uint32_t(signature->formals.size());
    if (count != parameters) {
        reportError(node->firstLocation(), argumentCountMessage(count, parameters, parameters, false));
        return produce(errorValue());
    }
    ArgumentList* list = nullptr;
    for (size_t i = values.size(); i-- > 0;)
        list = m_function->argumentList(values[i].first, values[i].second, list);
    New* made = m_function->make<New>();
    made->target = element;
    made->arguments = list;
    made->loc = node->newLocation;
    made->setType(signature->result);
    return produce(made);
}

// The constructor code of a definition with parameters.
Function* Codegen::compileConstructor(const std::vector<Typed>& parameters, const std::vector<ConstructorStore>& stores,
    const MetaObject* rootMeta, SourceLocation location, Module* module)
{
    m_module = module;
    m_environment = nullptr;
    const size_t firstNew = module->functions.size();
    Function* f = module->newFunction(Names::Entry, location, location);
    f->functionKind = BodyKind::Declaration;
    for (size_t i = 0; i < parameters.size(); ++i)
        f->addReceiveFormal(f->intern(KString::fromLiteral("%argument") + KString::number(int64_t(i))), parameters[i]);
    BasicBlock* block = f->newBlock(location);

    Function* savedFunction = m_function;
    BasicBlock* savedBlock = m_block;
    m_function = f;
    m_block = block;
    for (const ConstructorStore& store : stores) {
        if (store.argument >= parameters.size() || store.slot == 0) {
            reportError(location, KString::fromLiteral("Internal error: a parameter cell without its argument"));
            continue;
        }
        // The running object is the new instance's root: its cell is
        // described like a property, as member reads of the body see it.
        ResolvedName* self = f->make<ResolvedName>();
        self->resolution = Resolution::ObjectName;
        self->name = f->intern(KString::fromLiteral("this"));
        self->loc = location;
        self->target = reinterpret_cast<const void*>(uintptr_t(1));
        self->setType(Typed::object(rootMeta));
        auto* cell = pool()->make<MetaObject::PropertyData>();
        cell->offset = store.slot;
        cell->handleOps = store.dispatcher;
        cell->flags = MetaObject::PropertyData::ValueProperty;
        Member* member = f->member(self, store.name, true, location);
        member->memberKind = MemberKind::MetaProperty;
        member->slotMember = 1;
        member->property = cell;
        member->setType(store.type);
        Argument* argument = f->argument(store.argument, nullptr, store.type);
        if (store.type.hasManagedStorage())
            emitCopy(member, argument, location);
        else
            emitMove(member, argument);
    }
    block->ret();
    m_function = savedFunction;
    m_block = savedBlock;
    return finishEntry(f, firstNew);
}

} // namespace Ruda
