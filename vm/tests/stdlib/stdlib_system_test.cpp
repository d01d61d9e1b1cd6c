// The System, Autotest and Task members, the call of Url and its
// properties, String.tr, ranges and comparator sorts, reached as compiled
// code reaches them: records found by name, called through CallCallable and
// read or written through LoadStdlibMember and StoreStdlibMember.

#include "core/clipboard/platform/clipboard.h"
#include "core/device/process_mode.h"
#include "core/fs/kurl.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/json/json_value.h"
#include "core/log/debugger_variant.h"
#include "support/binding_fixture.h"
#include "support/stdlib_calls.h"
#include "support/test_module.h"
#include "vm/containers/typed_array.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/task.h"
#include "vm/interpreter/typed_task.h"
#include "vm/object/context.h"
#include "vm/object/frozen_string.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/stdlib/system_members.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace StdlibCalls;
using Ruda::TaskVoid;

namespace {

constexpr uint32_t TaskId = 11;
constexpr uint32_t UrlId = 7;

int32_t systemMember(std::string_view name, int parameters = -1)
{
    return findMember(StdlibOwner::System, 0, 0, name, parameters);
}
int32_t taskStatic(std::string_view name)
{
    return findMember(StdlibOwner::TypeMembers, 0, TaskId, name);
}

// A call whose result is a value of a type held by address (Task, Url,
// Json), copied out with the type's "=".
template <class T>
T callValue(uint32_t typeId, int32_t index, const std::vector<uint64_t>& arguments, const Named& named = {},
    uint64_t receiver = 0)
{
    T out{};
    call(index, receiver, arguments, named, TypeDescriptor::at(typeId).assignOp[0], cellOf(&out));
    return out;
}

// LoadStdlibMember of property index on the receiver cell; the value is
// returned with returnOp into resultStart.
uint64_t readProperty(int32_t index, uint64_t receiver, uint64_t returnOp = Copy, uint64_t resultStart = 0)
{
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadStdlibMember", {0, 2, 1, uint64_t(uint32_t(index))});
    a.emit("Ret", {2, returnOp});
    a.finishFunction(f);
    Program program(a);
    return program.call(f, {receiver}, resultStart);
}

KString readText(int32_t index, uint64_t receiver)
{
    KString out = KString::fromLiteral("(untouched)");
    readProperty(index, receiver, TypeDescriptor::at(StringId).assignOp[0], cellOf(&out));
    return out;
}

// StoreStdlibMember of the value cell into property index of the receiver,
// naming the value's type by its default operation (valueOp).
void writeProperty(int32_t index, uint64_t receiver, uint64_t value, uint32_t valueOp = 0)
{
    Assembler a;
    a.data({0});
    const size_t f = a.beginFunction(3);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("StoreStdlibMember", {0, 2, 1, uint64_t(uint32_t(index)), valueOp});
    a.emit("Ret", {0, Copy});
    a.finishFunction(f);
    Program program(a);
    program.call(f, {receiver, value});
}

bool isReady(const TaskVoid& task)
{
    return readProperty(findPropertyOfKind(5, "isReady"), cellOf(&task)) == 1;
}

std::string scratchFolder()
{
    const char* base = std::getenv("KIVO_TEST_TMP");
    std::string root = base && *base ? base : "/tmp";
    ::mkdir(root.c_str(), 0755);
    std::string pattern = root + "/stdlib.XXXXXX";
    return ::mkdtemp(pattern.data()) ? pattern : std::string();
}

} // namespace

