#include "link/inspector/microscope.h"

#include "compiler/components/compiler.h"
#include "compiler/components/debug_member_variable.h"
#include "core/eventloop/event_loop.h"
#include "core/fs/memory_drive.h"
#include "core/fs/pack_file.h"
#include "core/log/kc_packet.h"
#include "core/log/kc_packet_stream.h"
#include "runtime/canvas/canvas.h"
#include "runtime/items/item.h"
#include "vm/debug/debug_data.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/object/context.h"
#include "vm/object/context_record.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"

#include "support/loop_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A program of rows made by a for each in a nested item, run with debug
// data; the contexts made while it runs are kept as the server keeps them.
std::vector<Context*>* g_tracked = nullptr;
Microscope* g_microscope = nullptr;

// Tells the microscope of a tracked context's going, as the server does.
class TrackedCleanup : public Context::Cleanup {
public:
    using Context::Cleanup::Cleanup;
    ~TrackedCleanup() override
    {
        if (g_tracked)
            g_tracked->erase(std::remove(g_tracked->begin(), g_tracked->end(), context()), g_tracked->end());
        if (g_microscope)
            g_microscope->instanceDestroyed(context());
    }
};

void track(Context* context)
{
    new TrackedCleanup(context);
    if (g_tracked)
        g_tracked->push_back(context);
    if (g_microscope)
        g_microscope->instanceCreated(context);
}

class MicroscopeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EventLoop::initMainLoop(); }

    void SetUp() override
    {
        g_tracked = &tracked;
        g_microscope = &microscope;
    }
    void TearDown() override
    {
        Context::setCreationObserver(nullptr);
        if (root)
            Context::destroyExplicitly(root);
        if (module)
            module->release();
        g_tracked = nullptr;
        g_microscope = nullptr;
    }

    void run(const char* source, const char* buildId = "build:1", const char* states = nullptr)
    {
        PackFile pack;
        pack.appendData(KString("App.kivo"), KString(source), PackFile::Plain);
        if (states)
            pack.appendData(KString("App.states.kivo"), KString(states), PackFile::Plain);
        auto* drive = new MemoryDrive(pack.image());
        data = std::make_shared<Helium::Debug::Data>(KString(buildId));
        Helium::Compiler compiler;
        const KString image = compiler.compile(FS::Path(drive, KString("App.kivo")), data.get());
        std::string errors;
        for (const Helium::Error& error : compiler.errors())
            errors += error.toString().toUtf8().toStdString() + "\n";
        ASSERT_FALSE(image.isEmpty()) << errors;
        KResult<KivoModule*> made = KivoModule::tryCreate(image, drive, {}, data);
        drive->release();
        ASSERT_TRUE(made.ok());
        module = made.value();
        Context::setCreationObserver(&track);
        const CompiledContextRecord record = module->rootRecord();
        KResult<Context*> context = Context::tryCreate(module, &record);
        ASSERT_TRUE(context.ok());
        root = context.value();
        Object::flushPolish();
    }

    std::vector<KCPacket> of(int type) const
    {
        std::vector<KCPacket> found;
        for (const KCPacket& packet : sent) {
            if (packet.type() == type)
                found.push_back(packet);
        }
        return found;
    }

    // The canvas registers the run time's types with the compiler.
    Canvas canvas;
    std::vector<KCPacket> sent;
    std::vector<Context*> tracked;
    Microscope microscope{&canvas,
        {[this](const KCPacket& packet) { sent.push_back(packet); },
            [this]() -> const std::vector<Context*>& { return tracked; }}};
    std::shared_ptr<Helium::Debug::Data> data;
    KivoModule* module = nullptr;
    Context* root = nullptr;
};

const char* const Rows = "Rectangle as root {\n"
                         "    property Int count: 3\n"
                         "    Item {\n"
                         "        for (var r in 0..<root.count) {\n"
                         "            Rectangle { width: 10 }\n"
                         "        }\n"
                         "    }\n"
                         "}\n";

} // namespace

TEST_F(MicroscopeTest, ATreeBeforeAnyProgramIsEmpty)
{
    microscope.start();
    const std::vector<KCPacket> trees = of(47);
    ASSERT_EQ(trees.size(), 1u);
    KCPacketStream in(trees[0]);
    KString build;
    int32_t roots = -1;
    in >> build >> roots;
    EXPECT_TRUE(build.isEmpty());
    EXPECT_EQ(roots, 0);
    EXPECT_TRUE(of(61).empty()); // no debug data: no focus chain
}

// The root node, one group for the item that owns the rows, three rows; the
// build check follows the tree.
TEST_F(MicroscopeTest, TheTreeNestsTheRowsUnderTheirOwner)
{
    run(Rows);
    ASSERT_EQ(tracked.size(), 3u);
    microscope.programChanged(root, data);
    microscope.start();
    const std::vector<KCPacket> trees = of(47);
    ASSERT_EQ(trees.size(), 1u);
    KCPacketStream in(trees[0]);
    KString build;
    int32_t roots = 0, compound = 0, instance = 0, groups = 0, owner = -1, children = 0;
    in >> build >> roots >> compound >> instance >> groups >> owner >> children;
    EXPECT_EQ(build, KString("build:1"));
    EXPECT_EQ(roots, 1);
    EXPECT_EQ(compound, int32_t(root->recordWord));
    EXPECT_EQ(instance, int32_t(root->id));
    EXPECT_EQ(groups, 1);
    EXPECT_EQ(owner, data->objectIndex(tracked[0]->creator));
    ASSERT_EQ(children, 3);
    for (Context* row : tracked) {
        int32_t rowCompound = 0, rowInstance = 0, rowGroups = -1;
        in >> rowCompound >> rowInstance >> rowGroups;
        EXPECT_EQ(rowCompound, int32_t(row->recordWord));
        EXPECT_EQ(rowInstance, int32_t(row->id));
        EXPECT_EQ(rowGroups, 0);
    }
    EXPECT_EQ(in.remaining(), 0);
    // The build check after the tree names the program's file with its id.
    ASSERT_EQ(of(62).size(), 1u);
    KCPacketStream check(of(62)[0]);
    int32_t files = 0;
    check >> build >> files;
    EXPECT_EQ(build, KString("build:1"));
    bool named = false;
    for (int32_t i = 0; i < files; ++i) {
        int32_t id = 0;
        KString path;
        check >> id >> path;
        named = named || (path == KString("App.kivo") && id == int32_t(data->sourceFileId(path)) && id != 0);
    }
    EXPECT_TRUE(named);
    // Nothing focused: the build id and no items.
    ASSERT_EQ(of(61).size(), 1u);
    KCPacketStream focus(of(61)[0]);
    int32_t count = -1;
    focus >> build >> count;
    EXPECT_EQ(build, KString("build:1"));
    EXPECT_EQ(count, 0);
}

