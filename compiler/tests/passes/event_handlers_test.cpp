#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/states/state_machine_compiler.h"
#include "compiler/tests/support/machine_table.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/binding_record.h"
#include "vm/interpreter/changed_handler_scheduler.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/component_type.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

using Helium::Compiler;

namespace {

// A native class with events: fired(Int a), moved(Int dx, Int dy), and the
// delegate ask(Int n); each event's storage is its dependents word.
class Emitter : public Object {
public:
    uint64_t fired = 0;
    uint64_t moved = 0;
    uint64_t ask = 0;

    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("Emitter"));
            auto event = [m](const char* name, uint64_t offset, uint32_t parameters, uint32_t flags) {
                std::vector<MetaObject::MethodData::Parameter> list(parameters, {0, 2 << 4});
                MetaObject::PropertyData data;
                data.offset = offset;
                data.handleOps = NativeMembers::eventDispatcherId();
                data.typeWord =
                    reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(0, parameters, list, nullptr));
                data.flags = MetaObject::PropertyData::Method | flags;
                m->addProperty(KString(name), data);
            };
            event("fired", sizeof(Object), 1, 0x400);
            event("moved", sizeof(Object) + 8, 2, 0x400);
            event("ask", sizeof(Object) + 16, 1, 0x800);
            return m;
        }();
        return meta;
    }
};

ComponentType g_emitterType;

void registerEmitter()
{
    static const bool registered = [] {
        registerFixtureTypes();
        registerLayoutType(&g_emitterType, KString("Emitter"), Emitter::staticMetaObject(), vtableOfClass<Emitter>(),
            &freezeFixture<Emitter, &g_emitterType>, sizeof(Emitter));
        return true;
    }();
    (void)registered;
}

// A native Emitter that holds a second Emitter as its fixed sub-object
// "knob" (a record of its own behind it in the image, reached through a
// self-relative link), a sub-object member "empty" that holds nothing, and
// an attached class Tracker with the event hit(Int n).
class Panel : public Emitter {
public:
    int64_t knobLink = 0;

    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject();
    Object* knob() { return knobLink ? reinterpret_cast<Object*>(reinterpret_cast<char*>(this) + knobLink) : nullptr; }
};

class Tracker : public Object {
public:
    uint64_t hit = 0;

    MetaObject* classMetaObject() const override { return staticMetaObject(); }
    static MetaObject* staticMetaObject()
    {
        static MetaObject* meta = [] {
            MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString("KnobTracker"));
            std::vector<MetaObject::MethodData::Parameter> list(1, {0, 2 << 4});
            MetaObject::PropertyData data;
            data.offset = sizeof(Object);
            data.handleOps = NativeMembers::eventDispatcherId();
            data.typeWord = reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(0, 1, list, nullptr));
            data.flags = MetaObject::PropertyData::Method | 0x400;
            m->addProperty(KString("hit"), data);
            return m;
        }();
        return meta;
    }
};

void* readKnob(uint32_t op, Object* object, const MemberReference*, void* argument)
{
    if (op == HandleOps::Read) {
        Object* knob = static_cast<Panel*>(object)->knob();
        if (knob && !object->context()->blockContains(knob, sizeof(Object)))
            knob = nullptr;
        std::memcpy(argument, &knob, sizeof knob);
    }
    return nullptr;
}

void* readNothing(uint32_t op, Object*, const MemberReference*, void* argument)
{
    if (op == HandleOps::Read) {
        Object* none = nullptr;
        std::memcpy(argument, &none, sizeof none);
    }
    return nullptr;
}

MetaObject* Panel::staticMetaObject()
{
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Emitter::staticMetaObject(), KString("KnobPanel"));
        const uint64_t emitterType = (uint64_t(TypeRegistry::registerClass(Emitter::staticMetaObject())) << 4) | 8;
        const auto add = [m, emitterType](const char* name, uint32_t ops) {
            MetaObject::PropertyData data;
            data.flags = MetaObject::PropertyData::ValueProperty | 0x80;
            data.typeWord = emitterType;
            data.offset = sizeof(Emitter);
            data.handleOps = ops;
            m->addProperty(KString(name), data);
        };
        add("knob", HandleOps::registerDispatcher(&readKnob));
        add("empty", HandleOps::registerDispatcher(&readNothing));
        return m;
    }();
    return meta;
}

