/*
 * Compiles small companion texts into state machines and checks the states, transitions, error
 * messages and binary tables that come out. A text goes through the parser into the machine
 * compiler, which writes its tables into the component compiler's image, and the tests read those
 * bytes back and compare them with the in-memory machine. Expected values use two numberings that
 * must not be mixed up: the ids written in the text, and the indexes states get in document order
 * after the root and the element that holds them. The error tests wrap short fragments in a fixed
 * frame, so the expected lines and columns depend on the exact spacing of that frame.
 */
#include "compiler/states/state_machine_compiler.h"

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/source_unit.h"
#include "support/machine_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Vador::MachineCompiler;

namespace {

const char* const Path = "/p/App.states.kivo";

// A companion text compiled in the parsed form, with a component compiler
// whose module data receives the tables.
struct Compiled {
    // The whole pipeline runs here, so a test only inspects results. Passing options replaces the
    // default, which is why callers that want another flag repeat EnumFromInteger. Without a
    // compiler the machines are still built, but table() has nothing to read.
    explicit Compiled(const std::string& text, uint32_t options = Helium::Compiler::EnumFromInteger,
        bool withCompiler = true, bool edited = false)
    {
        compiler.setOptions(options);
        // The flags have to be set before parse(), which runs once, right below.
        parser.setFlags(Helium::IrProgramBuilder::Lenient | Helium::IrProgramBuilder::DollarIdentifiers);
        Helium::SourceUnit* unit = parser.pool()->make<Helium::SourceUnit>(KString(Path), KStringRef());
        parser.parse(KString::fromUtf8(text), KString(Path), unit);
        // The edited flag is raised only around compile() and lowered again afterwards, so later
        // use of the same compiler does not see it.
        compiler.setCompilingEditedStates(edited);
        machines.compile(parser, compiler.pool(), 3, withCompiler ? &compiler : nullptr);
        compiler.setCompilingEditedStates(false);
    }

    // Gives the errors as "file:line:column:message" in reported order, and checks on the way that
    // the severity of each is 2. Calling it is therefore an assertion in itself.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const Helium::Error& error : machines.errors()) {
            EXPECT_EQ(error.severity(), 2) << error.toString().toStdString();
            out.push_back(error.toString().toStdString());
        }
        return out;
    }

    const MachineCompiler::StateMachine& machine(size_t i = 0) const { return *machines.machines().at(i); }

    // Reads the table back from the image bytes. The state and path counts come from the compiled
    // machine, so compile() must have written a table for machine i first.
    MachineTable table(size_t i = 0)
    {
        const MachineCompiler::StateMachine& m = machine(i);
        std::optional<MachineTable> read =
            MachineTable::read(compiler.image().image(), m.tablePosition, m.states.size(), m.paths.size());
        EXPECT_TRUE(read.has_value());
        // A failed read has already been recorded by the expectation above; the empty table lets
        // the caller go on instead of dereferencing an empty optional.
        return read.value_or(MachineTable());
    }

    // Declared first and so destroyed last: machines was compiled with this object's pool and must
    // go before it.
    Helium::Compiler compiler;
    Helium::IrProgramBuilder parser;
    MachineCompiler machines;
};

std::string dumpOf(const MachineCompiler& machines)
{
    std::ostringstream out;
    machines.dump(out);
    return out.str();
}

// The ids 1 and 2 here become indexes 2 and 3 in the machine, because the root takes 0 and the
// element takes 1.
const char* const TwoLeaves = R"K(System.Vador.Machine {
    elementName: "App"
    State {
        id: 1
        name: "A"
        transitions: [
            System.Vador.Transition { to: 2 }
        ]
    }
    State {
        id: 2
        name: "B"
    }
}
)K";

} // namespace

