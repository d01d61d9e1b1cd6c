// Suggestion fixtures: each folder of fixtures/suggest is a project whose
// main file is Main.kivo. One of its files marks the cursor with "<|>" (the
// harness writes a space there and sets a completion span of one character
// on it) or the symbol span with "<[" and "]>" (removed; the text between
// is the span, options 0x4 and 0x8 are set). options.txt may give the option
// word (hexadecimal); delegate.txt gives the completion delegate's answers,
// one line "prefix = name name ...". target.txt gives a completion target:
// a first line "<mode> <compound name>", then a separately parsed expression
// (a transition condition being edited) with the cursor "<|>" in it. The
// printed proposals, then the delegate's questions, then the symbol reports
// must equal expected.txt.

#include "compiler/ast/ast.h"
#include "compiler/components/code_suggestion.h"
#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_context.h"
#include "compiler/parser/parser.h"
#include "compiler/tests/support/project_compile.h"
#include "vm/object/memory_pool.h"
#include "vm/object/meta_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Helium::Compiler;
using Helium::TextSpan;

namespace {

fs::path fixtureRoot()
{
    return fs::path(KIVO_FIXTURES_DIR) / "suggest";
}

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> fixtureNames()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(fixtureRoot(), error)) {
        if (entry.is_directory())
            names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The compiler counts offsets in UTF-16 units.
int32_t utf16Length(const std::string& utf8)
{
    int32_t units = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if ((c & 0xC0) == 0x80)
            continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

struct Markers {
    std::string path; // the marked file, empty when none
    TextSpan completion{-1, 0};
    TextSpan symbol{-1, 0};
    std::string markedText; // the marked file's text as compiled
};

// Strips the markers from the files, noting where they stood.
Markers stripMarkers(std::map<std::string, std::string>& files)
{
    Markers out;
    for (auto& [path, text] : files) {
        const size_t cursor = text.find("<|>");
        if (cursor != std::string::npos) {
            text.replace(cursor, 3, " ");
            out.path = path;
            out.completion = TextSpan{utf16Length(text.substr(0, cursor)), 1};
        }
        const size_t open = text.find("<[");
        const size_t close = open == std::string::npos ? open : text.find("]>", open);
        if (close != std::string::npos) {
            text.erase(close, 2);
            text.erase(open, 2);
            out.path = path;
            const int32_t start = utf16Length(text.substr(0, open));
            out.symbol = TextSpan{start, utf16Length(text.substr(open, close - open - 2))};
        }
        if (out.path == path)
            out.markedText = text;
    }
    return out;
}

std::string quoted(const KString& text)
{
    return "\"" + text.toStdString() + "\"";
}

std::string printSuggestion(const Helium::Suggestion& s)
{
    std::string line = std::to_string(s.kind) + " " + s.text.toStdString();
    if (s.snippet)
        line += " snippet=" + std::to_string(s.snippet);
    if (s.flags)
        line += " flags=" + std::to_string(s.flags);
    if (!s.arguments.empty()) {
        line += " args=";
        for (size_t i = 0; i < s.arguments.size(); ++i)
            line += (i ? "," : "") + s.arguments[i].toStdString();
    }
    if (!s.detail.isEmpty())
        line += " detail=" + s.detail.toStdString();
    return line;
}

class RecordingDelegate : public Helium::CompletionInfoDelegate {
public:
    std::vector<KString> completionInfo(const KString& prefix, const MetaObject* expected) override
    {
        log.push_back("? " + quoted(prefix) + (expected ? " " + expected->name().toStdString() : std::string()));
        const auto found = answers.find(prefix.toStdString());
        std::vector<KString> out;
        if (found != answers.end()) {
            for (const std::string& name : found->second)
                out.push_back(KString::fromUtf8(name));
        }
        return out;
    }
    std::map<std::string, std::vector<std::string>> answers;
    std::vector<std::string> log;
};

// Records every report as one line: the operation, the reported text of the
// marked file, then what the operation names.
class RecordingCallback : public Helium::SymbolInfoCallback {
public:
    void foundType(const TextSpan& span, uint64_t, const KString& name) override
    {
        add("foundType", span, name.toStdString());
    }
    void foundProperty(const TextSpan& span, uint64_t owner, const MetaObject::PropertyData& property) override
    {
        std::string name = "#" + std::to_string(property.index);
        const MetaObject* meta =
            compiler ? Compiler::decodeMetaObjectReference(owner, compiler->image().dataPointer()) : nullptr;
        if (meta) {
            for (const auto& [known, data] : meta->properties()) {
                if (data && data->index == property.index)
                    name = known.toStdString();
            }
        }
        add("foundProperty", span, name);
    }
    void foundNativeMethod(const TextSpan& span, const void*) override { add("foundNativeMethod", span, ""); }
    void foundNativeProperty(const TextSpan& span, const void*) override { add("foundNativeProperty", span, ""); }
    void foundConstant(const TextSpan& span, const void*) override { add("foundConstant", span, ""); }
    void foundObject(const TextSpan& span, const Helium::IR::Object* object) override
    {
        add("foundObject", span, object ? object->objectId.toStdString() : std::string("null"));
    }
    void foundDeclaration(
        const TextSpan& span, const KString& name, const KString& path, const TextSpan& declaration) override
    {
        add("foundDeclaration", span,
            name.toStdString() + " " + path.toStdString() + " " + slice(declaration) + " at " +
                std::to_string(declaration.start));
    }
    void foundStringLiteral(const TextSpan& span, const KString& text, const Ruda::IR::Typed& expected) override
    {
        add("foundStringLiteral", span,
            quoted(text) + " kind=" + std::to_string(expected.kind) + " value=" + std::to_string(expected.a));
    }

    std::string slice(const TextSpan& span) const
    {
        const KString whole = KString::fromUtf8(text);
        if (span.start < 0 || span.length < 0 || span.end() > whole.length())
            return "<" + std::to_string(span.start) + "+" + std::to_string(span.length) + ">";
        return quoted(whole.mid(span.start, span.length));
    }
    void add(const char* what, const TextSpan& span, const std::string& named)
    {
        log.push_back(std::string("! ") + what + " " + slice(span) + (named.empty() ? "" : " " + named));
    }

    Compiler* compiler = nullptr;
    std::string text;
    std::vector<std::string> log;
};

std::map<std::string, std::vector<std::string>> readAnswers(const fs::path& path)
{
    std::map<std::string, std::vector<std::string>> answers;
    std::istringstream lines(readFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find(" = ");
        if (equals == std::string::npos)
            continue;
        std::istringstream names(line.substr(equals + 3));
        std::vector<std::string>& list = answers[line.substr(0, equals)];
        for (std::string name; names >> name;)
            list.push_back(name);
    }
    return answers;
}

// A completion target read from target.txt: the expression parsed with its
// cursor as the completion region, kept alive for the compile.
struct CompletionTarget {
    explicit CompletionTarget(const std::string& file)
    {
        const size_t newline = file.find('\n');
        std::istringstream header(file.substr(0, newline));
        header >> mode >> compound;
        std::string text = newline == std::string::npos ? std::string() : file.substr(newline + 1);
        const size_t cursor = text.find("<|>");
        if (cursor == std::string::npos)
            return;
        text.replace(cursor, 3, " ");
        code = KString::fromUtf8(text);
        lexer.setCode(code, 1, utf16Length(text.substr(0, cursor)), 1);
        Silver::Parser parser(&context);
        (void)parser.parse(Silver::Parser::StartExpression);
        if (parser.ast())
            program = parser.makeExpressionProgram(parser.ast());
    }

    int32_t mode = 0;
    std::string compound;
    KString code;
    MemoryPool pool;
    Silver::ParseContext context{&pool};
    Silver::Lexer lexer{&context};
    Silver::AST::Program* program = nullptr;
};

class SuggestFixtures : public ::testing::TestWithParam<std::string> { };

TEST_P(SuggestFixtures, ProposesTheExpectedList)
{
    const fs::path folder = fixtureRoot() / GetParam();
    std::map<std::string, std::string> files = readProjectFolder(folder.string(), "p/");
    files.erase("p/delegate.txt");
    files.erase("p/target.txt");
    std::unique_ptr<CompletionTarget> target;
    if (fs::exists(folder / "target.txt")) {
        target = std::make_unique<CompletionTarget>(readFile(folder / "target.txt"));
        ASSERT_NE(target->program, nullptr) << "target.txt of " << folder << " does not parse";
    }
    const Markers markers = stripMarkers(files);
    ASSERT_TRUE(!markers.path.empty() || target) << "no marker in " << folder;
    const bool symbols = markers.symbol.start >= 0;
    uint32_t options = Compiler::SuggestionMode | Compiler::EnumFromInteger;
    if (symbols)
        options |= Compiler::SymbolInformation;
    if (fs::exists(folder / "options.txt"))
        options = uint32_t(std::stoul(readFile(folder / "options.txt"), nullptr, 16));

    RecordingDelegate delegate;
    const bool asks = fs::exists(folder / "delegate.txt");
    if (asks)
        delegate.answers = readAnswers(folder / "delegate.txt");
    RecordingCallback callback;
    callback.text = markers.markedText;
    const auto project = compileProjectWith(files, "p/Main.kivo", options, [&](Compiler& compiler) {
        callback.compiler = &compiler;
        if (asks)
            compiler.setCompletionInfoDelegate(&delegate);
        if (symbols)
            compiler.setSymbolInfoCallback(&callback, markers.symbol.start, markers.symbol.length);
        if (markers.completion.start >= 0)
            compiler.setCompletionSpan(KString::fromUtf8(markers.path), markers.completion.start, 1);
        if (target)
            compiler.setTypeNameRequest(target->mode, KString::fromUtf8(target->compound), target->program);
    });
    // Suggestion mode produces no module.
    if (options & Compiler::SuggestionMode) {
        EXPECT_TRUE(project->module.isEmpty());
    }

    std::string printed;
    for (const Helium::Suggestion& s : project->compiler->suggestions())
        printed += printSuggestion(s) + "\n";
    for (const std::string& line : delegate.log)
        printed += line + "\n";
    for (const std::string& line : callback.log)
        printed += line + "\n";
    ASSERT_TRUE(fs::exists(folder / "expected.txt")) << folder;
    EXPECT_EQ(printed, readFile(folder / "expected.txt"));
}

INSTANTIATE_TEST_SUITE_P(Folders, SuggestFixtures, ::testing::ValuesIn(fixtureNames()),
    [](const ::testing::TestParamInfo<std::string>& info) {
        std::string name = info.param;
        std::replace_if(
            name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST(SuggestFixtures, TheFolderHoldsFixtures)
{
    EXPECT_FALSE(fixtureNames().empty()) << fixtureRoot();
}

} // namespace
