/*
 * Builds one object image by hand and checks, byte by byte, what installing a binding and
 * compiling behaviours write for it. Two buffers grow side by side: the instance image gets the
 * binding holders, while the compiler's module image gets the records, conditions and behaviour
 * tables they name. A test installs alternatives on the fixture's property, asks the property's
 * handle operations for the attached holder, then follows the holder's tagged link into the module
 * image. References inside the instance image are relative distances with tag bits, so expected
 * values are computed from offsets instead of being written as constants.
 */
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_record.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"
#include "vm/types/type_descriptor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>

using Helium::Compiler;

namespace {

// A compound whose instance image holds one plain object with an Int cell
// right after it, as the object layout would leave it.
struct BindingFixture {
    // Declared first because the unit and the image writer below are constructed from it; members
    // are destroyed in reverse, so it also outlives them.
    Compiler compiler;
    Helium::ElementCompoundUnit unit{&compiler};
    ContextImageWriter image{&compiler.image()};
    // Kept as an offset into the image; attached() turns it into a pointer afresh on each call,
    // against the buffer's current start.
    uint64_t object = 0;
    MetaObject::PropertyData property;

    BindingFixture()
    {
        // The descriptor table is shared by the whole process, so the first fixture fills it and
        // later ones skip the setup.
        if (!Ruda::VM::TypeDescriptor::isSetUp())
            Ruda::VM::TypeDescriptor::setUpAll();
        const Ruda::VM::TypeDescriptor& intCell = Ruda::VM::TypeDescriptor::at(2);
        unit.instanceImage = &image;
        unit.serial = 9;
        unit.stateMachineSlot = 0x400;
        compiler.setCurrentCompound(&unit);
        object = image.size();
        // Object and cell come from one allocation, which puts the cell exactly sizeof(Object)
        // bytes in. The property's offset below relies on that.
        char* at = image.allocate(sizeof(Object) + intCell.cellSize);
        const uint64_t marker = Object::UninitialisedMarker;
        // The marker goes into the raw storage before the placement new; written afterwards, it
        // would overwrite whatever the constructor left in bytes 24 to 31.
        std::memcpy(at + 24, &marker, sizeof marker);
        Object* placed = new (at) Object();
        // The distance is negative because it leads from the object back to the start of the
        // image: an object at 0x60 stores -0x60.
        placed->contextOffset = -int64_t(object);
        property.offset = sizeof(Object);
        property.handleOps = intCell.fullCellOps;
        // The type index sits above the low four bits, so Int, index 2, gives 32. It has to agree
        // with the descriptor fetched above.
        property.typeWord = 2 << 4;
        property.flags = 0x1 | 0x200000;
    }

    CompiledBindingRecord recordOf(const BindingInstance& holder)
    {
        CompiledBindingRecord record;
        // The low two bits of the link carry state, so they are masked off before the rest serves
        // as a module image offset: 0x123 with its tag removed reads at 0x120.
        std::memcpy(&record, compiler.image().image().constData() + (holder.link & ~uint64_t(3)), sizeof record);
        return record;
    }
    // Goes through the cell's own handle operations instead of reading the cell's bytes, and
    // yields null when nothing is attached. The result points into the image buffer, so take it
    // again after another install.
    BindingInstance* attached()
    {
        const MemberReference reference{property.offset, property.handleOps, 0};
        return static_cast<BindingInstance*>(HandleOps::dispatch(
            HandleOps::BindingInstance, reinterpret_cast<Object*>(image.data() + object), &reference));
    }
    // Reads entry i of the multi form, whose entries follow one another from EntryOffset. The
    // index is not checked, so compare it with the record's alternativeCount first.
    BindingAlternative entry(const BindingInstance& holder, uint32_t i)
    {
        BindingAlternative alternative;
        std::memcpy(&alternative,
            compiler.image().image().constData() + (holder.link & ~uint64_t(3)) + CompiledBindingRecord::EntryOffset +
                i * sizeof alternative,
            sizeof alternative);
        return alternative;
    }
};

} // namespace