TEST(StateMachineTable, OneElementWithTwoLeaves)
{
    Compiled c(TwoLeaves);
    EXPECT_TRUE(c.errors().empty());
    ASSERT_EQ(c.machines.machines().size(), 1u);
    const MachineCompiler::StateMachine& m = c.machine();
    // The root, the element's region, A and B. Only one leaf can be active at a time, so a single
    // slot is enough, and it starts with the first leaf, index 2.
    ASSERT_EQ(m.states.size(), 4u);
    EXPECT_EQ(m.slotCount, 1u);
    EXPECT_EQ(m.defaultConfiguration, (std::vector<uint16_t>{2}));
    // Position 0 stands for "no table written", as the tests without a compiler and over the limit
    // rely on.
    EXPECT_NE(m.tablePosition, 0u);
    EXPECT_EQ(m.tablePosition % 8, 0u);

    const MachineTable t = c.table();
    EXPECT_EQ(t.slotCount, 1);
    std::vector<uint16_t> links;
    for (const MachineTable::StateEntry& s : t.states) {
        links.push_back(s.parentLink);
        EXPECT_EQ(s.flags, 0);
        EXPECT_EQ(s.enteredHandler, 0u);
    }
    // One link for each state in index order: the root and the region hold 0, and both leaves
    // point to the region at index 1.
    EXPECT_EQ(links, (std::vector<uint16_t>{0, 0, 1, 1}));
    ASSERT_EQ(t.entries.size(), 1u);
    const MachineTable::Entry& e = t.entries[0];
    EXPECT_EQ(e.index, 0u);
    // The nearest state holding both 2 and 3 is the region, so the move rewrites its slots from
    // slot 0 on, here with the one value 3.
    EXPECT_EQ(e.ancestor, 1);
    EXPECT_EQ(e.firstSlot, 0);
    EXPECT_EQ(e.values, (std::vector<uint16_t>{3}));
    EXPECT_EQ(e.source, Vador::packStateRef(2, 1, 0));
    EXPECT_EQ(e.target, Vador::packStateRef(3, 1, 0));
    // No trigger and no condition: the entry is a step-loop candidate and
    // both code words are 0.
    EXPECT_EQ(e.word8, 0u);
    EXPECT_EQ(e.word16, 0u);
    EXPECT_EQ(t.untriggered, (std::vector<uint32_t>{e.offset}));
    // The compiled path remembers where its entry was written, which ties the in-memory transition
    // to the bytes.
    EXPECT_EQ(e.offset, m.paths[0].tableOffset);

    EXPECT_EQ(c.machines.stateRef(0, KString("B")), Vador::packStateRef(3, 1, 0));
    // "State2" finds a state by its written id: id 2 is B, at index 3, so the result equals the
    // lookup by name.
    EXPECT_EQ(c.machines.stateRef(0, KString("State2")), Vador::packStateRef(3, 1, 0));
    // The result is the index 2, not the id 1 that the text gives A.
    EXPECT_EQ(c.machines.stateId(0, KStringRef(KString("A"))), 2);
    // A machine index of -1, which machineIndex() returns for an unknown name, is accepted here
    // and gives 0, as does an unknown state name.
    EXPECT_EQ(c.machines.stateRef(-1, KString("A")), 0u);
    EXPECT_EQ(c.machines.stateRef(0, KString("C")), 0u);
    EXPECT_EQ(c.machines.machineIndex(KString("App")), 0);
    EXPECT_EQ(c.machines.machineIndex(KString("Other")), -1);
    EXPECT_EQ(c.machines.nextFreeStateId(), 3u);
    EXPECT_EQ(c.machines.stateNames(0), (std::vector<KString>{KString("A"), KString("B")}));
    // The first pair of numbers is a state's own index and the last index in its subtree: 1-3 is
    // the region with A and B, 2-2 is a leaf.
    EXPECT_EQ(dumpOf(c.machines),
        "State(0-3:0-0): childMode: 1\n"
        "    State(1-3:0-0):\n"
        "        State(2-2:0-0): name: A\n"
        "        State(3-3:0-0): name: B\n"
        "Transitions:\n"
        "    2 -> 3\n");
}

