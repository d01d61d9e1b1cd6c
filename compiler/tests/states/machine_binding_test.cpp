/*
 * Compiles small projects whose component has a companion state machine file, then reads the raw
 * bytes of the result to check how transitions were bound to events and conditions. A native Pad
 * type supplies the events and the Int property that the machines name, and it must be registered
 * before a project is compiled. Bound does both, finds the compound and its machine, and decodes
 * errors, table entries and connection lists for the tests. Words in the instance image hold
 * positions in the module image, so each read must pick the right one of the two.
 */
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/states/state_machine_compiler.h"
#include "support/machine_table.h"
#include "support/project_compile.h"
#include "vm/handles/connection_kind.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/native_members.h"
#include "vm/object/component_type.h"
#include "vm/object/context.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/context_record.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A built-in type with three events (two, one and no Int parameters) and an
// Int property; each event keeps its connection list in the record.
struct Pad : Object {
    uint64_t pressed = 0;
    uint64_t moved = 0;
    uint64_t tapped = 0;
    uint64_t level = 0;
};

// Registration and the type fixup in freezePad both refer to this object by its address, so it has
// to be one object that lasts as long as the program.
ComponentType g_padType;

// The offset of a field in a Pad record (Object is not standard-layout).
size_t fieldOffset(uint64_t Pad::*field)
{
    // Measures the distance on a real object, since offsetof is not guaranteed for a type that is
    // not standard-layout. Buffer and probe are static, so the Pad is constructed once and never
    // destroyed.
    alignas(Pad) static unsigned char buffer[sizeof(Pad)];
    static Pad* probe = new (buffer) Pad();
    return size_t(reinterpret_cast<char*>(&(probe->*field)) - reinterpret_cast<char*>(probe));
}

MetaObject* padMetaObject()
{
    // Built on the first call and shared afterwards, so each caller gets the same meta object.
    static MetaObject* meta = [] {
        MetaObject* m = MetaObject::createNative(Object::staticMetaObject(), KString::fromLiteral("Pad"));
        auto event = [&](const char* name, size_t offset, std::vector<const char*> parameters) {
            std::vector<MetaObject::MethodData::Parameter> list;
            // Each parameter gets the type word 2 << 4 = 32, the same word the Int property level
            // has below. This is what lets a condition compare two receivers as Ints.
            for (const char* parameter : parameters)
                list.push_back({TypeRegistry::encodeNativeType(parameter), uint64_t(2) << 4});
            MetaObject::PropertyData data;
            data.offset = offset;
            data.handleOps = NativeMembers::eventDispatcherId();
            data.flags = MetaObject::PropertyData::Method | MetaObject::PropertyData::Event;
            // For an event the type word holds a pointer to its signature, not an encoded type as
            // it does for level.
            data.typeWord =
                reinterpret_cast<uint64_t>(MetaObject::MethodData::createSignature(0, uint32_t(list.size()), list));
            m->addProperty(KString::fromLiteral(name), data);
        };
        event("pressed", fieldOffset(&Pad::pressed), {"x", "y"});
        event("moved", fieldOffset(&Pad::moved), {"dx"});
        event("tapped", fieldOffset(&Pad::tapped), {});
        MetaObject::PropertyData level;
        level.flags = MetaObject::PropertyData::ValueProperty;
        level.typeWord = 2 << 4;
        level.offset = fieldOffset(&Pad::level);
        m->addProperty(KString::fromLiteral("level"), level);
        return m;
    }();
    return meta;
}

// Constructs a Pad inside the writer's memory and returns its position from the start of the
// image. contextOffset is the negated position, so a Pad at 96 gets -96 and adding it to the
// object's address leads back to the start. The fixup ties that position to g_padType.
uint64_t freezePad(ContextImageWriter* writer)
{
    char* at = writer->allocate(sizeof(Pad));
    auto* object = new (at) Pad();
    const int64_t offset = at - writer->data();
    object->contextOffset = -offset;
    writer->addTypeFixup(uint32_t(offset), &g_padType);
    return uint64_t(offset);
}

