// The System namespace: logging, opening URLs, the settings store, the
// message broadcast, reading properties by path, the clipboard, and the
// hidden diagnostics; the System and System.Debug properties.

#include "vm/stdlib/system_members.h"
#include "core/clipboard/platform/clipboard.h"
#include "core/color/color.h"
#include "core/device/process_mode.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/kurl.h"
#include "core/fs/platform/launcher.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "core/log/kdebug.h"
#include "core/log/klog.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/typed_task.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_words.h"
#include "vm/stdlib/project_settings_store.h"
#include "vm/stdlib/stdlib_support.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace Ruda::VM::Stdlib {

namespace {

// The function lives on the heap and is never deleted, so no destructor runs for it at process
// exit. The returned reference lets setRestartHandler replace the handler and restartMember call
// it.
std::function<bool()>& restartHandler()
{
    static auto* handler = new std::function<bool()>;
    return *handler;
}

// The type word of Object comes from its static meta object at run time, unlike the words that
// registerSystemMembers gets from typeWord.
uint64_t objectType()
{
    return NativeMembers::objectTypeWordOf(Object::staticMetaObject());
}

// An argument cell holds the address of a value. A missing argument or a zero cell yields the
// shared undefined value, so callers need no check. The result is only a reference, so copy it
// before keeping it beyond the call.
const JsonValue& jsonAt(const JSContext* call, uint32_t index)
{
    static const JsonValue undefined;
    const uint64_t cell = index < call->argumentCount ? call->arguments[index] : 0;
    return cell ? *reinterpret_cast<const JsonValue*>(uintptr_t(cell)) : undefined;
}

KString urlTextAt(const JSContext* call, uint32_t index)
{
    const uint64_t cell = index < call->argumentCount ? call->arguments[index] : 0;
    return cell ? reinterpret_cast<const KUrl*>(uintptr_t(cell))->text() : KString();
}

// The result cell receives the address of a copy made in the runtime's pool, since the value
// passed in is often a temporary. A call without a result cell drops the value before any copy is
// made.
void returnJson(JSContext* call, const JsonValue& value)
{
    if (call->result)
        *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<JsonValue>(value));
}

void returnTask(JSContext* call, const TaskVoid& task)
{
    if (call->result)
        JSContext::newPooledValue(call->result, task, call);
}

// The shared state of one asynchronous settings operation: the script's
// task, kept alive for the collector while the work runs, and a hold on the
// calling code's context. Made and dropped on the main thread.
struct ThreadedTask {
    GC::MarkerRef<TaskVoid> root;
    Context::ContextHold hold;

    // Without a context, hold keeps its default value, and the destructor still hands that value
    // to releaseHold.
    ThreadedTask(const TaskVoid& task, Context* context)
    {
        root.task = task;
        if (context)
            hold = Context::hold(context);
    }
    ~ThreadedTask() { Context::releaseHold(hold); }

    // Main thread: stores the value a register cell holds (none for a task
    // without result) and completes the task.
    void finish(const uint64_t* cell)
    {
        // The cell is a local of finishString or finishJson and points at a value owned by the
        // posted closure, so completeWith must have taken what it needs by the time it returns.
        if (cell)
            root.task.privatePart()->completeWith(cell);
        else
            root.task.complete();
    }
};

// Runs work on the background loop, then finish on the main loop with what
// work produced; the threaded task travels by move, so it is released on the
// main thread.
template <class Result>
void inBackground(
    std::shared_ptr<ThreadedTask> task, std::function<Result()> work, void (*finish)(ThreadedTask&, const Result&))
{
    // The closure is mutable so that its captures can be moved on. In a const closure std::move
    // would silently copy, and the background thread would keep a reference to the threaded task.
    EventLoop::backgroundLoop()->post([task = std::move(task), work = std::move(work), finish]() mutable {
        // This is the only step that runs script-requested work off the main thread. It sees just
        // what the work closure captured, and neither the task nor the calling context is touched
        // here.
        Result result = work();
        EventLoop* main = EventLoop::mainLoop();
        if (!main) {
            // Nowhere to complete it; the task is dropped with its closure.
            KDebug::error("Settings: no main loop to complete an asynchronous settings call");
            return;
        }
        main->post([task = std::move(task), result = std::move(result), finish] { finish(*task, result); });
    });
}