TEST(StateMachineTable, RegionsReversesTriggersAndTimes)
{
    // Two elements of one machine become parallel regions; the second has
    // a parallel state of three leaves and an autoReverse, triggered, timed
    // transition into it.
    Compiled c(R"K(System.Vador.Machine {
    elementName: "App"
    State { id: 1 }
}
System.Vador.Machine {
    elementName: "App"
    State {
        id: 2
        transitions: [
            System.Vador.Transition {
                to: 3
                autoReverse: true
                onlyWhenFullyEntered: true
                trigger: "button.clicked(x, y)"
                time: "1e3"
                behaviors: [7, 8]
            }
        ]
    }
    State {
        id: 3
        childMode: 1
        State { id: 4 }
        State { id: 5 }
        State { id: 6 }
    }
}
)K");
    EXPECT_TRUE(c.errors().empty()) << c.errors().front();
    const MachineCompiler::StateMachine& m = c.machine();
    // root 0; region one: 1, 2; region two: 3, its states 4 and 5 (the
    // parallel one, 6 to 8).
    EXPECT_EQ(m.slotCount, 4u);
    // Slot 0 belongs to region one and holds its leaf 2. Region two needs three slots because its
    // parallel state has three leaves; at the start only the first of them is used, by leaf 4, and
    // the other two stay 0.
    EXPECT_EQ(m.defaultConfiguration, (std::vector<uint16_t>{2, 4, 0, 0}));
    const MachineTable t = c.table();
    EXPECT_EQ(t.slotCount, 4);
    std::vector<uint16_t> links;
    for (const MachineTable::StateEntry& s : t.states)
        links.push_back(s.parentLink);
    // Of the leaves of the parallel state only the first, 6, links to it at 5; 7 and 8 hold 0.
    EXPECT_EQ(links, (std::vector<uint16_t>{0, 0, 1, 0, 3, 3, 5, 0, 0}));
    // Both directions start at a state with a timed transition in its list.
    EXPECT_EQ(t.states[4].flags, 1);
    EXPECT_EQ(t.states[5].flags, 1);
    EXPECT_EQ(t.states[6].flags, 0);

    ASSERT_EQ(t.entries.size(), 2u);
    const MachineTable::Entry& forward = t.entries[0];
    const MachineTable::Entry& reverse = t.entries[1];
    // Both entries come from the one transition in the text; autoReverse adds the second with
    // source and target swapped.
    EXPECT_EQ(forward.index, reverse.index);
    EXPECT_FALSE(forward.reverse());
    EXPECT_TRUE(reverse.reverse());
    EXPECT_TRUE(forward.behaviors());
    EXPECT_TRUE(forward.onlyWhenFullyEntered());
    EXPECT_EQ(forward.time, 1000u);
    EXPECT_EQ(forward.source, reverse.target);
    EXPECT_EQ(forward.target, reverse.source);
    EXPECT_EQ(forward.ancestor, 3);
    // Slot 0 is left out because region one is not touched by this transition.
    EXPECT_EQ(forward.firstSlot, 1);
    // Forward fills slots 1 to 3 with the three parallel leaves. Reverse puts 4 back into slot 1
    // and must write 0 to slots 2 and 3, or leaves 7 and 8 would remain in the configuration.
    EXPECT_EQ(forward.values, (std::vector<uint16_t>{6, 7, 8}));
    EXPECT_EQ(reverse.values, (std::vector<uint16_t>{4, 0, 0})); // the source is entered again
    // Triggered entries are not step-loop candidates.
    EXPECT_EQ(t.untriggeredCount, 0u);
    EXPECT_EQ(t.untriggeredOffset, 0u);
    const Vador::Transition& transition = *c.machines.transitions().at(0);
    ASSERT_NE(transition.trigger, nullptr);
    EXPECT_NE(transition.triggerProgram, nullptr);
    EXPECT_EQ(transition.behaviors, (std::vector<int32_t>{7, 8}));
}