void registerPad()
{
    // Every Bound calls this function, but the static initializer runs only once per process, so
    // the type is not registered a second time.
    static const bool registered = [] {
        registerFixtureTypes();
        // Takes the vtable pointer from the first bytes of a constructed Pad, which relies on a
        // C++ ABI that stores it at the start of the object.
        alignas(Pad) unsigned char buffer[sizeof(Pad)];
        new (buffer) Pad();
        const void* vtable = nullptr;
        std::memcpy(&vtable, buffer, sizeof vtable);
        registerLayoutType(&g_padType, KString::fromLiteral("Pad"), padMetaObject(), vtable, &freezePad, sizeof(Pad));
        return true;
    }();
    (void)registered;
}

// Copies the bytes instead of casting the pointer, so the position needs no alignment. The caller
// has to pass the base of the image that the position belongs to.
uint64_t word(const char* base, uint64_t at)
{
    uint64_t value = 0;
    std::memcpy(&value, base + at, 8);
    return value;
}

uint32_t word32(const char* base, uint64_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, base + at, 4);
    return value;
}

const char* const App = "Pad {\n    Pad as button { }\n    Pad as other { }\n}\n";

// A project of App.kivo and its companion, compiled through the pipeline;
// the compound of App and its machine after the binding.
struct Bound {
    // The order matters: Pad has to be registered before the compile, because the source names it,
    // and the lookups need the finished compile. machine stays null when there is no machine
    // compiler or no compound, so a test that uses it has to expect a linked machine.
    explicit Bound(const std::string& states, const std::string& app = App)
    {
        registerPad();
        project = compileProject({{"p/App.kivo", app}, {"p/App.states.kivo", states}}, "p/App.kivo", 0);
        Helium::Compiler& compiler = *project->compiler;
        compound = compiler.fileUnitOf(compiler.mainUnit());
        machines = compiler.unitRecord(compiler.mainUnit()).machine;
        if (machines && compound)
            machine = machines->machineAt(compound->stateMachine);
    }

    // The companion's errors, each as its message followed by its notes.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        // Errors in other files are skipped, so an empty result says nothing about App.kivo
        // itself.
        for (const Helium::Error& error : project->compiler->errors()) {
            if (!error.file().endsWith(KString("App.states.kivo")))
                continue;
            EXPECT_EQ(error.severity(), 2);
            std::string text = error.message().toStdString();
            // The notes carry the cause. A message "Error in transition event" with the note
            // "Undeclared identifier" becomes "Error in transition event: Undeclared identifier",
            // the form the tests compare with.
            for (const Helium::Error& note : error.notes())
                text += ": " + note.message().toStdString();
            out.push_back(text);
        }
        return out;
    }

    // Needs a linked machine, since it dereferences the pointer. An unreadable table records a
    // failure and comes back empty, so the callers' checks of the entry count stop them before
    // they index it.
    MachineTable table() const
    {
        std::optional<MachineTable> read = MachineTable::read(
            project->compiler->image().image(), machine->tablePosition, machine->states.size(), machine->paths.size());
        EXPECT_TRUE(read.has_value());
        return read.value_or(MachineTable());
    }

    // Module and instance positions count from different bases. The instance image holds the
    // objects, the machine record and the watched cells; connections and binding records are read
    // from the module image.
    const char* module() const { return project->compiler->image().image().constData(); }
    const char* instances() const { return compound->instanceImage->data(); }

    // The object with the id among the root's children, and its record.
    uint64_t objectPosition(const char* id) const
    {
        // Looks only at direct children of the first root, not at deeper objects or the root
        // itself. Zero means that no child has the id, and connections() uses the result
        // unchecked, so pass an id the source declares.
        const Helium::IR::Object* root = compound->roots.front();
        for (const Helium::IR::Object* child = root->firstChild; child; child = child->nextSibling) {
            if (child->objectId == KString(id))
                return Helium::Compiler::frozenObjectOf(compound, child);
        }
        return 0;
    }

    // The connections listed by an object's event, newest first: the entry
    // offsets of each.
    std::vector<std::vector<uint32_t>> connections(const char* id, size_t eventOffset) const
    {
        // The head of the list is the event's field in the instance image, while the links are in
        // the module image. A link has the next link at 0, its kind at 8, the distance to the
        // machine record at 16, the entry count at 24 and 4-byte entry offsets from 28, so the
        // third entry is at 36. Tag bits are masked off each position before it is followed.
        std::vector<std::vector<uint32_t>> out;
        uint64_t at = word(instances(), objectPosition(id) + eventOffset) & ~HandleBits::TagMask;
        // A position below FirstTarget ends the list. The guard stops after 16 links, so a list
        // that loops back on itself cannot hang the test.
        for (int guard = 0; at >= HandleBits::FirstTarget && guard < 16; ++guard) {
            EXPECT_EQ(word32(module(), at + 8), uint32_t(HandleBits::MachineInput) << HandleBits::ConnectionKindShift);
            // From the event's object to the machine instance record.
            EXPECT_EQ(word(module(), at + 16), compound->stateMachineSlot - objectPosition(id));
            std::vector<uint32_t> entries;
            for (uint32_t i = 0; i < word32(module(), at + 24); ++i)
                entries.push_back(word32(module(), at + 28 + 4 * i));
            out.push_back(entries);
            at = word(module(), at) & ~HandleBits::TagMask;
        }
        return out;
    }

    // Both kind and position have to match, so a machine member at another position does not
    // count.
    bool hasMachineMember() const
    {
        for (const auto& member : compound->image.members) {
            if (member.kind == ContextImageWriter::StateMachine && member.position == compound->stateMachineSlot)
                return true;
        }
        return false;
    }

    // Owns the compiler that the pointers below were obtained from, so use them only while this
    // Bound is alive.
    std::unique_ptr<CompiledProject> project;
    Helium::CompoundUnit* compound = nullptr;
    Vador::MachineCompiler* machines = nullptr;
    Vador::MachineCompiler::StateMachine* machine = nullptr;
};

