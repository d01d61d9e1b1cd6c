/*
 * Runs the compiler in suggestion mode over short sources and checks what it proposes at a marked
 * cursor. A "@@" in a source becomes a one-character span, a callback hands that span to the
 * compiler before the compile runs, and the proposals are read back from the finished compiler by
 * kind. Two content caches supply the edited file's text in place of the drive's, and one of them
 * also trips a cancel token while it is being read. Caches, callbacks and marked text are passed
 * by pointer or reference, so they have to outlive the compile that uses them.
 */
#include "compiler/components/code_suggestion.h"
#include "compiler/components/compiler.h"
#include "compiler/tests/support/project_compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

using Helium::Compiler;
using Helium::TextSpan;

namespace {

TEST(CodeSuggestionSpan, ClampCoverAndMeet)
{
    // The span {8, 5} would end at 13, so its length is cut to 10 - 8 = 2. A negative start moves
    // to 0 but keeps the length: {-2, 4} becomes {0, 4}, not the {0, 2} that an intersection with
    // the text would give.
    struct Row {
        TextSpan span;
        int32_t textLength;
        TextSpan clamped;
    };
    const Row rows[] = {
        {{5, 3}, 10, {5, 3}}, {{8, 5}, 10, {8, 2}}, // past the end
        {{12, 1}, 10, {10, 0}}, // from a longer revision
        {{3, -4}, 10, {3, 0}}, // negative length
        {{-2, 4}, 10, {0, 4}}, // negative start
        {{10, 1}, 10, {10, 0}}, // the cursor at the end of the file
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.span.clampedTo(row.textLength), row.clamped) << row.span.start << "," << row.span.length;
    }
    // A negative start covers nothing, even read as a large unsigned number.
    EXPECT_FALSE((TextSpan{-1, 100}).covers(TextSpan{5, 1}));
    EXPECT_TRUE((TextSpan{0, 10}).covers(TextSpan{5, 1}));
    // The end is exclusive: {0, 5} holds offsets 0 to 4, so offset 5 is already outside.
    EXPECT_FALSE((TextSpan{0, 5}).covers(TextSpan{5, 1}));
    // Touching counts as meeting.
    EXPECT_TRUE((TextSpan{5, 3}).meets(TextSpan{8, 0}));
    // Touching counts from either side: {2, 3} ends at 5, where {5, 3} starts. The span at 9 lies
    // one past the end at 8 and no longer meets it.
    EXPECT_TRUE((TextSpan{5, 3}).meets(TextSpan{2, 3}));
    EXPECT_FALSE((TextSpan{5, 3}).meets(TextSpan{9, 1}));
}

// The file text with "@@" replaced by a space, and the span of that space.
struct Marked {
    std::string text;
    // Stays -1 when the source holds no marker.
    int32_t start = -1;
};
Marked mark(const std::string& source)
{
    Marked out{source, -1};
    // Just the first marker is replaced. Two characters become one, so the text behind it moves
    // back by one while the start stays right. The offset counts bytes, which equal characters as
    // long as the sources are plain ASCII.
    const size_t at = source.find("@@");
    if (at != std::string::npos) {
        out.text.replace(at, 2, " ");
        out.start = int32_t(at);
    }
    return out;
}

// Keeps the compiler's own order, which the keyword test compares element by element. The tests
// below read properties as kind 2, methods as kind 3 and keywords as kind 7.
std::vector<std::string> texts(const Compiler& compiler, int32_t kind)
{
    std::vector<std::string> out;
    for (const Helium::Suggestion& s : compiler.suggestions()) {
        if (s.kind == kind)
            out.push_back(s.text.toStdString());
    }
    return out;
}

// Extra is or-ed into the two options set here. The optional configure runs after the completion
// span is set, so it can replace the span as well as add settings; a default-made std::function
// tests false and is skipped.
std::unique_ptr<CompiledProject> suggest(
    const std::string& source, uint32_t extra = 0, const std::function<void(Compiler&)>& configure = {})
{
    const Marked marked = mark(source);
    return compileProjectWith({{"p/Main.kivo", marked.text}}, "p/Main.kivo",
        Compiler::SuggestionMode | Compiler::EnumFromInteger | extra, [&](Compiler& compiler) {
            // The length is 1 because the marker was replaced by one space. The lambda holds
            // marked and configure by reference, so it is valid only until this function returns.
            compiler.setCompletionSpan(KString("p/Main.kivo"), marked.start, 1);
            if (configure)
                configure(compiler);
        });
}