TEST(BindingRecords, OneUnconditionalValueGetsTheSingleForm)
{
    BindingFixture f;
    const size_t moduleBefore = f.compiler.image().size();
    const size_t imageBefore = f.image.size();
    // The same offset is passed as the first two arguments, which is why the record's thisObject
    // must equal its targetObject below.
    f.compiler.installBindings(f.object, f.object, 0, f.property, nullptr, {{0x1000, nullptr, true}});
    EXPECT_EQ(f.image.size() - imageBefore, 32u);
    // The multi form costs 40 bytes plus 24 per entry; here one bare 8-byte function word takes
    // the place of the entries, giving 48.
    EXPECT_EQ(f.compiler.image().size() - moduleBefore, 48u);
    BindingInstance* holder = f.attached();
    ASSERT_NE(holder, nullptr);
    EXPECT_EQ(reinterpret_cast<char*>(holder) - f.image.data(), int64_t(imageBefore));
    EXPECT_EQ(holder->behaviors, 0u);
    EXPECT_EQ(holder->flags, 0u);
    EXPECT_EQ(holder->selected, -1);
    EXPECT_EQ(holder->link & 3, BindingInstance::Scheduled);
    const CompiledBindingRecord record = f.recordOf(*holder);
    EXPECT_EQ(record.alternativeCount, 1u);
    EXPECT_EQ(record.unused, 9u); // the compound's serial
    // The target is stored relative to the holder. The holder was appended after the object, so
    // the distance is negative: object 0x40 and holder 0x80 give -0x40.
    EXPECT_EQ(int64_t(record.targetObject), int64_t(f.object) - int64_t(imageBefore));
    EXPECT_EQ(record.thisObject, record.targetObject);
    EXPECT_EQ(record.target.offset, f.property.offset);
    EXPECT_EQ(record.target.dispatcher, f.property.handleOps);
    uint64_t function = 0;
    // Read as a plain word, not with entry(), because the single form stores no
    // BindingAlternative.
    std::memcpy(&function,
        f.compiler.image().image().constData() + (holder->link & ~uint64_t(3)) + CompiledBindingRecord::EntryOffset, 8);
    EXPECT_EQ(function, 0x1000u);
    EXPECT_TRUE(f.unit.multiEntryHolders.empty());
    ASSERT_EQ(f.image.memberRecords().size(), 1u);
    EXPECT_EQ(f.image.memberRecords()[0].kind, uint32_t(ContextImageWriter::PropertyBinding));
}

TEST(BindingRecords, NothingCompiledAttachesNothing)
{
    BindingFixture f;
    // A function of 0 stands for a value with no compiled code. It must behave like the empty list
    // tried next, leaving neither a holder nor a member record.
    f.compiler.installBindings(f.object, f.object, 0, f.property, nullptr, {{0, nullptr, true}});
    EXPECT_EQ(f.attached(), nullptr);
    EXPECT_TRUE(f.image.memberRecords().empty());
    f.compiler.installBindings(f.object, f.object, 0, f.property, nullptr, {});
    EXPECT_EQ(f.attached(), nullptr);
}

