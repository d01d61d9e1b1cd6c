// Editable document benchmark: on generated documents of 500, 5,000 and
// 50,000 lines, the median time of one property edit (setInt on a binding
// near the end of the file, tree and text kept in step) against a fresh parse
// of the whole new text by the same parser. Prints the medians and the ratio
// of the edit to the parse. Before timing, the edited tree must have the
// shape of a fresh parse of the edited text.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/ast/ast_dump.h"
#include "compiler/dom/dom.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "vm/object/memory_pool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

// About lines lines: one root with children of six lines each.
std::string generate(int lines)
{
    std::string text = "Item {\n";
    for (int i = 0; text.size() < size_t(lines) * 20 && i * 6 < lines; ++i) {
        const std::string n = std::to_string(i);
        text += "    Rectangle {\n        x: " + n + "\n        width: parent.width / 2 + " + n +
            "\n        color: #336699\n        visible: true\n    }\n";
    }
    return text + "}\n";
}

Silver::AST::UiObjectDefinition* childNear(Silver::Dom& dom, double fraction)
{
    std::vector<Silver::AST::UiObjectDefinition*> children;
    auto* root = static_cast<Silver::AST::UiObjectDefinition*>(dom.firstMember());
    for (auto* cell = root->initializer->members; cell; cell = cell->next)
        children.push_back(static_cast<Silver::AST::UiObjectDefinition*>(cell->member));
    return children[size_t(double(children.size() - 1) * fraction)];
}

// The tree's skeleton without source spans (an edited tree has none).
std::string skeleton(Silver::AST::Node* node)
{
    std::ostringstream out;
    Silver::ASTDump dump(out);
    node->accept(&dump);
    std::string text = out.str(), kept;
    int inSpan = 0;
    for (char c : text) {
        if (c == '(')
            ++inSpan;
        else if (c == ')')
            --inSpan;
        else if (!inSpan)
            kept += c;
    }
    return kept;
}

bool freshParse(const KString& text, std::string* shape = nullptr)
{
    MemoryPool pool;
    Silver::ParseContext context(&pool);
    Silver::Lexer lexer(&context);
    lexer.setCode(text, 1);
    Silver::Parser parser(&context);
    const bool accepted = parser.parse(Silver::Parser::StartProgram);
    benchmark::DoNotOptimize(parser.ast());
    if (shape && accepted)
        *shape = skeleton(parser.ast());
    return accepted;
}

} // namespace

int main()
{
    std::printf("%8s %8s %14s %14s %10s\n", "lines", "edits", "edit median", "parse median", "edit/parse");
    for (int lines : {500, 5000, 50000}) {
        const std::string source = generate(lines);
        Silver::Dom dom(KString::fromUtf8(source));
        if (!dom.program()) {
            std::fprintf(stderr, "kivo_bench_dom: the generated document does not parse\n");
            return 1;
        }
        Silver::AST::UiObjectDefinition* target = childNear(dom, 0.9);
        const int edits = lines >= 50000 ? 201 : 1001;
        // Both sides must agree before they are timed against each other:
        // the document's text holds the value an edit wrote, and the edited
        // tree is the one a parse of that text gives.
        auto agree = [&](int value) {
            const std::string written = "x: " + std::to_string(value) + "\n";
            std::string parsedShape;
            return dom.source().toStdString().find(written) != std::string::npos &&
                freshParse(dom.source(), &parsedShape) && skeleton(dom.program()) == parsedShape;
        };
        if (!dom.setInt(target, KString("x"), KString(), 99999) || !agree(99999)) {
            std::fprintf(stderr, "kivo_bench_dom: the edited tree differs from a parse of its text\n");
            return 1;
        }
        // The fresh parses are taken between the edits, so that a change of
        // the machine's load touches both sides alike.
        constexpr int Parses = 15;
        const int parseEvery = edits / Parses;
        std::vector<double> editTimes;
        std::vector<double> parseTimes;
        for (int i = 0; i < edits; ++i) {
            const Clock::time_point start = Clock::now();
            Silver::Dom::Result result = dom.setInt(target, KString("x"), KString(), 100000 + i);
            editTimes.push_back(seconds(start));
            if (!result) {
                std::fprintf(stderr, "kivo_bench_dom: the edit was refused\n");
                return 1;
            }
            if ((i + 1) % parseEvery == 0 && parseTimes.size() < size_t(Parses)) {
                const Clock::time_point parseStart = Clock::now();
                if (!freshParse(dom.source())) {
                    std::fprintf(stderr, "kivo_bench_dom: the edited document does not parse\n");
                    return 1;
                }
                parseTimes.push_back(seconds(parseStart));
            }
        }
        if (!agree(100000 + edits - 1)) {
            std::fprintf(stderr, "kivo_bench_dom: the edited text does not hold the last edit\n");
            return 1;
        }
        const double edit = median(editTimes);
        const double parse = median(parseTimes);
        std::printf("%8d %8d %11.2f us %11.3f ms %10.4f  (1/%.0f)\n", lines, edits, edit * 1e6, parse * 1e3,
            edit / parse, parse / edit);
        KivoBench::reportRatio(
            "kivo_bench_dom", "edit_" + std::to_string(lines) + "_lines", "fresh_parse", edit / parse);
    }
    return 0;
}