// inBackground has to store a Result, so the write operations deliver a bool instead of nothing.
// It is not passed on: the script's task completes whether or not the setting was written.
void finishVoid(ThreadedTask& task, const bool&)
{
    task.finish(nullptr);
}

// The cell carries the address of the string, the same form in which returned values and arguments
// travel, not the string itself.
void finishString(ThreadedTask& task, const KString& value)
{
    const uint64_t cell = reinterpret_cast<uintptr_t>(&value);
    task.finish(&cell);
}

void finishJson(ThreadedTask& task, const JsonValue& value)
{
    const uint64_t cell = reinterpret_cast<uintptr_t>(&value);
    task.finish(&cell);
}

// A copy with a buffer of its own, for the background thread: a script's
// text may borrow the bytes of a module image.
KString owned(const KString& text)
{
    KString copy = text;
    copy.detach();
    return copy;
}

// --- members ---

void logMember(JSContext* call)
{
    // Without a context the record is made with a null source object. All arguments go into one
    // record in call order, and null cells are skipped.
    const Object* source = call->context ? call->context->rootObject() : nullptr;
    KLog record = KLog::fromScript(source);
    for (uint32_t i = 0; i < call->argumentCount; ++i) {
        if (const auto* value = reinterpret_cast<const DebuggerVariant*>(uintptr_t(call->arguments[i])))
            record.append(*value);
    }
}

// Registered below as a hidden member, so a call to it resolves and has no effect.
void debugMember(JSContext*)
{
}

// The scheme of an address: a letter, then letters, digits, "+", "-" or ".",
// up to the first ":"; empty when the text does not start with one.
KString schemeOf(const KString& text)
{
    const int colon = text.indexOf(KChar(':'));
    for (int i = 0; i < colon; ++i) {
        const uint16_t c = text.at(i).ucs;
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        if (!letter && (i == 0 || !other))
            return KString();
    }
    return colon > 0 ? text.left(colon).toLower() : KString();
}

// Scripts come with downloaded shared projects: only web and mail addresses
// are handed to the desktop, and never a text that reads as an option.
void openUrlMember(JSContext* call)
{
    // An empty address is ignored without a message. A relative one such as "page.html" has no
    // scheme and is refused with a logged error.
    const KString text = urlTextAt(call, 0);
    if (text.isEmpty())
        return;
    const KString scheme = schemeOf(text);
    const bool allowed = scheme == KString("http") || scheme == KString("https") || scheme == KString("mailto");
    // schemeOf already gives an empty scheme for a leading "-". Testing it again here keeps the
    // rule next to the launch, even if the scheme parsing changes.
    if (!allowed || text.startsWith(KChar('-'))) {
        KDebug::error("System.openUrl(): refused to open '" + text.toUtf8().toStdString() +
            "': only http, https and mailto addresses are opened");
        return;
    }
    if (!Platform::Launcher::open(text.toUtf8().toStdString()))
        KDebug::error("System.openUrl(): could not start xdg-open for '" + text.toUtf8().toStdString() + "'");
}

void saveSettingMember(JSContext* call)
{
    ProjectSettingsStore::write(stringAt(call, 0), stringAt(call, 1));
}

// JSON is stored as its text under the same kind of key as plain strings, which is why
// getSettingJsonMember only has to parse what the store returns.
void saveSettingJsonMember(JSContext* call)
{
    ProjectSettingsStore::write(stringAt(call, 0), jsonAt(call, 1).toJson(0));
}

void getSettingMember(JSContext* call)
{
    returnString(call, ProjectSettingsStore::read(stringAt(call, 0)));
}

void getSettingJsonMember(JSContext* call)
{
    returnJson(call, JsonValue::parse(ProjectSettingsStore::read(stringAt(call, 0))));
}

// The task goes into the result cell before any work is posted, so the script holds it before it
// can complete. T has to match both the type that the finish function stores and the task type
// registered for the member.
template <class T>
std::shared_ptr<ThreadedTask> startTask(JSContext* call)
{
    Ruda::Task<T> task;
    returnTask(call, task);
    return std::make_shared<ThreadedTask>(task, call->context);
}