TEST(BindingRecords, StateValuesGetTheMultiFormWithTheDefaultLast)
{
    struct Case {
        const char* name;
        bool lastUnconditional;
        uint32_t expectedCount;
    };
    // With two states no value is unconditional, so a default entry is added and the count is 3.
    // In the other case the plain value is itself the last entry, and the count stays 2.
    for (const Case& c : {Case{"two states", false, 3}, Case{"state then plain", true, 2}}) {
        SCOPED_TRACE(c.name);
        BindingFixture f;
        Helium::IR::StateCondition first, second;
        f.compiler.conditionSetRecord(&first).pairs = {{0, 5}};
        f.compiler.conditionSetRecord(&first).effectiveDeviceMask = 0x4;
        f.compiler.conditionSetRecord(&second).pairs = {{0, 6}};
        const size_t moduleBefore = f.compiler.image().size();
        f.compiler.installBindings(f.object, f.object, 0, f.property, nullptr,
            {{0x1000, &first, true}, {0x2000, c.lastUnconditional ? nullptr : &second, true}});
        BindingInstance* holder = f.attached();
        ASSERT_NE(holder, nullptr);
        EXPECT_EQ(holder->flags & BindingInstance::Conditional, BindingInstance::Conditional);
        const CompiledBindingRecord record = f.recordOf(*holder);
        ASSERT_EQ(record.alternativeCount, c.expectedCount);
        const size_t locators = (c.lastUnconditional ? 1 : 2) * sizeof(BindingCondition);
        // The added default is a constant that takes 32 more module bytes. Two states therefore
        // come to 40 + 72 + 32 = 144 bytes plus two locators, and the other case to 40 + 48 = 88
        // plus one.
        const size_t packed = c.lastUnconditional ? 0 : 32;
        EXPECT_EQ(f.compiler.image().size() - moduleBefore, 40 + 24 * c.expectedCount + locators + packed);
        ASSERT_EQ(f.unit.multiEntryHolders.size(), 1u);
        EXPECT_EQ(f.unit.multiEntryHolders[0], uint64_t(reinterpret_cast<char*>(holder) - f.image.data()));

        const BindingAlternative a = f.entry(*holder, 0);
        // The device mask is stored from bit 1 upwards, so the 0x4 set on the first condition
        // appears as 8.
        EXPECT_EQ(a.flags, 0x4u << 1);
        EXPECT_EQ(a.conditionCount, 1u);
        EXPECT_EQ(a.entry, 0x1000u);
        BindingCondition locator;
        std::memcpy(&locator, f.compiler.image().image().constData() + a.conditions, sizeof locator);
        EXPECT_EQ(locator.stateTest, 5u);
        // The path is the distance from the object to the unit's state machine slot, with tag 1 in
        // the low bits: an object at 0x60 gives 0x3a0, stored as 0x3a1.
        EXPECT_EQ(locator.path, ((0x400 - f.object) & ~uint64_t(3)) | 1);

        const BindingAlternative last = f.entry(*holder, c.expectedCount - 1);
        EXPECT_EQ(last.conditionCount, 0u);
        EXPECT_EQ(last.flags, 0u);
        if (c.lastUnconditional)
            EXPECT_EQ(last.entry, 0x2000u);
        else
            EXPECT_EQ(last.entry & BindingEntry::KindMask, BindingEntry::Constant);
    }
}

TEST(BindingRecords, ADefaultOverAnEarlierBindingAliasesIt)
{
    BindingFixture f;
    f.compiler.installBindings(f.object, f.object, 0, f.property, nullptr, {{0x1000, nullptr, true}});
    // Saved as an offset, since the next install appends to the image and a pointer might not
    // survive that.
    const uint64_t earlier = uint64_t(reinterpret_cast<char*>(f.attached()) - f.image.data());
    Helium::IR::StateCondition state;
    f.compiler.conditionSetRecord(&state).pairs = {{0, 1}};
    f.compiler.installBindings(f.object, f.object, 0, f.property, nullptr, {{0x2000, &state, true}});
    BindingInstance* holder = f.attached();
    const uint64_t now = uint64_t(reinterpret_cast<char*>(holder) - f.image.data());
    ASSERT_NE(now, earlier);
    const CompiledBindingRecord record = f.recordOf(*holder);
    ASSERT_EQ(record.alternativeCount, 2u);
    const BindingAlternative fallback = f.entry(*holder, 1);
    // The earlier holder lies in front of the new one, so the unsigned subtraction wraps to a
    // negative distance: 0x80 - 0xa0 is -0x20. The mask then frees the low bits for the alias tag.
    EXPECT_EQ(fallback.entry, ((earlier - now) & ~uint64_t(3)) | BindingEntry::Alias);
}