ComponentType g_panelType;
ComponentType g_trackerType;

uint64_t freezePanel(ContextImageWriter* writer)
{
    const int64_t panel = int64_t(freezeFixture<Panel, &g_panelType>(writer));
    const int64_t knob = int64_t(freezeFixture<Emitter, &g_emitterType>(writer));
    reinterpret_cast<Panel*>(writer->data() + panel)->knobLink = knob - panel;
    return uint64_t(panel);
}

void registerPanel()
{
    static const bool registered = [] {
        registerEmitter();
        registerLayoutType(&g_trackerType, KString(), Tracker::staticMetaObject(), vtableOfClass<Tracker>(),
            &freezeFixture<Tracker, &g_trackerType>, sizeof(Tracker));
        g_panelType.attachedType = &g_trackerType;
        registerLayoutType(&g_panelType, KString("KnobPanel"), Panel::staticMetaObject(), vtableOfClass<Panel>(),
            &freezePanel, sizeof(Panel));
        return true;
    }();
    (void)registered;
}

// A one-file project compiled to a module, with its messages.
struct HandlerProject {
    std::unique_ptr<CompiledProject> project;
    KString module;
    std::vector<std::string> messages; // "line:column: message"

    explicit HandlerProject(const std::string& source, uint32_t options = 0)
        : HandlerProject(std::map<std::string, std::string>{{"p/Main.kivo", source}}, options)
    {
    }
    explicit HandlerProject(const std::map<std::string, std::string>& files, uint32_t options = 0)
    {
        registerPanel();
        project = compileProject(files, "p/Main.kivo", options);
        module = project->module;
        for (const Helium::Error& e : project->compiler->errors())
            note(e);
    }
    void note(const Helium::Error& e)
    {
        messages.push_back(
            std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message().toStdString());
    }
    Compiler& compiler() { return *project->compiler; }
    Helium::CompoundUnit* mainCompound() { return compiler().fileUnitOf(compiler().mainUnit()); }
};

// The root context of a compiled module, and the members of its root.
struct Running {
    KivoModule* module = nullptr;
    Context* context = nullptr;
    Object* root = nullptr;

    explicit Running(const KString& image)
    {
        module = KivoModule::create(image);
        if (!module)
            return;
        const CompiledContextRecord record = module->rootRecord();
        context = Context::create(module, &record);
        root = context ? context->rootObject() : nullptr;
    }
    ~Running()
    {
        if (context)
            Context::destroyExplicitly(context);
        if (module)
            module->release();
    }
    MemberReference member(const char* name) const
    {
        const MetaObject::PropertyData* data = root->metaObject()->findProperty(KString(name));
        return data ? MemberReference{data->offset, data->handleOps, 0} : MemberReference{};
    }
    int32_t readInt(const char* name) const
    {
        const MemberReference reference = member(name);
        int32_t value = -1;
        HandleOps::dispatch(HandleOps::Read, root, &reference, &value);
        return value;
    }
    Object* readObject(const char* name) const
    {
        const MemberReference reference = member(name);
        Object* value = nullptr;
        HandleOps::dispatch(HandleOps::Read, root, &reference, &value);
        return value;
    }
    void writeInt(const char* name, int32_t value) const
    {
        const MemberReference reference = member(name);
        const uint32_t flags = 0;
        HandleOps::WriteFullArgs args{&value, nullptr, &flags, nullptr, nullptr, nullptr};
        HandleOps::dispatch(HandleOps::WriteFull, root, &reference, &args);
    }
    void emit(const char* name, std::vector<uint64_t> arguments) const { emitOn(root, name, std::move(arguments)); }
    static void emitOn(Object* object, const char* name, std::vector<uint64_t> arguments)
    {
        uint64_t result = 0;
        Ruda::VM::JSContext call(Ruda::VM::Runtime::instance());
        call.arguments = arguments.data();
        call.argumentCount = uint32_t(arguments.size());
        call.result = &result;
        const MetaObject::PropertyData* data = object->metaObject()->findProperty(KString(name));
        ASSERT_NE(data, nullptr) << name;
        const MemberReference reference{data->offset, data->handleOps, 0};
        HandleOps::dispatch(HandleOps::Call, object, &reference, &call);
    }
};

} // namespace

