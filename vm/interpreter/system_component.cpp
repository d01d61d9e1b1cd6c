/*
 * Builds instances of a component whose compiled record lies in the module's image. A component
 * word is checked and turned into a record, a context is created from it under a parent context,
 * and its root object is the instance, which may then be inserted into a container. A hook
 * installed at static initialisation runs a new context's construction code in a frame of its own.
 * Failures come back as null.
 */
#include "vm/interpreter/system_component.h"

#include "core/string/kstring.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/native_call.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/vm_log.h"

namespace {

using Ruda::VM::JSContext;

// The compiled record a component word names inside the module's image;
// null (with one log line) when it lies outside or is misaligned.
const CompiledContextRecord* componentRecord(KivoModule* module, uint64_t word)
{
    // The two low bits are not part of the offset; create reads bit 0 as a flag. Word 0x41 gives
    // offset 0x40.
    const uint64_t offset = word & ~uint64_t(3);
    // The order matters: the offset is known not to exceed the image size before the subtraction,
    // which is unsigned and would otherwise wrap to a huge remainder. Words 0 to 3 give offset 0
    // and are refused.
    if (!module || offset < 4 || offset % 8 != 0 || offset > module->imageSize() ||
        module->imageSize() - offset < sizeof(CompiledContextRecord)) {
        Ruda::VM::logRefusal("a component reference lies outside its module");
        return nullptr;
    }
    return reinterpret_cast<const CompiledContextRecord*>(module->imageBase() + offset);
}

Context* instantiate(KivoModule* module, const CompiledContextRecord* record, Context* parent, Object* owner,
    JSContext* frame, const SystemComponent::Init& init)
{
    if (!record || !parent)
        return nullptr;
    return Context::create(module, record, parent, init, owner, frame);
}

Object* rootOf(Context* context)
{
    return context ? context->rootObject() : nullptr;
}

// Runs a new context's construction code (member records of kind 1) with
// the root object as self and the arguments of the frame that asked for the
// instance; no binding records dependencies meanwhile.
void runConstruction(Context* context, void* code, JSContext* caller)
{
    Object* self = context ? context->rootObject() : nullptr;
    // Without a calling frame there are no arguments to pass on, and the construction code does
    // not run.
    if (!caller || !self || context->isDying())
        return;
    Ruda::VM::Runtime* runtime = caller->runtime ? caller->runtime : Ruda::VM::Runtime::instance();
    JSContext frame(runtime);
    frame.context = context;
    frame.self = self;
    frame.arguments = caller->arguments;
    frame.argumentCount = caller->argumentCount;
    frame.namedArguments = caller->namedArguments;
    JSContext* savedContext = runtime->bindingContext;
    Ruda::VM::CurrentBinding* savedBinding = runtime->binding;
    // With binding null, trackDependency returns at once, so reads made during construction do not
    // become dependencies of a binding that is evaluating around it. Both fields are put back
    // after the run so that this evaluation goes on recording.
    runtime->bindingContext = nullptr;
    runtime->binding = nullptr;
    Ruda::VM::VME::run(&frame, static_cast<const uint8_t*>(code));
    runtime->bindingContext = savedContext;
    runtime->binding = savedBinding;
}

// The constructor of the single instance registers the hook, so no other code has to call anything
// for it.
struct InstallConstruction {
    InstallConstruction() { Context::setMemberHook(ContextImageWriter::Construction, &runConstruction); }
} g_installConstruction;

} // namespace

MetaObject* SystemComponent::classMetaObject() const
{
    return staticMetaObject();
}

uint64_t SystemComponent::frozenPointer() const
{
    return Object::frozenPointer();
}

MetaObject* SystemComponent::staticMetaObject()
{
    static MetaObject* meta =
        MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("System.Component"));
    return meta;
}

SystemComponent::Init SystemComponent::inspectorReport()
{
    // An empty Init means nobody is watching; create tests for it before combining.
    if (!Context::hasCreationObserver())
        return {};
    return [](Context* made) { Context::announceToInspector(made); };
}

Object* SystemComponent::create(JSContext* frame, const Init& init)
{
    Context* holder = context();
    KivoModule* module = holder ? holder->module : nullptr;
    if (!holder || holder->isDying() || !module)
        return nullptr;
    const CompiledContextRecord* record = componentRecord(module, component);
    if (!record)
        return nullptr;
    // The inspector sees the context before anything of it is built.
    Init report = inspectorReport();
    // With both callbacks present a wrapper holds copies of them and runs the report first. With
    // one, that one is passed alone; with neither, the empty init is.
    Init both = report && init ? Init([report, init](Context* made) {
        report(made);
        init(made);
    })
                               : (report ? report : init);
    // Bit 0 set puts the new context under the module's static context with no owner; clear puts
    // it under this component's own context with this object as owner. Words 0x41 and 0x40 thus
    // name the same record with different parents.
    Object* instance =
        rootOf((component & 1) ? instantiate(module, record, module->staticContext(), nullptr, frame, both)
                               : instantiate(module, record, holder, this, frame, both));
    insertInstance(instance);
    return instance;
}

Context* SystemComponent::createContext(const Init& init)
{
    Context* holder = context();
    KivoModule* module = holder ? holder->module : nullptr;
    if (!holder || holder->isDying() || !module)
        return nullptr;
    const CompiledContextRecord* record = componentRecord(module, component);
    if (!record)
        return nullptr;
    // Here the parent is the holder whatever bit 0 says, no calling frame is passed, and only the
    // caller's init runs.
    Context* made = instantiate(module, record, holder, this, nullptr, init);
    insertInstance(rootOf(made));
    return made;
}

void SystemComponent::insertInstance(Object* instance)
{
    // An insertIndex of -1 or an empty container word means the instance is left for the caller to
    // place.
    if (!instance || insertIndex == -1 || !container)
        return;
    // When the reference resolves to no object the instance stays uninserted, yet the caller still
    // gets it.
    if (Object* receiver = Ruda::VM::NativeCall::resolveReference(this, container))
        receiver->insertRepeatedChild(insertIndex, instance, false, nullptr);
}

// Works without a component object: the module comes from the frame's context, the parent is the
// static context whatever bit 0 of the word says, and nothing is inserted.
Object* SystemComponent::createStatic(uint64_t record, JSContext* frame)
{
    KivoModule* module = frame && frame->context ? frame->context->module : nullptr;
    if (!module)
        return nullptr;
    const CompiledContextRecord* found = componentRecord(module, record);
    return found ? rootOf(instantiate(module, found, module->staticContext(), nullptr, frame, inspectorReport()))
                 : nullptr;
}
