// State and device tests: `@name` asks whether a state machine around the
// body is in the named state, `@device(A, B)` whether the program runs on
// one of the listed device classes. Both are Bool values.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "core/device/device_info.h"

namespace Ruda {

namespace AST = Silver::AST;
using namespace IR;

bool Codegen::inStaticContext() const
{
    // A body of a component that runs on no object (a static function or the
    // initialiser of a static property): the component says so when asked
    // for the body's object.
    ComponentServices* services = m_unit ? m_unit->services : nullptr;
    if (!services || !hasComponentContext())
        return false;
    ComponentServices::ScriptNameAnswer answer;
    return services->resolveSelf(false, answer) == ComponentServices::SelfAnswer::StaticContext;
}

bool Codegen::visit(AST::StateExpression* node)
{
    AST::UiConditionalList* entry = node->state;
    if (!entry) {
        internalError(node, "a state test without a name");
        return produce(errorValue());
    }
    const SourceLocation at = entry->identifierLocation;
    ComponentServices* services = m_unit ? m_unit->services : nullptr;

    // The completion point of the editor: the states in reach are proposed
    // and the test is false.
    if (entry->isCompletion) {
        if (m_unit && m_unit->compiler && m_unit->suggestions)
            m_unit->compiler->suggestStates(0);
        return produceBool(false, at);
    }

    if (entry->name == "device") {
        if (!entry->arguments) {
            reportError(at, KString::fromLiteral("Expected device list"));
            return produce(errorValue());
        }
        uint32_t mask = 0;
        for (AST::UiConditionalList* device = entry->arguments; device; device = device->next) {
            if (device->isPlaceholder) {
                reportError(
                    device->identifierLocation, KString::fromLiteral("placeholder:Device conditional expected"));
                return produce(errorValue());
            }
            const uint32_t bits = device->arguments ? 0 : uint32_t(DeviceInfo::deviceMask(device->name));
            if (!bits) {
                reportError(device->identifierLocation, KString::fromLiteral("Unknown conditional"));
                return produce(errorValue());
            }
            mask |= bits;
            if (device->next == entry->arguments)
                break;
        }
        New* test = newBuiltin(BuiltinCode::DeviceTest, Typed::value(ValueType::Bool), nullptr, at);
        static_cast<Builtin*>(test->target)->integer = int32_t(mask);
        return produce(test);
    }

    if (inStaticContext()) {
        reportError(at, KString::fromLiteral("Invalid state name in static context"));
        return produce(errorValue());
    }
    if (entry->arguments) {
        reportError(at, KString::fromLiteral("Unknown conditional"));
        return produce(errorValue());
    }
    ComponentServices::StateAnswer answer;
    const int32_t found = services ? services->resolveStateName(entry->name, answer) : ComponentServices::NotFound;
    if (found == ComponentServices::Unsupported)
        return produce(componentServiceMissing(at, "State tests in script code"));
    if (found != ComponentServices::Found) {
        reportError(at, KString::fromLiteral("Unknown state name"));
        return produce(errorValue());
    }
    // A state the component knows whose machine it cannot reach yet (not
    // laid out): refuse loudly rather than test nothing.
    if (!answer.machine) {
        reportError(at, "Internal error: no state machine reference for '" + entry->name.toString() + "'");
        return produce(errorValue());
    }
    ResolvedName* state = m_function->make<ResolvedName>();
    state->resolution = Resolution::State;
    state->name = m_function->intern(entry->name.toString());
    state->loc = at;
    state->target = reinterpret_cast<const void*>(uintptr_t(answer.machine));
    state->index = answer.stateId;
    state->setType(Typed::value(ValueType::Bool));
    return produce(state);
}

bool Codegen::visit(AST::StateMemberExpression* node)
{
    reportError(node->firstLocation(), KString::fromLiteral("Syntax error; unexpected state member expression"));
    return produce(errorValue());
}

} // namespace Ruda