// Made and gone in one collection period: never reported; gone in a later
// one: once, added false; records go in creation order.
TEST_F(MicroscopeTest, InstanceChangesAreReportedOncePerCollectionInOrder)
{
    run(Rows);
    microscope.programChanged(root, data);
    microscope.start();
    sent.clear();
    Context* a = tracked[0];
    Context* b = tracked[1];
    Context* c = tracked[2];
    microscope.instanceCreated(c);
    microscope.instanceCreated(a);
    microscope.instanceCreated(b);
    microscope.instanceDestroyed(b);
    microscope.sendInstanceChanges();
    ASSERT_EQ(of(48).size(), 1u);
    KCPacketStream in(of(48)[0]);
    KString build;
    int32_t count = 0;
    in >> build >> count;
    ASSERT_EQ(count, 2);
    for (Context* expected : {c, a}) {
        bool added = false;
        int32_t parentInstance = 0, parentIndex = 0, compound = 0, instance = 0;
        in >> added >> parentInstance >> parentIndex >> compound >> instance;
        EXPECT_TRUE(added);
        EXPECT_EQ(parentInstance, int32_t(root->id));
        EXPECT_EQ(parentIndex, data->objectIndex(expected->creator));
        EXPECT_EQ(instance, int32_t(expected->id));
    }
    sent.clear();
    microscope.sendInstanceChanges();
    EXPECT_TRUE(of(48).empty());
    microscope.instanceDestroyed(a);
    microscope.sendInstanceChanges();
    ASSERT_EQ(of(48).size(), 1u);
    KCPacketStream gone(of(48)[0]);
    bool added = true;
    int32_t skip = 0, instance = 0;
    gone >> build >> count >> added >> skip >> skip >> skip >> instance;
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(added);
    EXPECT_EQ(instance, int32_t(a->id));
    // Inactive: nothing is recorded.
    microscope.stop();
    sent.clear();
    microscope.instanceDestroyed(c);
    microscope.sendInstanceChanges();
    EXPECT_TRUE(of(48).empty());
}

TEST_F(MicroscopeTest, ReferencesFindObjectsByInstanceAndIndex)
{
    run(Rows);
    microscope.programChanged(root, data);
    Object* row = tracked[1]->rootObject();
    const Microscope::ObjectReference reference = microscope.objectReference(row);
    EXPECT_EQ(reference.instanceId, int32_t(tracked[1]->id));
    EXPECT_EQ(microscope.findObject(reference), row);
    // A wrong compound id with the right instance still finds it.
    Microscope::ObjectReference wrongCompound = reference;
    wrongCompound.compoundId += 7;
    EXPECT_EQ(microscope.findObject(wrongCompound), row);
    // Instance 0, an unknown instance, an index past the compound: nothing.
    EXPECT_EQ(microscope.findObject({reference.compoundId, 0, reference.objectIndex}), nullptr);
    EXPECT_EQ(microscope.findObject({reference.compoundId, reference.instanceId + 100000, 0}), nullptr);
    EXPECT_EQ(microscope.findObject({reference.compoundId, reference.instanceId, 1 << 30}), nullptr);
    EXPECT_EQ(microscope.findObject({reference.compoundId, reference.instanceId, -1}), nullptr);
    // Without debug data nothing is named.
    microscope.programChanged(root, nullptr);
    EXPECT_EQ(microscope.objectReference(row), Microscope::ObjectReference());
    EXPECT_EQ(Microscope::printable({1, 2, 3}),
        KString("Microscope::ObjectReference(compoundId: 1, instanceId: 2, objectIndex: 3)"));
}

TEST_F(MicroscopeTest, RepeatedSettingsChangeNothing)
{
    int changes = 0;
    microscope.settingsChanged.connect([&] { ++changes; });
    KCPacket request(59);
    request << int32_t(5);
    EXPECT_TRUE(microscope.handlePacket(request));
    EXPECT_TRUE(microscope.handlePacket(request));
    EXPECT_EQ(microscope.settings(), 5);
    EXPECT_EQ(changes, 1);
    microscope.stop();
    EXPECT_EQ(microscope.settings(), 0);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(microscope.handlePacket(KCPacket(24)));
}