TEST(StateMachineTable, AncestorsSelfTransitionsAndModes)
{
    const char* const text = R"K(System.Vador.Machine {
    elementName: "App"
    State {
        id: 1
        State {
            id: 2
            transitions: [
                System.Vador.Transition { to: 1 },
                System.Vador.Transition { to: 2; time: "250" }
            ]
        }
        State { id: 3 }
    }
}
)K";
    Compiled c(text);
    EXPECT_TRUE(c.errors().empty());
    const MachineCompiler::StateMachine& m = c.machine();
    ASSERT_EQ(m.paths.size(), 2u);
    // To an ancestor: its subtree starts over.
    EXPECT_EQ(m.paths[0].ancestorId, 2u);
    // Id 1 is index 2 and is not a leaf, so entering it leads to its first leaf, index 3, which is
    // also where the transition started.
    EXPECT_EQ(m.paths[0].configuration, (std::vector<uint16_t>{3}));
    // To itself: the state is its own common ancestor.
    EXPECT_EQ(m.paths[1].ancestorId, 3u);
    EXPECT_EQ(m.paths[1].configuration, (std::vector<uint16_t>{3}));
    EXPECT_EQ(c.machines.transitions().at(1)->time, 250u);
    EXPECT_EQ(c.table().untriggered.size(), 2u);

    // Live instances: no transitions, every slot empty.
    Compiled live(text, Helium::Compiler::EnumFromInteger | Helium::Compiler::RootMode, true, true);
    EXPECT_TRUE(live.machines.transitions().empty());
    EXPECT_EQ(live.machine().defaultConfiguration, (std::vector<uint16_t>{0}));
    EXPECT_TRUE(live.table().entries.empty());

    // Designer checks drop timed transitions before their target is looked up.
    Compiled designer(text, Helium::Compiler::EnumFromInteger | Helium::Compiler::NoBehaviours);
    // Of the two transitions only the untimed one to state 1 is left; the one with time "250" is
    // gone.
    EXPECT_EQ(designer.machines.transitions().size(), 1u);

    // Without a compiler nothing is written, but the machine is compiled.
    Compiled editor(text, Helium::Compiler::EnumFromInteger, false);
    EXPECT_EQ(editor.machine().tablePosition, 0u);
    EXPECT_EQ(editor.machine().paths.size(), 2u);
}

TEST(StateMachineNames, ValidityAndStateIds)
{
    struct Case {
        const char* name;
        bool valid;
        // 0 means that the name carries no id. "State0" gives 0 as well, so this number alone does
        // not tell whether a name is valid.
        uint32_t id;
    };
    // "State" followed by a decimal number that fits 32 bits is kept for references by id, so it
    // is refused as a name. 4294967295 still fits and is refused; 4294967296 does not, so that
    // name is an ordinary valid one with id 0. The prefix is case-sensitive, as "state12" shows.
    // An underscore may stand inside a name but not first, and some well-formed words such as
    // "Math" are refused too.
    const Case cases[] = {
        {"State", true, 0},
        {"state12", true, 0},
        {"My_State", true, 0},
        {"s1", true, 0},
        {"State4294967296", true, 0},
        {"State12", false, 12},
        {"State0", false, 0},
        {"State4294967295", false, 4294967295u},
        {"State+1", false, 0},
        {"1s", false, 0},
        {"_s", false, 0},
        {"a-b", false, 0},
        {"", false, 0},
        {"Math", false, 0},
        {"System", false, 0},
        {"Color", false, 0},
    };
    for (const Case& c : cases) {
        const KString name(c.name);
        EXPECT_EQ(Vador::isValidStateName(KStringRef(name)), c.valid) << c.name;
        EXPECT_EQ(Vador::stateIdFromName(KStringRef(name)), c.id) << c.name;
    }
}

// A bad value is reported at the value, a missing one at the object that lacks it. In "State { id:
// 1 }" at column 5 the id's value is at column 17; a transition without "to" is reported at column
// 28, where its type name starts.
TEST(StateMachineErrors, MessagesAtTheirPlaces)
{
    struct Case {
        const char* body; // the states of one machine element
        std::vector<std::string> errors;
    };
    // Line 1 is the machine element; the body starts on line 2, column 5.
    const Case cases[] = {
        {"State { id: 1 }\n    State { id: 1 }", {"/p/App.states.kivo:3:17:Duplicate state id"}},
        {"State { name: \"a\" }\n    State { name: \"a\" }\n    State { name: \"a\" }",
            {"/p/App.states.kivo:3:19:Duplicate state name", "/p/App.states.kivo:2:19:Duplicate state name",
                "/p/App.states.kivo:4:19:Duplicate state name"}},
        {"State { name: \"State12\" }", {"/p/App.states.kivo:2:19:Invalid state name"}},
        {"State { name: 5 }", {"/p/App.states.kivo:2:19:Invalid state name"}},
        {"State { childMode: 2 }", {"/p/App.states.kivo:2:24:Invalid value"}},
        {"State { childMode: \"x\" }", {"/p/App.states.kivo:2:24:Invalid value"}},
        {"State { behaviors: [1] }", {"/p/App.states.kivo:2:24:Illegal state behavior"}},
        {"State { transitions: 3 }", {"/p/App.states.kivo:2:26:Invalid value"}},
        {"State { transitions: [ Item { } ] }", {"/p/App.states.kivo:2:28:System.Vador.Transition object expected"}},
        {"State { transitions: [ System.Vador.Transition { } ] }", {"/p/App.states.kivo:2:28:Missing to state"}},
        {"State { transitions: [ System.Vador.Transition { to: -1 } ] }",
            {"/p/App.states.kivo:2:58:uint value expected"}},
        {"State { transitions: [ System.Vador.Transition { to: 9 } ] }", {"/p/App.states.kivo:2:58:Invalid to ref"}},
        {"State { transitions: [ System.Vador.Transition { to: 0 } ] }", {"/p/App.states.kivo:2:58:Invalid to ref"}},
        {"State { id: 1; transitions: [ System.Vador.Transition { to: 1; autoReverse: 1 } ] }",
            {"/p/App.states.kivo:2:81:bool value expected"}},
        {"State { id: 1; transitions: [ System.Vador.Transition { to: 1; trigger: 3 } ] }",
            {"/p/App.states.kivo:2:77:string value expected"}},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("System.Vador.Machine {\n    ") + c.body + "\n}\n";
        Compiled compiled(text);
        EXPECT_EQ(compiled.errors(), c.errors) << c.body;
    }
}

