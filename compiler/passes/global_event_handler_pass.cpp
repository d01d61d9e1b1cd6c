// Unit-level handlers: the program start, broadcast messages and unhandled
// keys become global event records of the unit's image; handlers on states
// go into the machine table's entered and exited slots; handlers on members
// of objects are connected to those members' cells.

#include "compiler/passes/global_event_handler_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/compile_driver.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/script_name_services.h"
#include "compiler/components/source_unit.h"
#include "compiler/states/state_machine_compiler.h"
#include "core/log/value_type.h"
#include "vm/interpreter/changed_handler_scheduler.h"
#include "vm/interpreter/global_events.h"
#include "vm/object/context_image_writer.h"

#include <cstring>
#include <memory>
#include <vector>

namespace Helium {

namespace {

using Ruda::IR::Typed;

// These flags are tested against the flag word that a property reference type carries in its b
// field. ValueFlag or ListFlag selects the change-handler path, EventFlag the signal path, and
// EventFlag together with DelegateFlag marks a task body.
constexpr uint32_t ValueFlag = MetaObject::PropertyData::ValueProperty;
constexpr uint32_t ListFlag = MetaObject::PropertyData::List;
constexpr uint32_t EventFlag = MetaObject::PropertyData::Event;
constexpr uint32_t DelegateFlag = MetaObject::PropertyData::Delegate;
// Value type ids of the receivers and results the forms fix.
constexpr uint32_t BoolType = Ruda::idOf(Ruda::ValueType::Bool);
constexpr uint32_t JsonType = Ruda::idOf(Ruda::ValueType::Json);
constexpr uint32_t KeysEventType = Ruda::idOf(Ruda::ValueType::KeysEvent);
// A machine table: a 32-byte head, then 24 bytes per state in id order
// whose words 1 and 2 are the entered and exited handlers.
constexpr uint64_t MachineTableHead = 32;
constexpr uint64_t MachineStateEntry = 24;
constexpr uint64_t EnteredSlot = 8;
constexpr uint64_t ExitedSlot = 16;

// The form decides which modifiers and receivers are legal, which object counts as notified, and
// where the finished connection is stored.
enum class Form {
    Start,
    Message,
    UnhandledKey,
    State,
    Member,
};

KString pathOf(const SourceUnit* source)
{
    return source ? source->path : KString();
}

// The object a unit's handlers belong to: a definition's root, else the
// file's first root.
IR::Object* rootOf(CompoundUnit* compound)
{
    return compound && !compound->roots.empty() ? compound->roots.front() : nullptr;
}

} // namespace

// Works in three stages: classify the handler and check its modifiers and receivers, compile its
// body, then allocate a connection and store it where the form requires. The unit comes from
// m_current, so the caller must set the current compound first.
bool Compiler::compileGlobalHandler(IR::EventHandler* handler)
{
    if (m_options & (NoBehaviours | RootMode))
        return true;
    if (!handler || !handler->node)
        return false;
    const SourceUnit* source = handler->source;
    ErrorList& errors = unitRecord(source).errors;
    auto report = [&](const IR::SourceRange& range, const char* message) {
        errors.push_back(Error(pathOf(source), range, KString::fromLiteral(message)));
    };
    const Silver::AST::UiEventHandler* node = handler->node;
    const IR::SourceRange nameRange =
        handler->name.count ? IR::SourceRange::at(handler->name.lastLocation()) : handler->range;
    // Covers the receivers from first to last identifier, so a count error marks the whole list.
    // Without receivers it stays the handler's own range.
    IR::SourceRange receiverRange = handler->range;
    if (const Silver::AST::IdentifierList* first = node->parameters) {
        const Silver::AST::IdentifierList* last = first;
        while (last->next)
            last = last->next;
        receiverRange = IR::SourceRange::between(first->identifierLocation, last->identifierLocation);
    }
    const IR::SourceRange modifierRange =
        node->eventNameLocation.length ? IR::SourceRange::at(node->eventNameLocation) : nameRange;

    std::vector<Receiver> receivers;
    if (!checkReceivers(handler, receivers))
        return false;
    // Runs parallel to receivers. An entry that no form fills keeps its default type and is still
    // passed on to the debug info and the formals.
    std::vector<Typed> types(receivers.size());
    Typed resultType;
    const int32_t modifiers =
        handler->handlerKind & (IR::EventHandler::Changed | IR::EventHandler::Entered | IR::EventHandler::Exited);
    // Cleared by a refusal. It does not stop the function at once: the body still gets compiled,
    // but no connection is allocated or stored for it.
    bool placeable = true;
    auto refuse = [&](const IR::SourceRange& range, const char* message) {
        report(range, message);
        placeable = false;
    };
    // Types the first receiver even when there are too many, so the body is compiled with the
    // right type for it.
    auto atMostOne = [&](uint32_t type) {
        if (!types.empty())
            types[0] = Typed::value(type);
        if (receivers.size() > 1)
            refuse(receiverRange, "At most 1 receiver expected");
    };

    CompoundUnit* compound = m_current;
    IR::Object* root = rootOf(compound);
    // Zero stands for a root without an instance; that case is reported only after the form
    // checks, so their errors come out as well.
    uint64_t rootObject = 0;
    if (root) {
        const auto found = compound->instances.find(root);
        rootObject = found == compound->instances.end() ? 0 : found->second;
    }

    Form form = Form::Member;
    std::unique_ptr<StateExpression> target;
    uint32_t stateId = 0;
    uint64_t stateTable = 0;
    // The fixed names are tested before the AtForm flag and before the general member case, so a
    // single-part name "start" is always the program start, whatever else could carry that name.
    if (handler->name.count == 1 && handler->name.equals(KString::fromLiteral("start"))) {
        form = Form::Start;
        if (modifiers)
            refuse(modifierRange, "Illegal modifier");
        if (!receivers.empty())
            refuse(receiverRange, "At most 0 receivers expected");
    } else if (handler->name.equals(KString::fromLiteral("System"), KString::fromLiteral("broadcastMessage"))) {
        form = Form::Message;
        if (modifiers)
            refuse(modifierRange, "Illegal modifier");
        atMostOne(JsonType);
    } else if (handler->name.equals(KString::fromLiteral("Item"), KString::fromLiteral("unhandledKeyEvent"))) {
        form = Form::UnhandledKey;
        if (modifiers)
            refuse(modifierRange, "Illegal modifier");
        resultType = Typed::value(BoolType);
        atMostOne(KeysEventType);
    } else if (handler->handlerKind & IR::EventHandler::AtForm) {
        form = Form::State;
        if (!receivers.empty())
            refuse(receiverRange, "At most 0 receivers expected");
        // The states of the unit's own machine, the first of its companion.
        const Vador::MachineCompiler* machines = compound ? unitRecord(compound->source).machine : nullptr;
        const Vador::MachineCompiler::StateMachine* machine = machines ? machines->machineAt(0) : nullptr;
        // Id 0 means that the state was not found, or that the unit has no machine. A non-zero id
        // therefore implies a non-null machine, which the later branches rely on when they read
        // tablePosition.
        stateId = machine ? machines->stateId(0, handler->name.lastPart()) : 0;
        if (stateId == 0) {
            refuse(nameRange, "Unknown state name");
        } else if (!(modifiers & (IR::EventHandler::Entered | IR::EventHandler::Exited))) {
            refuse(nameRange, "\"entered\" or \"exited\" modifier expected");
        } else if (machine->tablePosition < 4) {
            refuse(nameRange, "Internal error: the state machine's table is not written");
        } else {
            stateTable = machine->tablePosition;
        }
    } else {
        target = makeStateExpression(node->targetProgram);
        // Only a property reference carries flags. A valid target of another type gets 0 and so
        // ends in the "Not an event" branch.
        const uint32_t flags = target->type().kind == Ruda::IR::TypeKind::PropRef ? uint32_t(target->type().b) : 0;
        if (!target->isValid()) {
            refuse(nameRange, "Unknown event name");
        } else if (flags & (ValueFlag | ListFlag)) {
            // The message depends on what was written: no modifier at all gives "changed" modifier
            // required, while a modifier other than changed gives "Illegal modifier".
            if (!(modifiers & IR::EventHandler::Changed))
                refuse(nameRange, modifiers ? "Illegal modifier" : "\"changed\" modifier required");
            else if (!receivers.empty())
                refuse(receiverRange, "At most 0 receivers expected");
        } else if (flags & EventFlag) {
            if (modifiers)
                refuse(modifierRange, "Illegal modifier");
            const Typed& closure = target->type().elementType();
            const Ruda::IR::FunctionSignature* signature =
                closure.kind == Ruda::IR::TypeKind::Closure ? closure.signature() : nullptr;
            // A closure without a signature counts as having no formals, so any receiver is
            // refused. Fewer receivers than formals are allowed. With two formals and three
            // receivers, the first two get their types, the third keeps the default, and the
            // message reads "At most 2 receivers expected".
            const size_t count = signature ? signature->formals.size() : 0;
            for (size_t i = 0; i < receivers.size() && i < count; ++i)
                types[i] = signature->formals[i];
            if (signature)
                resultType = signature->result;
            if (receivers.size() > count) {
                KString text = KString::fromLiteral("At most ") + KString::number(int64_t(count)) + " receiver";
                if (count != 1)
                    text += "s";
                errors.push_back(Error(pathOf(source), receiverRange, text + " expected"));
                placeable = false;
            }
        } else {
            refuse(nameRange, "Not an event");
        }
    }
    for (size_t i = 0; i < receivers.size(); ++i)
        recordReceiverDebugInfo(handler, receivers[i], types[i]);

    // The body is compiled whatever the checks said, for its own errors.
    Silver::AST::Node* body = node->program;
    // A handler without a body ends here with no report of its own; errors from the checks above
    // are already in the list.
    if (!node->body || !body)
        return false;
    if (!root || rootObject == 0) {
        report(nameRange, "Internal error: the unit's root object has no instance");
        return false;
    }
    // Formals follow the order of the receivers, so each name is paired with the type found for it
    // above.
    Ruda::Codegen::FormalList formals;
    for (size_t i = 0; i < receivers.size(); ++i)
        formals.push_back({types[i], receivers[i].name, nullptr});
    ScriptNameServices services(*this, scopeOfCompound(compound), root, rootObject);
    Ruda::CompileContext context(this);
    context.sourcePath = pathOf(source);
    context.sourceFileId = unitRecord(source).sourceFileId;
    context.services = &services;
    ContextImageWriter* image = compound->instanceImage;
    const uint64_t scope = uint64_t(uintptr_t(image->data() + rootObject));
    const uint32_t targetFlags =
        target && target->type().kind == Ruda::IR::TypeKind::PropRef ? uint32_t(target->type().b) : 0;
    // Both flags are needed: an event without the delegate flag is compiled as an ordinary
    // handler.
    const bool task = (targetFlags & (EventFlag | DelegateFlag)) == (EventFlag | DelegateFlag);
    ErrorList bodyErrors;
    const uint64_t function = Ruda::compileEventHandler(context, scope, task, resultType, formals, body, bodyErrors);
    // Values below 4 are not function positions but signal failure, just as a tablePosition below
    // 4 means an unwritten table.
    if (function < 4) {
        errors.insert(errors.end(), bodyErrors.begin(), bodyErrors.end());
        return false;
    }
    // The body compiled but a check failed. The error is already reported, so this returns before
    // anything is allocated or linked.
    if (!placeable)
        return true;

    // The connection runs the function as the unit's root, found from the
    // object that is notified.
    const bool onProperty = form == Form::Member && (targetFlags & (ValueFlag | ListFlag));
    const uint64_t connection = onProperty ? allocatePropertyChangeConnection() : allocateEventConnection();
    // The unit-level and state forms are notified through the root itself, which makes their
    // thisOffset 0.
    const uint64_t notified = form == Form::Member ? target->objectOf() : rootObject;
    ChangedHandlerNode record;
    // The allocated record is read, changed in two fields and written back whole, so the values
    // its allocation gave the other fields survive.
    std::memcpy(&record, m_image.dataPointer() + connection, sizeof record);
    // Unsigned subtraction that may wrap. With the root at 64 and the notified object at 160 the
    // result is -96 modulo 2^64, and adding it to 160 gives 64 again.
    record.thisOffset = rootObject - notified;
    record.handler = function;
    std::memcpy(m_image.dataPointer() + connection, &record, sizeof record);

    switch (form) {
    case Form::Start:
    case Form::Message:
    case Form::UnhandledKey: {
        Ruda::VM::GlobalEventRecord event;
        event.kind = form == Form::Start ? Ruda::VM::GlobalEventRecord::Created
            : form == Form::Message      ? Ruda::VM::GlobalEventRecord::Message
                                         : Ruda::VM::GlobalEventRecord::UnhandledKey;
        // The size before the allocation is taken as the record's position, so nothing else may be
        // allocated in this image between the two lines.
        const uint64_t at = image->size();
        image->allocate(sizeof event);
        // Relative to the record itself, hence signed: a root at 64 and a record at 400 give -336.
        event.ownerOffset = int64_t(rootObject) - int64_t(at);
        event.handlers = connection;
        std::memcpy(image->data() + at, &event, sizeof event);
        // The handlers word holds a position in the module image, not in this instance image, so
        // the place of that word has to be noted for the image.
        image->noteModuleOffset(size_t(at + offsetof(Ruda::VM::GlobalEventRecord, handlers)));
        image->addGlobalEvent(at);
        break;
    }
    case Form::State: {
        // For state id 2 the entered slot lies at the table position plus 32 + 48 + 8 = 88, and
        // the exited slot at plus 96. If both modifiers are set, entered is chosen.
        const uint64_t slot = stateTable + MachineTableHead + MachineStateEntry * stateId +
            ((modifiers & IR::EventHandler::Entered) ? EnteredSlot : ExitedSlot);
        if (slot + 8 <= m_image.size())
            m_image.writeOffsetWord(size_t(slot), connection);
        break;
    }
    case Form::Member:
        // When the target does not take the connection, the change-handler entry below is skipped
        // too.
        if (!target->connect(connection))
            return true;
        // A watched reference names its cell only at run time.
        if (onProperty && target->isPropertyReference())
            compound->changeHandlers.push_back({target->objectOf(), target->propertyIndex()});
        break;
    }
    return true;
}

// A component unit takes its handlers from its definition and has none without one; other units
// use their own list. The results of the single compilations are ignored, so one failing handler
// does not keep the rest from being compiled.
void GlobalEventHandlerPass::run(Compiler* compiler, CompoundUnit* compound)
{
    if (!compound)
        return;
    std::vector<IR::EventHandler*> handlers;
    if (ComponentCompoundUnit* component = compound->asComponent()) {
        if (component->definition)
            handlers = component->definition->eventHandlers;
    } else {
        // The list stores untyped pointers, so whatever is put into it must be an IR::EventHandler
        // for this cast to be valid.
        for (void* handler : compound->handlers)
            handlers.push_back(static_cast<IR::EventHandler*>(handler));
    }
    // compileGlobalHandler takes its unit from the compiler's current compound, so it is switched
    // for the loop and put back afterwards for the caller.
    CompoundUnit* saved = compiler->currentCompound();
    compiler->setCurrentCompound(compound);
    for (IR::EventHandler* handler : handlers)
        compiler->compileGlobalHandler(handler);
    compiler->setCurrentCompound(saved);
}

} // namespace Helium
