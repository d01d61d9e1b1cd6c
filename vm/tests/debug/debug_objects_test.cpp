/*
 * Checks that live objects can be traced back to where they are written, through printing, slot
 * lookups, debugger values and the log host. The helpers build a module image whose root context
 * holds four objects, then debug records whose slot positions come from the offsets kept with that
 * image. Program loads the two together and works out the objects' addresses. Records and image
 * belong together only while the serial in the image equals the id of the data, so a test that
 * wants no match changes the serial.
 */
#include "vm/debug/debug_data.h"
#include "vm/debug/script_log_host.h"

#include "support/test_module.h"

#include "core/log/debugger_variant.h"
#include "core/log/klog.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/types/debugger_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>

using namespace Helium::Debug;
namespace DebuggerValues = Ruda::VM::DebuggerValues;

namespace {

constexpr uint32_t Serial = 77;
constexpr uint32_t OuterId = 5;
constexpr uint32_t InnerId = 6;

const char* const AppText = "Item {\n    Rect {}\n    Button {}\n}\n";
const char* const ButtonText = "Item {\n    Text {}\n}\n";

// Runs four rounds of requesting and collecting; the fixture calls it on both sides of a test.
void settle()
{
    for (int i = 0; i < 4; ++i) {
        GC::requestCollection();
        GC::collect();
    }
}

// A module image whose root context holds four objects a, b, c, d, laid out
// one after the other, under compound id OuterId; its first words carry the
// compile serial and the compile flags.
struct Image {
    KString bytes;
    // Byte offsets from the start of the context, its header included.
    uint32_t offsets[4] = {};
};

Image buildImage(uint32_t serial, uint32_t compileFlags)
{
    FrozenImageWriter writer;
    writer.setModuleName(KString("/projects/test/App.kivo"));
    const uint64_t derived = TestModule::writeDerivedClass(writer);
    ContextImageWriter context(&writer);
    Image image;
    for (int i = 0; i < 4; ++i)
        image.offsets[i] = TestModule::placeObject(context, derived, i + 1);
    const int64_t rootOffset = image.offsets[0];
    // Bytes 16 to 23 of the context hold the offset of its root object, which is how rootObject()
    // comes to answer the first of the four.
    std::memcpy(context.data() + 16, &rootOffset, 8);
    CompiledContextRecord root = context.finish(false);
    // Ties the context to its compound: compoundOf() finds the outer compound through this id. It
    // has to be set before the record is copied into the image.
    root.recordWord = OuterId;
    std::memcpy(writer.dataPointer() + FrozenImageWriter::RootRecordOffset, &root, sizeof root);
    // The serial fills the low half of the first word and the flags the high half: serial 77 with
    // flags 1 gives 0x000000010000004D. The bytes are taken after this write, so the image
    // includes it.
    writer.writeWord(0, uint64_t(serial) | (uint64_t(compileFlags) << 32));
    image.bytes = writer.image();
    return image;
}

// Makes a leaf record whose start counts from the data of the compound that will list it, not from
// the context. The length of 4 covers just the type name, as Item, Rect and Text all have four
// letters.
Compound::Object* leaf(Data& data, uint16_t file, uint32_t offset, uint64_t start)
{
    // The record names TestNative while the objects are of the derived class, so the printed
    // Test.Derived can't come from the record.
    Compound::Object* object = data.newObject(TestNative::staticMetaObject());
    object->fileId = file;
    object->offset = offset;
    object->length = 4;
    object->typeNameLength = 4;
    object->start = start;
    object->size = sizeof(TestNative);
    object->locationIndex = data.addLocation(file, offset);
    return object;
}

// The records of App.kivo: a (Item) and b (Rect) are its own leaves; c and d
// are the root and the Text of a Button instance written at "Button".
// With a gap, the Button compound lists d alone and b comes after it, so
// that b's slot lies inside the instance but in no slot of it.
std::shared_ptr<Data> buildDebugData(const Image& image, bool gap)
{
    auto data = std::make_shared<Data>(KString("build:1"));
    data->setId(Serial);
    SourceFile* app = data->addSourceFile(1, KString("/projects/test/App.kivo"));
    app->text = KString(AppText);
    app->relativePath = KString("App.kivo");
    app->displayName = KString("App");
    SourceFile* button = data->addSourceFile(2, KString("/projects/test/Button.kivo"));
    button->text = KString(ButtonText);
    button->relativePath = KString("Button.kivo");
    button->displayName = KString("Button");

    // Slot starts leave out the context header, while image offsets include it.
    auto dataOffset = [&](int i) { return uint64_t(image.offsets[i]) - Context::HeaderSize; };
    const int first = gap ? 1 : 2; // the first object inside the instance
    // The instance starts 8 bytes before its first object, so without a gap the Button root has
    // start 8 within the inner compound.
    const uint64_t nestedStart = dataOffset(first) - 8; // with the header word before it
    const uint64_t nestedEnd = dataOffset(gap ? 2 : 3) + sizeof(TestNative);

    Compound* inner = data->newCompound();
    inner->id = InnerId;
    inner->fileId = 2;
    if (!gap)
        inner->addObject(leaf(*data, 2, 0, dataOffset(2) - nestedStart));
    // With a gap this is the object at array index 2; the one at index 1 lies between the
    // instance's start and this leaf, and no record covers it.
    inner->addObject(leaf(*data, 2, 11, dataOffset(gap ? 2 : 3) - nestedStart));
    data->addCompound(inner);

    Compound* outer = data->newCompound();
    outer->id = OuterId;
    outer->fileId = 1;
    outer->addObject(leaf(*data, 1, 0, dataOffset(0)));
    if (!gap)
        outer->addObject(leaf(*data, 1, 11, dataOffset(1)));
    // The inner compound already has its leaves here. They count in the outer running indices, so
    // the instance takes up two indices without a gap and one with it.
    Compound::Object* instance = data->newObject(inner);
    instance->fileId = 1;
    instance->offset = 23;
    instance->length = 9;
    instance->typeNameLength = 6;
    instance->start = nestedStart;
    instance->size = nestedEnd - nestedStart;
    instance->locationIndex = data->addLocation(1, 23);
    outer->addObject(instance);
    // The leaf after the instance is the object at array index 3, recorded at the Rect text.
    if (gap)
        outer->addObject(leaf(*data, 1, 11, dataOffset(3)));
    data->addCompound(outer);
    return data;
}

std::string printed(const Object* object)
{
    std::ostringstream out;
    out << object;
    return out.str();
}

// Loads an image with its debug data and creates the root context. If the module can't be created,
// context stays null and the objects too, so tests assert on context before using the rest.
struct Program {
    KivoModule* module = nullptr;
    Context* context = nullptr;
    Object* objects[4] = {};