namespace {

const char* const Watched = "Rectangle as root {\n"
                            "    property Int count: 3\n"
                            "    property Int twice: count * 2\n"
                            "    property Int assigned: 1\n"
                            "    Rectangle as child { }\n"
                            "}\n";

// The entries of a packet 51: per entry the compound id, the property
// reports as (index, status, value text).
struct Report {
    int32_t watchId = 0;
    struct Entry {
        int32_t compound = 0, other = 0, states = 0;
        std::vector<std::tuple<int32_t, int32_t, std::string>> properties;
    };
    std::vector<Entry> entries;
};

Report readReport(const KCPacket& packet)
{
    Report report;
    KCPacketStream in(packet);
    int32_t count = 0;
    in >> report.watchId >> count;
    for (int32_t i = 0; i < count; ++i) {
        Report::Entry entry;
        int32_t properties = 0;
        in >> entry.compound >> entry.other >> entry.states >> properties;
        for (int32_t p = 0; p < properties; ++p) {
            int32_t index = 0, status = 0;
            in >> index >> status;
            DebuggerVariant value;
            if (status >= 1 && status <= 3)
                in >> value;
            entry.properties.emplace_back(index, status, value.toString().toUtf8().toStdString());
        }
        report.entries.push_back(entry);
    }
    return report;
}

KCPacket watchRequest(int32_t id, const char* build, const std::vector<Microscope::ObjectReference>& objects)
{
    KCPacket request(49);
    request << id << KString(build) << int32_t(objects.size());
    for (const Microscope::ObjectReference& object : objects)
        request << object << object.compoundId << int32_t(1);
    return request;
}

} // namespace

// Three objects, the second missing: three entries, the second four zeros;
// the root's declared values with their sources: its literal and its binding
// (status 1), a value written since (status 3).
TEST_F(MicroscopeTest, WatchedObjectsReportTheirDeclaredValues)
{
    run(Watched, "build:4");
    microscope.programChanged(root, data);
    Object* top = root->rootObject();
    const Microscope::ObjectReference self = microscope.objectReference(top);
    ASSERT_NE(self.instanceId, 0);
    const MetaObject::PropertyData* assigned = top->metaObject()->findProperty(KString("assigned"));
    ASSERT_NE(assigned, nullptr);
    const MemberReference member{assigned->offset, assigned->handleOps, 0};
    const int32_t written = 9;
    HandleOps::WriteArgs args{&written, nullptr};
    HandleOps::dispatch(HandleOps::Write, top, &member, &args);

    const Microscope::ObjectReference missing{self.compoundId, self.instanceId + 100000, 0};
    EXPECT_TRUE(microscope.handlePacket(watchRequest(7, "build:4", {self, missing, self})));
    ASSERT_EQ(of(51).size(), 1u);
    const Report report = readReport(of(51)[0]);
    EXPECT_EQ(report.watchId, 7);
    ASSERT_EQ(report.entries.size(), 3u);
    EXPECT_EQ(report.entries[1].compound, 0);
    EXPECT_TRUE(report.entries[1].properties.empty());
    const Report::Entry& entry = report.entries[0];
    EXPECT_EQ(entry.compound, self.compoundId);
    ASSERT_EQ(entry.properties.size(), 3u);
    const int32_t countIndex = int32_t(top->metaObject()->findProperty(KString("count"))->index);
    EXPECT_EQ(entry.properties[0], std::make_tuple(countIndex, 1, std::string("3")));
    EXPECT_EQ(std::get<1>(entry.properties[1]), 1);
    EXPECT_EQ(std::get<2>(entry.properties[1]), "6");
    EXPECT_EQ(std::get<1>(entry.properties[2]), 3);
    EXPECT_EQ(std::get<2>(entry.properties[2]), "9");
    EXPECT_EQ(microscope.objectWatchCount(), 2u);
}

