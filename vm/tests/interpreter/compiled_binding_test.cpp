#include "support/binding_fixture.h"
#include "support/bytecode_assembler.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/interpreter/bytecode.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace BindingFixture;
using TestBytecode::Assembler;

// A conditional binding of cell 0 with constant alternatives: 10 in state 1
// of region 0, else 20.
struct Conditional {
    size_t record = 0;
    uint64_t inStateOne = 0;
    uint64_t otherwise = 0;
};

Conditional assembleConditional(Assembler& a)
{
    Conditional c;
    c.inStateOne = constantEntry(a, 10);
    c.otherwise = constantEntry(a, 20);
    c.record = conditionalRecord(a, 0, {{0, {stateTest(0, 1, 1)}, c.inStateOne}, {0, {}, c.otherwise}});
    return c;
}

// The first read selects by the machine's state; a state change re-selects
// and re-runs through the condition dependency the selection recorded.
TEST(CompiledBindings, ConditionalFollowsTheStateMachine)
{
    Conditional c;
    Fixture f([&](Assembler& a) { c = assembleConditional(a); });
    ASSERT_NE(f.host(), nullptr);
    BindingInstance* binding = f.attach(0, c.record, true);
    EXPECT_EQ(f.read(0), 20);
    EXPECT_EQ(binding->selected, 1);
    f.host()->machine.setState(0, 1);
    EXPECT_EQ(binding->selected, 0);
    EXPECT_EQ(f.read(0), 10);
    EXPECT_EQ(BindingInstance::currentEntry(binding, f.context()), c.inStateOne);
    f.host()->machine.setState(0, 2);
    EXPECT_EQ(f.read(0), 20);
    // The condition dependency is rebuilt on each selection, never piled up.
    EXPECT_EQ(BindingInstance::dependencyCount(binding), 1u);
}