    Program(const Image& image, std::shared_ptr<Data> data)
    {
        module = KivoModule::create(image.bytes, nullptr, {}, std::move(data));
        if (!module)
            return;
        const CompiledContextRecord record = module->rootRecord();
        context = Context::create(module, &record);
        // Offsets apply to the context's own address, because they were measured from its start
        // when the image was built.
        for (int i = 0; context && i < 4; ++i)
            objects[i] = reinterpret_cast<Object*>(reinterpret_cast<char*>(context) + image.offsets[i]);
    }
    ~Program()
    {
        if (module)
            module->release();
    }
    // The pointer is borrowed from the module, which must exist.
    Data* data() const { return module->debugData().get(); }
};

struct DebugObjects : testing::Test {
    void SetUp() override { settle(); }
    void TearDown() override
    {
        // The log host and the host mode are static settings that the log host test changes; left
        // in place they would carry over into later tests.
        KLog::setHost(nullptr);
        KivoModule::setHostMode(KivoModule::HostMode::None);
        settle();
    }
};

} // namespace

TEST_F(DebugObjects, PrintingShowsWhereObjectsAreWritten)
{
    const Image image = buildImage(Serial, 0);
    Program program(image, buildDebugData(image, false));
    ASSERT_NE(program.context, nullptr);
    EXPECT_EQ(program.module->debugId(), Serial);
    EXPECT_EQ(program.context->rootObject(), program.objects[0]);

    EXPECT_EQ(printed(program.objects[0]), "Test.Derived (App.kivo:1:1)");
    EXPECT_EQ(printed(program.objects[1]), "Test.Derived (App.kivo:2:5)");
    // The root of a nested instance is shown where the instance is written.
    EXPECT_EQ(printed(program.objects[2]), "Test.Derived (App.kivo:3:5)");
    EXPECT_EQ(printed(program.objects[3]), "Test.Derived (Button.kivo:2:5)");
    EXPECT_EQ(printed(nullptr), "null");

    std::ostringstream trace;
    // The trace runs from the outermost instance inwards, indenting the nested level by four
    // spaces. It gives full paths, where printing gives relative ones.
    program.data()->printObjectTrace(program.objects[3], trace);
    EXPECT_EQ(trace.str(),
        "/projects/test/App.kivo:3:5 Button\n"
        "    /projects/test/Button.kivo:2:5 Test.Derived\n");
}