// A build id one character off makes no watch; two watches of one id go
// with one request 50; a cell two watches read stays monitored until the
// second goes.
TEST_F(MicroscopeTest, WatchIdsAndTheirCells)
{
    run(Watched, "build:4");
    microscope.programChanged(root, data);
    Object* top = root->rootObject();
    const Microscope::ObjectReference self = microscope.objectReference(top);
    EXPECT_TRUE(microscope.handlePacket(watchRequest(1, "build:5", {self})));
    ASSERT_EQ(of(51).size(), 1u);
    KCPacketStream stale(of(51)[0]);
    int32_t id = -1, count = -1;
    stale >> id >> count;
    EXPECT_EQ(id, 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(stale.remaining(), 0);
    EXPECT_EQ(microscope.objectWatchCount(), 0u);

    const MetaObject::PropertyData* counted = top->metaObject()->findProperty(KString("count"));
    const MemberReference member{counted->offset, counted->handleOps, 0};
    const void* cell = HandleOps::dispatch(HandleOps::CellAddress, top, &member, nullptr);
    microscope.handlePacket(watchRequest(2, "build:4", {self}));
    microscope.handlePacket(watchRequest(2, "build:4", {self}));
    microscope.handlePacket(watchRequest(3, "build:4", {self}));
    EXPECT_EQ(microscope.objectWatchCount(), 3u);
    EXPECT_EQ(microscope.monitorUses(cell), 3);
    // The stale request made no watch, so its id ends none.
    KCPacket staleEnd(50);
    staleEnd << int32_t(1);
    EXPECT_TRUE(microscope.handlePacket(staleEnd));
    EXPECT_EQ(microscope.objectWatchCount(), 3u);
    EXPECT_EQ(microscope.monitorUses(cell), 3);
    KCPacket unwatch(50);
    unwatch << int32_t(2);
    EXPECT_TRUE(microscope.handlePacket(unwatch));
    EXPECT_EQ(microscope.objectWatchCount(), 1u);
    EXPECT_EQ(microscope.monitorUses(cell), 1);
    KCPacket last(50);
    last << int32_t(3);
    microscope.handlePacket(last);
    EXPECT_EQ(microscope.monitorUses(cell), 0);

    // A count far past what the request holds reads only what is there.
    KCPacket huge(49);
    huge << int32_t(4) << KString("build:4") << int32_t(0x7fffffff) << self << self.compoundId << int32_t(1);
    sent.clear();
    microscope.handlePacket(huge);
    ASSERT_EQ(of(51).size(), 1u);
    EXPECT_EQ(readReport(of(51)[0]).entries.size(), 1u);
}

// A hundred writes of a watched value in one turn give one report with the
// last value; each of two watches of the object reports it, and a property
// list of it once.
TEST_F(MicroscopeTest, WritesOfAWatchedValueAreReportedOncePerTurnAndWatch)
{
    run(Watched, "build:4");
    microscope.programChanged(root, data);
    Object* top = root->rootObject();
    const Microscope::ObjectReference self = microscope.objectReference(top);
    microscope.handlePacket(watchRequest(8, "build:4", {self}));
    microscope.handlePacket(watchRequest(9, "build:4", {self}));
    KCPacket list(55);
    list << int32_t(10) << KString("build:4") << self;
    microscope.handlePacket(list);
    sent.clear();
    const MetaObject::PropertyData* assigned = top->metaObject()->findProperty(KString("assigned"));
    const MemberReference member{assigned->offset, assigned->handleOps, 0};
    for (int32_t value = 1; value <= 100; ++value) {
        HandleOps::WriteArgs args{&value, nullptr};
        HandleOps::dispatch(HandleOps::Write, top, &member, &args);
    }
    EXPECT_TRUE(of(51).empty()); // reported at the flush, not at the write
    KivoTest::runUntil([&] { return of(51).size() >= 2; }, 2000);
    KivoTest::runUntil([] { return false; }, 50);
    const std::vector<KCPacket> reports = of(51);
    ASSERT_EQ(reports.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const Report report = readReport(reports[i]);
        EXPECT_EQ(report.watchId, i == 0 ? 8 : 9);
        ASSERT_EQ(report.entries.size(), 1u);
        ASSERT_EQ(report.entries[0].properties.size(), 1u);
        EXPECT_EQ(std::get<0>(report.entries[0].properties[0]), int32_t(assigned->index));
        EXPECT_EQ(std::get<1>(report.entries[0].properties[0]), 3);
        EXPECT_EQ(std::get<2>(report.entries[0].properties[0]), "100");
    }
    ASSERT_EQ(of(57).size(), 1u);
    KCPacketStream listed(of(57)[0]);
    int32_t listId = 0, end = -1;
    KString name;
    DebuggerVariant last;
    listed >> listId >> name >> last >> end;
    EXPECT_EQ(listId, 10);
    EXPECT_EQ(name, KString("assigned"));
    EXPECT_EQ(last.toString(), KString("100"));
    EXPECT_EQ(end, 0);
    EXPECT_EQ(listed.remaining(), 0);
    KCPacket unlist(56);
    unlist << int32_t(10);
    microscope.handlePacket(unlist);
    // No watch left: writes report nothing.
    KCPacket unwatch(50);
    unwatch << int32_t(8);
    microscope.handlePacket(unwatch);
    KCPacket other(50);
    other << int32_t(9);
    microscope.handlePacket(other);
    sent.clear();
    const int32_t value = 5;
    HandleOps::WriteArgs args{&value, nullptr};
    HandleOps::dispatch(HandleOps::Write, top, &member, &args);
    KivoTest::runUntil([] { return false; }, 50);
    EXPECT_TRUE(of(51).empty());
}

// A property list: every readable property of the object by name, ended by
// a 0; a written one is reported alone; an object not found gives only the
// watch id and the 0.
TEST_F(MicroscopeTest, PropertyListsNameEveryValueAndReportWrites)
{
    run(Watched, "build:4");
    microscope.programChanged(root, data);
    Object* top = root->rootObject();
    const Microscope::ObjectReference self = microscope.objectReference(top);
    KCPacket request(55);
    request << int32_t(11) << KString("build:4") << self;
    EXPECT_TRUE(microscope.handlePacket(request));
    ASSERT_EQ(of(57).size(), 1u);
    KCPacketStream in(of(57)[0]);
    int32_t id = 0;
    in >> id;
    EXPECT_EQ(id, 11);
    std::map<std::string, std::string> values;
    for (;;) {
        KString name;
        in >> name;
        if (name.isEmpty())
            break;
        DebuggerVariant value;
        in >> value;
        values[name.toStdString()] = value.toString().toUtf8().toStdString();
    }
    EXPECT_EQ(in.remaining(), 0);
    EXPECT_EQ(values["count"], "3");
    EXPECT_EQ(values["twice"], "6");
    EXPECT_TRUE(values.count("width"));
    EXPECT_EQ(microscope.listWatchCount(), 1u);

    sent.clear();
    const MetaObject::PropertyData* assigned = top->metaObject()->findProperty(KString("assigned"));
    const MemberReference member{assigned->offset, assigned->handleOps, 0};
    const int32_t value = 42;
    HandleOps::WriteArgs args{&value, nullptr};
    HandleOps::dispatch(HandleOps::Write, top, &member, &args);
    KivoTest::runUntil([&] { return !of(57).empty(); }, 2000);
    ASSERT_EQ(of(57).size(), 1u);
    KCPacketStream change(of(57)[0]);
    KString name;
    DebuggerVariant written;
    int32_t end = -1;
    change >> id >> name >> written >> end;
    EXPECT_EQ(name, KString("assigned"));
    EXPECT_EQ(written.toString(), KString("42"));
    EXPECT_EQ(end, 0);

    KCPacket unwatch(56);
    unwatch << int32_t(11);
    microscope.handlePacket(unwatch);
    EXPECT_EQ(microscope.listWatchCount(), 0u);
    sent.clear();
    KCPacket missing(55);
    missing << int32_t(12) << KString("build:4") << Microscope::ObjectReference{self.compoundId, 0, 0};
    microscope.handlePacket(missing);
    ASSERT_EQ(of(57).size(), 1u);
    EXPECT_EQ(of(57)[0].payload().length(), 8);
}

namespace {

// A root with a state machine moved by a condition, a value of its own
// enumeration and a static property.
const char* const Machined = "Rectangle as root {\n"
                             "    enum Mode { case Off; case On }\n"
                             "    property Mode mode: .On\n"
                             "    property Int amount: 0\n"
                             "    static property Int total: 5\n"
                             "}\n";
const char* const MachinedStates = "System.Vador.Machine {\n"
                                   "    elementName: \"App\"\n"
                                   "    State {\n"
                                   "        id: 1\n"
                                   "        name: \"Idle\"\n"
                                   "        transitions: [ System.Vador.Transition { to: 2; condition: "
                                   "\"root.amount > 0\" } ]\n"
                                   "    }\n"
                                   "    State {\n"
                                   "        id: 2\n"
                                   "        name: \"Open\"\n"
                                   "        transitions: [ System.Vador.Transition { to: 1; condition: "
                                   "\"root.amount == 0\" } ]\n"
                                   "    }\n"
                                   "}\n";

struct StatesEntry {
    int32_t watchId = 0, entries = 0, compound = 0, other = 0;
    std::vector<int32_t> slots;
    int32_t properties = -1;
};

StatesEntry readStates(const KCPacket& packet)
{
    StatesEntry entry;
    KCPacketStream in(packet);
    int32_t count = 0;
    in >> entry.watchId >> entry.entries >> entry.compound >> entry.other >> count;
    for (int32_t i = 0; i < count && i < 1024; ++i) {
        int32_t slot = 0;
        in >> slot;
        entry.slots.push_back(slot);
    }
    in >> entry.properties;
    return entry;
}

void writeInt(Object* object, const char* name, int32_t value)
{
    const MetaObject::PropertyData* property = object->metaObject()->findProperty(KString(name));
    ASSERT_NE(property, nullptr) << name;
    const MemberReference member{property->offset, property->handleOps, 0};
    HandleOps::WriteArgs args{&value, nullptr};
    HandleOps::dispatch(HandleOps::Write, object, &member, &args);
}

} // namespace

// Flags 3: the machine's slots and the declared values, the enumeration's
// value with its key's name; a state change goes to the first of two
// watches only, as an entry with the slots and no properties; the second
// watch's end keeps the machine watched, the first's clears it.
TEST_F(MicroscopeTest, WatchedMachinesReportTheirStates)
{
    run(Machined, "build:6", MachinedStates);
    microscope.programChanged(root, data);
    Object* top = root->rootObject();
    const Microscope::ObjectReference self = microscope.objectReference(top);
    KCPacket request(49);
    request << int32_t(21) << KString("build:6") << int32_t(1) << self << self.compoundId << int32_t(3);
    microscope.handlePacket(request);
    KCPacket second(49);
    second << int32_t(22) << KString("build:6") << int32_t(1) << self << self.compoundId << int32_t(2);
    microscope.handlePacket(second);
    ASSERT_EQ(of(51).size(), 2u);

    KCPacketStream in(of(51)[0]);
    int32_t id = 0, count = 0, compound = 0, other = 0, slots = 0, properties = 0;
    in >> id >> count >> compound >> other >> slots;
    EXPECT_EQ(count, 1);
    ASSERT_GE(slots, 1);
    const std::vector<Helium::Debug::Machine::State>& states =
        data->compound(uint32_t(self.compoundId))->machine->states;
    ASSERT_EQ(states.size(), 2u);
    const int32_t idle = int32_t(Vador::refId(states[0].stateRef));
    const int32_t open = int32_t(Vador::refId(states[1].stateRef));
    int32_t state = 0;
    in >> state;
    EXPECT_EQ(state, idle);
    for (int32_t i = 1; i < slots; ++i)
        in >> state;
    in >> properties;
    std::map<int32_t, DebuggerVariant> values;
    for (int32_t i = 0; i < properties; ++i) {
        int32_t index = 0, status = 0;
        DebuggerVariant value;
        in >> index >> status;
        if (status >= 1 && status <= 3)
            in >> value;
        values[index] = value;
    }
    const DebuggerVariant mode = values[int32_t(top->metaObject()->findProperty(KString("mode"))->index)];
    EXPECT_TRUE(mode.isEnum());
    EXPECT_EQ(mode.toUInt(), 1u);
    EXPECT_EQ(mode.text(), KString("On"));
    const Helium::Debug::Compound* debugCompound = data->compound(uint32_t(self.compoundId));
    ASSERT_TRUE(debugCompound && debugCompound->machine);
    auto* machine = reinterpret_cast<Vador::Machine*>(
        reinterpret_cast<char*>(root) + Context::HeaderSize + debugCompound->machine->instanceOffset);
    EXPECT_EQ(microscope.machineUses(machine), 2);
    EXPECT_TRUE(machine->machineWord & Vador::Machine::Watched);

    sent.clear();
    std::vector<Vador::Machine*> observed;
    microscope.machineChanged.connect([&](Vador::Machine* changed) { observed.push_back(changed); });
    writeInt(top, "amount", 4);
    Object::flushPolish();
    KivoTest::runUntil([&] { return of(51).size() >= 1; }, 2000);
    KivoTest::runUntil([] { return false; }, 50);
    std::vector<StatesEntry> changes;
    for (const KCPacket& packet : of(51)) {
        StatesEntry entry = readStates(packet);
        if (!entry.slots.empty())
            changes.push_back(entry);
    }
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].watchId, 21);
    EXPECT_EQ(changes[0].compound, self.compoundId);
    EXPECT_EQ(changes[0].slots[0], open);
    EXPECT_EQ(changes[0].properties, 0);
    EXPECT_TRUE(observed.empty());

    KCPacket unwatch(50);
    unwatch << int32_t(22);
    microscope.handlePacket(unwatch);
    EXPECT_EQ(microscope.machineUses(machine), 1);
    EXPECT_TRUE(machine->machineWord & Vador::Machine::Watched);
    KCPacket last(50);
    last << int32_t(21);
    microscope.handlePacket(last);
    EXPECT_EQ(microscope.machineUses(machine), 0);
    EXPECT_FALSE(machine->machineWord & Vador::Machine::Watched);

    // Watched by an observer alone: told through the delegate, no packet.
    microscope.monitorMachine(machine);
    sent.clear();
    writeInt(top, "amount", 0);
    Object::flushPolish();
    KivoTest::runUntil([&] { return !observed.empty(); }, 2000);
    ASSERT_FALSE(observed.empty());
    EXPECT_EQ(observed[0], machine);
    EXPECT_TRUE(of(51).empty());
    microscope.unmonitorMachine(machine);
}

