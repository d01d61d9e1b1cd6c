// The production enums generated from kivo.y's tags: they must number the
// productions as the tables do, give every production exactly one way to be
// reduced, and the action files must hold exactly one case per action,
// headed by its production's text.

#include "compiler/parser/kivo_productions.h"
#include "compiler/parser/parse_tables.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace Silver;

namespace {

std::vector<std::string> symbols(const ProductionInfo& info)
{
    std::vector<std::string> result;
    std::istringstream in(info.rhs);
    for (std::string symbol; in >> symbol;)
        result.push_back(symbol);
    return result;
}

std::string ruleText(const ProductionInfo& info)
{
    return std::string(info.lhs) + ": " + (info.rhs[0] ? info.rhs : "%empty");
}

} // namespace

TEST(Productions, NumberedAsTheTablesNumberThem)
{
    const ParseTables& tables = ParseTables::instance();
    ASSERT_EQ(ProductionCount, tables.productionCount());
    // One left-hand side name per nonterminal of the tables, and back.
    std::map<std::string, int> nonterminalOfName;
    std::map<int, std::string> nameOfNonterminal;
    for (int p = 0; p < ProductionCount; ++p) {
        const ProductionInfo& info = productionInfos[p];
        EXPECT_EQ(info.rhsLength, tables.rhsLength(p)) << info.name;
        EXPECT_EQ(int(symbols(info).size()), info.rhsLength) << info.name;
        const auto [byName, newName] = nonterminalOfName.emplace(info.lhs, tables.lhs(p));
        EXPECT_EQ(byName->second, tables.lhs(p)) << info.name;
        const auto [byNumber, newNumber] = nameOfNonterminal.emplace(tables.lhs(p), info.lhs);
        EXPECT_EQ(byNumber->second, info.lhs) << info.name;
    }
    EXPECT_EQ(int(nonterminalOfName.size()), tables.nonterminalCount());

    // Spot checks of names against numbers the tables are known to use.
    EXPECT_EQ(int(Production::StatementListOptEmpty), 464);
    EXPECT_EQ(int(Production::PropertyAssignmentsOptEmpty), 588);
    EXPECT_EQ(int(Production::Empty), 222);
    EXPECT_EQ(int(Production::Accept), ProductionCount - 1);
    EXPECT_STREQ(productionInfos[ProductionCount - 1].lhs, "$accept");
}

TEST(Productions, EachIsReducedOneWay)
{
    std::map<std::string, int> byRule;
    for (int p = 0; p < ProductionCount; ++p)
        byRule.emplace(ruleText(productionInfos[p]), p);

    int twins = 0;
    for (int p = 0; p < ProductionCount; ++p) {
        const ProductionInfo& info = productionInfos[p];
        const ProductionKind kind = productionKinds[p];
        const std::vector<std::string> rhs = symbols(info);
        SCOPED_TRACE(ruleText(info));
        // An action belongs to one family; nothing else has one.
        EXPECT_EQ(kind == ProductionKind::Action, productionFamilies[p] != ActionFamily::None);
        EXPECT_EQ(kind == ProductionKind::Accept, p == ProductionCount - 1);
        // The marker appears only at the end of a twin.
        for (size_t k = 0; k + 1 < rhs.size(); ++k)
            EXPECT_NE(rhs[k], "T_AUTOMATIC_SEMICOLON");
        const bool endsInMarker = !rhs.empty() && rhs.back() == "T_AUTOMATIC_SEMICOLON";
        EXPECT_EQ(kind == ProductionKind::Twin, endsInMarker);
        if (kind == ProductionKind::PassThrough) {
            EXPECT_FALSE(rhs.empty()) << "a pass-through needs a first symbol";
        }
        if (kind == ProductionKind::Twin) {
            ++twins;
            // Its partner ends in ';' where the twin ends in the marker.
            std::string partner = ruleText(info);
            partner.replace(
                partner.size() - std::string("T_AUTOMATIC_SEMICOLON").size(), std::string::npos, "T_SEMICOLON");
            const auto found = byRule.find(partner);
            ASSERT_NE(found, byRule.end()) << "no partner " << partner;
            EXPECT_NE(productionKinds[found->second], ProductionKind::Twin);
        }
    }
    EXPECT_GT(twins, 0);
}

TEST(Productions, ActionFilesHoldOneCasePerActionHeadedByItsRule)
{
    const std::map<ActionFamily, std::string> files = {
        {ActionFamily::Ui, "parser_actions_ui.cpp"},
        {ActionFamily::Expression, "parser_actions_expressions.cpp"},
        {ActionFamily::Statement, "parser_actions_statements.cpp"},
        {ActionFamily::Function, "parser_actions_functions.cpp"},
    };
    std::map<std::string, int> productionOfName;
    for (int p = 0; p < ProductionCount; ++p)
        productionOfName.emplace(productionInfos[p].name, p);

    // The cases of a family's switch (its nested switches are indented
    // further), written "case A::Name:" or through the operator macros.
    const std::regex label("^    (?:case A::(\\w+):|(?:PREFIX|BINARY)\\((\\w+),).*");
    std::vector<int> cases(ProductionCount, 0);
    for (const auto& [family, file] : files) {
        std::ifstream in(std::string(KIVO_PARSER_SOURCE_DIR) + "/" + file);
        ASSERT_TRUE(in) << file;
        std::string previous;
        for (std::string line; std::getline(in, line); previous = line) {
            std::smatch match;
            if (!std::regex_match(line, match, label) || line.back() == '\\')
                continue; // not a case, or the operator macros' own definitions
            const std::string name = match[1].matched ? match[1].str() : match[2].str();
            const auto found = productionOfName.find(name);
            ASSERT_NE(found, productionOfName.end()) << file << ": " << name;
            const int p = found->second;
            ++cases[p];
            EXPECT_EQ(productionFamilies[p], family) << file << ": " << name;
            EXPECT_EQ(previous, "    // " + ruleText(productionInfos[p])) << file << ": " << name;
        }
    }
    for (int p = 0; p < ProductionCount; ++p)
        EXPECT_EQ(cases[p], productionKinds[p] == ProductionKind::Action ? 1 : 0) << productionInfos[p].name;
}