// A machine of two states whose first has one transition into the second;
// user ids from firstId on.
std::string machineWith(const std::string& transition, const std::string& name = "App", int firstId = 1)
{
    // The transition text is pasted in after "to: 2; ", so it can hold several settings separated
    // by semicolons. Two machines in one companion take different first ids: with 3 the second one
    // has states 3 and 4, apart from 1 and 2.
    const std::string from = std::to_string(firstId);
    const std::string to = std::to_string(firstId + 1);
    return "System.Vador.Machine {\n    elementName: \"" + name + "\"\n    State { id: " + from +
        "; transitions: [ System.Vador.Transition { to: " + to + "; " + transition + " } ] }\n    State { id: " + to +
        " }\n}\n";
}

} // namespace

TEST(MachineBinding, MachinesLinkByComponentNameIntoAnInstanceRecord)
{
    // The second machine names no component of the project, which gives the one expected error;
    // the first is still linked.
    Bound bound(machineWith("trigger: \"button.tapped\"") + machineWith("trigger: \"button.tapped\"", "Nobody", 3));
    EXPECT_EQ(bound.errors(), (std::vector<std::string>{"Unknown element name"}));
    ASSERT_NE(bound.machine, nullptr);
    EXPECT_EQ(bound.machine->name, KString("App"));
    // The reference is the table's position with the value 2 set in its low bits, so a reader has
    // to mask those bits to get the position back.
    EXPECT_EQ(bound.compound->machineTableReference, bound.machine->tablePosition | 2);

    // The record: the table, the offset to the root object's data and the
    // default configuration (the first state active).
    const uint64_t record = bound.compound->stateMachineSlot;
    ASSERT_GE(record, ContextImageWriter::HeaderSize);
    EXPECT_EQ(record % 8, 0u);
    // The record has 56 fixed bytes and then 2 bytes for each slot, so three slots would make it
    // 62 bytes long.
    ASSERT_LE(record + 56 + 2 * bound.machine->slotCount, bound.compound->instanceImage->size());
    EXPECT_EQ(word(bound.instances(), record), bound.machine->tablePosition);
    const uint64_t root = Helium::Compiler::frozenObjectOf(bound.compound, bound.compound->roots.front());
    // Stored as a distance, not a position. If the root lies before the record the unsigned
    // subtraction wraps, but adding the result to the record's position still gives the root.
    EXPECT_EQ(word(bound.instances(), record + 8), root - record);
    // Checks the five words at 16, 24, 32, 40 and 48, which start as zero.
    for (uint64_t at = 16; at < 56; at += 8)
        EXPECT_EQ(word(bound.instances(), record + at), 0u);
    uint16_t active = 0;
    std::memcpy(&active, bound.instances() + record + 56, 2);
    EXPECT_EQ(active, bound.machine->defaultConfiguration.front());
    EXPECT_NE(active, 0);

    // A file without a companion's machine of its name has none.
    Bound unnamed(machineWith("trigger: \"button.tapped\"", "Nobody"));
    // -1 marks a compound without a machine. Slot 0 cannot be mistaken for a real record, because
    // records start after the image header.
    EXPECT_EQ(unnamed.compound->stateMachine, -1);
    EXPECT_EQ(unnamed.compound->stateMachineSlot, 0u);
}