// The properties after the members: String length, the Task properties, the
// System ones, the Url components, then the container lengths; the range
// bounds come with the range type's set-up.
TEST(StdlibRegistry, PropertiesInOrder)
{
    Runtime::instance();
    const StdlibTable<NativeProperty>& table = propertyTable();
    const char* names[] = {"length", "isReady", "value", "$value", "$safeMode", "fileName", "scheme", "domain", "path",
        "query", "fragment", "length", "length"};
    const int32_t start = findProperty(StringId, "length");
    ASSERT_LE(start + std::size(names), table.size());
    for (uint32_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(table[start + int32_t(i)].name, names[i]) << i;
    EXPECT_EQ(propertyDisplayName(table[start + 1]), "Task.isReady");
    EXPECT_EQ(propertyName(table[start + 4]), "System.$safeMode");
    EXPECT_EQ(propertyName(table[start + 5]), "System.Debug.fileName");
    EXPECT_EQ(table[start + 3].getter, nullptr); // $value is write-only
    EXPECT_EQ(table[start + 3].flags, NativeProperty::ReceiverResultType | NativeProperty::Hidden);
    EXPECT_EQ(propertyDisplayName(table[findProperty(28, "$endIndex")]), "System.Range.$endIndex");
    const NativeMember& broadcast = nativeMemberTable()[systemMember("broadcastMessage")];
    EXPECT_EQ(broadcast.flags, NativeMember::Const | NativeMember::Broadcast);
    EXPECT_EQ(memberName(nativeMemberTable()[systemMember("$readInt")]), "System.$readInt");
    EXPECT_EQ(memberDisplayName(nativeMemberTable()[taskStatic("delay")]), "Task.delay");
}

// The Task statics, $resetPending and the Task properties.
TEST(StdlibTask, StaticMembersAndProperties)
{
    const TaskVoid done = callValue<TaskVoid>(TaskId, taskStatic("delay"), {cellOf(-1)});
    EXPECT_TRUE(isReady(done));
    // Without a canvas nothing runs frames: a delay, the idle and the paint
    // task stay pending.
    EXPECT_FALSE(isReady(callValue<TaskVoid>(TaskId, taskStatic("delay"), {cellOf(10)})));
    EXPECT_FALSE(isReady(callValue<TaskVoid>(TaskId, taskStatic("idle"), {})));
    EXPECT_FALSE(isReady(callValue<TaskVoid>(TaskId, taskStatic("paint"), {})));

    const TaskVoid polish = callValue<TaskVoid>(TaskId, taskStatic("polish"), {});
    EXPECT_EQ(callValue<TaskVoid>(TaskId, taskStatic("polish"), {}), polish);
    Object::flushPolish();
    EXPECT_TRUE(isReady(polish));
    EXPECT_NE(callValue<TaskVoid>(TaskId, taskStatic("polish"), {}), polish);

    TaskVoid pending;
    struct Case {
        const char* member;
        std::vector<const TaskVoid*> tasks;
        bool ready;
    };
    const Case cases[] = {
        {"waitAll", {&done, &done}, true},
        {"waitAll", {&pending, &done}, false},
        {"waitAny", {&pending, &done}, true},
        {"waitAny", {&pending}, false},
    };
    for (const Case& c : cases) {
        std::vector<uint64_t> arguments;
        for (const TaskVoid* task : c.tasks)
            arguments.push_back(cellOf(task));
        EXPECT_EQ(isReady(callValue<TaskVoid>(TaskId, taskStatic(c.member), arguments)), c.ready) << c.member;
    }
    const TaskVoid all = callValue<TaskVoid>(TaskId, taskStatic("waitAll"), {cellOf(&pending), cellOf(&done)});
    pending.complete();
    EXPECT_TRUE(isReady(all));

    // $resetPending makes a done task pending again.
    TaskVoid reset = TaskVoid::completed();
    call(findMember(StdlibOwner::TypeMembers, 0, 0, "$resetPending"), cellOf(&reset), {});
    EXPECT_FALSE(isReady(reset));
    EXPECT_EQ(readProperty(findPropertyOfKind(5, "isReady"), 0), 0u);

    // value reads the result; $value stores one and completes the task.
    Ruda::Task<int32_t> seven;
    seven.completeWith(7);
    EXPECT_EQ(readProperty(findPropertyOfKind(5, "value"), cellOf(&seven)), 7u);
    Ruda::Task<KString> words;
    const KString stored = text("stored");
    const uint32_t textOp = TypeDescriptor::at(StringId).newOp[0];
    writeProperty(findPropertyOfKind(5, "$value"), cellOf(&words), cellOf(&stored), textOp);
    EXPECT_TRUE(words.isDone());
    EXPECT_EQ(readText(findPropertyOfKind(5, "value"), cellOf(&words)), stored);
    // A value named as another type than the task holds is neither stored
    // nor read: one line each.
    Ruda::Task<KString> other;
    testing::internal::CaptureStdout();
    writeProperty(findPropertyOfKind(5, "$value"), cellOf(&other), cellOf(&seven), 0);
    EXPECT_FALSE(other.isDone());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("a task's value taken as another type"), std::string::npos);
}