// Request 52: the compound's static properties, a write reported in a 54;
// 53 ends it. A property list also names the static properties.
TEST_F(MicroscopeTest, CompoundWatchesAndListsReadStaticProperties)
{
    run(Machined, "build:6", MachinedStates);
    microscope.programChanged(root, data);
    Object* top = root->rootObject();
    const Microscope::ObjectReference self = microscope.objectReference(top);
    KCPacket stale(52);
    stale << int32_t(30) << KString("build:7") << self.compoundId;
    microscope.handlePacket(stale);
    ASSERT_EQ(of(54).size(), 1u);
    EXPECT_EQ(of(54)[0].payload().length(), 8);
    EXPECT_EQ(microscope.compoundWatchCount(), 0u);

    sent.clear();
    KCPacket request(52);
    request << int32_t(31) << KString("build:6") << int32_t(self.compoundId | 0x7fff0000);
    microscope.handlePacket(request);
    ASSERT_EQ(of(54).size(), 1u);
    KCPacketStream in(of(54)[0]);
    int32_t id = 0, count = 0, first = -1, compound = 0, slots = -1, properties = 0, index = 0, status = 0;
    DebuggerVariant value;
    in >> id >> count >> first >> compound >> slots >> properties;
    EXPECT_EQ(id, 31);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(compound, self.compoundId & 0xFFFF);
    EXPECT_EQ(slots, 0);
    ASSERT_EQ(properties, 1);
    in >> index >> status;
    ASSERT_GE(status, 1);
    ASSERT_LE(status, 3);
    in >> value;
    EXPECT_EQ(value.toString(), KString("5"));
    EXPECT_EQ(microscope.compoundWatchCount(), 1u);

    // Written through the static object: one 54 with the new value.
    Object* statics = root->module->staticObject();
    ASSERT_NE(statics, nullptr);
    const MetaObject::PropertyData* total = nullptr;
    for (const auto& [name, property] : top->metaObject()->staticMembers()) {
        if (name == KString("total"))
            total = property;
    }
    ASSERT_NE(total, nullptr);
    sent.clear();
    const MemberReference member{total->offset, total->handleOps, 0};
    const int32_t written = 12;
    HandleOps::WriteArgs args{&written, nullptr};
    HandleOps::dispatch(HandleOps::Write, statics, &member, &args);
    KivoTest::runUntil([&] { return !of(54).empty(); }, 2000);
    ASSERT_EQ(of(54).size(), 1u);
    KCPacketStream change(of(54)[0]);
    change >> id >> count >> first >> compound >> slots >> properties >> index >> status >> value;
    EXPECT_EQ(properties, 1);
    EXPECT_EQ(value.toString(), KString("12"));

    KCPacket list(55);
    list << int32_t(32) << KString("build:6") << self;
    microscope.handlePacket(list);
    ASSERT_EQ(of(57).size(), 1u);
    KCPacketStream names(of(57)[0]);
    names >> id;
    std::map<std::string, std::string> values;
    for (;;) {
        KString name;
        names >> name;
        if (name.isEmpty())
            break;
        DebuggerVariant listed;
        names >> listed;
        values[name.toStdString()] = listed.toString().toUtf8().toStdString();
    }
    EXPECT_EQ(values["total"], "12");
    EXPECT_EQ(values["amount"], "0");

    KCPacket unwatch(53);
    unwatch << int32_t(31);
    microscope.handlePacket(unwatch);
    EXPECT_EQ(microscope.compoundWatchCount(), 0u);
    // A new program ends every compound watch.
    microscope.handlePacket(request);
    EXPECT_EQ(microscope.compoundWatchCount(), 1u);
    microscope.programChanged(nullptr, nullptr);
    EXPECT_EQ(microscope.compoundWatchCount(), 0u);
}