TEST(MachineBinding, TriggersAndReceiversAreChecked)
{
    struct Case {
        const char* trigger;
        std::vector<std::string> errors;
    };
    // The limit on receivers is the event's parameter count: moved has one, so (x, y) is one too
    // many, and tapped has none. A leading underscore is accepted, a capital is not. level exists
    // but is no event, so its error differs from the one for gone, which Pad does not have.
    const Case cases[] = {
        {"button.pressed(x, y)", {}},
        {"button.pressed(_x, y)", {}},
        {"button.moved(x, y)", {"Error in transition event: At most 1 receiver expected"}},
        {"button.tapped(x)", {"Error in transition event: At most 0 receivers expected"}},
        {"button.pressed(a, a)", {"Error in transition event: Duplicate receiver name"}},
        {"button.pressed(A, a)", {"Error in transition event: Receiver name must start with a lowercase letter"}},
        {"button.level", {"Error in transition event: Expected an event reference"}},
        {"button", {"Error in transition event: Expected an event reference"}},
        {"nothing.pressed", {"Error in transition event: Undeclared identifier"}},
        {"button.gone", {"Error in transition event: No member named 'gone' in 'Pad'"}},
    };
    for (const Case& c : cases) {
        Bound bound(machineWith(std::string("trigger: \"") + c.trigger + "\""));
        EXPECT_EQ(bound.errors(), c.errors) << c.trigger;
        // A machine with errors is not connected.
        const size_t connections = bound.connections("button", fieldOffset(&Pad::pressed)).size() +
            bound.connections("button", fieldOffset(&Pad::moved)).size() +
            bound.connections("button", fieldOffset(&Pad::tapped)).size();
        // The sum covers the three events of button, so an accepted trigger must give one
        // connection in total, and a connection on the wrong event would not pass unnoticed beside
        // the right one.
        EXPECT_EQ(connections, c.errors.empty() ? 1u : 0u) << c.trigger;
    }
}

TEST(MachineBinding, ReceiversTypeTheConditionOfTheirEvent)
{
    // x and y take the event's Int parameters: the comparison compiles.
    Bound typed(machineWith("trigger: \"button.pressed(x, y)\"; condition: \"x > y\""));
    // The streamed front() is evaluated only when the expectation fails, which means there is an
    // error to show, so it does not read an empty list.
    EXPECT_TRUE(typed.errors().empty()) << typed.errors().front();
    const MachineTable table = typed.table();
    ASSERT_EQ(table.entries.size(), 1u);
    // For a triggered transition the condition is reached through word16: above its two low bits
    // it holds a nonzero position. word8 has nothing above those bits, because no watched cell is
    // needed when the event starts the check.
    EXPECT_GE(table.entries[0].word16 & ~uint64_t(3), 4u);
    EXPECT_EQ(table.entries[0].word16 & 2, 2u);
    EXPECT_EQ(table.entries[0].word8 & ~uint64_t(3), 0u);

    // A condition that does not compile reports once, with its cause.
    Bound broken(machineWith("trigger: \"button.pressed(x, y)\"; condition: \"x > nowhere\""));
    const std::vector<std::string> errors = broken.errors();
    ASSERT_EQ(errors.size(), 1u);
    // rfind with start 0 can match only at the beginning, so this tests the prefix and leaves the
    // wording of the cause open.
    EXPECT_EQ(errors[0].rfind("Error in transition condition: ", 0), 0u) << errors[0];
}