// The checks of a handler against its member, each reported once at the
// handler's name, its receiver list or the offending receiver.
TEST(EventHandlers, ChecksAgainstTheMemberAndTheReceivers)
{
    struct Case {
        const char* member;
        const char* expected; // empty: no report
    };
    const Case cases[] = {
        {"on width { }", "2:8: \"changed\" modifier required"},
        {"on fired changed { }", "2:8: Illegal modifier"},
        {"on width entered { }", "2:8: Illegal modifier"},
        {"on fired(x, y) { }", "2:14: At most 1 receiver expected"},
        {"on moved(x, y, z) { }", "2:14: At most 2 receivers expected"},
        {"on moved(a, b, a) { }", "2:20: Duplicate receiver name"},
        {"on moved(Dx) { }", "2:14: Receiver name must start with a lowercase letter"},
        {"on moved(_dx, d2) { }", ""},
        {"on update { }", "2:8: Not an event"},
        {"on @fired { }", "2:9: State name not allowed"},
        {"on fird { }", "2:8: Unknown event; did you mean 'fired'?"},
        // An event the component declares itself takes handlers too.
        {"event pinged(Int n)\n    on pinged(n) { }", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.member);
        HandlerProject p(std::string("Emitter {\n    ") + c.member +
            "\n    property Int width\n"
            "    function update() { }\n}\n");
        if (*c.expected)
            EXPECT_EQ(p.messages, std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(p.messages.empty()) << p.messages.front();
    }
}

// Forms the grammar cannot write: a change handler with receivers (those of
// another handler are lent to it) and a handler left without a body, which
// gives no function and no report.
TEST(EventHandlers, FormsTheParserDoesNotMake)
{
    registerEmitter();
    auto project = compileProject({{"p/Main.kivo",
                                      "Emitter {\n    property Int width\n    on width changed { }\n"
                                      "    on fired(x) { }\n}\n"}},
        "p/Main.kivo", 0);
    Compiler& compiler = *project->compiler;
    Helium::CompoundUnit* unit = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(unit, nullptr);
    compiler.setCurrentCompound(unit);
    Helium::IR::Object* root = unit->roots.front();
    ASSERT_EQ(root->eventHandlers.size(), 2u);
    Helium::IR::EventHandler* changed = root->eventHandlers[0];
    Helium::IR::EventHandler* fired = root->eventHandlers[1];
    changed->node->parameters = fired->node->parameters;
    Helium::ErrorList& errors = compiler.unitRecord(compiler.mainUnit()).errors;
    errors.clear();
    const uint64_t instance = unit->instances.at(root);
    const size_t changeHandlers = unit->changeHandlers.size(); // the compile connected the handlers once
    EXPECT_FALSE(compiler.connectEventHandler(instance, changed));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].message().toStdString(), "At most 0 receivers expected");
    EXPECT_EQ(errors[0].line(), 4);
    EXPECT_EQ(errors[0].column(), 14);
    EXPECT_EQ(unit->changeHandlers.size(), changeHandlers);

    errors.clear();
    const size_t moduleBytes = compiler.image().size();
    fired->node->body = nullptr;
    EXPECT_FALSE(compiler.connectEventHandler(instance, fired));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(compiler.image().size(), moduleBytes);
}