TEST(BindingRecords, BehavioursOnThePropertyOrStarFormATable)
{
    BindingFixture f;
    Helium::IR::Object owner, animation;
    Helium::IR::Behavior behavior;
    behavior.object = &animation;
    const KString widthName("width"), starName("*"), heightName("height");
    KStringRef width(widthName), star(starName), height(heightName);
    Helium::IR::BehaviorTrigger onWidth, onStar, onHeight;
    for (auto [trigger, name] : {std::pair{&onWidth, &width}, {&onStar, &star}, {&onHeight, &height}}) {
        trigger->name.count = 1;
        trigger->name.parts = name;
        trigger->behavior = &behavior;
    }
    // Two states on one trigger: reported once, laid out with its first state.
    Silver::AST::UiConditionalList* states[2] = {nullptr, nullptr};
    onStar.condition.stateCount = 2;
    onStar.condition.states = states;
    // The state ids are taken from these pairs; the pointers in the states array stay null. Of 3
    // and 4, the table entry is expected to hold 3.
    f.compiler.conditionSetRecord(&onStar.condition).pairs = {{0, 3}, {0, 4}};
    behavior.triggers = {&onHeight, &onStar, &onWidth}; // newest first, as the IR keeps them
    owner.behaviors = {&behavior, &behavior};
    const uint64_t animationAt = f.object + 0x40;
    // The table needs just the offset registered for the animation; no object is placed there.
    f.unit.instances[&animation] = animationAt;

    const size_t before = f.compiler.image().size();
    const uint64_t table = f.compiler.compileBehavioursByName(f.object, &owner, widthName, false);
    ASSERT_GE(table, 4u);
    // An 8-byte head and four 32-byte entries, 136 bytes: the width and "*" triggers match, each
    // counted for both listings of the behaviour, and the height trigger is left out.
    EXPECT_EQ(f.compiler.image().size() - before, 8u + 32u * 4);
    const char* at = f.compiler.image().image().constData() + table;
    uint32_t count = 0;
    std::memcpy(&count, at, 4);
    EXPECT_EQ(count, 4u);
    int32_t stateId = -1;
    // Skips the head (8) and the first entry (32), then reads the field 8 bytes into the second.
    std::memcpy(&stateId, at + 8 + 32 + 8, 4); // the second entry: the "*" trigger
    EXPECT_EQ(stateId, 3);
    uint64_t behaviour = 0;
    std::memcpy(&behaviour, at + 8 + 24, 8);
    // An instance of this compound is stored relative to the object with tag 1, so 0x40 becomes
    // 0x41.
    EXPECT_EQ(behaviour, (animationAt - f.object) | 1);
    // The owner lists the behaviour twice: each of its triggers is then a
    // second behaviour for the same states, reported once per repeat.
    const Helium::ErrorList& errors = f.compiler.unitRecord(nullptr).errors;
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0].message(), KString("Multi states not supported"));
    EXPECT_EQ(errors[1].message(), KString("Behavior set multiple times"));
    EXPECT_EQ(errors[2].message(), KString("Behavior set multiple times"));

    // Live-instance and checking compiles write no behaviours.
    for (uint32_t option : {Compiler::NoBehaviours, Compiler::RootMode}) {
        f.compiler.setOption(option, true);
        EXPECT_EQ(f.compiler.compileBehavioursByName(f.object, &owner, widthName, false), 0u);
        // Reset so that the next round tests its own option alone.
        f.compiler.setOption(option, false);
    }
}