// broadcastMessage hands every connected listener a copy, before it returns;
// the clipboard members; debug; the System properties.
TEST(StdlibSystem, MessagesClipboardAndProperties)
{
    Runtime* runtime = Runtime::instance();
    const JsonValue message = JsonValue::parse(KString("{\"kind\":\"hello\",\"n\":3}"));
    call(systemMember("broadcastMessage"), 0, {cellOf(&message)}); // no listener: nothing happens
    std::vector<KString> received;
    auto first = runtime->messageListeners.connect([&](const JsonValue& v) { received.push_back(v.toJson(0)); });
    auto second = runtime->messageListeners.connect([&](const JsonValue& v) { received.push_back(v.toJson(0)); });
    call(systemMember("broadcastMessage"), 0, {cellOf(&message)});
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], message.toJson(0));
    EXPECT_EQ(received[1], message.toJson(0));
    first.disconnect();
    second.disconnect();

    Clipboard::clear();
    EXPECT_EQ(callText(systemMember("$pasteText"), 0, {}), KString());
    const KString copied = text("caf\u00e9 \u2713");
    call(systemMember("$copyText"), 0, {cellOf(&copied)});
    EXPECT_EQ(callText(systemMember("$pasteText"), 0, {}), copied);
    EXPECT_EQ(call(systemMember("debug"), 0, {}, {}, Copy, 0xFFFF), 0u);

    // log writes one record of its values (printed while no preview link is
    // connected); $backtrace prints the running script's frames.
    const DebuggerVariant word(text("score")), number(42), flag(true);
    testing::internal::CaptureStdout();
    call(systemMember("log"), 0, {cellOf(&word), cellOf(&number), cellOf(&flag)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "score 42 true\n");
    testing::internal::CaptureStderr();
    call(systemMember("$backtrace"), 0, {});
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Kivo Backtrace:"), std::string::npos);

    // restart asks the preview link's handler, when one is registered.
    call(systemMember("restart"), 0, {});
    int restarts = 0;
    Stdlib::setRestartHandler([&] { return ++restarts > 0; });
    call(systemMember("restart"), 0, {});
    Stdlib::setRestartHandler({});
    EXPECT_EQ(restarts, 1);

    // $safeMode is the calling context's safe-mode flag.
    const int32_t safeMode = findPropertyOfOwner(StdlibOwner::System, "$safeMode");
    for (bool on : {true, false}) {
        Assembler a;
        a.data({0});
        const size_t f = a.beginFunction(3);
        a.emit("LoadStdlibMember", {0, 2, 1, uint64_t(uint32_t(safeMode))});
        a.emit("Ret", {2, Copy});
        a.finishFunction(f);
        Program program(a);
        if (on)
            program.context()->flags |= Context::SafeMode;
        EXPECT_EQ(program.call(f, {0}), on ? 1u : 0u);
    }
    // Running code without debug data has no source location.
    EXPECT_EQ(readText(findPropertyOfOwner(StdlibOwner::SystemDebug, "fileName"), 0), text("unknown"));
    const std::pair<const char*, const char*> names[] = {{"/p/Main.states.kivo", "Main"}, {"ui/Button.kivo", "Button"},
        {"Plain", "Plain"}, {"unknown", "unknown"}, {"", ""}, {"dir/.kivo", ""},
        {"a.states.kivo.kivo", "a.states.kivo"}};
    for (const auto& [path, name] : names)
        EXPECT_EQ(Stdlib::scriptFileName(text(path)), text(name)) << path;
}