// The compiler records an object's file and span and no location of its
// own: printing places it at the start of its span.
TEST_F(DebugObjects, PrintingPlacesObjectsRecordedByTheirSpanAlone)
{
    const Image image = buildImage(Serial, 0);
    std::shared_ptr<Data> data = buildDebugData(image, false);
    // Index 0 means no location, so the position has to come from fileId and offset. The module
    // receives this same data, so clearing the records here is enough.
    for (const uint32_t id : {OuterId, InnerId}) {
        for (Compound::Object* object : data->compound(id)->objects)
            object->locationIndex = 0;
    }
    Program program(image, data);
    ASSERT_NE(program.context, nullptr);
    EXPECT_EQ(printed(program.objects[0]), "Test.Derived (App.kivo:1:1)");
    EXPECT_EQ(printed(program.objects[2]), "Test.Derived (App.kivo:3:5)");
    EXPECT_EQ(printed(program.objects[3]), "Test.Derived (Button.kivo:2:5)");
}

TEST_F(DebugObjects, WithoutMatchingDebugDataTheClassNameAlone)
{
    struct Case {
        const char* what;
        uint32_t serial;
        uint32_t compileFlags;
        bool withData;
    };
    // The data's id is 77 in each row that has data. The second row fails on serial 78 against 77;
    // the third has equal serials and fails on the compile flag alone.
    const Case cases[] = {
        {"no debug data", Serial, 0, false},
        {"another compilation's data", Serial + 1, 0, true},
        {"compiled without debug data", Serial, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image image = buildImage(c.serial, c.compileFlags);
        Program program(image, c.withData ? buildDebugData(image, false) : nullptr);
        ASSERT_NE(program.context, nullptr);
        EXPECT_EQ(printed(program.objects[0]), "Test.Derived");
        EXPECT_EQ(Data::dataForObject(program.objects[0]), nullptr);
        EXPECT_FALSE(DebuggerValues::ofObject(program.objects[0]).hasLocation());
    }
    // An object made outside any context.
    TestOther loose;
    EXPECT_EQ(printed(&loose), "Test.Other");
    EXPECT_EQ(Data::dataForObject(&loose), nullptr);
}

TEST_F(DebugObjects, SlotsAndNestedInstances)
{
    const Image image = buildImage(Serial, 0);
    Program program(image, buildDebugData(image, false));
    ASSERT_NE(program.context, nullptr);
    Data* data = program.data();
    char* base = reinterpret_cast<char*>(program.context);
    // objectIndex() and slotAddress() are inverses here: the nested instance's two leaves take
    // indices 2 and 3, between them and the context no separate index is spent on the instance
    // itself.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(data->ownsObject(program.objects[i])) << i;
        EXPECT_EQ(data->objectIndex(program.objects[i]), i);
        EXPECT_EQ(data->slotAddress(program.context, i), program.objects[i]) << i;
    }
    EXPECT_EQ(data->slotAddress(program.context, 4), nullptr);
    EXPECT_EQ(data->compoundOf(program.context), data->compound(OuterId));

    const Compound* outer = data->compound(OuterId);
    const Compound* inner = data->compound(InnerId);
    const uint64_t nestedStart = outer->objects[2]->start;
    // The index is the running index where an instance of the given compound begins. The outer
    // compound begins at 0, the context itself, and the Button instance at 2, the index of its
    // first leaf.
    EXPECT_EQ(data->nestedInstanceAddress(program.objects[0], outer, 0), base);
    EXPECT_EQ(data->nestedInstanceAddress(program.objects[0], inner, 2), base + nestedStart);
    EXPECT_EQ(data->nestedInstanceAddress(program.objects[0], inner, 0), nullptr); // a leaf
    EXPECT_EQ(data->nestedInstanceAddress(program.objects[0], inner, 9), nullptr);
    // Inside the nested instance, its own slots lie at its start plus theirs.
    EXPECT_EQ(base + nestedStart + Context::HeaderSize + inner->objects[1]->start,
        reinterpret_cast<char*>(program.objects[3]));

    // Data that names another compilation owns nothing here.
    Data other;
    other.setId(Serial + 1);
    EXPECT_FALSE(other.ownsObject(program.objects[0]));
    EXPECT_EQ(other.slotAddress(program.context, 0), nullptr);
    EXPECT_EQ(other.objectIndex(program.objects[0]), -1);
}

TEST_F(DebugObjects, AnObjectInNoSlotHasNoRecord)
{
    // b lies inside the Button instance's slot but in none of its slots:
    // counting on past the instance would name the leaf after it.
    const Image image = buildImage(Serial, 0);
    Program program(image, buildDebugData(image, true));
    ASSERT_NE(program.context, nullptr);
    Data* data = program.data();
    // An address inside the instance's range is not enough; it must match one of the instance's
    // slots.
    EXPECT_EQ(data->objectIndex(program.objects[1]), -1);
    EXPECT_EQ(data->debugObjectFor(program.objects[1]), nullptr);
    EXPECT_EQ(printed(program.objects[1]), "Test.Derived");
    // With one leaf in the instance, the running indices are 0 for the first object, 1 for this
    // one and 2 for the last.
    EXPECT_EQ(data->objectIndex(program.objects[2]), 1);
    EXPECT_EQ(printed(program.objects[3]), "Test.Derived (App.kivo:2:5)");
}

