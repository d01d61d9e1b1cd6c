// The fixture table of the source model: each folder under
// fixtures/source_model with an "operation" script holds the files before
// and after it. After the script: both trees equal a fresh parse, the
// buffers equal the trees' sources and the expected files, one undo gives
// the files before byte for byte, one redo the files after.

#include "support/dom_check.h"
#include "support/source_operations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

struct Row {
    std::string name;
    std::string folder;
};

std::vector<Row> rows()
{
    std::vector<Row> result;
    for (const auto& entry : std::filesystem::directory_iterator(KIVO_SOURCE_FIXTURES_DIR)) {
        if (std::filesystem::exists(entry.path() / "operation"))
            result.push_back({entry.path().filename().string(), entry.path().string()});
    }
    // A directory is listed in no fixed order; sorting keeps the table, and the index of each case
    // in it, the same from run to run.
    std::sort(result.begin(), result.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
    return result;
}

class SourceFixture : public testing::TestWithParam<Row> { };

TEST_P(SourceFixture, MatchesItsFiles)
{
    const Row& row = GetParam();
    const std::string before = sourceFileText(row.folder + "/before.kivo");
    bool hasStates = false;
    const std::string statesBefore = sourceFileText(row.folder + "/before.states.kivo", &hasStates);
    bool changes = false;
    // The flag stays false when the folder has no such file. The expected text is then the text
    // before, so a script that touches only one of the two documents needs just that document's
    // file after.
    std::string after = sourceFileText(row.folder + "/after.kivo", &changes);
    bool statesChange = false;
    std::string statesAfter = sourceFileText(row.folder + "/after.states.kivo", &statesChange);
    if (!changes)
        after = before;
    if (!statesChange)
        statesAfter = statesBefore;

    std::string script = sourceFileText(row.folder + "/operation");
    // -1 stands for a script that names no bits, and the comparison after the undo is then
    // skipped. The prefix with its space is 15 characters long, so "expectUndoBits 3" leaves "3"
    // to parse; a later such line overrides an earlier one.
    int expectedBits = -1;
    {
        std::stringstream lines(script);
        std::string line;
        while (std::getline(lines, line)) {
            if (line.rfind("expectUndoBits ", 0) == 0)
                expectedBits = std::stoi(line.substr(15));
        }
    }

    SourceSession session(before, statesBefore, hasStates);
    const int stepsBefore = session.undoStack().stepCount();
    std::stringstream filtered;
    {
        std::stringstream lines(script);
        std::string line;
        while (std::getline(lines, line)) {
            // These lines are read by the test itself, so the session's script is run without
            // them.
            if (line.rfind("expectUndoBits ", 0) != 0)
                filtered << line << "\n";
        }
    }
    for (const std::string& failure : session.run(filtered.str()))
        ADD_FAILURE() << failure;

    KivoDom::Document& document = session.document();
    ASSERT_TRUE(document.mainDom());
    EXPECT_EQ(checkDocument(*document.mainDom()), "");
    EXPECT_EQ(session.mainBuffer().text().toStdString(), document.mainDom()->source().toStdString());
    if (hasStates) {
        ASSERT_TRUE(document.statesDom());
        EXPECT_EQ(checkDocument(*document.statesDom()), "");
        EXPECT_EQ(session.statesBuffer().text().toStdString(), document.statesDom()->source().toStdString());
    }
    EXPECT_EQ(session.mainBuffer().text().toUtf8().toStdString(), after);
    EXPECT_EQ(session.statesBuffer().text().toUtf8().toStdString(), statesAfter);

    // With no change there is no step of the script's own to undo, so the case ends here and only
    // the step count is compared.
    if (after == before && statesAfter == statesBefore) {
        EXPECT_EQ(session.undoStack().stepCount(), stepsBefore) << "an operation without a change left a step";
        return;
    }
    // A single undo has to bring back both buffers, so a script of several lines or one that edits
    // both documents must still end up as one step.
    const uint32_t bits = session.undoStack().undo();
    if (expectedBits >= 0) {
        EXPECT_EQ(int(bits), expectedBits);
    }
    EXPECT_EQ(session.mainBuffer().text().toUtf8().toStdString(), before) << "one undo";
    EXPECT_EQ(session.statesBuffer().text().toUtf8().toStdString(), statesBefore) << "one undo";
    session.undoStack().redo();
    EXPECT_EQ(session.mainBuffer().text().toUtf8().toStdString(), after) << "one redo";
    EXPECT_EQ(session.statesBuffer().text().toUtf8().toStdString(), statesAfter) << "one redo";
}

INSTANTIATE_TEST_SUITE_P(Table, SourceFixture, testing::ValuesIn(rows()), [](const testing::TestParamInfo<Row>& info) {
    std::string name = info.param.name;
    // GoogleTest takes only letters, digits and underscores in a case name: "add-item" becomes
    // "add_item". Two folders that differ only in such characters would get the same name, which
    // GoogleTest rejects.
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
});

} // namespace