// Under options 0x100 and 0x200 nothing is connected and nothing reported.
TEST(EventHandlers, LiveInstanceModesConnectNothing)
{
    for (uint32_t option : {Compiler::NoBehaviours, Compiler::RootMode}) {
        SCOPED_TRACE(option);
        HandlerProject p("Emitter {\n    on fird { }\n    on fired(x, y) { }\n}\n", option);
        EXPECT_TRUE(p.messages.empty());
        Helium::CompoundUnit* unit = p.mainCompound();
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(unit->changeHandlers.empty());
    }
}

// Event handlers run once per emission with their receivers bound, as the
// object they are written in; a delegate runs its one handler.
TEST(EventHandlers, HandlersOfANativeEventRunOncePerEmit)
{
    HandlerProject p("Emitter {\n    property Int total\n    property Int count\n"
                     "    on fired(a) { count = count + 1; total = total + a }\n"
                     "    on moved(dx, dy) { total = total + dx * 10 + dy }\n"
                     "    on ask(n) { total = total + 1000 * n }\n}\n");
    ASSERT_TRUE(p.messages.empty()) << p.messages.front();
    ASSERT_FALSE(p.module.isEmpty());
    Running run(p.module);
    ASSERT_NE(run.root, nullptr);
    EXPECT_EQ(run.readInt("total"), 0);
    run.emit("fired", {5});
    EXPECT_EQ(run.readInt("count"), 1);
    EXPECT_EQ(run.readInt("total"), 5);
    run.emit("fired", {2});
    EXPECT_EQ(run.readInt("count"), 2);
    EXPECT_EQ(run.readInt("total"), 7);
    run.emit("moved", {3, 4});
    EXPECT_EQ(run.readInt("total"), 41);
    run.emit("ask", {2});
    EXPECT_EQ(run.readInt("total"), 2041);
}

// An event declared in the component runs its handler the same way.
TEST(EventHandlers, HandlersOfAComponentEventRunOncePerEmit)
{
    HandlerProject p("Emitter {\n    event pinged(Int n)\n    property Int total\n"
                     "    on pinged(n) { total = total + n }\n}\n");
    ASSERT_TRUE(p.messages.empty()) << p.messages.front();
    ASSERT_FALSE(p.module.isEmpty());
    Running run(p.module);
    ASSERT_NE(run.root, nullptr);
    run.emit("pinged", {4});
    run.emit("pinged", {3});
    EXPECT_EQ(run.readInt("total"), 7);
}