// A native class with properties of the types the $read members take.
struct Reader : Object {
    alignas(8) unsigned char count[32] = {};
    alignas(8) unsigned char name[48] = {};
    alignas(8) unsigned char ratio[32] = {};
    alignas(8) unsigned char flag[32] = {};
    alignas(8) unsigned char child[32] = {};

    MetaObject* classMetaObject() const override { return meta(); }

    static const Reader* probe()
    {
        alignas(Reader) static unsigned char memory[sizeof(Reader)];
        return reinterpret_cast<const Reader*>(memory);
    }
    static uint64_t offsetOf(const void* field)
    {
        return uint64_t(static_cast<const char*>(field) - reinterpret_cast<const char*>(probe()));
    }
    static MetaObject* meta()
    {
        static MetaObject* built = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("StdlibReader"));
            auto add = [m](const char* name, const void* field, uint32_t type, uint64_t word, uint32_t flags) {
                MetaObject::PropertyData p;
                p.offset = offsetOf(field);
                p.handleOps = TypeDescriptor::at(type).fullCellOps;
                p.typeWord = word;
                p.flags = flags;
                m->addProperty(KString::fromLiteral(name), p);
            };
            const uint32_t value = MetaObject::PropertyData::ValueProperty;
            add("count", probe()->count, 2, 2 * 16, value);
            add("name", probe()->name, 6, 6 * 16, value);
            add("ratio", probe()->ratio, 4, 4 * 16, value);
            add("flag", probe()->flag, 1, 1 * 16, value);
            add("child", probe()->child, 8, (uint64_t(m->typeIndex()) << 4) | 8, MetaObject::PropertyData::ObjectValue);
            return m;
        }();
        return built;
    }
    template <class T>
    void set(const char* member, T value)
    {
        const uint32_t flags = 0;
        HandleOps::WriteArgs args{&value, &flags};
        HandleOps::dispatch(HandleOps::Write, this,
            reinterpret_cast<const MemberReference*>(meta()->findProperty(KString(member))), &args);
    }
};

