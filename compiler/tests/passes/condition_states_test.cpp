/*
 * Checks how the state names in a condition are resolved to pairs of depth and state id, and what
 * becomes of sets with bad names. StateNames compiles a small project whose companion file
 * declares a machine with three states, then makes condition items out of plain names. The
 * compound set with setCurrentCompound() is where the lookup begins, so a test sets it before
 * calling groupConditions(). That call resolves the names, stores the pairs in the compiler's
 * records, reports errors on the main unit and returns the items in sorted order.
 */
#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"
#include "compiler/tests/support/project_compile.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

using Helium::Compiler;
using Helium::CompoundUnit;
using Helium::ConditionSetRecord;
using Helium::StatePair;
namespace IR = Helium::IR;
namespace AST = Silver::AST;

namespace {

// The main file's states companion: a machine of the states A, B and C.
const char* const States = "System.Vador.Machine {\n"
                           "    elementName: \"Main\"\n"
                           "    State { id: 1\n name: \"A\" }\n"
                           "    State { id: 2\n name: \"B\" }\n"
                           "    State { id: 3\n name: \"C\" }\n"
                           "}\n";

// Condition sets of state names, resolved against a compiled project's
// machines from one of its compounds.
class StateNames {
public:
    // The main file supplies three starting points for a lookup: the file's own compound, the
    // element Card inside it, and the attached part, which is reached through file->attachment.
    StateNames()
        : project(compileProject({{"p/Main.kivo",
                                      "FixtureItem {\n"
                                      "    element Card { FixtureItem { } }\n"
                                      "    __attached { FixtureItem { } }\n"
                                      "}\n"},
                                     {"p/Main.states.kivo", States}},
              "p/Main.kivo", Compiler::NoSuggestionPasses)),
          compiler(*project->compiler)
    {
    }

    CompoundUnit* unit(const char* name)
    {
        return compiler.compoundOfUnitByName(KString("p/Main.kivo"), KString(name));
    }

    // An item for the names, each name node on its own column of line.
    Compiler::ConditionalItem item(const std::vector<const char*>& names, uint32_t line)
    {
        // The condition points into lists, and the nodes refer to strings in texts. Deques keep
        // these at fixed addresses while further items are added, so earlier conditions stay
        // valid.
        IR::StateCondition& condition = conditions.emplace_back();
        std::vector<AST::UiConditionalList*>& list = lists.emplace_back();
        for (size_t i = 0; i < names.size(); ++i) {
            const KString& text = texts.emplace_back(names[i]);
            AST::UiConditionalList& node = nodes.emplace_back(KStringRef(text), nullptr);
            node.identifierLocation = Silver::SourceLocation(line * 10 + uint32_t(i), 1, line, uint32_t(i) + 1);
            list.push_back(&node);
        }
        condition.first = list.empty() ? nullptr : list.front();
        condition.stateCount = int32_t(list.size());
        condition.states = list.data();
        Compiler::ConditionalItem made;
        made.condition = &condition;
        made.location = Silver::SourceLocation(line * 10, 1, line, 1);
        return made;
    }

    // Empty until groupConditions() has resolved the item's names, since item() stores names only.
    std::vector<StatePair> pairs(const Compiler::ConditionalItem& item)
    {
        return compiler.conditionSetRecord(item.condition).pairs;
    }

    // Asks the compound Main directly, so the id does not depend on the compound that is current.
    // Ids are read from the compiled project instead of being written into the tests.
    uint32_t stateId(const char* name)
    {
        uint32_t id = 0;
        EXPECT_TRUE(compiler.compoundStateId(unit("Main"), KStringRef(KString(name)), id)) << name;
        return id;
    }

    std::vector<std::string> errors()
    {
        std::vector<std::string> lines;
        for (const Helium::Error& error : compiler.unitRecord(compiler.mainUnit()).errors)
            lines.push_back(error.toString().toStdString());
        return lines;
    }