TEST(MachineBinding, AnEventConnectsOnceForAllItsEntries)
{
    // An autoReverse transition: both directions fire on the one event,
    // resolved once, with one compiled condition.
    Bound reverse(machineWith("trigger: \"button.pressed(x, y)\"; condition: \"x > y\"; autoReverse: true"));
    EXPECT_TRUE(reverse.errors().empty()) << reverse.errors().front();
    const MachineTable table = reverse.table();
    ASSERT_EQ(table.entries.size(), 2u);
    // The outer list has one element, so there is one connection, and it lists the entries of both
    // directions.
    EXPECT_EQ(reverse.connections("button", fieldOffset(&Pad::pressed)),
        (std::vector<std::vector<uint32_t>>{{table.entries[0].offset, table.entries[1].offset}}));
    // The two words may differ in their lowest bit only. The rest is equal, so both directions use
    // the same compiled condition.
    EXPECT_EQ(table.entries[0].word16 & ~uint64_t(1), table.entries[1].word16 & ~uint64_t(1));
    EXPECT_GE(table.entries[0].word16, 4u);

    // Two transitions on one event of one object share a connection; an
    // event of another object gets its own.
    Bound shared(R"K(System.Vador.Machine {
    elementName: "App"
    State {
        id: 1
        transitions: [
            System.Vador.Transition { to: 2; trigger: "button.pressed" },
            System.Vador.Transition { to: 3; trigger: "other.pressed" }
        ]
    }
    State { id: 2; transitions: [ System.Vador.Transition { to: 1; trigger: "button.pressed(a)" } ] }
    State { id: 3 }
}
)K");
    EXPECT_TRUE(shared.errors().empty()) << shared.errors().front();
    const MachineTable entries = shared.table();
    // Entries follow the source order: 0 goes from state 1 to 2, 1 from state 1 to 3, and 2 from
    // state 2 back to 1. Entries 0 and 2 name button.pressed and share its connection although
    // only one of them takes a receiver; entry 1 listens to other.
    ASSERT_EQ(entries.entries.size(), 3u);
    EXPECT_EQ(shared.connections("button", fieldOffset(&Pad::pressed)),
        (std::vector<std::vector<uint32_t>>{{entries.entries[0].offset, entries.entries[2].offset}}));
    EXPECT_EQ(shared.connections("other", fieldOffset(&Pad::pressed)),
        (std::vector<std::vector<uint32_t>>{{entries.entries[1].offset}}));
}

