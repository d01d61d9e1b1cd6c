// KString against std::string / std::u16string, its UTF-16 search and
// comparison and its UTF-8 conversions against ICU, on the same 1 KB texts.
// A KString copy shares its buffer, so its peer is a std::shared_ptr copy;
// the full std::string copy is kept as a line of its own. Before timing,
// both sides of each case must give the same answer; a mismatch ends the run
// with a message. After the run, prints for each case the ratio of the
// medians: KString time / peer time.

#include "bench/support/bench_report.h"
#include "core/string/kstring.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// An odd count makes the median one of the measured values: of 9 sorted repetitions it is the
// fifth, so up to four stray runs on one side cannot push it outside the range of the others.
constexpr int kRepetitions = 9;

// The phrase is 45 bytes, so 23 passes give 1035; cutting to 1020 and adding the 4-byte needle
// makes exactly 1024. The phrase holds no capital N, so the first match is at index 1020 and a
// search has to cross the whole text.
std::string asciiText()
{
    std::string s;
    while (s.size() < 1024)
        s += "The quick brown fox jumps over the lazy dog; ";
    s.resize(1020);
    s += "NEED";
    return s;
}

// About 1 KB of UTF-8: mostly ASCII with accented letters, symbols, CJK and emoji.
std::string mixedUtf8()
{
    std::string s;
    // Whole pieces are added and the result is not trimmed, because a cut could split a multi-byte
    // sequence and leave invalid UTF-8. One piece is 61 bytes, so 17 passes give 1037 bytes, which
    // decode to 833 UTF-16 units. The literal is split before "12" because a hex escape takes in
    // every hex digit that follows it.
    while (s.size() < 1024)
        s += "Caf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC"
             "12 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E text \xF0\x9F\x98\x80 and more ascii words, ";
    return s;
}

// Built on the first call and kept until exit, so every case reads the same text and references to
// it stay valid. checkResults makes that first call, before timing starts.
const std::string& ascii()
{
    static const std::string s = asciiText();
    return s;
}

const std::u16string& ascii16()
{
    // Widening char by char gives correct UTF-16 only because each byte is below 0x80; the mixed
    // text would need a real decoder.
    static const std::u16string s(ascii().begin(), ascii().end());
    return s;
}

const std::string& mixed()
{
    static const std::string s = mixedUtf8();
    return s;
}

// ---- copy