// $read members walk a dotted path through object properties; a missing or
// non-object segment and a wrong type print their line and clear the result.
TEST(StdlibSystem, ReadPropertiesByPath)
{
    Runtime::instance();
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(Reader), 64, 0, [](void* at) -> Object* { return new (at) Reader; });
    auto* top = static_cast<Reader*>(context->rootObject());
    GC::Root<Object> root{top};
    Context* childContext = Context::createNative(
        nullptr, nullptr, sizeof(Reader), 64, 0, [](void* at) -> Object* { return new (at) Reader; });
    auto* inner = static_cast<Reader*>(childContext->rootObject());
    GC::Root<Object> innerRoot{inner};
    top->set<int32_t>("count", -5);
    top->set<KString>("name", text("top"));
    top->set<float>("ratio", 0.5f);
    top->set<bool>("flag", true);
    top->set<Object*>("child", inner);
    inner->set<int32_t>("count", 9);
    inner->set<KString>("name", text("inner"));

    struct Case {
        const char* member;
        const char* path;
        uint64_t result; // for $readString: 1 when the text is expected
        const char* expectedText;
        const char* message; // the line on standard error, or ""
    };
    const Case cases[] = {
        {"$readInt", "count", uint32_t(-5), "", ""},
        {"$readBool", "flag", 1, "", ""},
        {"$readFloat", "ratio", cellOf(0.5), "", ""},
        {"$readInt", "child.count", 9, "", ""},
        {"$readObject", "child", cellOf(inner), "", ""},
        {"$readString", "child.name", 1, "inner", ""},
        {"$readString", "name", 1, "top", ""},
        {"$readInt", "nosuch", 0, "", "System.$read(): property 'nosuch' not found"},
        {"$readInt", "count.count", 0, "", "System.$read(): property 'count.count' not found"},
        {"$readInt", "child.nosuch", 0, "", "System.$read(): property 'child.nosuch' not found"},
        {"$readString", "count", 1, "", "System.$read(): property 'count' of incompatible type"},
        {"$readUInt", "count", 0, "", "System.$read(): property 'count' of incompatible type"},
        {"$readObject", "name", 0, "", "System.$read(): property 'name' of incompatible type"},
        {"$readColor", "child.count", 0, "", "System.$read(): property 'child.count' of incompatible type"},
    };
    for (const Case& c : cases) {
        const KString path = text(c.path);
        testing::internal::CaptureStderr();
        if (c.result == 1 && std::string(c.member) == "$readString") {
            EXPECT_EQ(callText(systemMember(c.member), 0, {cellOf(top), cellOf(&path)}), text(c.expectedText))
                << c.path;
        } else {
            EXPECT_EQ(call(systemMember(c.member), 0, {cellOf(top), cellOf(&path)}, {}, Copy, 0xFFFF), c.result)
                << c.member << " " << c.path;
        }
        const std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(printed, *c.message ? std::string(c.message) + "\n" : std::string()) << c.path;
    }
    // A null object clears the result and prints nothing.
    const KString path = text("count");
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(systemMember("$readInt"), 0, {0, cellOf(&path)}, {}, Copy, 0xFFFF), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    // Autotest.isDead: whether the object's context is dying.
    const int32_t isDead = findMember(StdlibOwner::Autotest, 0, 0, "isDead");
    EXPECT_EQ(call(isDead, 0, {cellOf(top)}), 0u);
    childContext->flags |= Context::Dying;
    EXPECT_EQ(call(isDead, 0, {cellOf(inner)}), 1u);
    childContext->flags &= ~Context::Dying;
    EXPECT_EQ(call(isDead, 0, {0}), 0u);
    root = nullptr;
    innerRoot = nullptr;
    GC::requestCollection();
    GC::collect();
}