std::shared_ptr<ThreadedTask> startVoidTask(JSContext* call)
{
    TaskVoid task;
    returnTask(call, task);
    return std::make_shared<ThreadedTask>(task, call->context);
}

void broadcastMessageMember(JSContext* call)
{
    // jsonAt only borrows the caller's argument. The copy keeps the message intact while listeners
    // run, whatever their scripts do to the original.
    const JsonValue copy = jsonAt(call, 0);
    call->runtime->messageListeners.emit(copy);
}

// --- reading properties by path ---

enum class ReadKind {
    Bool,
    Int,
    UInt,
    Float,
    String,
    Url,
    Color,
    Object
};

// Decides whether the property may be read into the storage that readByPath uses for this kind.
// Most kinds accept exactly one type: Int does not accept a UInt property. Float also takes
// Double, and String and Url accept each other, because textOf handles both.
bool passesType(ReadKind kind, const MetaObject::PropertyData& p)
{
    // Object properties are matched by their class, not by a type id, so this kind is settled
    // before the id comparison below.
    if (kind == ReadKind::Object)
        return p.isPlainObject() && p.isObjectOfType(Object::staticMetaObject());
    if (!(p.flags & MetaObject::PropertyData::ValueProperty) && !p.isPlainObject())
        return false;
    const uint32_t id = p.typeId();
    switch (kind) {
    case ReadKind::Bool:
        return id == idOf(ValueType::Bool);
    case ReadKind::Int:
        return id == idOf(ValueType::Int);
    case ReadKind::UInt:
        return id == idOf(ValueType::UInt);
    case ReadKind::Float:
        return id == idOf(ValueType::Float) || id == idOf(ValueType::Double);
    case ReadKind::String:
    case ReadKind::Url:
        return id == idOf(ValueType::String) || id == idOf(ValueType::Url);
    case ReadKind::Color:
        return id == idOf(ValueType::Color);
    case ReadKind::Object:
        break;
    }
    return false;
}

void readFailed(const KString& path, const char* why)
{
    KDebug::error("System.$read(): property '" + path.toUtf8().toStdString() + "' " + why);
}

// HandleOps::dispatch takes a MemberReference, and the address of the property record is passed as
// one. The two layouts therefore have to stay compatible.
const MemberReference* referenceOf(const MetaObject::PropertyData* p)
{
    return reinterpret_cast<const MemberReference*>(p);
}

// The read writes through an untyped pointer, so the receiving variable must have the property's
// own type. A url property is read into a KUrl first and only then turned into text.
KString textOf(Object* object, const MetaObject::PropertyData* p)
{
    if (p->typeId() == idOf(ValueType::Url)) {
        KUrl url;
        HandleOps::dispatch(HandleOps::Read, object, referenceOf(p), &url);
        return url.text();
    }
    KString text;
    HandleOps::dispatch(HandleOps::Read, object, referenceOf(p), &text);
    return text;
}

