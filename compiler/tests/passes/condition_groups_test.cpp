/*
 * Checks how conditional values are ordered, grouped by their states and tested for clashes
 * between devices. ConditionFixture writes resolved state pairs straight into the compiler's
 * condition records, so no state name is looked up. A test makes items with item(), passes them
 * through group(), and then reads the new item order, the effective device masks and the messages
 * on the unit. Records, masks and errors build up in the fixture's compiler, so independent cases
 * need a fixture of their own.
 */
#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using Helium::Compiler;
using Helium::ConditionSetRecord;
using Helium::StatePair;
namespace IR = Helium::IR;
namespace AST = Silver::AST;

namespace {

// Condition sets made by hand: states as resolved pairs, devices as
// (mask, category) entries; each set's source node sits on its own line.
class ConditionFixture {
public:
    ConditionFixture() : unit(KString("Main.kivo"), KStringRef()) { }

    // Builds one condition set on the given line. The line number is also what tells items apart
    // later, in messages and in the sorted list.
    Compiler::ConditionalItem item(
        std::vector<StatePair> states, std::vector<std::pair<uint32_t, int32_t>> devices, uint32_t line)
    {
        // The condition keeps raw pointers to the node and the device words. These live in deques
        // because adding at the end of a deque leaves existing elements where they are; a vector
        // could move them.
        IR::StateCondition& condition = conditions.emplace_back();
        AST::UiConditionalList& node = nodes.emplace_back(KStringRef(), nullptr);
        node.identifierLocation = Silver::SourceLocation(line * 10, 1, line, 1);
        condition.first = &node;
        condition.stateCount = int32_t(states.size());
        std::vector<int32_t>& words = deviceWords.emplace_back();
        for (const auto& [mask, category] : devices) {
            words.push_back(int32_t(mask));
            words.push_back(category);
        }
        // Counts entries, not words: a single device entry puts two words, mask and category, into
        // the array but gives a count of 1.
        condition.deviceCount = int32_t(devices.size());
        condition.devices = words.empty() ? nullptr : words.data();
        // The pairs go into the record in the order given; a test that needs them in pair order
        // has to pass them that way.
        compiler.conditionSetRecord(&condition).pairs = states;
        return {&condition, Silver::SourceLocation(line * 10, 1, line, 1)};
    }

    // Sorts the caller's vector in place. The text "Property value" becomes the start of the
    // repeated-value message, and conditions listed in erroneous are left out of the checks.
    void group(std::vector<Compiler::ConditionalItem>& items, std::vector<const IR::StateCondition*> erroneous = {})
    {
        compiler.groupConditionalItems(items, erroneous, "Property value", &unit);
    }

    uint32_t mask(const Compiler::ConditionalItem& item)
    {
        return compiler.conditionSetRecord(item.condition).effectiveDeviceMask;
    }

    // Joins message and line, as in "Property value set multiple times@2", so that one comparison
    // covers the text, the place and the order of the reports.
    std::vector<std::string> messages()
    {
        std::vector<std::string> out;
        for (const Helium::Error& error : compiler.unitRecord(&unit).errors) {
            EXPECT_EQ(error.severity(), 0);
            out.push_back(error.message().toStdString() + "@" + std::to_string(error.line()));
        }
        return out;
    }