TEST(MachineBinding, UntriggeredConditionsGetAWatchedCell)
{
    Bound bound(machineWith("condition: \"button.level > 3\"; autoReverse: true"));
    EXPECT_TRUE(bound.errors().empty()) << bound.errors().front();
    const MachineTable table = bound.table();
    ASSERT_EQ(table.entries.size(), 2u);
    const uint64_t record = bound.compound->stateMachineSlot;
    // Both directions share the cell.
    EXPECT_EQ(table.entries[0].word8 & ~uint64_t(3), table.entries[1].word8 & ~uint64_t(3));
    // Here the words change roles: word16 is empty above its low bits and word8 gives the cell's
    // distance from the machine record.
    EXPECT_EQ(table.entries[0].word16 & ~uint64_t(3), 0u);
    const uint64_t cell = record + (table.entries[0].word8 & ~uint64_t(3));
    ASSERT_LE(cell + 40, bound.compound->instanceImage->size());
    EXPECT_EQ(word32(bound.instances(), cell + 16), 0x80u); // reacts when false too
    EXPECT_EQ(word32(bound.instances(), cell + 20), 0xFFFFFFFFu);
    const uint64_t binding = word(bound.instances(), cell + 8);
    // The low bits must be 1 before they are masked off; the rest is the position of the binding
    // record in the module image.
    ASSERT_EQ(binding & 3, 1u);
    const uint64_t root = Helium::Compiler::frozenObjectOf(bound.compound, bound.compound->roots.front());
    const char* module = bound.module();
    // The binding record stores the way from the cell to the root at 0 and the way from the root
    // back to the cell at 16, so the two distances cancel each other out.
    EXPECT_EQ(word(module, (binding & ~uint64_t(3)) + 0), root - cell);
    EXPECT_EQ(word(module, (binding & ~uint64_t(3)) + 16), cell - root);
    EXPECT_EQ(word32(module, (binding & ~uint64_t(3)) + 24), 9u);
    EXPECT_GE(word(module, (binding & ~uint64_t(3)) + 40), 4u);
    // The cell has its own connection, of the same kind as an event's, that leads from the root to
    // the machine record. Unlike an event's connection it lists no entries.
    const uint64_t notification = word(bound.instances(), cell + 32) & ~uint64_t(3);
    EXPECT_EQ(word32(module, notification + 8), uint32_t(HandleBits::MachineInput) << HandleBits::ConnectionKindShift);
    EXPECT_EQ(word(module, notification + 16), record - root);
    EXPECT_EQ(word32(module, notification + 24), 0u);

    // A failing untriggered condition reports once for both directions.
    Bound broken(machineWith("condition: \"nowhere > 3\"; autoReverse: true"));
    EXPECT_EQ(broken.errors().size(), 1u);
}

TEST(MachineBinding, TheMachineStartsWithAnInstanceOnlyWhenItHasWorkToDo)
{
    // An event connection alone does not need a member in the context image, while a watched
    // condition or a timed transition does, even if the timed one has a trigger.
    EXPECT_FALSE(Bound(machineWith("trigger: \"button.tapped\"")).hasMachineMember());
    EXPECT_TRUE(Bound(machineWith("condition: \"button.level > 3\"")).hasMachineMember());
    EXPECT_TRUE(Bound(machineWith("trigger: \"button.tapped\"; time: \"100\"")).hasMachineMember());

    // All triggered: an entered handler on an initially active state starts
    // it, one on an inactive state does not.
    for (const bool activeState : {true, false}) {
        Bound bound(machineWith("trigger: \"button.tapped\""));
        ASSERT_NE(bound.machine, nullptr);
        // Index 2 is the first declared state, which is active by default, and index 3 is the
        // second.
        const Vador::State* state = bound.machine->states.at(activeState ? 2 : 3);
        char* module = bound.project->compiler->imageBase();
        const uint64_t handler = 64;
        // Writes a handler position straight into the compiled table. State records start 32 bytes
        // in and take 24 bytes each, with this word at 8, so id 2 is patched at 32 + 48 + 8 = 88
        // from the table's start.
        std::memcpy(module + bound.machine->tablePosition + 32 + 24 * state->id + 8, &handler, 8);
        // The compile has already bound the machine once. Clearing the members makes the check
        // below see only what this second bindComponent call adds.
        bound.compound->image.members.clear();
        Helium::ErrorList errors;
        EXPECT_TRUE(bound.machines->bindComponent(*bound.project->compiler, bound.compound, errors));
        EXPECT_EQ(bound.hasMachineMember(), activeState);
    }
}