// A behaviour on "*" animates only number and Color properties: the holder
// of an Int, Float or Color binding names a table, any other none.
TEST(BindingRecords, StarBehavioursLandOnNumbersAndColorsOnly)
{
    struct Case {
        uint64_t typeWord;
        bool animated;
    };
    const Case cases[] = {
        {2 << 4, true}, // Int
        {4 << 4, true}, // Float
        {5 << 4, true}, // 64-bit Float
        {23 << 4, true}, // Color
        {6 << 4, false}, // String
        {1 << 4, false}, // Bool
        {(uint64_t(3) << 4) | 8, false}, // an object
    };
    for (const Case& c : cases) {
        BindingFixture f;
        f.property.typeWord = c.typeWord;
        Helium::IR::Object owner, animation;
        Helium::IR::Behavior behavior;
        behavior.object = &animation;
        const KString starName("*"), valueName("value");
        KStringRef star(starName), value(valueName);
        Helium::IR::BehaviorTrigger onStar;
        onStar.name.count = 1;
        onStar.name.parts = &star;
        onStar.behavior = &behavior;
        behavior.triggers = {&onStar};
        owner.behaviors = {&behavior};
        f.unit.instances[&animation] = f.object + 0x40;
        Helium::IR::PropertyValue assignment;
        assignment.owner = &owner;
        assignment.name.count = 1;
        assignment.name.parts = &value;
        // Passing the assignment supplies the owner and property name that the behaviour lookup
        // needs; the tests above pass null and get a holder without behaviours.
        f.compiler.installBindings(f.object, f.object, 0, f.property, &assignment, {{0x1000, nullptr, true}});
        const BindingInstance* holder = f.attached();
        ASSERT_NE(holder, nullptr) << c.typeWord;
        // A table offset is at least 4, as lower values are tag bits alone, so this comparison
        // tells a table from none.
        EXPECT_EQ(holder->behaviors >= 4, c.animated) << c.typeWord;
        EXPECT_EQ(f.unit.animatedProperties.count({f.object, 0}), c.animated ? 1u : 0u) << c.typeWord;
    }
}

// A behaviour object of another compound is reached through this compound's
// environment; one reachable neither way is an internal error, not a table
// entry that points nowhere silently.
TEST(BindingRecords, BehaviourObjectsOfOtherCompoundsGoThroughTheEnvironment)
{
    BindingFixture f;
    Helium::IR::Object owner, animation;
    Helium::IR::Behavior behavior;
    behavior.object = &animation;
    const KString widthName("width");
    KStringRef width(widthName);
    Helium::IR::BehaviorTrigger onWidth;
    onWidth.name.count = 1;
    onWidth.name.parts = &width;
    onWidth.behavior = &behavior;
    behavior.triggers = {&onWidth};
    owner.behaviors = {&behavior};

    Helium::EnvironmentEntry entry;
    entry.object = &animation;
    // The animation is deliberately absent from the unit's instances, so this slot is the one way
    // to reach it.
    entry.slot = f.object + 0x80;
    Compiler::appendEnvironmentEntry(&f.unit, entry);
    const uint64_t table = f.compiler.compileBehavioursByName(f.object, &owner, widthName, false);
    ASSERT_GE(table, 4u);
    uint64_t reference = 0;
    std::memcpy(&reference, f.compiler.image().image().constData() + table + 8 + 24, 8);
    // The slot is again relative to the object, but the low bits stay 0, where a direct instance
    // reference carries tag 1.
    EXPECT_EQ(reference, 0x80u);
    EXPECT_TRUE(f.compiler.unitRecord(nullptr).errors.empty());

    // Emptying the environment leaves the second compile with neither route. The error list was
    // checked as empty just before, so the single error found afterwards belongs to that compile.
    Compiler::removeEnvironmentEntries(&f.unit, [](const Helium::EnvironmentEntry&) { return true; });
    f.compiler.compileBehavioursByName(f.object, &owner, widthName, false);
    ASSERT_EQ(f.compiler.unitRecord(nullptr).errors.size(), 1u);
    EXPECT_NE(
        f.compiler.unitRecord(nullptr).errors[0].message().toStdString().find("Internal error"), std::string::npos);
}