// A dotted name walks to the object owning the member: a fixed sub-object,
// or the attached object of a type run (made for the handler). The walk's
// failures are reported at the part where it stopped.
TEST(EventHandlers, DottedNamesReachSubObjectsAndAttachedObjects)
{
    struct Case {
        const char* handler;
        const char* expected;
    };
    const Case cases[] = {
        {"on knob.fird { }", "2:13: Unknown event; did you mean 'fired'?"},
        {"on gone.fired { }", "2:8: Unknown property"},
        {"on total.fired { }", "2:8: Unknown property"},
        {"on empty.fired { }", "2:8: Internal error: aliased object is not available"},
        {"on knob.fired changed { }", "2:13: Illegal modifier"},
        {"on KnobPanel { }", "2:8: Unknown property"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        HandlerProject p(std::string("KnobPanel {\n    ") + c.handler + "\n    property Int total\n}\n");
        EXPECT_EQ(p.messages, std::vector<std::string>{c.expected});
    }

    // An object that could not be laid out reports its type once, not its
    // handlers.
    HandlerProject failed("Nowhere {\n    on knob.fired { }\n    on Nowhere.hit { }\n}\n");
    EXPECT_EQ(failed.messages.size(), 1u) << ::testing::PrintToString(failed.messages);

    HandlerProject p("KnobPanel {\n    property Int total\n    on knob.fired(n) { total = total + n }\n"
                     "    on KnobPanel.hit(n) { total = total + 100 * n }\n"
                     "    on knob.moved(a, b) { total = total - a }\n}\n");
    ASSERT_TRUE(p.messages.empty()) << p.messages.front();
    ASSERT_FALSE(p.module.isEmpty());
    Running run(p.module);
    ASSERT_NE(run.root, nullptr);
    Object* knob = static_cast<Panel*>(run.root)->knob();
    ASSERT_NE(knob, nullptr);
    ASSERT_NE(run.root->extension, 0);
    Object* tracker = reinterpret_cast<Object*>(reinterpret_cast<char*>(run.root) + run.root->extension);
    ASSERT_EQ(tracker->metaObject(), Tracker::staticMetaObject());
    Running::emitOn(knob, "fired", {3});
    Running::emitOn(tracker, "hit", {2});
    Running::emitOn(knob, "moved", {1, 0});
    // The root's own event of that name has no handler.
    run.emit("fired", {50});
    EXPECT_EQ(run.readInt("total"), 202);
}

// A change handler runs once per polish flush however many writes reached
// it, and not for the context's initial values.
TEST(EventHandlers, AChangeHandlerRunsOncePerPolishFlush)
{
    HandlerProject p("Emitter {\n    property Int a: 2\n    property Int runs\n"
                     "    property Int b: a * 2\n    property Int bRuns\n"
                     "    on a changed { runs = runs + 1 }\n    on b changed { bRuns = bRuns + b }\n}\n");
    ASSERT_TRUE(p.messages.empty()) << p.messages.front();
    Helium::CompoundUnit* unit = p.mainCompound();
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->changeHandlers.size(), 2u);
    ASSERT_FALSE(p.module.isEmpty());
    Running run(p.module);
    ASSERT_NE(run.root, nullptr);
    Object::flushPolish();
    EXPECT_EQ(run.readInt("runs"), 0);
    // The bound property was evaluated once when the context was made.
    EXPECT_EQ(run.readInt("b"), 4);
    EXPECT_EQ(run.readInt("bRuns"), 0);
    run.writeInt("a", 5);
    run.writeInt("a", 6);
    EXPECT_EQ(run.readInt("runs"), 0);
    Object::flushPolish();
    EXPECT_EQ(run.readInt("runs"), 1);
    EXPECT_EQ(run.readInt("bRuns"), 12); // b's handler once, reading its last value
    run.writeInt("a", 7);
    Object::flushPolish();
    EXPECT_EQ(run.readInt("runs"), 2);
    Object::flushPolish();
    EXPECT_EQ(run.readInt("runs"), 2);
}