// Walks from the object in the first argument along the dotted path in the second. On every early
// return the result cell is left untouched, so the caller sees whatever it held before.
void readByPath(JSContext* call, ReadKind kind)
{
    Object* object = call->argumentCount ? reinterpret_cast<Object*>(uintptr_t(call->arguments[0])) : nullptr;
    const KString& path = stringAt(call, 1);
    if (!object)
        return;
    // path stays whole for the error messages while rest shrinks. With "a.b.c" the loop reads
    // object a, leaving "b.c", then object b, leaving "c". No dot remains, so "c" is looked up
    // after the loop as the property to read.
    KString rest = path;
    int dot = rest.indexOf(KChar('.'));
    while (dot >= 0) {
        const MetaObject::PropertyData* p = object->metaObject()->findProperty(rest.left(dot));
        // A segment that holds no object has no members to go on with.
        if (!p || !p->isPlainObject()) {
            readFailed(path, "not found");
            return;
        }
        Object* next = nullptr;
        HandleOps::dispatch(HandleOps::Read, object, referenceOf(p), &next);
        // A null object in the middle of the path is a normal state, not a wrong path, so the read
        // ends without an error message.
        if (!next)
            return;
        object = next;
        rest = rest.mid(dot + 1);
        dot = rest.indexOf(KChar('.'));
    }
    const MetaObject::PropertyData* p = object->metaObject()->findProperty(rest);
    if (!p) {
        readFailed(path, "not found");
        return;
    }
    // This check must come before the switch: each case gives dispatch the address of a variable
    // of fixed type and size, and a property of another type would be written over it.
    if (!passesType(kind, *p)) {
        readFailed(path, "of incompatible type");
        return;
    }
    const MemberReference* reference = referenceOf(p);
    switch (kind) {
    case ReadKind::Bool: {
        bool value = false;
        HandleOps::dispatch(HandleOps::Read, object, reference, &value);
        returnBool(call, value);
        break;
    }
    case ReadKind::Int:
    // Both kinds are 32 bits wide and share one variable. A negative int travels as its bit
    // pattern: -1 is stored as 0xFFFFFFFF.
    case ReadKind::UInt: {
        uint32_t value = 0;
        HandleOps::dispatch(HandleOps::Read, object, reference, &value);
        if (call->result)
            *call->result = value;
        break;
    }
    case ReadKind::Float:
        // A float and a double differ in size, so each is read into a variable of its own type.
        // Reading a double property into the float would write past it.
        if (p->typeId() == idOf(ValueType::Float)) {
            float value = 0;
            HandleOps::dispatch(HandleOps::Read, object, reference, &value);
            returnFloat(call, value);
        } else {
            double value = 0;
            HandleOps::dispatch(HandleOps::Read, object, reference, &value);
            returnFloat(call, value);
        }
        break;
    case ReadKind::String:
        returnString(call, textOf(object, p));
        break;
    case ReadKind::Url:
        // Since String and Url properties both pass the type check, the url is rebuilt from text
        // in either case, and the cell gets the address of a pooled KUrl.
        if (call->result)
            *call->result = reinterpret_cast<uintptr_t>(call->runtime->pool.make<KUrl>(KUrl(textOf(object, p))));
        break;
    case ReadKind::Color: {
        Color value;
        HandleOps::dispatch(HandleOps::Read, object, reference, &value);
        if (call->result)
            *call->result = value.value();
        break;
    }
    case ReadKind::Object: {
        Object* value = nullptr;
        HandleOps::dispatch(HandleOps::Read, object, reference, &value);
        // The cell gets the object's own address. Unlike a url it is not copied to the pool, so
        // the script works with the live object.
        if (call->result)
            *call->result = reinterpret_cast<uintptr_t>(value);
        break;
    }
    }
}

// The member table stores plain function pointers that take only the call. Making the kind a
// template argument gives each $read member a function of its own.
template <ReadKind Kind>
void readMember(JSContext* call)
{
    readByPath(call, Kind);
}

// Ending the process is honoured only where a crash report is the point (the
// simulator agent); previews run inside the environment's own process.
bool mayEndProcess(const char* member)
{
    // In any other mode the refusal is logged and the calling member simply returns, so the script
    // continues after the call.
    if (processMode() == 2)
        return true;
    KDebug::error(std::string("System.") + member + "(): ignored outside the simulator agent");
    return false;
}

void crashMember(JSContext*)
{
    if (mayEndProcess("$crash")) {
        KDebug::error("System.$crash(): ending the process");
        std::abort();
    }
}

// In spite of its name this does not hang: __builtin_trap ends the process abnormally. The message
// is logged first because nothing after the trap runs.
void freezeMember(JSContext*)
{
    if (mayEndProcess("$freeze")) {
        KDebug::error("System.$freeze(): stopping the process");
        __builtin_trap();
    }
}

void backtraceMember(JSContext*)
{
    VME::printBacktrace();
}

void restartMember(JSContext*)
{
    // Calling an empty std::function throws, so without a handler the call does nothing. The bool
    // that the handler returns is ignored.
    if (restartHandler())
        restartHandler()();
}

void copyTextMember(JSContext* call)
{
    Clipboard::setText(stringAt(call, 0));
}

void pasteTextMember(JSContext* call)
{
    returnString(call, Clipboard::text());
}

// --- properties ---

uint64_t safeModeGetter(JSContext* call, uint64_t*)
{
    // Without a context the answer is 0, the same as for a context whose SafeMode flag is not set.
    return call->context && (call->context->flags & Context::SafeMode) ? 1 : 0;
}

