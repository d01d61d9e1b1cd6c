// Localisation::translate on a 5,000-key table against glibc's dcgettext with
// a compiled catalogue of the same texts (the benchmark writes the ".mo" file
// itself into a temporary folder). Before timing, every key must translate
// to the same text on both sides; a mismatch ends the run with a message.
// Prints the ratio of the medians: translate time / dcgettext time.

#include "bench/support/bench_report.h"
#include "core/localisation/localisation.h"
#include "core/string/kstring.h"

#include <benchmark/benchmark.h>
#include <libintl.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Builds one set of 5,000 keys and German texts in two forms, JSON for Localisation and a binary
// catalogue on disk for dcgettext, and times lookups in both. setUp fills the shared Data and
// prepares both sides, checkResults compares each answer with the expected text, and the timed
// loops then only read. The temporary folder must stay until the run is over, so it is removed
// last.
constexpr int kKeys = 5000;
constexpr int kRepetitions = 9;
const char* const kDomain = "kivobench";

// keys, texts and kivoKeys are parallel: index i is the same entry in all three. kivoKeys holds
// ready-made KStrings so that converting keys is not timed.
struct Data {
    std::vector<std::string> keys;
    std::vector<std::string> texts;
    std::vector<KString> kivoKeys;
    Localisation localisation;
    std::string folder;
};

Data& data()
{
    static Data* d = new Data;
    return *d;
}

// Does not return, so callers can rely on the tested condition afterwards.
[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "kivo_bench_l10n: %s\n", what.c_str());
    std::exit(1);
}

// Writes the lowest byte first whatever the machine's order: 28 becomes 1C 00 00 00.
void append32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(char((value >> (8 * i)) & 0xFF));
}

// A GNU message catalogue: the header, the tables of original and
// translated strings (sorted by original, so lookups can bisect) and the
// strings themselves; no hash table.
std::string catalogue(std::vector<std::pair<std::string, std::string>> entries)
{
    // This entry carries the charset line that gettext reads as the catalogue's header. It is
    // added before sorting and counting, so n is 5001.
    entries.emplace_back("", "Content-Type: text/plain; charset=UTF-8\n");
    // Byte order is what gettext's binary search expects, not numeric order:
    // settings.item.10.label comes before settings.item.2.label.
    std::sort(entries.begin(), entries.end());
    const uint32_t n = uint32_t(entries.size());
    // The header is seven 4-byte words, 28 bytes, and each table row is two words, a length and an
    // offset. With n = 5001 the translations start at 40036 and the strings at 80044.
    const uint32_t originals = 28;
    const uint32_t translations = originals + 8 * n;
    uint32_t strings = translations + 8 * n;
    std::string head, pool;
    append32(head, 0x950412de);
    append32(head, 0);
    append32(head, n);
    append32(head, originals);
    append32(head, translations);
    append32(head, 0);
    append32(head, strings);
    std::string originalTable, translationTable;
    for (const auto& [key, text] : entries) {
        append32(originalTable, uint32_t(key.size()));
        // Offsets count from the start of the file and are taken before the string joins the pool.
        // With 23 bytes already in the pool, the next string starts at 80067. The stored length
        // leaves out the closing zero byte.
        append32(originalTable, strings + uint32_t(pool.size()));
        pool += key;
        pool.push_back('\0');
    }
    // Walks the entries in the same order as the first loop, because row i of one table belongs to
    // row i of the other.
    for (const auto& [key, text] : entries) {
        append32(translationTable, uint32_t(text.size()));
        append32(translationTable, strings + uint32_t(pool.size()));
        pool += text;
        pool.push_back('\0');
    }
    // The parts must be joined in this order, since the offsets above were computed from it.
    return head + originalTable + translationTable + pool;
}