TEST_F(DebugObjects, DebuggerValuesCarryLocations)
{
    const Image image = buildImage(Serial, 0);
    Program program(image, buildDebugData(image, false));
    ASSERT_NE(program.context, nullptr);
    Data* data = program.data();

    const DebuggerVariant value = DebuggerValues::ofObject(program.objects[3]);
    EXPECT_EQ(value.kind(), uint32_t(DebuggerVariant::ObjectKind));
    EXPECT_EQ(value.toString(), KString("Test.Derived"));
    ASSERT_TRUE(value.hasLocation());
    // A value carries the name of its data along with a location id, and the id means something
    // only in data of that name.
    EXPECT_EQ(value.locationSource(), KString("build:1"));
    const Position where = DebuggerValues::locationIn(value, data);
    EXPECT_EQ(where.fileId, 2);
    EXPECT_EQ(where.line, 2);
    EXPECT_EQ(where.column, 5);

    // Other data, or no location: nothing.
    Data other(KString("build:2"));
    // The same file id and text as the real data, so a lookup that ignored the name would find a
    // line here.
    other.addSourceFile(2, KString("/elsewhere.kivo"))->text = KString(ButtonText);
    EXPECT_EQ(DebuggerValues::locationIn(value, &other).line, -1);
    EXPECT_EQ(DebuggerValues::locationIn(value, nullptr).line, -1);
    EXPECT_EQ(DebuggerValues::locationIn(DebuggerVariant(3), data).fileId, 0);

    // Setting a location id through an object uses its module's data.
    DebuggerVariant written(42);
    DebuggerValues::setLocation(written, program.objects[0], 2);
    EXPECT_EQ(DebuggerValues::locationIn(written, data).line, 2);
    // Id 0 takes the location off again.
    DebuggerValues::setLocation(written, program.objects[0], 0);
    EXPECT_FALSE(written.hasLocation());
    DebuggerValues::setLocation(written, data, 1);
    EXPECT_EQ(DebuggerValues::locationIn(written, data).column, 1);
    // The cast picks the overload taking an object. With no object there is no data to name, so
    // the location set just before is dropped.
    DebuggerValues::setLocation(written, static_cast<const Object*>(nullptr), 1);
    EXPECT_FALSE(written.hasLocation());

    // A value made into another object's value drops the old location.
    DebuggerVariant reused = value;
    TestOther loose;
    DebuggerValues::setObject(reused, &loose);
    EXPECT_EQ(reused.toString(), KString("Test.Other"));
    EXPECT_FALSE(reused.hasLocation());
}

TEST_F(DebugObjects, LogHostResolvesThroughLoadedModules)
{
    const Image image = buildImage(Serial, 0);
    Program program(image, buildDebugData(image, false));
    ASSERT_NE(program.context, nullptr);

    Ruda::VM::ScriptLogHost host(true);
    EXPECT_FALSE(host.showsLocations());
    // Locations need both the constructor's flag and this host mode; the checks around this line
    // leave out one at a time.
    KivoModule::setHostMode(KivoModule::HostMode::Environment);
    EXPECT_TRUE(host.showsLocations());
    EXPECT_FALSE(Ruda::VM::ScriptLogHost(false).showsLocations());

    const DebuggerVariant value = host.objectValue(program.objects[3]);
    // No object is given, so the host finds the data through the name stored in the value.
    EXPECT_EQ(host.locationText(value, nullptr), KString("/projects/test/Button.kivo:2:5"));
    DebuggerVariant unknown(1);
    // No loaded module has data of this name, and passing an object whose module has other data
    // does not stand in for it.
    unknown.setLocation(KString("build:99"), 1);
    EXPECT_TRUE(host.locationText(unknown, program.objects[0]).isEmpty());
    EXPECT_TRUE(host.locationText(DebuggerVariant(1), nullptr).isEmpty());

    Ruda::VM::registerScriptLogHost(true);
    EXPECT_NE(dynamic_cast<Ruda::VM::ScriptLogHost*>(KLog::host()), nullptr);
    // Capturing starts before the log exists, and the inner block destroys the log before the
    // output is read, so what it writes at its end is included.
    testing::internal::CaptureStdout();
    {
        KLog log(program.objects[0]);
        log << "made";
        log.appendObject(program.objects[0]);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "made Test.Derived (/projects/test/App.kivo:1:1)\n");
}