    Compiler compiler;
    Helium::SourceUnit unit;
    std::deque<IR::StateCondition> conditions;
    std::deque<AST::UiConditionalList> nodes;
    std::deque<std::vector<int32_t>> deviceWords;
};

TEST(ConditionGroups, PairOrderIsDepthThenHigherStateIndex)
{
    // Only the low 10 bits of a state id take part in the order.
    EXPECT_TRUE((StatePair{0, 1}).precedes(StatePair{1, 9}));
    EXPECT_TRUE((StatePair{1, 5}).precedes(StatePair{1, 2}));
    EXPECT_FALSE((StatePair{1, 2}).precedes(StatePair{1, 5}));
    // 0x400 | 3 has the low 10 bits 3, the same as plain 3, so at equal depth neither pair comes
    // before the other.
    EXPECT_FALSE((StatePair{1, 0x400 | 3}).precedes(StatePair{1, 3}));
    ConditionSetRecord record;
    // {0, 1} moves to the front for its lower depth; of the two pairs at depth 1, state 7 goes
    // before state 2.
    record.pairs = {{1, 2}, {0, 1}, {1, 7}};
    Compiler::sortStatePairs(record);
    EXPECT_EQ(record.pairs, (std::vector<StatePair>{{0, 1}, {1, 7}, {1, 2}}));
}

TEST(ConditionGroups, UnconditionalValuesSetMultipleTimes)
{
    ConditionFixture f;
    std::vector<Compiler::ConditionalItem> items = {f.item({}, {}, 1), f.item({}, {}, 2)};
    f.group(items);
    EXPECT_EQ(f.messages(), (std::vector<std::string>{"Property value set multiple times@2"}));

    ConditionFixture three;
    // With three unconditional values the first one stands and every later one is reported on its
    // own line, here 2 and 3.
    std::vector<Compiler::ConditionalItem> more = {three.item({}, {}, 1), three.item({}, {}, 2), three.item({}, {}, 3)};
    three.group(more);
    EXPECT_EQ(three.messages(),
        (std::vector<std::string>{"Property value set multiple times@2", "Property value set multiple times@3"}));
}

TEST(ConditionGroups, DifferentStatesAreDifferentGroups)
{
    ConditionFixture f;
    const StatePair a{0, 1};
    const StatePair b{0, 2};
    std::vector<Compiler::ConditionalItem> items = {f.item({a}, {}, 1), f.item({b, a}, {}, 2), f.item({}, {}, 3)};
    f.group(items);
    EXPECT_TRUE(f.messages().empty());
    // States before no states; more pairs first when one list starts the other.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].location.startLine, 2u);
    EXPECT_EQ(items[1].location.startLine, 1u);
    EXPECT_EQ(items[2].location.startLine, 3u);
}

TEST(ConditionGroups, DeviceConditionedValueSortsFirstAndCarriesItsBits)
{
    ConditionFixture f;
    const StatePair a{0, 1};
    Compiler::ConditionalItem plain = f.item({a}, {}, 1);
    Compiler::ConditionalItem phone = f.item({a}, {{0x6, 2}}, 2);
    std::vector<Compiler::ConditionalItem> items = {plain, phone};
    // A value with devices and one without may share a state without a message. The device item is
    // put in front, and the plain one keeps a mask of 0.
    f.group(items);
    EXPECT_TRUE(f.messages().empty());
    EXPECT_EQ(items[0].condition, phone.condition);
    EXPECT_EQ(f.mask(phone), 0x6u);
    EXPECT_EQ(f.mask(plain), 0u);
}

TEST(ConditionGroups, DeviceChecksAcrossCategories)
{
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, int32_t>> first;
        std::vector<std::pair<uint32_t, int32_t>> second;
        uint32_t firstMask;
        uint32_t secondMask;
        std::vector<std::string> messages;
    };
    // A lower category number is stronger and claims its devices first; a later item keeps just
    // the bits still free. In the third case category 0 holds 0x1, so 0x3 in category 1 shrinks to
    // 0x2. An item left with no bits gets mask 0 and a message, whose text depends on whether the
    // categories are equal.
    const std::vector<Case> cases = {
        {"same devices, category 0", {{0x3, 0}}, {{0x3, 0}}, 0x3, 0, {"Devices conflict with another expression@2"}},
        {"weaker category claimed", {{0x3, 0}}, {{0x1, 1}}, 0x3, 0, {"Device category has no effect@2"}},
        {"weaker category adds a device", {{0x1, 0}}, {{0x3, 1}}, 0x1, 0x2, {}},
        // Category 0 is checked first even when its item sorts later.
        {"stronger category later", {{0x3, 2}}, {{0x3, 0}}, 0, 0x3, {"Device category has no effect@1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConditionFixture f;
        // Both items need the same state pair; with different states they would fall into separate
        // groups and their devices would not be compared.
        const StatePair s{0, 4};
        Compiler::ConditionalItem first = f.item({s}, c.first, 1);
        Compiler::ConditionalItem second = f.item({s}, c.second, 2);
        std::vector<Compiler::ConditionalItem> items = {first, second};
        f.group(items);
        EXPECT_EQ(f.messages(), c.messages);
        EXPECT_EQ(f.mask(first), c.firstMask);
        EXPECT_EQ(f.mask(second), c.secondMask);
    }
}

TEST(ConditionGroups, ErroneousItemsTakeNoPartInTheChecks)
{
    ConditionFixture f;
    const StatePair s{0, 1};
    Compiler::ConditionalItem good = f.item({s}, {{0x1, 0}}, 1);
    Compiler::ConditionalItem bad = f.item({s}, {{0x1, 0}}, 2);
    Compiler::ConditionalItem plain = f.item({s}, {}, 3);
    Compiler::ConditionalItem badPlain = f.item({s}, {}, 4);
    std::vector<Compiler::ConditionalItem> items = {good, bad, plain, badPlain};
    // Without this list, bad would clash with good over device 0x1 in category 0, and badPlain
    // would repeat plain. Being left out also keeps the mask of bad at 0.
    f.group(items, {bad.condition, badPlain.condition});
    EXPECT_TRUE(f.messages().empty());
    EXPECT_EQ(f.mask(good), 0x1u);
    EXPECT_EQ(f.mask(bad), 0u);
}

TEST(ConditionGroups, DuplicateAndUnknownStates)
{
    ConditionFixture f;
    AST::UiConditionalList name(KStringRef(), nullptr);
    name.identifierLocation = Silver::SourceLocation(50, 1, 5, 3);
    ConditionSetRecord record;
    EXPECT_TRUE(f.compiler.addResolvedState(record, {0, 1}, &name, &f.unit));
    // The same state index at another depth is a different pair, so {1, 1} is accepted next to {0,
    // 1}. Repeating {0, 1} returns false, reports the duplicate and leaves the record at two
    // pairs.
    EXPECT_TRUE(f.compiler.addResolvedState(record, {1, 1}, &name, &f.unit));
    EXPECT_FALSE(f.compiler.addResolvedState(record, {0, 1}, &name, &f.unit));
    EXPECT_EQ(record.pairs.size(), 2u);
    // The error is both returned and stored on the unit, which is why it also appears in
    // messages() below.
    const Helium::Error unknown = f.compiler.reportUnknownState(&name, &f.unit);
    EXPECT_EQ(unknown.message().toStdString(), "Unknown state");
    EXPECT_EQ(f.messages(), (std::vector<std::string>{"Duplicate state@5", "Unknown state@5"}));
}

} // namespace
