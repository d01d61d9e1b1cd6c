// Walks fixtures/parser: every <start symbol>/<name>.txt is parsed from that
// start symbol and its tree, diagnostics and result are compared with
// <name>.expected. A new fixture is a new case. The text between the markers
// U+27E6 and U+27E7 (removed before parsing) is the completion region.

#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "support/tree_printer.h"
#include "vm/object/memory_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace Silver;
namespace fs = std::filesystem;

namespace {

// Folder names under fixtures/parser and the start symbols they stand for. A new folder needs an
// entry here, or the test stops at its first fixture.
const std::map<std::string, int>& startTokens()
{
    // Built once, so the find() and end() of separate calls refer to the same map and may be
    // compared.
    static const std::map<std::string, int> tokens = {
        {"program", Parser::StartProgram},
        {"qualified-id", Parser::StartQualifiedId},
        {"constraint", Parser::StartConstraint},
        {"event-handler", Parser::StartEventHandler},
        {"script-binding", Parser::StartScriptBinding},
        {"binding-statement", Parser::StartBindingStatement},
        {"static-config", Parser::StartStaticConfig},
        {"array-binding", Parser::StartArrayBinding},
        {"object-binding", Parser::StartObjectBinding},
        {"behavior-on-list", Parser::StartBehaviorOnList},
        {"argument-list", Parser::StartArgumentList},
        {"statement", Parser::StartStatement},
        {"expression", Parser::StartExpression},
        {"statement-list", Parser::StartStatementList},
        {"transition-trigger", Parser::StartTransitionTrigger},
    };
    return tokens;
}

// Binary mode keeps the line breaks as they are stored, since they affect lexing and the
// comparison. A file that cannot be opened reads as empty text.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The lexer counts in these units, while std::string counts bytes: an é is two bytes but one unit.
int utf16Length(const std::string& utf8)
{
    return KString::fromUtf8(utf8).length();
}

// Parses one fixture and writes what the expected file records.
std::string run(const std::string& source, int startToken, std::set<std::string>* kinds)
{
    static const std::string open = "\xE2\x9F\xA6"; // U+27E6
    static const std::string close = "\xE2\x9F\xA7"; // U+27E7
    std::string text = source;
    // -1 means no region. Offset 0 is a valid region at the very start, which is why the test
    // below is >= 0.
    int completionOffset = -1;
    int completionLength = 0;
    const size_t start = text.find(open);
    if (start != std::string::npos) {
        const size_t end = text.find(close, start);
        const std::string region = text.substr(start + open.size(), end - start - open.size());
        // Only text before the opening marker is measured, so the offset still holds once the
        // markers are gone. With the markers around "bc" in "a.bc", the offset is 2, the length 2
        // and the parsed text "a.bc".
        completionOffset = utf16Length(text.substr(0, start));
        completionLength = utf16Length(region);
        text = text.substr(0, start) + region + text.substr(end + close.size());
    }

    MemoryPool pool;
    ParseContext context(&pool);
    Lexer lexer(&context);
    lexer.setDollarIdentifiers(true);
    if (completionOffset >= 0)
        lexer.setCode(KString::fromUtf8(text), 1, completionOffset, completionLength);
    else
        lexer.setCode(KString::fromUtf8(text), 1);
    // The parser is handed only the context and reaches the lexer through it, so the lexer must
    // stay alive during the parse.
    Parser parser(&context);
    const bool accepted = parser.parse(startToken);

    std::ostringstream out;
    // Diagnostics and tree are written after a failed parse too, so a fixture can record how
    // broken source is handled.
    out << "result " << (accepted ? "true" : "false") << "\n";
    for (const DiagnosticMessage& d : parser.diagnosticMessages()) {
        out << "diagnostic " << d.kind << " " << d.location.startLine << ":" << d.location.startColumn << " "
            << d.message.toUtf8().toStdString() << "\n";
    }
    out << "tree\n";
    printTree(out, parser.ast(), kinds);
    return out.str();
}

} // namespace

TEST(ParserFixtures, EveryFixtureMatchesItsExpectedFile)
{
    const fs::path root = fs::path(KIVO_FIXTURES_DIR) / "parser";
    ASSERT_TRUE(fs::is_directory(root)) << root;
    std::vector<fs::path> sources;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // Leaves out the .expected files that lie beside the sources.
        if (entry.is_regular_file() && entry.path().extension() == ".txt")
            sources.push_back(entry.path());
    }
    // Directory iteration has no fixed order. Sorting keeps the order of failures the same between
    // runs.
    std::sort(sources.begin(), sources.end());
    // An empty folder would otherwise pass without checking anything.
    ASSERT_FALSE(sources.empty());

    // Filled by every run() call and read only after the loop, to find node kinds that no fixture
    // covers.
    std::set<std::string> kinds;
    for (const fs::path& source : sources) {
        SCOPED_TRACE(source.string());
        // Only the folder directly around the file counts, however deep it lies.
        const std::string folder = source.parent_path().filename().string();
        const auto start = startTokens().find(folder);
        ASSERT_NE(start, startTokens().end()) << "no start symbol named " << folder;
        fs::path expectedPath = source;
        expectedPath.replace_extension(".expected");
        ASSERT_TRUE(fs::exists(expectedPath)) << expectedPath;
        const std::string actual = run(readFile(source), start->second, &kinds);
        // A mismatch lets the next fixtures run, whereas an unknown folder or a missing expected
        // file ends the test at once.
        EXPECT_EQ(actual, readFile(expectedPath));
    }

    // Every kind the parser can create appears in some fixture.
    for (const std::string& kind : creatableKinds())
        EXPECT_TRUE(kinds.count(kind)) << "no fixture creates " << kind;
}
