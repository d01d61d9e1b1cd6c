// Component front end benchmark: a generated project of component files read
// from a memory drive. For the same files, the parse alone (lexer and parser
// into a syntax tree) against the front end proper (the implicit program
// pass, syntax tree to IR and type-name resolution), with the ratio (goal:
// at most 1.0), at 20, 200 and 2,000 files (the times should grow linearly).

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/ast/ast.h"
#include "compiler/components/ir_program_builder.h"
#include "compiler/components/source_unit.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_context.h"
#include "compiler/parser/parser.h"
#include "core/fs/memory_drive.h"
#include "vm/object/memory_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;

// About 100 properties and bindings per file.
std::string componentFile(int file)
{
    std::string text = "import Shapes.Round as round\nRectangle as root" + std::to_string(file) + " {\n";
    for (int i = 0; i < 10; ++i) {
        const std::string n = std::to_string(i);
        text += "    property int count" + n + ": " + n + "\n";
        text += "    width" + n + ": parent.width / 2 + count" + n + "\n";
        text += "    Item as item" + n + " {\n";
        text += "        x: Math.max(0, count" + n + " * 3)\n";
        text += "        anchors.left: parent.left\n";
        text += "        color@pressed: \"red\"\n";
        text += "        Keys.onPressed: 1\n";
        text += "        font { Text as label" + n + " { text: \"t" + n + "\" } }\n";
        text += "        on clicked { count" + n + " = count" + n + " + 1 }\n";
        text += "        Shapes.Round { radius: " + n + " }\n";
        text += "    }\n";
    }
    text += "}\n";
    return text;
}

struct Timing {
    double parse = 0;
    double frontEnd = 0;
};

Timing measure(MemoryDrive& drive, const std::vector<KString>& paths)
{
    std::vector<KString> texts;
    for (const KString& path : paths)
        texts.push_back(drive.rawFile(path));
    // Each run times both, back to back; the front end's share of a run is
    // its total less that run's parse, and the medians are taken over runs.
    std::vector<double> parses;
    std::vector<double> frontEnds;
    for (int run = 0; run < 9; ++run) {
        // The parse alone.
        auto start = Clock::now();
        for (const KString& text : texts) {
            MemoryPool pool;
            Silver::ParseContext context(&pool);
            Silver::Lexer lexer(&context);
            lexer.setCode(text, 1);
            Silver::Parser parser(&context);
            parser.parse(Silver::Parser::StartProgram);
        }
        const double parse = std::chrono::duration<double>(Clock::now() - start).count();
        parses.push_back(parse);
        // The parse and the front end.
        start = Clock::now();
        for (size_t i = 0; i < texts.size(); ++i) {
            Helium::IrProgramBuilder parser;
            Helium::SourceUnit unit(paths[i], KStringRef(&texts[i], 0, texts[i].length()));
            parser.parse(texts[i], paths[i], &unit);
        }
        frontEnds.push_back(std::chrono::duration<double>(Clock::now() - start).count() - parse);
    }
    Timing timing;
    timing.parse = median(parses);
    timing.frontEnd = std::max(0.0, median(frontEnds));
    return timing;
}

} // namespace

int main()
{
    std::printf("front end (implicit programs, syntax tree to IR, type names) against the parse of the same files\n");
    for (int files : {20, 200, 2000}) {
        PackFile pack;
        std::vector<KString> paths;
        size_t bytes = 0;
        for (int i = 0; i < files; ++i) {
            const KString path = KString(("Component" + std::to_string(i) + ".kivo").c_str());
            const std::string text = componentFile(i);
            bytes += text.size();
            pack.appendData(path, KString(text.c_str()), 0);
            paths.push_back(path);
        }
        MemoryDrive drive(pack.image());
        const Timing timing = measure(drive, paths);
        std::printf("%5d files (%7.2f MB, about %6d properties and bindings): parse %8.2f ms, front end %8.2f ms, "
                    "ratio %.2f (goal at most 1.0)\n",
            files, double(bytes) / 1e6, files * 100, timing.parse * 1e3, timing.frontEnd * 1e3,
            timing.frontEnd / timing.parse);
        KivoBench::reportRatio("kivo_bench_front_end", "front_end_" + std::to_string(files) + "_files", "parse",
            timing.frontEnd / timing.parse, "<=", 1.0);
    }
    return 0;
}