// Each declaration's source: its literal (1), a script write (3), a
// state's value in the declaration's binding chain (2); the values of an
// object whose context is going are not read (0).
TEST_F(MicroscopeTest, StatusesNameTheSourceOfEachValue)
{
    run("Rectangle as root {\n"
        "    property Int amount: 0\n"
        "    property Int level: root.amount + 1\n"
        "    level@Open: 32\n"
        "    property Url where: Url(\"x\")\n"
        "}\n",
        "build:8", MachinedStates);
    microscope.programChanged(root, data);
    Object* top = root->rootObject();
    const Microscope::ObjectReference self = microscope.objectReference(top);
    const MetaObject* meta = top->metaObject();
    auto indexOf = [&](const char* name) { return int32_t(meta->findProperty(KString(name))->index); };
    microscope.handlePacket(watchRequest(40, "build:8", {self}));
    Report report = readReport(of(51).back());
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].properties,
        (std::vector<std::tuple<int32_t, int32_t, std::string>>{
            {indexOf("amount"), 1, "0"}, {indexOf("level"), 1, "1"}, {indexOf("where"), 1, "x"}}));

    // A script write, and the machine in Open: the state's value drives
    // the declared binding's property.
    writeInt(top, "amount", 4);
    Object::flushPolish();
    microscope.handlePacket(watchRequest(41, "build:8", {self}));
    report = readReport(of(51).back());
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].properties,
        (std::vector<std::tuple<int32_t, int32_t, std::string>>{
            {indexOf("amount"), 3, "4"}, {indexOf("level"), 2, "32"}, {indexOf("where"), 1, "x"}}));

    // A context marked for destruction: status 0 and no value.
    root->flags |= Context::Dying;
    microscope.handlePacket(watchRequest(42, "build:8", {self}));
    root->flags &= ~Context::Dying;
    report = readReport(of(51).back());
    ASSERT_EQ(report.entries.size(), 1u);
    for (const auto& [index, status, value] : report.entries[0].properties)
        EXPECT_EQ(status, 0) << index;
    EXPECT_EQ(report.entries[0].properties.size(), 3u);
}