    std::unique_ptr<CompiledProject> project;
    // Refers to the compiler inside project, so project has to be declared first and stay alive as
    // long as this reference is used.
    Compiler& compiler;
    std::deque<IR::StateCondition> conditions;
    std::deque<std::vector<AST::UiConditionalList*>> lists;
    std::deque<KString> texts;
    std::deque<AST::UiConditionalList> nodes;
};

TEST(ConditionStates, NamesResolveAgainstTheNearestMachineOutwards)
{
    StateNames names;
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    CompoundUnit* file = names.unit("Main");
    CompoundUnit* card = names.unit("Card");
    ASSERT_TRUE(file && card);
    // A negative index would mean that the file has no state machine, and the lookups below would
    // have nothing to find.
    ASSERT_GE(file->stateMachine, 0);
    const uint32_t a = names.stateId("A");
    const uint32_t b = names.stateId("B");
    ASSERT_NE(a, b);

    // From the file itself: depth 0, the pairs in the pair order.
    names.compiler.setCurrentCompound(file);
    const Compiler::ConditionalItem plain = names.item({}, 1);
    const Compiler::ConditionalItem both = names.item({"A", "B"}, 2);
    const Compiler::ConditionalItem one = names.item({"A"}, 3);
    // The items go in as plain, both, one. The result is a new ordered list, while the resolved
    // pairs are found through each item's condition.
    const std::vector<Compiler::ConditionalItem> ordered =
        names.compiler.groupConditions({plain, both, one}, "Property value", names.compiler.mainUnit());
    EXPECT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    std::vector<StatePair> expected = {{0, a}, {0, b}};
    // The test does not assume which of A and B has the higher state index, so it asks precedes()
    // for the order it should expect.
    if (expected[1].precedes(expected[0]))
        std::swap(expected[0], expected[1]);
    EXPECT_EQ(names.pairs(both), expected);
    EXPECT_EQ(names.pairs(one), (std::vector<StatePair>{{0, a}}));
    // Items with states first; the unconditional one last.
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(ordered.back().condition, plain.condition);

    // From a definition in the file: the file's machine, one compound out.
    names.compiler.setCurrentCompound(card);
    // Card has no machine of its own here. The search goes out one compound to the file's machine,
    // and that step is recorded as depth 1 in the pair.
    const Compiler::ConditionalItem outer = names.item({"C"}, 4);
    names.compiler.groupConditions({outer}, "Behavior", names.compiler.mainUnit());
    EXPECT_EQ(names.pairs(outer), (std::vector<StatePair>{{1, names.stateId("C")}}));

    // Not past an isolated compound.
    names.compiler.setCurrentCompound(file->attachment);
    const Compiler::ConditionalItem isolated = names.item({"A"}, 5);
    names.compiler.groupConditions({isolated}, "Behavior", names.compiler.mainUnit());
    // The file's machine does have a state A, but the search from the attached compound stops
    // before reaching it. The set stays without pairs and the name is reported as unknown.
    EXPECT_TRUE(names.pairs(isolated).empty());
    const std::vector<std::string> errors = names.errors();
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors.front().find(":5:1:Unknown state"), std::string::npos) << errors.front();
    // Clears the starting compound, so that no later lookup continues from the attached one.
    names.compiler.setCurrentCompound(nullptr);
}

TEST(ConditionStates, UnknownAndDuplicateStatesKeepTheItemOutOfTheChecks)
{
    StateNames names;
    ASSERT_TRUE(names.errors().empty()) << ::testing::PrintToString(names.errors());
    names.compiler.setCurrentCompound(names.unit("Main"));
    // Each bad set is reported once, at the bad name; neither takes part in
    // the group check, so the second unconditional value is the only other
    // report.
    const Compiler::ConditionalItem twice = names.item({"A", "A"}, 1);
    const Compiler::ConditionalItem unknown = names.item({"B", "Nowhere"}, 2);
    const Compiler::ConditionalItem first = names.item({}, 3);
    const Compiler::ConditionalItem second = names.item({}, 4);
    names.compiler.groupConditions({twice, unknown, first, second}, "Property value", names.compiler.mainUnit());
    const std::vector<std::string> errors = names.errors();
    ASSERT_EQ(errors.size(), 3u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find(":1:2:Duplicate state"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find(":2:2:Unknown state"), std::string::npos) << errors[1];
    EXPECT_NE(errors[2].find(":4:1:Property value set multiple times"), std::string::npos) << errors[2];

    // A second run leaves the resolved records as they are.
    names.compiler.groupConditions({twice}, "Property value", names.compiler.mainUnit());
    // The count is still 3, so grouping the set with the double A again has not reported its
    // duplicate a second time.
    EXPECT_EQ(names.errors().size(), 3u);
    names.compiler.setCurrentCompound(nullptr);
}

} // namespace