// Unit-level handlers: each form's checks, reported at the modifier, the
// receiver list or the name.
TEST(GlobalEventHandlers, ChecksOfEachForm)
{
    struct Case {
        const char* handler;
        const char* expected;
    };
    const Case cases[] = {
        {"on start(x) { }", "5:10: At most 0 receivers expected"},
        {"on start changed { }", "5:10: Illegal modifier"},
        {"on System.broadcastMessage(m, n) { }", "5:28: At most 1 receiver expected"},
        {"on Item.unhandledKeyEvent(e, f) { return false }", "5:27: At most 1 receiver expected"},
        {"on app.fired(a, b) { }", "5:14: At most 1 receiver expected"},
        {"on app.moved(a, b, c) { }", "5:14: At most 2 receivers expected"},
        {"on app.fired changed { }", "5:14: Illegal modifier"},
        {"on app.width { }", "5:8: \"changed\" modifier required"},
        {"on app.nothing { }", "5:8: Unknown event name"},
        {"on app.update { }", "5:8: Not an event"},
        {"on @Nowhere entered { }", "5:5: Unknown state name"},
        {"on start(a, a) { }", "5:13: Duplicate receiver name"},
        {"on System.broadcastMessage(m) { }", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        HandlerProject p(std::string("Emitter as app {\n    property Int width\n"
                                     "    function update() { }\n}\n") +
            c.handler + "\n");
        if (*c.expected)
            EXPECT_EQ(p.messages, std::vector<std::string>{c.expected});
        else
            EXPECT_TRUE(p.messages.empty()) << p.messages.front();
    }
}

// The start handler runs once when the root context is made; a program
// handler on an object's event runs per emission, one on its property once
// per polish flush.
TEST(GlobalEventHandlers, StartEventAndChangeHandlersRun)
{
    HandlerProject p("Emitter as app {\n    property Int count\n    property Int sum\n    property Int a\n}\n"
                     "on start { app.count = app.count + 1 }\n"
                     "on app.fired(n) { app.sum = app.sum + n }\n"
                     "on app.a changed { app.count = app.count + 100 }\n");
    ASSERT_TRUE(p.messages.empty()) << p.messages.front();
    ASSERT_FALSE(p.module.isEmpty());
    Running run(p.module);
    ASSERT_NE(run.root, nullptr);
    EXPECT_EQ(run.readInt("count"), 1);
    run.emit("fired", {4});
    run.emit("fired", {5});
    EXPECT_EQ(run.readInt("sum"), 9);
    run.writeInt("a", 3);
    run.writeInt("a", 4);
    Object::flushPolish();
    EXPECT_EQ(run.readInt("count"), 101);
}

// Under options 0x100 and 0x200 unit-level handlers are left alone.
TEST(GlobalEventHandlers, LiveInstanceModesCompileNone)
{
    for (uint32_t option : {Compiler::NoBehaviours, Compiler::RootMode}) {
        SCOPED_TRACE(option);
        HandlerProject p("Emitter { }\non start(x) { }\non nothing { }\n", option);
        EXPECT_TRUE(p.messages.empty());
    }
}

// Handlers on states of the unit's machine: the connection lands in the
// state's entered or exited slot of the machine table; a state the machine
// does not know, or a handler without either modifier, is placed nowhere.
TEST(GlobalEventHandlers, StateHandlersFillTheMachineTable)
{
    registerEmitter();
    auto project =
        compileProject({{"p/Main.kivo",
                            "Emitter { }\non @Open entered { }\non @Closed exited { }\non @Open { }\n"
                            "on @Nope exited { }\n"},
                           {"p/Main.states.kivo",
                               "System.Vador.Machine {\n    elementName: \"Main\"\n"
                               "    State { id: 1; name: \"Open\" }\n    State { id: 2; name: \"Closed\" }\n}\n"}},
            "p/Main.kivo", 0);
    Compiler& compiler = *project->compiler;
    std::vector<std::string> messages;
    for (const Helium::Error& e : compiler.errors())
        messages.push_back(
            std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message().toStdString());
    EXPECT_EQ(messages,
        (std::vector<std::string>{"4:5: \"entered\" or \"exited\" modifier expected", "5:5: Unknown state name"}));

    // The refused handlers are placed nowhere: only the two good ones fill
    // a slot.
    {
        const Vador::MachineCompiler* machines = compiler.unitRecord(compiler.mainUnit()).machine;
        ASSERT_NE(machines, nullptr);
        const Vador::MachineCompiler::StateMachine* machine = machines->machineAt(0);
        ASSERT_NE(machine, nullptr);
        const std::optional<MachineTable> table =
            MachineTable::read(compiler.image().image(), machine->tablePosition, machine->states.size(), 0);
        ASSERT_TRUE(table.has_value());
        size_t filled = 0;
        for (const auto& state : table->states)
            filled += (state.enteredHandler != 0) + (state.exitedHandler != 0);
        EXPECT_EQ(filled, 2u);
    }

    // Without those two the module is returned; the slots hold the records.
    auto good = compileProject({{"p/Main.kivo", "Emitter { }\non @Open entered { }\non @Closed exited { }\n"},
                                   {"p/Main.states.kivo",
                                       "System.Vador.Machine {\n    elementName: \"Main\"\n"
                                       "    State { id: 1; name: \"Open\" }\n"
                                       "    State { id: 2; name: \"Closed\" }\n}\n"}},
        "p/Main.kivo", 0);
    ASSERT_TRUE(good->compiler->errors().empty()) << good->compiler->errors().front().message().toStdString();
    ASSERT_FALSE(good->module.isEmpty());
    const Vador::MachineCompiler* machines = good->compiler->unitRecord(good->compiler->mainUnit()).machine;
    ASSERT_NE(machines, nullptr);
    const Vador::MachineCompiler::StateMachine* machine = machines->machineAt(0);
    ASSERT_NE(machine, nullptr);
    const std::optional<MachineTable> table =
        MachineTable::read(good->module, machine->tablePosition, machine->states.size(), 0);
    ASSERT_TRUE(table.has_value());
    const uint16_t open = machines->stateId(0, KStringRef(KString("Open")));
    const uint16_t closed = machines->stateId(0, KStringRef(KString("Closed")));
    ASSERT_TRUE(open && closed && open < table->states.size() && closed < table->states.size());
    auto kindOf = [&](uint64_t connection) {
        ChangedHandlerNode node;
        std::memcpy(&node, good->module.constData() + connection, sizeof node);
        return node.kind >> 16;
    };
    EXPECT_GE(table->states[open].enteredHandler, 4u);
    EXPECT_EQ(table->states[open].exitedHandler, 0u);
    EXPECT_EQ(table->states[closed].enteredHandler, 0u);
    EXPECT_GE(table->states[closed].exitedHandler, 4u);
    EXPECT_EQ(kindOf(table->states[open].enteredHandler), 0u);
}

// A plain path to a property is referred to without code; anything else is
// compiled, and connecting it makes a watched-reference holder run as a
// binding of the compound.
TEST(StateExpressions, PlainPathsReferToThePropertyOthersAreCompiled)
{
    registerEmitter();
    auto project = compileProject({{"p/Main.kivo",
                                      "Emitter as app {\n    property Int width\n"
                                      "    property Int other: (width)\n    on width changed { }\n}\n"
                                      "on app.fired(n) { }\n"}},
        "p/Main.kivo", 0);
    Compiler& compiler = *project->compiler;
    ASSERT_TRUE(compiler.errors().empty()) << compiler.errors().front().message().toStdString();
    Helium::CompoundUnit* unit = compiler.fileUnitOf(compiler.mainUnit());
    ASSERT_NE(unit, nullptr);
    compiler.setCurrentCompound(unit);
    Helium::IR::Object* root = unit->roots.front();
    const uint64_t rootObject = unit->instances.at(root);

    const size_t before = compiler.image().size();
    auto width = compiler.makeStateExpression(root->eventHandlers[0]->node->targetProgram);
    EXPECT_TRUE(width->isValid());
    EXPECT_TRUE(width->isPropertyReference());
    EXPECT_TRUE(width->isValueReference());
    EXPECT_FALSE(width->isEventReference());
    EXPECT_EQ(width->objectOf(), rootObject);
    ASSERT_EQ(unit->handlers.size(), 1u);
    auto fired =
        compiler.makeStateExpression(static_cast<Helium::IR::EventHandler*>(unit->handlers[0])->node->targetProgram);
    EXPECT_TRUE(fired->isValid());
    EXPECT_TRUE(fired->isEventReference());
    EXPECT_EQ(compiler.image().size(), before); // no code for either

    auto computed = compiler.makeStateExpression(root->propertyDeclarations[1]->node->valueProgram);
    EXPECT_FALSE(computed->isPropertyReference());
    EXPECT_GE(computed->function(), 4u);
    EXPECT_GT(compiler.image().size(), before);
    EXPECT_EQ(computed->objectOf(), rootObject);
    Helium::ErrorList& errors = compiler.unitRecord(compiler.mainUnit()).errors;
    errors.clear();
    const uint64_t listener = compiler.allocateEventConnection();
    ContextImageWriter* image = unit->instanceImage;
    const size_t members = image->memberRecords().size();
    ASSERT_TRUE(computed->connect(listener));
    EXPECT_TRUE(errors.empty());

    // The holder: the binding instance (its record, scheduled; no state
    // chosen), the listener, no watcher yet; listed as a binding to run.
    const uint64_t holder = computed->holder();
    ASSERT_GE(holder, rootObject);
    ASSERT_LE(holder + 48, image->size());
    uint64_t words[6];
    std::memcpy(words, image->data() + holder, sizeof words);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1] & 3, 1u);
    EXPECT_EQ(words[2], uint64_t(0xFFFFFFFF) << 32);
    EXPECT_EQ(words[3], 0u);
    EXPECT_EQ(words[4], listener);
    EXPECT_EQ(words[5], 0u);
    ASSERT_EQ(image->memberRecords().size(), members + 1);
    EXPECT_EQ(image->memberRecords()[members].kind, uint32_t(ContextImageWriter::Binding));
    EXPECT_EQ(image->memberRecords()[members].word, holder);

    // The record runs the code as the root and writes the reference into
    // the holder through dispatcher 7.
    const char* recordAt = compiler.image().dataPointer() + (words[1] & ~uint64_t(3));
    CompiledBindingRecord record;
    std::memcpy(&record, recordAt, sizeof record);
    uint64_t entry = 0;
    std::memcpy(&entry, recordAt + CompiledBindingRecord::EntryOffset, 8);
    EXPECT_EQ(record.thisObject, rootObject - holder);
    EXPECT_EQ(record.targetObject, rootObject - holder);
    EXPECT_EQ(record.target.offset, holder - rootObject);
    EXPECT_EQ(record.target.dispatcher, 7u);
    EXPECT_EQ(record.alternativeCount, 1u);
    EXPECT_GE(entry, 4u);
}