// The value depends on where it is read: it is the file the engine is executing at that moment,
// without directory and extension, as a pooled string.
uint64_t fileNameGetter(JSContext* call, uint64_t*)
{
    return pooledString(call, scriptFileName(VME::currentLocationFile()));
}

void add(StdlibOwner owner, std::string_view name, uint32_t flags, std::initializer_list<NativeSignatureEntry> types,
    void (*implementation)(JSContext*))
{
    NativeMember record;
    record.owner = owner;
    record.name = name;
    record.flags = flags;
    record.signature = signature(types);
    record.implementation = implementation;
    nativeMemberTable().append(record);
}

void addProperty(
    StdlibOwner owner, std::string_view name, uint32_t flags, uint64_t type, uint64_t (*getter)(JSContext*, uint64_t*))
{
    NativeProperty record;
    record.owner = owner;
    record.name = name;
    record.flags = flags;
    record.typeWord = type;
    record.getter = getter;
    propertyTable().append(record);
}

} // namespace

// Everything the background work needs is gathered here first. The texts are copied and the store
// is opened on the calling thread, and the closure captures values only, nothing from call, whose
// cells belong to the running call. If the store did not open, the write is skipped and the task
// still completes.
void System_saveSettingAsync(JSContext* call)
{
    const KString key = owned(stringAt(call, 0));
    const KString value = owned(stringAt(call, 1));
    const bool usable = ProjectSettingsStore::open();
    std::shared_ptr<ThreadedTask> task = startVoidTask(call);
    inBackground<bool>(
        std::move(task), [key, value, usable] { return usable && ProjectSettingsStore::backgroundWrite(key, value); },
        &finishVoid);
}

void System_saveSettingJsonAsync(JSContext* call)
{
    const KString key = owned(stringAt(call, 0));
    // The JSON value is captured by value and turned into text on the background thread, which
    // keeps that cost off the calling thread.
    const JsonValue value = jsonAt(call, 1);
    const bool usable = ProjectSettingsStore::open();
    std::shared_ptr<ThreadedTask> task = startVoidTask(call);
    inBackground<bool>(
        std::move(task),
        [key, value, usable] { return usable && ProjectSettingsStore::backgroundWrite(key, value.toJson(0)); },
        &finishVoid);
}

void System_getSettingAsync(JSContext* call)
{
    const KString key = owned(stringAt(call, 0));
    const bool usable = ProjectSettingsStore::open();
    std::shared_ptr<ThreadedTask> task = startTask<KString>(call);
    // If the store did not open, the task completes with an empty string, so a waiting script is
    // not left hanging.
    inBackground<KString>(
        std::move(task), [key, usable] { return usable ? ProjectSettingsStore::backgroundRead(key) : KString(); },
        &finishString);
}

void System_getSettingJsonAsync(JSContext* call)
{
    const KString key = owned(stringAt(call, 0));
    const bool usable = ProjectSettingsStore::open();
    std::shared_ptr<ThreadedTask> task = startTask<JsonValue>(call);
    inBackground<JsonValue>(
        std::move(task),
        [key, usable] { return JsonValue::parse(usable ? ProjectSettingsStore::backgroundRead(key) : KString()); },
        &finishJson);
}

// "/p/Button.kivo" becomes "Button.kivo" and then "Button". A path without a slash is used whole,
// and a name with another ending, such as "lib.js", keeps it.
KString scriptFileName(const KString& path)
{
    KString file = path;
    const int slash = file.lastIndexOf(KChar('/'));
    if (slash >= 0)
        file = file.mid(slash + 1);
    // The longer ending, 12 characters, must be tested first. It also ends in ".kivo", so the
    // other order would turn "Card.states.kivo" into "Card.states".
    if (file.endsWith(KString(".states.kivo")))
        file = file.left(file.length() - 12);
    else if (file.endsWith(KString(".kivo")))
        file = file.left(file.length() - 5);
    return file;
}

// Replaces any earlier handler. Passing an empty function turns System.restart() back into a call
// without effect.
void setRestartHandler(std::function<bool()> handler)
{
    restartHandler() = std::move(handler);
}