TEST(StateMachineErrors, TimesTriggersAndConditions)
{
    struct Case {
        const char* binding;
        const char* message; // empty: accepted
    };
    // A time is a string holding a whole number from 0 to 4294967295, and exponent form is
    // allowed: "1e3" passes while "2.5", "-1" and "4294967296" do not. A bare 250 fails earlier,
    // for not being a string.
    const Case cases[] = {
        {"time: \"250\"", ""},
        {"time: \"1e3\"", ""},
        {"time: \"4294967295\"", ""},
        {"time: \"2.5\"", "Error in transition time"},
        {"time: \"-1\"", "Error in transition time"},
        {"time: \"4294967296\"", "Error in transition time"},
        {"time: \"nan\"", "Error in transition time"},
        {"time: \"inf\"", "Error in transition time"},
        {"time: \"abc\"", "Error in transition time"},
        {"time: 250", "string value expected"},
        {"trigger: \"a.b\"", ""},
        {"trigger: \"a.b(x, y)\"", ""},
        {"trigger: \"a.(\"", "Error in transition trigger"},
        {"condition: \"x > 1\"", ""},
        {"condition: \"x >\"", "Error in transition condition"},
        {"condition: true", "string value expected"},
        {"onlyWhenFullyEntered: \"yes\"", "bool value expected"},
    };
    for (const Case& c : cases) {
        // The transition leads back to its own state, so its target is valid and only the binding
        // under test can raise an error.
        const std::string text = std::string("System.Vador.Machine {\n    State {\n        id: 1\n") +
            "        transitions: [\n            System.Vador.Transition {\n                to: 1\n                " +
            c.binding + "\n            }\n        ]\n    }\n}\n";
        Compiled compiled(text);
        const std::vector<std::string> errors = compiled.errors();
        if (!*c.message) {
            EXPECT_TRUE(errors.empty()) << c.binding << ": " << (errors.empty() ? "" : errors.front());
            EXPECT_EQ(compiled.machines.transitions().size(), 1u) << c.binding;
            continue;
        }
        // The value starts on line 7 after the binding's name.
        const std::string binding = c.binding;
        // The binding starts at column 17 after 16 spaces, and 2 skips the colon and the space.
        // For time: "2.5" the colon is at offset 4, so the value is at 17 + 4 + 2 = 23.
        const size_t column = 17 + binding.find(':') + 2;
        // Must be an ASSERT, since the next line indexes the first error.
        ASSERT_EQ(errors.size(), 1u) << c.binding;
        EXPECT_EQ(errors[0], "/p/App.states.kivo:7:" + std::to_string(column) + ":" + c.message) << c.binding;
    }

    // A text that does not parse carries the parser's first diagnostic, with
    // its line and column counted inside the text.
    Compiled broken("System.Vador.Machine {\n    State {\n        id: 1\n        transitions: [\n"
                    "            System.Vador.Transition { to: 1; condition: \"x +\\n * 2\" }\n        ]\n    }\n}\n");
    ASSERT_EQ(broken.machines.errors().size(), 1u);
    const Helium::Error error = broken.machines.errors()[0];
    ASSERT_TRUE(error.hasNotes());
    EXPECT_EQ(error.notes()[0].file(), KString(Path));
    EXPECT_EQ(error.notes()[0].line(), 2);
    EXPECT_FALSE(error.notes()[0].message().isEmpty());
}