// openUrl hands only http, https and mailto addresses to xdg-open, as one
// argument and without a shell; a stub xdg-open first on PATH records what
// it was given.
TEST(StdlibSystem, OpenUrlOnlyWebAndMailAddresses)
{
    const std::string folder = scratchFolder();
    ASSERT_FALSE(folder.empty());
    const std::string log = folder + "/arguments";
    {
        std::ofstream stub(folder + "/xdg-open");
        // The launches run at once: each writes its whole line in one append,
        // so lines of different launches never interleave.
        stub << "#!/bin/sh\nline=''\nfor a in \"$@\"; do line=\"$line[$a]\"; done\nprintf '%s\\n' \"$line\" >> '" << log
             << "'\n";
    }
    ::chmod((folder + "/xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder + ":" + oldPath).c_str(), 1);

    const char* refused[] = {"file:///etc/passwd", "javascript:alert(1)", "-https://example.com", "--help",
        "ftp://example.com/x", "no scheme at all"};
    for (const char* address : refused) {
        const KUrl url(text(address));
        testing::internal::CaptureStderr();
        call(systemMember("openUrl"), 0, {cellOf(&url)});
        EXPECT_NE(testing::internal::GetCapturedStderr().find("refused"), std::string::npos) << address;
    }
    const KUrl empty;
    call(systemMember("openUrl"), 0, {cellOf(&empty)});
    const char* opened[] = {
        "https://example.com/a b?q=1;rm -rf $HOME", "HTTP://example.com/", "mailto:someone@example.com"};
    for (const char* address : opened) {
        const KUrl url(text(address));
        call(systemMember("openUrl"), 0, {cellOf(&url)});
    }
    std::string recorded;
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(log);
        std::stringstream all;
        all << in.rdbuf();
        recorded = all.str();
        if (std::count(recorded.begin(), recorded.end(), '\n') >= 3)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ::setenv("PATH", oldPath.c_str(), 1);
    // One line per launch, each with its one argument; the refused and empty
    // addresses never reached the stub.
    std::vector<std::string> lines;
    std::istringstream split(recorded);
    for (std::string line; std::getline(split, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines,
        (std::vector<std::string>{
            "[HTTP://example.com/]", "[https://example.com/a b?q=1;rm -rf $HOME]", "[mailto:someone@example.com]"}));
}

// $crash and $freeze end the process only in the simulator agent.
TEST(StdlibSystem, CrashAndFreezeOnlyInTheSimulatorAgent)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int saved = processMode();
    setProcessMode(1);
    for (const char* member : {"$crash", "$freeze"}) {
        testing::internal::CaptureStderr();
        call(systemMember(member), 0, {});
        EXPECT_NE(testing::internal::GetCapturedStderr().find("ignored"), std::string::npos) << member;
    }
    EXPECT_DEATH(
        {
            setProcessMode(2);
            call(systemMember("$crash"), 0, {});
        },
        "ending the process");
    EXPECT_DEATH(
        {
            setProcessMode(2);
            call(systemMember("$freeze"), 0, {});
        },
        "stopping the process");
    setProcessMode(saved);
}

// The call of Url itself with its named arguments, and the component
// properties.
TEST(StdlibUrl, CallOfUrlAndComponents)
{
    Runtime::instance();
    const int32_t make = findMember(StdlibOwner::TypeMembers, 0, UrlId, "");
    struct Case {
        const char* text;
        const char* relativeTo; // null: not passed
        const char* extension; // null: not passed
        const char* url;
    };
    const Case cases[] = {
        {"img", "assets", "png", "assets/img.png"},
        {"img", "assets/", nullptr, "assets/img"},
        {"img", "", "", "img"},
        {"", "assets", "png", ""},
        {"/abs/x", "assets", nullptr, "/abs/x"},
        {"https://example.com/a", "assets", nullptr, "https://example.com/a"},
        {"a/b", "http://host/base", nullptr, "http://host/base/a/b"},
        {"plain", nullptr, nullptr, "plain"},
    };
    for (const Case& c : cases) {
        const KString name = text(c.text);
        const KUrl base(c.relativeTo ? text(c.relativeTo) : KString());
        const KString extension = c.extension ? text(c.extension) : KString();
        Named named;
        if (c.relativeTo)
            named.push_back({1, cellOf(&base)});
        if (c.extension)
            named.push_back({2, cellOf(&extension)});
        const KUrl url = callValue<KUrl>(UrlId, make, {cellOf(&name)}, named);
        EXPECT_EQ(url.text(), text(c.url)) << c.text;
    }

    struct Parts {
        const char* url;
        const char* scheme;
        const char* domain;
        const char* path;
        const char* query;
        const char* fragment;
    };
    const Parts parts[] = {
        {"https://example.com:8080/p/q.html?x=1&y=2#top", "https", "example.com", "/p/q.html", "x=1&y=2", "top"},
        {"http://example.com", "http", "example.com", "", "", ""},
        {"", "", "", "", "", ""},
        {"::not a url", "", "", "", "", ""},
    };
    for (const Parts& p : parts) {
        const KUrl url(text(p.url));
        EXPECT_EQ(readText(findProperty(UrlId, "scheme"), cellOf(&url)), text(p.scheme)) << p.url;
        EXPECT_EQ(readText(findProperty(UrlId, "domain"), cellOf(&url)), text(p.domain)) << p.url;
        EXPECT_EQ(readText(findProperty(UrlId, "path"), cellOf(&url)), text(p.path)) << p.url;
        EXPECT_EQ(readText(findProperty(UrlId, "query"), cellOf(&url)), text(p.query)) << p.url;
        EXPECT_EQ(readText(findProperty(UrlId, "fragment"), cellOf(&url)), text(p.fragment)) << p.url;
    }
    EXPECT_EQ(readText(findProperty(UrlId, "scheme"), 0), KString());
}

// tr translates with the calling module's tables, the context naming the
// table; without a module, or without a translation, the text comes back.
TEST(StdlibString, TrThroughTheCallingModule)
{
    const int32_t tr = findMember(StdlibOwner::TypeMembers, 0, StringId, "tr");
    PackFile pack;
    pack.appendData(KString("/projects/test/App.kivo"), KString("App {}"), 0);
    pack.appendData(KString("/projects/test/__kivo_l10n"),
        KString("{\"Localizable\": {\"fr\": {\"Hello\": \"Bonjour\"}}, \"Menu\": {\"fr\": {\"Open\": "
                "\"Ouvrir\"}}}"),
        0);
    MemoryDrive* drive = new MemoryDrive(pack.image());
    KivoModule* module = KivoModule::create(TestModule::buildImage(true), drive);
    ASSERT_NE(module, nullptr);
    module->setLanguage(KString("fr"));
    struct Case {
        bool withModule;
        const char* text;
        const char* context; // null: not passed
        const char* result;
    };
    const Case cases[] = {
        {true, "Hello", nullptr, "Bonjour"},
        {true, "Open", "Menu", "Ouvrir"},
        {true, "Open", nullptr, "Open"},
        {true, "Absent \u00e9", "Menu", "Absent \u00e9"},
        {false, "Hello", nullptr, "Hello"},
    };
    for (const Case& c : cases) {
        const KString source = text(c.text);
        const KString context = c.context ? text(c.context) : KString();
        Named named{{6, cellOf(3)}};
        if (c.context)
            named.push_back({4, cellOf(&context)});
        KString out;
        callWith(
            [&](Program& program) {
                if (c.withModule)
                    program.context()->module = module;
            },
            tr, 0, {cellOf(&source)}, named, TypeDescriptor::at(StringId).assignOp[0], cellOf(&out));
        EXPECT_EQ(out, text(c.result)) << c.text;
    }
    module->release();
    drive->release();
}

// The range bounds as compiled code reads them, the debug print and
// equality.
TEST(StdlibRange, BoundsPrintAndEquality)
{
    const Ruda::Range range{-3, -1};
    EXPECT_EQ(readProperty(findProperty(28, "$startIndex"), cellOf(&range)), uint32_t(-3));
    EXPECT_EQ(readProperty(findProperty(28, "$endIndex"), cellOf(&range)), uint32_t(-1));
    EXPECT_EQ(readProperty(findProperty(28, "$endIndex"), 0), 0u);
    std::ostringstream printed;
    printed << range << " " << Ruda::Range{2, 5};
    EXPECT_EQ(printed.str(), "-3...-1 2...5");
    EXPECT_TRUE((Ruda::Range{2, 5} == Ruda::Range{2, 5}));
    EXPECT_FALSE((Ruda::Range{2, 5} == Ruda::Range{2, 6}));
    EXPECT_TRUE((Ruda::Range{2, 5} != Ruda::Range{3, 5}));
}

// sort and sorted with a script comparator: the function value's cell holds
// the comparator, which decides the order (here: descending).
TEST(StdlibArray, SortWithAScriptComparator)
{
    Runtime::instance();
    auto arrayMember = [](const char* name) {
        const StdlibTable<NativeMember>& table = nativeMemberTable();
        for (uint32_t i = 0; i < table.size(); ++i) {
            const NativeMember& r = table[int32_t(i)];
            if (r.receiverKind == 6 && r.name == name && parameterCount(r) == 1)
                return int32_t(i);
        }
        ADD_FAILURE() << name;
        return -1;
    };
    Assembler a;
    a.data({0});
    const size_t info = a.data({0});
    const size_t greater = a.beginFunction(4);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("Binop_Gt_i32", {3, 1, 2});
    a.emit("Ret", {3, Copy});
    a.finishFunction(greater);
    a.write<uint64_t>(info, greater);
    // sort(comparator) on the receiver, then sorted(comparator) of it.
    const size_t f = a.beginFunction(5);
    a.emit("LoadArgument", {1, 0});
    a.emit("LoadArgument", {2, 1});
    a.emit("CallCallable", {0, 3, 1, uint64_t(uint32_t(arrayMember("sort"))), 1, 1, 0});
    a.emit("CallCallable", {0, 4, 1, uint64_t(uint32_t(arrayMember("sorted"))), 1, 1, 0});
    a.emit("Ret", {4, TypeDescriptor::at(13).assignOp[0]});
    a.finishFunction(f);
    Program program(a);
    const FunctionObject lessThan{nullptr, program.self(), cellOf(program.image() + info)};

    Array<int32_t> array;
    for (int32_t v : {3, 9, -2, 7, 7, 0})
        array.append(v);
    ArrayVoid sorted;
    program.call(f, {cellOf(&array), cellOf(&lessThan)}, cellOf(&sorted));
    auto items = [](const ArrayVoid& list) {
        std::vector<int32_t> out;
        for (int32_t i = 0; i < list.count(); ++i) {
            int32_t value = 0;
            list->at(&value, i);
            out.push_back(value);
        }
        return out;
    };
    EXPECT_EQ(items(array), (std::vector<int32_t>{9, 7, 7, 3, 0, -2}));
    EXPECT_EQ(items(sorted), (std::vector<int32_t>{9, 7, 7, 3, 0, -2}));
    // A null comparator leaves the array as it is.
    Array<int32_t> untouched;
    for (int32_t v : {2, 1})
        untouched.append(v);
    program.call(f, {cellOf(&untouched), 0}, cellOf(&sorted));
    EXPECT_EQ(items(untouched), (std::vector<int32_t>{2, 1}));
}

// A binding that calls tr comes to depend on its module's translations: a
// change of language evaluates it again; a binding without tr stays.
TEST(StdlibString, TrInABindingFollowsTheLanguage)
{
    using namespace BindingFixture;
    const int32_t tr = findMember(StdlibOwner::TypeMembers, 0, StringId, "tr");
    static const KString hello = KString::fromLiteral("Hello");
    for (bool withTr : {true, false}) {
        size_t record = 0;
        Fixture f([&](Assembler& a) {
            record = unconditionalRecord(a, 0, 0);
            // The text as a constant of the image (the verifier refuses a
            // number given as a text).
            const size_t text = a.data({0, 0, 0, 0});
            FrozenString::write(reinterpret_cast<char*>(a.bytes().data()) + text, hello);
            const size_t fn = a.beginFunction(6, Ruda::VM::FrameFlags::Binding);
            if (withTr) {
                a.emit("LoadString", {2, text});
                a.emit("CallCallable", {0, 3, 1, uint64_t(uint32_t(tr)), 1, 1, 0});
            }
            a.emit("LoadInt", {4, 7});
            emitNote(a, 3, 1);
            a.emit("RetBinding", {0, 4});
            a.finishFunction(fn);
            a.write<uint64_t>(record + 40, fn);
        });
        ASSERT_NE(f.host(), nullptr);
        Host::notes().clear();
        f.attach(0, record, false);
        EXPECT_EQ(f.read(0), 7);
        EXPECT_EQ(Host::notes().size(), 1u) << withTr;
        f.context()->module->setLanguage(KString("fr"));
        EXPECT_EQ(f.read(0), 7);
        EXPECT_EQ(Host::notes().size(), withTr ? 2u : 1u) << withTr;
    }
}