// Entry 7 gets the default text "Setting 7" and the German "Einstellung Nummer 7". As they differ,
// checkResults would notice an answer from the wrong language.
void setUp()
{
    Data& d = data();
    std::string json = "{\"Localizable\": {\"default\": {";
    std::string german;
    std::vector<std::pair<std::string, std::string>> entries;
    for (int i = 0; i < kKeys; ++i) {
        d.keys.push_back("settings.item." + std::to_string(i) + ".label");
        d.texts.push_back("Einstellung Nummer " + std::to_string(i));
        d.kivoKeys.push_back(KString::fromUtf8(d.keys.back()));
        entries.emplace_back(d.keys.back(), d.texts.back());
        if (i)
            json += ", ";
        json += "\"" + d.keys.back() + "\": \"Setting " + std::to_string(i) + "\"";
        if (i)
            german += ", ";
        german += "\"" + d.keys.back() + "\": \"" + d.texts.back() + "\"";
    }
    json += "}, \"de\": {" + german + "}}}";
    d.localisation.setJson(KString::fromUtf8(json));
    d.localisation.setLanguage(KString("de"));

    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/kivo_bench_l10n_XXXXXX";
    if (!mkdtemp(folder))
        fail("cannot make a temporary folder");
    d.folder = folder;
    // gettext looks for folder/language/LC_MESSAGES/domain.mo, so these names must match the
    // language and kDomain.
    const std::string messages = d.folder + "/de/LC_MESSAGES";
    const std::string language = d.folder + "/de";
    if (mkdir(language.c_str(), 0700) != 0 || mkdir(messages.c_str(), 0700) != 0)
        fail("cannot make the catalogue folders");
    const std::string mo = catalogue(entries);
    // fclose is checked too, because buffered bytes may only fail to reach the disk at that point.
    FILE* file = std::fopen((messages + "/" + kDomain + ".mo").c_str(), "wb");
    if (!file || std::fwrite(mo.data(), 1, mo.size(), file) != mo.size() || std::fclose(file) != 0)
        fail("cannot write the catalogue");

    // gettext reads LANGUAGE unless the locale is "C" itself.
    if (!std::setlocale(LC_ALL, "C.UTF-8"))
        fail("the C.UTF-8 locale is missing");
    // Set before the first lookup, so that gettext picks the "de" folder although the locale
    // itself names no language.
    setenv("LANGUAGE", "de", 1);
    bindtextdomain(kDomain, d.folder.c_str());
    // Asks for answers in UTF-8, the encoding of the texts they are compared with.
    bind_textdomain_codeset(kDomain, "UTF-8");
}

// dcgettext returns the key itself when it finds no translation, so a catalogue that was not found
// shows up as a mismatch. The first lookup also loads the catalogue, which keeps that out of the
// timing.
void checkResults()
{
    Data& d = data();
    for (int i = 0; i < kKeys; ++i) {
        const char* peer = dcgettext(kDomain, d.keys[size_t(i)].c_str(), LC_MESSAGES);
        const KString ours = d.localisation.translate(d.kivoKeys[size_t(i)]);
        const std::string oursUtf8 = ours.toStdString();
        if (peer != d.texts[size_t(i)] || oursUtf8 != d.texts[size_t(i)])
            fail("key " + d.keys[size_t(i)] + ": Localisation gives \"" + oursUtf8 + "\", dcgettext \"" + peer + "\"");
    }
}

// Keys in a scattered order, so neither side profits from a cache of the
// last answer.
int nextKey(int i)
{
    // Unsigned multiplication wraps at 32 bits, which is well defined, and the remainder keeps the
    // index below kKeys. Inputs 0, 1 and 2 give 0, 761 and 4226.
    return int((uint32_t(i) * 2654435761u) % kKeys);
}

// Both timed loops start at 0 and call nextKey, so they follow the same key sequence and carry the
// same indexing cost.
void translateKivo(benchmark::State& state)
{
    Data& d = data();
    int i = 0;
    for (auto _ : state) {
        KString text = d.localisation.translate(d.kivoKeys[size_t(nextKey(i++))]);
        benchmark::DoNotOptimize(text);
    }
}

// The returned pointer belongs to gettext and must not be freed.
void translateGettext(benchmark::State& state)
{
    Data& d = data();
    int i = 0;
    for (auto _ : state) {
        const char* text = dcgettext(kDomain, d.keys[size_t(nextKey(i++))].c_str(), LC_MESSAGES);
        benchmark::DoNotOptimize(text);
    }
}

// rmdir removes only empty folders, so the file goes first and then the folders from the inside
// out.
void removeCatalogue()
{
    const Data& d = data();
    const std::string mo = d.folder + "/de/LC_MESSAGES/" + kDomain + ".mo";
    std::remove(mo.c_str());
    rmdir((d.folder + "/de/LC_MESSAGES").c_str());
    rmdir((d.folder + "/de").c_str());
    rmdir(d.folder.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    setUp();
    checkResults();
    benchmark::RegisterBenchmark("translate/Localisation", translateKivo)
        ->Repetitions(kRepetitions)
        ->MinTime(0.2)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("translate/dcgettext", translateGettext)
        ->Repetitions(kRepetitions)
        ->MinTime(0.2)
        ->ReportAggregatesOnly(true);
    KivoBench::initializeInterleaved(argc, argv);
    // The medians are taken from CPU time, so waiting for the processor does not count.
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::CpuTime);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.medians["translate/Localisation"];
    const double peer = reporter.medians["translate/dcgettext"];
    // Without a dcgettext median there is nothing to divide by, so no ratio is reported.
    if (peer > 0) {
        std::printf("\nLocalisation::translate / dcgettext (medians of %d repetitions, CPU time): %.3f (goal 1.5)\n",
            kRepetitions, ours / peer);
        KivoBench::reportRatio("kivo_bench_l10n", "translate", "dcgettext", ours / peer, "<=", 1.5);
    }
    benchmark::Shutdown();
    removeCatalogue();
    return 0;
}