// Status 4, no readable handle: the compiler records only declarations whose
// member holds a value or a list, so a program's own debug data never names
// one without; debug data of another compilation may (here: its declaration
// names the slot of a whole-object alias, and one lies past the storage).
// Neither carries a value, and the entry's other reports still read.
TEST_F(MicroscopeTest, ADeclarationWithoutAReadableHandleHasStatusFour)
{
    run("Rectangle as root {\n"
        "    property Int n: 1\n"
        "    Rectangle as child { }\n"
        "    alias whole: child\n"
        "}\n",
        "build:7");
    microscope.programChanged(root, data);
    Object* top = root->rootObject();
    const MetaObject* meta = top->metaObject();
    const int32_t n = int32_t(meta->findProperty(KString("n"))->index);
    const int32_t whole = int32_t(meta->findProperty(KString("whole"))->index);
    const Helium::Debug::MemberVariable* declared = nullptr;
    for (const Helium::Debug::Variable* variable : data->variables()) {
        const auto* member = static_cast<const Helium::Debug::MemberVariable*>(variable);
        if (variable->kind == Helium::Debug::Variable::Member && member->memberIndex == n)
            declared = member;
        // The alias is left out of the compiler's declarations.
        EXPECT_FALSE(variable->kind == Helium::Debug::Variable::Member && member->memberIndex == whole);
    }
    ASSERT_NE(declared, nullptr);
    auto* alias = data->pool().make<Helium::Debug::MemberVariable>(*declared);
    alias->memberIndex = whole;
    data->addVariable(alias);
    auto* outside = data->pool().make<Helium::Debug::MemberVariable>(*declared);
    outside->memberIndex = n;
    outside->instanceOffset = uint64_t(1) << 32;
    data->addVariable(outside);

    const Microscope::ObjectReference self = microscope.objectReference(top);
    microscope.handlePacket(watchRequest(9, "build:7", {self}));
    const Report report = readReport(of(51).back());
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0].properties,
        (std::vector<std::tuple<int32_t, int32_t, std::string>>{{n, 1, "1"}, {whole, 4, ""}, {n, 4, ""}}));
}

// A highlight request's count is cut to the references its payload holds
// before the final flag: a huge count with one reference highlights it, one
// with none reads nothing.
TEST_F(MicroscopeTest, AHighlightCountPastItsPayloadReadsOnlyWhatIsThere)
{
    run(Rows, "build:3");
    microscope.programChanged(root, data);
    const Microscope::ObjectReference reference = microscope.objectReference(tracked[0]->rootObject());
    ASSERT_NE(reference.instanceId, 0);
    KCPacket huge(58);
    huge << int32_t(0x7fffffff) << reference << true;
    EXPECT_TRUE(microscope.handlePacket(huge));
    EXPECT_EQ(microscope.itemHighlightCount(), 1u);
    KCPacket empty(58);
    empty << int32_t(0x7fffffff) << false;
    EXPECT_TRUE(microscope.handlePacket(empty));
    EXPECT_EQ(microscope.itemHighlightCount(), 1u);
    KCPacket off(58);
    off << int32_t(3) << reference << false;
    EXPECT_TRUE(microscope.handlePacket(off));
    EXPECT_EQ(microscope.itemHighlightCount(), 0u);
}