// Events of objects found at run time (an object held by a property, an
// object of the enclosing file seen from a definition) are watched: a holder
// in the instance image, run as a binding, carries the transition's
// connection to the event the path names.
TEST(MachineBinding, EventsOfObjectsFoundAtRunTimeAreWatched)
{
    struct Case {
        const char* app;
        const char* machine;
        const char* trigger;
    };
    // In the first project the path starts at a property, whose object is known only once it holds
    // a value. In the second, the machine belongs to the definition Card and names an object of
    // the file around it.
    const Case cases[] = {
        {"Pad {\n    property Pad target: button\n    Pad as button { }\n}\n", "App", "target.pressed(x, y)"},
        {"Pad {\n    Pad as button { }\n    element Card { Pad { } }\n}\n", "Card", "button.pressed(x, y)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.app);
        Bound bound(machineWith(std::string("trigger: \"") + c.trigger + "\"; condition: \"x > y\"", c.machine), c.app);
        EXPECT_TRUE(bound.errors().empty()) << bound.errors().front();
        // Bound finds only the file's compound, but the second machine is linked to a definition,
        // so the unit is looked up by name.
        Helium::CompoundUnit* compound = nullptr;
        for (Helium::CompoundUnit* unit : bound.project->compiler->compoundOrder()) {
            if (unit->name == KString(c.machine))
                compound = unit;
        }
        ASSERT_NE(compound, nullptr);
        ASSERT_GE(compound->stateMachine, 0);
        const uint64_t root = Helium::Compiler::frozenObjectOf(compound, compound->roots.front());
        std::vector<uint64_t> listeners;
        const char* instances = compound->instanceImage->data();
        for (const ContextMemberRecord& member : compound->instanceImage->memberRecords()) {
            if (member.kind != ContextImageWriter::Binding)
                continue;
            // Other bindings are members too, so the value 7 in this field picks out the event
            // holders; the watched condition cell in the earlier test has 9 there. The holder
            // keeps its connection at 32, as that cell does.
            const uint64_t record = word(instances, member.word + 8) & ~HandleBits::TagMask;
            if (word32(bound.module(), record + 24) == 7)
                listeners.push_back(word(instances, member.word + 32));
        }
        ASSERT_EQ(listeners.size(), 1u);
        const uint64_t connection = listeners.front();
        EXPECT_EQ(word32(bound.module(), connection + 8),
            uint32_t(HandleBits::MachineInput) << HandleBits::ConnectionKindShift);
        // The connection hears from the holder's object, the root.
        EXPECT_EQ(word(bound.module(), connection + 16), compound->stateMachineSlot - root);
        // One transition uses the event, so the connection lists one entry.
        EXPECT_EQ(word32(bound.module(), connection + 24), 1u);
    }
}

TEST(MachineBinding, ABoundMachineMakesALoadableModule)
{
    // The root's own event and property: a module with an event connection,
    // a watched condition and the machine member gives a context.
    Bound bound(R"K(System.Vador.Machine {
    elementName: "App"
    State { id: 1; transitions: [ System.Vador.Transition { to: 2; condition: "1 > 0" } ] }
    State { id: 2; transitions: [ System.Vador.Transition { to: 1; trigger: "pressed(x, y)"; condition: "x > y" } ] }
}
)K",
        "Pad { }\n");
    // Looks at the errors of all files, not only the companion's, because a module is loaded from
    // the result.
    ASSERT_TRUE(bound.project->compiler->errors().empty())
        << bound.project->compiler->errors().front().toString().toStdString();
    ASSERT_FALSE(bound.project->module.isEmpty());
    // The condition "1 > 0" has no trigger, so the machine needs its member.
    EXPECT_TRUE(bound.hasMachineMember());
    const uint64_t root = Helium::Compiler::frozenObjectOf(bound.compound, bound.compound->roots.front());
    // Read directly, because connections() searches the root's children and this event belongs to
    // the root itself.
    const uint64_t connection = word(bound.instances(), root + fieldOffset(&Pad::pressed));
    EXPECT_GE(connection, 4u);
    EXPECT_EQ(word32(bound.module(), connection + 24), 1u);

    KivoModule* module = KivoModule::create(bound.project->module);
    ASSERT_NE(module, nullptr);
    const CompiledContextRecord record = module->rootRecord();
    Context* context = Context::create(module, &record);
    ASSERT_NE(context, nullptr);
    // The context is destroyed while the module it was created from is still held, and only then
    // is the module released.
    Context::destroyExplicitly(context);
    module->release();
}