// In each signature the first entry is the result type, with 0 for none, and the rest are the
// parameters. The types must agree with the implementation, which casts argument cells without
// checking them.
void registerSystemMembers()
{
    using namespace Argument;
    constexpr uint32_t C = NativeMember::Const;
    constexpr uint32_t CH = NativeMember::Const | NativeMember::Hidden;
    const StdlibOwner S = StdlibOwner::System;
    const uint64_t string = typeWord(StringType);
    const uint64_t json = typeWord(JsonType);
    const uint64_t object = objectType();

    add(S, "log", C, {{0, 0}, {0, Rest | Printable}}, logMember);
    add(S, "debug", NativeMember::Hidden, {{0, 0}}, debugMember);
    add(S, "openUrl", C, {{0, 0}, {typeWord(UrlType), 0}}, openUrlMember);
    // The two entries share a name and differ only in the type of the second parameter, so a
    // string and a JSON value reach different implementations. saveSettingAsync is set up the same
    // way.
    add(S, "saveSetting", C, {{0, 0}, {string, 0}, {string, 0}}, saveSettingMember);
    add(S, "saveSetting", C, {{0, 0}, {string, 0}, {json, 0}}, saveSettingJsonMember);
    add(S, "saveSettingAsync", C, {{taskVoidType(), 0}, {string, 0}, {string, 0}}, System_saveSettingAsync);
    add(S, "saveSettingAsync", C, {{taskVoidType(), 0}, {string, 0}, {json, 0}}, System_saveSettingJsonAsync);
    add(S, "getSetting", C, {{string, 0}, {string, 0}}, getSettingMember);
    add(S, "getSettingJson", C, {{json, 0}, {string, 0}}, getSettingJsonMember);
    add(S, "getSettingAsync", C, {{taskOfStringType(), 0}, {string, 0}}, System_getSettingAsync);
    add(S, "getSettingJsonAsync", C, {{taskOfJsonType(), 0}, {string, 0}}, System_getSettingJsonAsync);
    add(S, "broadcastMessage", C | NativeMember::Broadcast, {{0, 0}, {json, 0}}, broadcastMessageMember);
    // The result type of each $read entry has to match its ReadKind, because readByPath chooses
    // the form of the result cell by kind alone.
    add(S, "$readBool", CH, {{typeWord(BoolType), 0}, {object, 0}, {string, 0}}, readMember<ReadKind::Bool>);
    add(S, "$readInt", CH, {{typeWord(IntType), 0}, {object, 0}, {string, 0}}, readMember<ReadKind::Int>);
    add(S, "$readUInt", CH, {{typeWord(UIntType), 0}, {object, 0}, {string, 0}}, readMember<ReadKind::UInt>);
    add(S, "$readFloat", CH, {{typeWord(FloatType), 0}, {object, 0}, {string, 0}}, readMember<ReadKind::Float>);
    add(S, "$readString", CH, {{string, 0}, {object, 0}, {string, 0}}, readMember<ReadKind::String>);
    add(S, "$readUrl", CH, {{typeWord(UrlType), 0}, {object, 0}, {string, 0}}, readMember<ReadKind::Url>);
    add(S, "$readColor", CH, {{typeWord(ColorType), 0}, {object, 0}, {string, 0}}, readMember<ReadKind::Color>);
    add(S, "$readObject", CH, {{object, 0}, {object, 0}, {string, 0}}, readMember<ReadKind::Object>);
    add(S, "$crash", CH, {{0, 0}}, crashMember);
    add(S, "$freeze", CH, {{0, 0}}, freezeMember);
    add(S, "$backtrace", CH, {{0, 0}}, backtraceMember);
    add(S, "restart", C, {{0, 0}}, restartMember);
    add(S, "$copyText", CH, {{0, 0}, {string, 0}}, copyTextMember);
    add(S, "$pasteText", CH, {{string, 0}}, pasteTextMember);
}

void registerSystemProperties()
{
    addProperty(StdlibOwner::System, "$safeMode", NativeProperty::Hidden, typeWord(BoolType), safeModeGetter);
    addProperty(StdlibOwner::SystemDebug, "fileName", 0, typeWord(StringType), fileNameGetter);
}

} // namespace Ruda::VM::Stdlib