void copyKString(benchmark::State& state)
{
    const KString source(ascii().data(), static_cast<int>(ascii().size()));
    for (auto _ : state) {
        // The copy dies at the end of each pass, so the time covers taking and releasing it.
        // DoNotOptimize keeps the compiler from dropping an otherwise unused object.
        KString copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void copySharedString(benchmark::State& state)
{
    // The text is copied once here, outside the loop; each pass then only raises and lowers the
    // reference count.
    const auto source = std::make_shared<std::string>(ascii());
    for (auto _ : state) {
        std::shared_ptr<std::string> copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void copySharedU16String(benchmark::State& state)
{
    const auto source = std::make_shared<std::u16string>(ascii16());
    for (auto _ : state) {
        std::shared_ptr<std::u16string> copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void copyStdString(benchmark::State& state)
{
    const std::string source = ascii();
    for (auto _ : state) {
        // 1024 characters are far beyond the small-string buffer, so each pass allocates, copies
        // and frees.
        std::string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void copyKString16(benchmark::State& state)
{
    const KString source = KString::fromUtf16(ascii16().data(), static_cast<int>(ascii16().size()));
    for (auto _ : state) {
        KString copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void copyU16String(benchmark::State& state)
{
    const std::u16string source = ascii16();
    for (auto _ : state) {
        std::u16string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

// ---- append: build 1 KB from 32-byte pieces

void appendKString(benchmark::State& state)
{
    const KString piece(ascii().data(), 32);
    for (auto _ : state) {
        // Starts empty on each pass and reserves nothing, as on the std::string side, so the cost
        // of growing the buffer is part of both times.
        KString s;
        for (int i = 0; i < 32; ++i)
            s += piece;
        benchmark::DoNotOptimize(s);
    }
}

void appendStdString(benchmark::State& state)
{
    const std::string piece = ascii().substr(0, 32);
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 32; ++i)
            s += piece;
        benchmark::DoNotOptimize(s);
    }
}

void appendCharKString(benchmark::State& state)
{
    for (auto _ : state) {
        KString s;
        // The mask cycles through 'a' to 'p': i = 17 gives 17 & 15 = 1, hence 'b'. The peer and
        // checkResults use the same formula, and it must stay the same in all three.
        for (int i = 0; i < 1024; ++i)
            s.append(static_cast<char>('a' + (i & 15)));
        benchmark::DoNotOptimize(s);
    }
}

void appendCharStdString(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < 1024; ++i)
            s += static_cast<char>('a' + (i & 15));
        benchmark::DoNotOptimize(s);
    }
}

// ---- find a needle at the end

void findKString(benchmark::State& state)
{
    const KString hay(ascii().data(), static_cast<int>(ascii().size()));
    // Built outside the loop so that only the search is timed, not the making of the needle.
    const KString needle("NEED");
    for (auto _ : state)
        benchmark::DoNotOptimize(hay.indexOf(needle));
}

void findStdString(benchmark::State& state)
{
    const std::string hay = ascii();
    const std::string needle = "NEED";
    for (auto _ : state)
        benchmark::DoNotOptimize(hay.find(needle));
}

void findKString16(benchmark::State& state)
{
    const KString hay = KString::fromUtf16(ascii16().data(), static_cast<int>(ascii16().size()));
    const KString needle = KString::fromUtf16(u"NEED");
    for (auto _ : state)
        benchmark::DoNotOptimize(hay.indexOf(needle));
}

void findIcu(benchmark::State& state)
{
    const std::u16string hay = ascii16();
    const std::u16string needle = u"NEED";
    // UChar is a 16-bit unit but not the same type as char16_t in every ICU configuration, hence
    // the cast. The pointers borrow from hay and needle, which must stay alive and unchanged
    // through the loop.
    const auto* h = reinterpret_cast<const UChar*>(hay.data());
    const auto* n = reinterpret_cast<const UChar*>(needle.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(u_strFindFirst(h, int32_t(hay.size()), n, int32_t(needle.size())));
}

// ---- compare two equal 1 KB strings in different buffers

void compareKString(benchmark::State& state)
{
    const KString a(ascii().data(), static_cast<int>(ascii().size()));
    // Built from the text again instead of copied from a: a copy would share the buffer, and a
    // comparison could then be settled by the pointers alone. With equal contents, neither
    // operator can stop at an early difference.
    const KString b(ascii().data(), static_cast<int>(ascii().size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
        benchmark::DoNotOptimize(a < b);
    }
}

void compareStdString(benchmark::State& state)
{
    const std::string a = ascii();
    const std::string b = ascii();
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
        benchmark::DoNotOptimize(a < b);
    }
}

void compareKString16(benchmark::State& state)
{
    const KString a = KString::fromUtf16(ascii16().data(), static_cast<int>(ascii16().size()));
    const KString b = KString::fromUtf16(ascii16().data(), static_cast<int>(ascii16().size()));
    for (auto _ : state) {
        benchmark::DoNotOptimize(a == b);
        benchmark::DoNotOptimize(a < b);
    }
}

// Equality and order by code unit, as KString compares.
void compareIcu(benchmark::State& state)
{
    const std::u16string a = ascii16();
    const std::u16string b = ascii16();
    const auto* pa = reinterpret_cast<const UChar*>(a.data());
    const auto* pb = reinterpret_cast<const UChar*>(b.data());
    for (auto _ : state) {
        // The last argument, false, selects code unit order. It matters above the surrogates:
        // U+1F600 starts with unit D83D and so sorts before U+FF5E, while code point order would
        // put it after. Two separate calls match the two operators timed on the KString side.
        benchmark::DoNotOptimize(u_strCompare(pa, int32_t(a.size()), pb, int32_t(b.size()), false) == 0);
        benchmark::DoNotOptimize(u_strCompare(pa, int32_t(a.size()), pb, int32_t(b.size()), false) < 0);
    }
}

// ---- hash

void hashKString(benchmark::State& state)
{
    const KString s(ascii().data(), static_cast<int>(ascii().size()));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.hash());
}

void hashStdString(benchmark::State& state)
{
    const std::string s = ascii();
    // The two sides are different hash functions whose values need not match, so this pair
    // compares time only.
    const std::hash<std::string> hasher;
    for (auto _ : state)
        benchmark::DoNotOptimize(hasher(s));
}

// ---- UTF-8 to UTF-16 and back; both sides produce a new buffer

void fromUtf8KString(benchmark::State& state)
{
    const std::string& in = mixed();
    for (auto _ : state) {
        KString s = KString::fromUtf8(in.data(), static_cast<int>(in.size()));
        benchmark::DoNotOptimize(s);
    }
}

void fromUtf8Icu(benchmark::State& state)
{
    const std::string& in = mixed();
    for (auto _ : state) {
        // UTF-8 never decodes to more UTF-16 units than it has bytes, so the input size is enough,
        // with one more for the terminator: 1038 units here for a result of 833. Filling the
        // buffer with zeros is part of the measured time.
        std::u16string out(in.size() + 1, u'\0');
        int32_t length = 0;
        // Reset on each pass because ICU functions return without working when they are handed a
        // failure code.
        UErrorCode error = U_ZERO_ERROR;
        u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length, in.data(),
            static_cast<int32_t>(in.size()), &error);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(length);
    }
}

void toUtf8KString(benchmark::State& state)
{
    const KString source = KString::fromUtf8(mixed().data(), static_cast<int>(mixed().size()));
    for (auto _ : state) {
        KString s = source.toUtf8();
        benchmark::DoNotOptimize(s);
    }
}

void toUtf8Icu(benchmark::State& state)
{
    // KString does the decoding here too, so both sides encode the same units. The raw pointer
    // taken from it is valid only while source lives.
    const KString source = KString::fromUtf8(mixed().data(), static_cast<int>(mixed().size()));
    const auto* units = reinterpret_cast<const UChar*>(source.constUtf16Data());
    const int32_t count = source.length();
    for (auto _ : state) {
        // One UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair needs 4 for its two
        // units. The 833 units reserve 2499 bytes, of which 1037 are used.
        std::string out(static_cast<size_t>(count) * 3, '\0');
        int32_t length = 0;
        UErrorCode error = U_ZERO_ERROR;
        u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, units, count, &error);
        benchmark::DoNotOptimize(out);
        benchmark::DoNotOptimize(length);
    }
}

// The name is also part of the key under which main finds the medians, so two rows with the same
// name would share the key of their KString side.
struct Pair {
    const char* name;
    void (*ours)(benchmark::State&);
    void (*peer)(benchmark::State&);
    const char* peerName;
};

// A KString function may stand in several rows; copyKString is registered and timed again under
// each row's name. Row order is also the order of the printed ratios.
const Pair kPairs[] = {
    {"copy 1 KB", copyKString, copySharedString, "shared_ptr<string>"},
    {"copy 1 KB UTF-16", copyKString16, copySharedU16String, "shared_ptr<u16str>"},
    {"copy 1 KB (full)", copyKString, copyStdString, "std::string"},
    {"copy UTF-16 (full)", copyKString16, copyU16String, "std::u16string"},
    {"append 32 x 32 B", appendKString, appendStdString, "std::string"},
    {"append 1024 chars", appendCharKString, appendCharStdString, "std::string"},
    {"find", findKString, findStdString, "std::string"},
    {"find UTF-16", findKString16, findIcu, "ICU u_strFindFirst"},
    {"compare", compareKString, compareStdString, "std::string"},
    {"compare UTF-16", compareKString16, compareIcu, "ICU u_strCompare"},
    {"hash", hashKString, hashStdString, "std::hash"},
    {"UTF-8 to UTF-16", fromUtf8KString, fromUtf8Icu, "ICU u_strFromUTF8"},
    {"UTF-16 to UTF-8", toUtf8KString, toUtf8Icu, "ICU u_strToUTF8"},
};

// The argument is a plural noun that starts the message, as in "copies differ between the two
// sides". checkResults does not return after calling this, but relies on it to end the run.
void fail(const char* what)
{
    KivoBench::mismatch("kivo_bench_strings", std::string(what) + " differ between the two sides");
}

// The answers each pair of cases must agree on, computed once untimed.
void checkResults()
{
    const KString narrow(ascii().data(), static_cast<int>(ascii().size()));
    const KString wide = KString::fromUtf16(ascii16().data(), static_cast<int>(ascii16().size()));
    // The temporaries go through the copy constructor, so this tests copies and not just the two
    // sources.
    if (KString(narrow).toStdString() != ascii() || KString(wide).toStdString() != ascii())
        fail("copies");
    KString appended;
    std::string appendedStd;
    for (int i = 0; i < 32; ++i) {
        appended += KString(ascii().data(), 32);
        appendedStd += ascii().substr(0, 32);
    }
    if (appended.toStdString() != appendedStd)
        fail("32-byte appends");
    KString chars;
    std::string charsStd;
    for (int i = 0; i < 1024; ++i) {
        chars.append(static_cast<char>('a' + (i & 15)));
        charsStd += static_cast<char>('a' + (i & 15));
    }
    if (chars.toStdString() != charsStd)
        fail("character appends");
    if (narrow.indexOf(KString("NEED")) != int(ascii().find("NEED")))
        fail("8-bit searches");
    const std::u16string needle = u"NEED";
    const UChar* found = u_strFindFirst(reinterpret_cast<const UChar*>(ascii16().data()), int32_t(ascii16().size()),
        reinterpret_cast<const UChar*>(needle.data()), int32_t(needle.size()));
    // The null test must come first, since the subtraction is meaningful only for a pointer into
    // the text. It turns ICU's pointer into an index, 1020 here, to set against indexOf.
    if (!found ||
        wide.indexOf(KString::fromUtf16(u"NEED")) != int(found - reinterpret_cast<const UChar*>(ascii16().data())))
        fail("UTF-16 searches");
    // One unit shorter than wide, so it is a proper prefix and wide must sort after it. Only the
    // signs are compared, because the size of a comparison result carries no meaning.
    KString other = KString::fromUtf16(ascii16().data(), static_cast<int>(ascii16().size()) - 1);
    const int icuOrder = u_strCompare(reinterpret_cast<const UChar*>(ascii16().data()), int32_t(ascii16().size()),
        reinterpret_cast<const UChar*>(ascii16().data()), int32_t(ascii16().size()) - 1, false);
    if (!(wide == KString::fromUtf16(ascii16().data(), static_cast<int>(ascii16().size()))) ||
        (KString::compare(wide, other) > 0) != (icuOrder > 0))
        fail("UTF-16 comparisons");
    const KString fromUtf8 = KString::fromUtf8(mixed().data(), static_cast<int>(mixed().size()));
    std::u16string icu(mixed().size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode error = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(icu.data()), static_cast<int32_t>(icu.size()), &length, mixed().data(),
        static_cast<int32_t>(mixed().size()), &error);
    // Only the first length units of the oversized buffer are text; the rest are zeros and would
    // break the equality.
    if (U_FAILURE(error) || !(fromUtf8 == KString::fromUtf16(icu.data(), length)))
        fail("UTF-8 decodings");
    const KString utf8 = fromUtf8.toUtf8();
    // Compared with the original bytes instead of ICU's output: valid UTF-8 has a single encoding
    // for each text, so a correct round trip must restore the input exactly.
    if (std::string(utf8.constData(), size_t(utf8.length())) != mixed())
        fail("UTF-8 encodings");
}

} // namespace

int main(int argc, char** argv)
{
    checkResults();
    for (const Pair& pair : kPairs) {
        // Each side runs 9 repetitions of about 0.2 s, so the 13 pairs take around 47 s of
        // measured loops.
        benchmark::RegisterBenchmark((std::string(pair.name) + "/KString").c_str(), pair.ours)
            ->Repetitions(kRepetitions)
            ->MinTime(0.2)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark((std::string(pair.name) + "/" + pair.peerName).c_str(), pair.peer)
            ->Repetitions(kRepetitions)
            ->MinTime(0.2)
            ->ReportAggregatesOnly(true);
    }
    KivoBench::initializeInterleaved(argc, argv);
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::CpuTime);
    // The run fills reporter.medians, so the ratios can be read only after this call.
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nKString time / peer time (medians of %d repetitions, CPU time):\n", kRepetitions);
    for (const Pair& pair : kPairs) {
        // Both keys must be spelled exactly as in the registration loop above, or the row is
        // silently left out.
        const auto ours = reporter.medians.find(std::string(pair.name) + "/KString");
        const auto peer = reporter.medians.find(std::string(pair.name) + "/" + pair.peerName);
        // A case that did not run has no median, and a zero peer time would make the division
        // meaningless; such rows are skipped.
        if (ours == reporter.medians.end() || peer == reporter.medians.end() || peer->second <= 0)
            continue;
        // Below 1 means KString was faster: 30 ns against 40 ns prints 0.750.
        std::printf("  %-20s vs %-20s %6.3f\n", pair.name, pair.peerName, ours->second / peer->second);
        KivoBench::reportRatio("kivo_bench_strings", pair.name, pair.peerName, ours->second / peer->second);
    }
    benchmark::Shutdown();
    return 0;
}