// A row that is watched, listed and highlighted, then taken away by its for
// each: no watch, monitored cell or highlight is left, and nothing is sent
// but the record of its going in a 48.
TEST_F(MicroscopeTest, AGoneInstanceLeavesNothingBehind)
{
    run(Rows, "build:3");
    microscope.programChanged(root, data);
    microscope.start();
    ASSERT_EQ(tracked.size(), 3u);
    Object* row = tracked[2]->rootObject();
    const Microscope::ObjectReference reference = microscope.objectReference(row);
    ASSERT_NE(reference.instanceId, 0);
    KCPacket watch(49);
    watch << int32_t(1) << KString("build:3") << int32_t(1) << reference << reference.compoundId << int32_t(3);
    microscope.handlePacket(watch);
    KCPacket list(55);
    list << int32_t(2) << KString("build:3") << reference;
    microscope.handlePacket(list);
    KCPacket highlight(58);
    highlight << int32_t(1) << reference << true;
    microscope.handlePacket(highlight);
    const MetaObject::PropertyData* width = row->metaObject()->findProperty(KString("width"));
    const MemberReference member{width->offset, width->handleOps, 0};
    const void* cell = HandleOps::dispatch(HandleOps::CellAddress, row, &member, nullptr);
    EXPECT_EQ(microscope.objectWatchCount(), 1u);
    EXPECT_EQ(microscope.listWatchCount(), 1u);
    EXPECT_EQ(microscope.itemHighlightCount(), 1u);
    EXPECT_GE(microscope.monitorUses(cell), 1);

    sent.clear();
    // The program stays (held as a host holds its shown root); the row goes
    // at the collection.
    const GC::Root<Object> shown(root->rootObject());
    writeInt(root->rootObject(), "count", 2);
    Object::flushPolish();
    GC::collect();
    KivoTest::runUntil([&] { return microscope.objectWatchCount() == 0; }, 2000);
    EXPECT_EQ(microscope.objectWatchCount(), 0u);
    EXPECT_EQ(microscope.listWatchCount(), 0u);
    EXPECT_EQ(microscope.itemHighlightCount(), 0u);
    EXPECT_EQ(microscope.monitorUses(cell), 0);
    // The writes of its going (its container let go) may be reported while
    // it is still there; after it went, only the record of its going is.
    // (The for each makes its rows anew: the new rows' records come too.)
    const size_t gone = sent.size();
    auto goings = [&] {
        int found = 0;
        for (const KCPacket& packet : of(48)) {
            KCPacketStream in(packet);
            KString build;
            int32_t count = 0;
            in >> build >> count;
            EXPECT_EQ(build, KString("build:3"));
            for (int32_t i = 0; i < count; ++i) {
                bool added = true;
                int32_t parent = 0, index = 0, compound = 0, instance = 0;
                in >> added >> parent >> index >> compound >> instance;
                EXPECT_FALSE(added && instance == reference.instanceId);
                found += !added && instance == reference.instanceId;
            }
        }
        return found;
    };
    EXPECT_TRUE(KivoTest::runUntil(
        [&] {
            GC::collect();
            return goings() > 0;
        },
        5000));
    KivoTest::runUntil([] { return false; }, 50);
    GC::collect();
    EXPECT_EQ(goings(), 1);
    for (size_t i = gone; i < sent.size(); ++i)
        EXPECT_EQ(sent[i].type(), 48) << i;
}

// The focus chain as the canvas root reports it: the content installed with
// one item focused, focus moved to another while the window was away and
// then back, and the content taken away: the build id and each time the new
// focus item's chain out to the root, or no items.
TEST_F(MicroscopeTest, TheFocusChainFollowsFocusMovesAndTheRootsReports)
{
    run("Rectangle as root {\n"
        "    Item {\n"
        "        Rectangle { }\n"
        "        Rectangle { }\n"
        "    }\n"
        "}\n",
        "build:6");
    Item* top = static_cast<Item*>(root->rootObject());
    Item* group = top->childAt(0);
    ASSERT_NE(group, nullptr);
    Item* first = group->childAt(0);
    Item* second = group->childAt(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    microscope.programChanged(root, data);
    microscope.start();
    Canvas::Root* shown = canvas.mainRoot();
    shown->setWindowFocused(true);

    auto lastChain = [&] {
        std::vector<std::tuple<int32_t, int32_t, int32_t>> chain;
        if (of(61).empty())
            return chain;
        KCPacketStream in(of(61).back());
        KString build;
        int32_t count = -1;
        in >> build >> count;
        EXPECT_EQ(build, KString("build:6"));
        for (int32_t i = 0; i < count; ++i) {
            int32_t compound = 0, instance = 0, index = 0;
            in >> compound >> instance >> index;
            chain.emplace_back(compound, instance, index);
        }
        EXPECT_EQ(in.remaining(), 0);
        return chain;
    };
    auto referencesOf = [&](std::initializer_list<Item*> items) {
        std::vector<std::tuple<int32_t, int32_t, int32_t>> chain;
        for (Item* item : items) {
            const Microscope::ObjectReference reference = microscope.objectReference(item);
            EXPECT_NE(reference.instanceId, 0);
            chain.emplace_back(reference.compoundId, reference.instanceId, reference.objectIndex);
        }
        return chain;
    };

    sent.clear();
    first->takeFocus();
    shown->setItem(top);
    ASSERT_EQ(shown->focusItem(), first);
    ASSERT_EQ(of(61).size(), 1u);
    EXPECT_EQ(lastChain(), referencesOf({first, group, top}));

    // Focus moving between items of the shown program: one report a move.
    sent.clear();
    second->takeFocus();
    ASSERT_EQ(shown->focusItem(), second);
    ASSERT_EQ(of(61).size(), 1u);
    EXPECT_EQ(lastChain(), referencesOf({second, group, top}));
    sent.clear();
    first->takeFocus();
    ASSERT_EQ(of(61).size(), 1u);
    EXPECT_EQ(lastChain(), referencesOf({first, group, top}));

    shown->setWindowFocused(false);
    second->takeFocus();
    sent.clear();
    shown->setWindowFocused(true);
    ASSERT_EQ(shown->focusItem(), second);
    ASSERT_EQ(of(61).size(), 1u);
    EXPECT_EQ(lastChain(), referencesOf({second, group, top}));

    // The content taken away: nothing has focus.
    sent.clear();
    shown->setItem(nullptr);
    ASSERT_EQ(shown->focusItem(), nullptr);
    ASSERT_EQ(of(61).size(), 1u);
    EXPECT_TRUE(lastChain().empty());
}