// A handler on a computed path follows the path's middle object: after the
// object property changes, the old object's changes no longer reach it and
// the new one's do.
TEST(StateExpressions, AWatchedPathFollowsItsMiddleObject)
{
    HandlerProject p({{"p/Counter.kivo", "Emitter {\n    property Int level\n}\n"},
        {"p/Main.kivo",
            "Emitter as app {\n    property Int start: 0\n    property Counter first: Counter { level: app.start + 1 "
            "}\n"
            "    property Counter second: Counter { level: 5 }\n    property Counter current: first\n"
            "    property Int seen\n    property Int last\n"
            "    on fired(n) { current.level = current.level + n }\n    on ask(n) { current = second }\n"
            "    on moved(a, b) { first.level = first.level + a; second.level = second.level + b }\n}\n"
            "on app.current.level changed { app.seen = app.seen + 1; app.last = app.current.level }\n"
            "on app.current.fired(n) { app.last = 1000 + n }\n"}});
    ASSERT_TRUE(p.messages.empty()) << p.messages.front();
    ASSERT_FALSE(p.module.isEmpty());
    Running run(p.module);
    ASSERT_NE(run.root, nullptr);
    // The watched cell's first value, computed when the context was made,
    // is no change.
    Object::flushPolish();
    EXPECT_EQ(run.readInt("seen"), 0);

    run.emit("fired", {2}); // first.level 3
    Object::flushPolish();
    EXPECT_EQ(run.readInt("seen"), 1);
    EXPECT_EQ(run.readInt("last"), 3);

    run.emit("ask", {0}); // current = second
    run.emit("moved", {1, 0}); // only first changes
    Object::flushPolish();
    EXPECT_EQ(run.readInt("seen"), 1);

    run.emit("moved", {0, 4}); // second.level 9
    Object::flushPolish();
    EXPECT_EQ(run.readInt("seen"), 2);
    EXPECT_EQ(run.readInt("last"), 9);

    // An event on the path hears the current object's emissions, with the
    // receivers bound.
    Object* first = run.readObject("first");
    Object* second = run.readObject("second");
    ASSERT_TRUE(first && second && first != second);
    Running::emitOn(first, "fired", {1});
    EXPECT_EQ(run.readInt("last"), 9);
    Running::emitOn(second, "fired", {7});
    EXPECT_EQ(run.readInt("last"), 1007);
}