// The designer shows chosen states: the greatest reference of a slot wins,
// references outside the machine are ignored, every other slot is cleared,
// and the bindings choose again.
TEST(CompiledBindings, SetConfigurationShowsTheChosenStates)
{
    Conditional c;
    Fixture f([&](Assembler& a) { c = assembleConditional(a); });
    ASSERT_NE(f.host(), nullptr);
    BindingInstance* binding = f.attach(0, c.record, true);
    EXPECT_EQ(f.read(0), 20);
    Vador::Machine& machine = f.host()->machine;
    machine.slots()[3] = 7;
    const Vador::StateRef refs[] = {stateTest(0, 2, 1), stateTest(0, 1, 1), stateTest(1, 4, 1), stateTest(9, 5, 1),
        stateTest(0, 6, 1) | 0x40000000u};
    machine.setConfiguration(f.context(), refs, std::size(refs));
    const std::vector<uint16_t> slots(machine.slots(), machine.slots() + machine.slotCount());
    EXPECT_EQ(slots, (std::vector<uint16_t>{2, 4, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(f.read(0), 20);
    const Vador::StateRef one[] = {stateTest(0, 1, 1)};
    machine.setConfiguration(f.context(), one, 1);
    EXPECT_EQ(binding->selected, 0);
    EXPECT_EQ(f.read(0), 10);
}

// A pinned binding keeps the forced alternative through state changes; 0
// pins the last alternative.
TEST(CompiledBindings, PinnedAlternativeStays)
{
    Conditional c;
    Fixture f([&](Assembler& a) { c = assembleConditional(a); });
    ASSERT_NE(f.host(), nullptr);
    BindingInstance* binding = f.attach(0, c.record, true);
    EXPECT_EQ(f.read(0), 20);
    BindingInstance::pin(binding, c.inStateOne, {f.context(), 0});
    EXPECT_EQ(f.read(0), 10);
    f.host()->machine.setState(0, 1);
    f.host()->machine.setState(0, 3);
    EXPECT_EQ(f.read(0), 10);
    EXPECT_EQ(binding->selected, 0);
    BindingInstance::pin(binding, 0, {f.context(), 0});
    EXPECT_EQ(f.read(0), 20);
    BindingInstance::pin(binding, 0x1230, {f.context(), 0}); // no such entry: nothing changes
    EXPECT_EQ(binding->selected, 1);
}

// Which alternative is chosen: a matching alternative without an entry
// blocks a fallback after it, not an ordinary one; a device mask limits an
// alternative to the devices it names; nothing chosen leaves the target.
TEST(CompiledBindings, SelectionRules)
{
    struct Case {
        const char* what;
        std::vector<Alternative> alternatives; // entries: 0 none, else the constant's value
        uint32_t device;
        int32_t selected;
    };
    const uint32_t always = stateTest(0, 0, 1);
    const std::vector<Case> cases = {
        {"no entry, then fallback", {{0, {always}, 0}, {BindingAlternative::Fallback, {always}, 1}}, 0, -1},
        {"no entry, fallback, ordinary",
            {{0, {always}, 0}, {BindingAlternative::Fallback, {always}, 1}, {0, {always}, 2}}, 0, 2},
        {"fallback alone", {{BindingAlternative::Fallback, {always}, 1}}, 0, 0},
        {"failing condition first", {{0, {stateTest(0, 5, 2)}, 1}, {0, {always}, 2}}, 0, 1},
        {"other device", {{2u << 1, {}, 1}, {0, {}, 2}}, 1, 1},
        {"this device", {{2u << 1, {}, 1}, {0, {}, 2}}, 2, 0},
        {"nothing matches", {{0, {stateTest(0, 3, 1)}, 1}}, 0, -1},
    };
    for (const Case& test : cases) {
        size_t record = 0;
        Fixture f([&](Assembler& a) {
            std::vector<Alternative> alternatives = test.alternatives;
            for (Alternative& alternative : alternatives) {
                if (alternative.entry)
                    alternative.entry = constantEntry(a, int32_t(alternative.entry) * 100);
            }
            record = conditionalRecord(a, 0, alternatives);
        });
        ASSERT_NE(f.host(), nullptr);
        BindingInstance::setDeviceFlags(test.device);
        f.write(0, 7);
        BindingInstance* binding = f.attach(0, record, true);
        const int32_t value = f.read(0);
        EXPECT_EQ(binding->selected, test.selected) << test.what;
        if (test.selected < 0)
            EXPECT_EQ(value, 7) << test.what;
        else
            EXPECT_EQ(value, 100 * int32_t(test.alternatives[size_t(test.selected)].entry)) << test.what;
        BindingInstance::setDeviceFlags(0);
    }
}

// An alias entry evaluates another instance's record for its own target.
TEST(CompiledBindings, AliasEvaluatesTheOtherRecord)
{
    size_t aliasRecord = 0;
    size_t sourceRecord = 0;
    Fixture f([&](Assembler& a) {
        sourceRecord = unconditionalRecord(a, 1, constantEntry(a, 42));
        const uint64_t alias = (bindingOffset(1) - bindingOffset(0)) | 3;
        aliasRecord = unconditionalRecord(a, 0, alias);
    });
    ASSERT_NE(f.host(), nullptr);
    f.attach(0, aliasRecord, false);
    f.host()->bindings[1].link = sourceRecord | BindingInstance::Scheduled;
    EXPECT_EQ(f.read(0), 42);
    EXPECT_EQ(BindingInstance::currentEntry(&f.host()->bindings[0], f.context()) & 3, 2u);
}

// The inspector finds a binding by its chosen entry, or by the location its
// constant was written at; the other alternative's entry and location, and
// a released binding, do not match.
TEST(CompiledBindings, MatchesLocationOfTheChosenEntry)
{
    uint64_t located = 0, other = 0;
    size_t record = 0;
    Fixture f([&](Assembler& a) {
        located = a.data({HandleBits::PackedAssigned | (77u << 9), 10u}) | 2;
        other = a.data({HandleBits::PackedAssigned | (78u << 9), 20u}) | 2;
        record = conditionalRecord(a, 0, {{0, {stateTest(0, 1, 1)}, located}, {0, {}, other}});
    });
    ASSERT_NE(f.host(), nullptr);
    BindingInstance* binding = f.attach(0, record, true);
    f.host()->machine.setState(0, 1);
    EXPECT_EQ(f.read(0), 10);
    using Filter = BindingInstance::LocationFilter;
    struct Case {
        Filter filter;
        bool matches;
    };
    const Case cases[] = {
        {{located, 0}, true},
        {{0, 77}, true},
        {{other, 0}, false},
        {{0, 78}, false},
        {{0, 0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BindingInstance::matchesLocation(binding, c.filter, f.context()), c.matches)
            << c.filter.entry << " " << c.filter.location;
    binding->link |= BindingInstance::Released;
    EXPECT_FALSE(BindingInstance::matchesLocation(binding, {located, 77}, f.context()));
}

// A binding function ends with RetBinding: the value goes into the target
// with the run's flags, and a TestState read inside it makes the binding
// follow the machine.
TEST(CompiledBindings, FunctionWritesThroughRetBinding)
{
    size_t record = 0;
    Fixture f([&](Assembler& a) {
        record = unconditionalRecord(a, 2, 0);
        const size_t fn = a.beginFunction(3, Ruda::VM::FrameFlags::Binding);
        a.emit("TestState", {0, 1, machinePath(), stateTest(0, 2, 1)});
        a.emit("BinopConstRight_Mul_u32", {2, 1, 5});
        a.emit("BinopConstRight_Add_u32", {2, 2, 1});
        a.emit("RetBinding", {0, 2});
        a.finishFunction(fn);
        a.write<uint64_t>(record + 40, fn);
    });
    ASSERT_NE(f.host(), nullptr);
    BindingInstance* binding = f.attach(2, record, false);
    EXPECT_EQ(f.read(2), 1);
    f.host()->machine.setState(0, 2);
    EXPECT_EQ(f.read(2), 6);
    EXPECT_EQ(binding->depth(), 0u);
}

// A binding that only reads one member (with at most one conversion) names
// that member as its source; any other function names none.
TEST(CompiledBindings, SourceMemberOfASimpleBinding)
{
    struct Case {
        const char* what;
        bool withUnop;
        bool extra; // one more instruction
        bool found;
    };
    const Case cases[] = {
        {"load and return", false, false, true},
        {"with a conversion", true, false, true},
        {"with more work", false, true, false},
    };
    for (const Case& c : cases) {
        size_t record = 0;
        Fixture f([&](Assembler& a) {
            record = unconditionalRecord(a, 0, 0);
            const size_t fn = a.beginFunction(3, Ruda::VM::FrameFlags::Binding);
            const MemberReference source = cellRef(3);
            a.emit("LoadKivoObjMember", {0, 0, 1, 1, source.offset, source.dispatcher});
            if (c.withUnop)
                a.emit("Unop", {2, 1, 3});
            if (c.extra)
                a.emit("BinopConstRight_Add_i32", {1, 1, 1});
            a.emit("RetBinding", {0, c.withUnop ? 2u : 1u});
            a.finishFunction(fn);
            a.write<uint64_t>(record + 40, fn);
        });
        ASSERT_NE(f.host(), nullptr);
        BindingInstance* binding = f.attach(0, record, false);
        f.read(0);
        BindingInstance::SourceMember source;
        EXPECT_EQ(BindingInstance::sourceMember(binding, f.context(), &source), c.found) << c.what;
        if (c.found) {
            EXPECT_EQ(source.object, f.host()) << c.what;
            EXPECT_EQ(source.member.offset, cellOffset(3)) << c.what;
        }
    }
}

} // namespace