TEST(CodeSuggestion, MembersOfAnObjectAfterADot)
{
    // The marker sits at 14 + 12 + 16 = 42, right after the dot. The property being bound, width,
    // is itself expected among the proposals.
    const auto project = suggest("FixtureItem {\n    id: box\n    width: this.@@\n}\n");
    const Compiler& compiler = *project->compiler;
    // A suggestion compile yields proposals and no module.
    EXPECT_TRUE(project->module.isEmpty());
    const std::vector<std::string> properties = texts(compiler, 2);
    const auto width = std::find(properties.begin(), properties.end(), "width");
    const auto height = std::find(properties.begin(), properties.end(), "height");
    ASSERT_NE(width, properties.end());
    ASSERT_NE(height, properties.end());
    const std::vector<std::string> methods = texts(compiler, 3);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "update"), methods.end());
    for (const Helium::Suggestion& s : compiler.suggestions()) {
        // Names starting with "$" or "__" must be held back from the user, whatever their kind.
        EXPECT_FALSE(s.text.startsWith(KString("$")) || s.text.startsWith(KString("__"))) << s.text.toStdString();
    }
}

// "this" where the body has an object, "parent" only when that object has one.
TEST(CodeSuggestion, BareNameGivesTheKeywords)
{
    const struct {
        const char* source;
        std::vector<std::string> keywords;
    } cases[] = {
        {"FixtureItem {\n    width: @@\n}\n", {"true", "false", "null", "this"}},
        {"FixtureItem {\n    FixtureItem { width: @@ }\n}\n", {"true", "false", "null", "this", "parent"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        const auto project = suggest(c.source);
        // Compares whole vectors, so an extra keyword or a changed order fails too, not just a
        // missing one.
        EXPECT_EQ(texts(*project->compiler, 7), c.keywords);
    }
}

TEST(CodeSuggestion, NoCompletionPointGivesNoProposals)
{
    // Spans that mark no completion point: past the end (clamped), at the end
    // of the file, of negative length at a member position, and characters
    // replaced inside a string literal or a comment, which stay part of them.
    struct Row {
        const char* name;
        std::string source;
        int32_t start; // -1: where "@@" stood
        int32_t length;
    };
    // The text is 29 characters long, so the first two rows both clamp to {29, 0}, one from far
    // outside and one from exactly the end.
    const std::string plain = "FixtureItem {\n    width: 3\n}\n";
    const Row rows[] = {
        {"past the end", plain, 500, 4},
        {"at the end", plain, int32_t(plain.size()), 1},
        {"negative length", "FixtureItem {\n    width: this.@@\n}\n", -1, -1},
        {"in a string", "FixtureItem {\n    property String s: \"ab@@cd\"\n}\n", -1, 1},
        {"in a comment", "FixtureItem {\n    // a @@ note\n    width: 1\n}\n", -1, 1},
    };
    for (const Row& row : rows) {
        const Marked marked = mark(row.source);
        // Rows without a start of their own take the marker's. The compile is called directly
        // rather than through suggest, which fixes the span length at 1.
        const int32_t start = row.start >= 0 ? row.start : marked.start;
        const auto project = compileProjectWith({{"p/Main.kivo", marked.text}}, "p/Main.kivo",
            Compiler::SuggestionMode | Compiler::EnumFromInteger,
            [&](Compiler& compiler) { compiler.setCompletionSpan(KString("p/Main.kivo"), start, row.length); });
        EXPECT_TRUE(project->compiler->suggestions().empty()) << row.name;
        // An empty proposal list must not make the compile fall back to building a module.
        EXPECT_TRUE(project->module.isEmpty()) << row.name;
    }
}

// Answers for the one edited path. For other paths it returns false and leaves both output
// parameters as they were.
class TextCache : public Helium::FileContentCache {
public:
    bool content(const KString& path, KString& text, int32_t& revision) override
    {
        if (path != KString("p/Main.kivo"))
            return false;
        text = KString::fromUtf8(answer);
        revision = 3;
        return true;
    }
    std::string answer;
};

TEST(CodeSuggestion, ContentCacheWinsOverTheDrive)
{
    const Marked marked = mark("FixtureItem {\n    id: box\n    width: this.@@\n}\n");
    // Declared before the project so that it is destroyed after it, since the compiler is given
    // its address.
    TextCache cache;
    cache.answer = marked.text;
    // The drive's text has no object id "box": only the cache's text yields
    // the members.
    const auto project = compileProjectWith({{"p/Main.kivo", "FixtureItem {\n}\n"}}, "p/Main.kivo",
        Compiler::SuggestionMode | Compiler::EnumFromInteger, [&](Compiler& compiler) {
            compiler.setFileContentCache(&cache);
            // The marker is at offset 42, while the drive's text is just 16 characters long, so
            // the span fits the cache's text alone.
            compiler.setCompletionSpan(KString("p/Main.kivo"), marked.start, 1);
        });
    const std::vector<std::string> properties = texts(*project->compiler, 2);
    EXPECT_NE(std::find(properties.begin(), properties.end(), "width"), properties.end());
}

// Records the index of each property reported, so the size of the list tells how often the
// callback fired.
class RecordingCallback : public Helium::SymbolInfoCallback {
public:
    void foundProperty(const TextSpan& span, uint64_t, const MetaObject::PropertyData& property) override
    {
        (void)span;
        properties.push_back(property.index);
    }
    std::vector<uint32_t> properties;
};

TEST(CodeSuggestion, SymbolModeNeedsSuggestionMode)
{
    const std::string source = "FixtureItem {\n    width: 3\n}\n";
    // The word starts at 18, so at + 2 below puts a zero-length span at 20, inside "width".
    const int32_t at = int32_t(source.find("width"));
    for (const uint32_t options :
        {Compiler::SymbolInformation, Compiler::SymbolInformation | Compiler::SuggestionMode}) {
        RecordingCallback callback;
        const auto project =
            compileProjectWith({{"p/Main.kivo", source}}, "p/Main.kivo", options | Compiler::EnumFromInteger,
                [&](Compiler& compiler) { compiler.setSymbolInfoCallback(&callback, at + 2, 0); });
        // Symbol information alone reports nothing; together with suggestion mode the one property
        // under the cursor is reported once.
        const bool both = options & Compiler::SuggestionMode;
        EXPECT_EQ(callback.properties.size(), both ? 1u : 0u) << options;
    }
}

} // namespace

namespace {

// Cancels the compile the moment the edited file's text is read.
class CancellingCache : public Helium::FileContentCache {
public:
    // Still returns the text after cancelling, so the compiler meets the raised token while it
    // holds a valid file, not a failed read.
    bool content(const KString& path, KString& text, int32_t& revision) override
    {
        if (path != KString("p/Main.kivo"))
            return false;
        text = KString::fromUtf8(answer);
        revision = 1;
        if (cancel)
            token->store(1);
        // Taken after the store, so the measured time starts once the cancel is visible. It is set
        // without a cancel as well.
        cancelledAt = std::chrono::steady_clock::now();
        return true;
    }
    std::string answer;
    bool cancel = true;
    // Shared with the compiler, which sees the store through its own copy of the pointer.
    Compiler::CancelToken token = std::make_shared<std::atomic<uint8_t>>(0);
    std::chrono::steady_clock::time_point cancelledAt;
};

TEST(CodeSuggestion, CancelledLargeFileReturnsQuicklyWithNothing)
{
    std::string source = "FixtureItem {\n";
    // Gives 1 + 1667 * 3 + 2 = 5004 line ends, just over the 5000 asserted below. The marker comes
    // last, behind all the nested objects.
    for (int i = 0; i < 1667; ++i)
        source += "    FixtureItem {\n        width: " + std::to_string(i) + " + height * 2\n    }\n";
    source += "    width: this.@@\n}\n";
    const Marked marked = mark(source);
    ASSERT_GE(std::count(marked.text.begin(), marked.text.end(), '\n'), 5000);
    auto compile = [&](CancellingCache& cache) {
        cache.answer = marked.text;
        return compileProjectWith({{"p/Main.kivo", "FixtureItem {\n}\n"}}, "p/Main.kivo",
            Compiler::SuggestionMode | Compiler::EnumFromInteger, [&](Compiler& compiler) {
                compiler.setCancelToken(cache.token);
                compiler.setFileContentCache(&cache);
                compiler.setCompletionSpan(KString("p/Main.kivo"), marked.start, 1);
            });
    };
    // Left alone, the same compile proposes the members.
    CancellingCache untouched;
    // This run must come out non-empty, or the empty result after the cancel would prove nothing.
    // It also gives the time that the cancelled run is measured against.
    untouched.cancel = false;
    const auto fullStart = std::chrono::steady_clock::now();
    EXPECT_FALSE(compile(untouched)->compiler->suggestions().empty());
    const auto full = std::chrono::steady_clock::now() - fullStart;

    CancellingCache cache;
    const auto project = compile(cache);
    const auto elapsed = std::chrono::steady_clock::now() - cache.cancelledAt;
    EXPECT_TRUE(project->compiler->suggestions().empty());
    EXPECT_TRUE(project->module.isEmpty());
    // Within 50 ms of the cancel, or (on a loaded machine or under the
    // sanitizers) in under half the time the whole request takes: the file
    // that was being read is still parsed before the token is seen.
    const auto ms = [](auto d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    // With a full time of 400 ms, a return after 150 ms passes (300 < 400) and one after 220 ms
    // fails (440). The 50 ms arm covers machines so fast that half the full time would be too
    // tight.
    EXPECT_TRUE(ms(elapsed) < 50 || ms(elapsed) * 2 < ms(full))
        << "returned " << ms(elapsed) << " ms after the cancel; the whole request takes " << ms(full) << " ms";
}

} // namespace