TEST(StateMachineErrors, MachinesAndLimits)
{
    // An element without states makes no machine; one without elementName
    // joins the machine with the empty name.
    Compiled empty("System.Vador.Machine { elementName: \"App\" }\nSystem.Vador.Machine { State { } }\n");
    EXPECT_TRUE(empty.errors().empty());
    ASSERT_EQ(empty.machines.machines().size(), 1u);
    EXPECT_EQ(empty.machine().name, KString());
    // The App element has no states and is left out of this list too, not only out of the
    // machines.
    EXPECT_EQ(empty.machines.machineElements().size(), 1u);
    EXPECT_EQ(empty.machines.machineElements()[0].elementName, nullptr);

    // Machines compile fewest dots first; indices stay those of creation.
    Compiled sorted("System.Vador.Machine { elementName: \"A.B\"; State { } }\n"
                    "System.Vador.Machine { elementName: \"A\"; State { } }\n");
    // machine(0) follows compile order, while index and machineIndex() follow creation order. "A"
    // was created second, so it comes first here with index 1; a result of machineIndex() is
    // therefore not a position in machines().
    EXPECT_EQ(sorted.machine(0).name, KString("A"));
    EXPECT_EQ(sorted.machine(0).index, 1u);
    EXPECT_EQ(sorted.machines.machineIndex(KString("A.B")), 0);

    // A target in another machine of the file cannot be expressed.
    Compiled crossing("System.Vador.Machine { elementName: \"A\"\n"
                      "    State { id: 1; transitions: [ System.Vador.Transition { to: 2 } ] } }\n"
                      "System.Vador.Machine { elementName: \"B\"; State { id: 2 } }\n");
    // Id 2 exists in the file, so this is a different error from "Invalid to ref", which is for
    // ids found nowhere. The transition gets no path.
    EXPECT_EQ(crossing.errors(),
        (std::vector<std::string>{"/p/App.states.kivo:2:65:Transition target belongs to another state machine"}));
    EXPECT_TRUE(crossing.machine().paths.empty());

    // 1024 identified states are allowed in a file; the 1025th is reported
    // once. In one machine they also pass the 10-bit fields of a reference.
    auto states = [](const char* name, int first, int count) {
        std::string text = std::string("System.Vador.Machine { elementName: \"") + name + "\"\n";
        // Ids run on from first, so two elements built with adjoining ranges, 1 to 600 and 601
        // onwards, share no id and raise no duplicate error.
        for (int i = first; i < first + count; ++i)
            text += "    State { id: " + std::to_string(i) + " }\n";
        return text + "}\n";
    };
    // 600 + 424 is exactly 1024. Two machines are needed, because one holding them all would break
    // the limit for a single machine first checked below.
    Compiled atLimit(states("A", 1, 600) + states("B", 601, 424));
    EXPECT_TRUE(atLimit.errors().empty());
    Compiled overLimit(states("A", 1, 600) + states("B", 601, 425));
    EXPECT_EQ(
        overLimit.errors(), (std::vector<std::string>{"/p/App.states.kivo:1:1:Exceeded maximum state count of 1024"}));
    // The root and the region count as well: 1022 + 2 = 1024 is one too many, while the 1021
    // states further down give exactly 1023.
    Compiled oneMachine(states("A", 1, 1022));
    ASSERT_EQ(oneMachine.errors().size(), 1u);
    EXPECT_EQ(oneMachine.errors()[0],
        "/p/App.states.kivo:1:1:Exceeded maximum state or slot count of 1023 in one state machine");
    // A machine over the limit is still listed, but no table is written for it.
    EXPECT_EQ(oneMachine.machine().tablePosition, 0u);
    Compiled justFits(states("A", 1, 1021));
    EXPECT_TRUE(justFits.errors().empty());
    EXPECT_EQ(justFits.table().states.size(), 1023u);
}

TEST(StateMachineErrors, ParseErrorsBuildNoMachine)
{
    // The machine's closing brace is missing. The state inside is complete, yet nothing is built
    // from it.
    Compiled c("System.Vador.Machine { State { id: 1 }\n");
    EXPECT_FALSE(c.machines.errors().empty());
    EXPECT_TRUE(c.machines.machines().empty());
}
