// Word wrap of one long paragraph, in DejaVu Sans at 12 px and 400 px:
// - the full layout of paragraphs of 256 KB, 1 MB and 4 MB (one paragraph,
//   no line break), against Pango laying out the same text in one
//   PangoLayout (256 KB only: Pango leaves a paragraph of 1 MB on one
//   line); the time per MB must stay flat;
// - typing: one character inserted in the middle of a 300 KB paragraph,
//   then the layout, per key, against Pango relaying the edited text;
// - a paste of 10 MB (paragraphs of about 2 KB) into an empty document and
//   its layout, in a child process: the peak memory it adds, per character
//   (goal under 30 bytes).
// The line counts of each pair are compared first; a mismatch ends the run.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "core/text/text_document.h"
#include "core/text/text_layout.h"

#include <pango/pangoft2.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using KivoBench::median;

namespace {

// Builds repeatable pseudo-random prose, wraps it with TextDocument and with a Pango layout at the
// same font, size and width, and reports median times. Each row takes its text from makeText and
// lays it out through layOutKivo; the 256 KB and typing rows also go through Pango::layOut, and
// their ratio is printed only once the line counts agree. The paste row forks, measures in the
// child, and gets three numbers back through a pipe. Nothing is shared between rows, so main can
// run them in any combination.
const char16_t* const Words[] = {u"the", u"quick", u"brown", u"fox", u"jumps", u"over", u"a", u"lazy", u"dog",
    u"typesetting", u"paragraph", u"of", u"glyphs", u"and", u"lines", u"wrapped", u"at", u"word", u"breaks", u"again"};

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "kivo_bench_text_wrap: %s\n", what);
    std::exit(1);
}

// About units UTF-16 units of words; a line feed after about every
// paragraph units when paragraph > 0.
std::u16string makeText(size_t units, size_t paragraph)
{
    std::u16string text;
    // The loop stops only after a word has passed the limit: at most units - 1, plus a separator
    // and the 11 letters of "typesetting", is units + 11, so 16 spare units avoid a reallocation.
    text.reserve(units + 16);
    // The fixed seed gives the same text on each call with the same arguments, which keeps figures
    // comparable between runs.
    uint32_t state = 12345;
    size_t sinceBreak = 0;
    while (text.size() < units) {
        // Unsigned overflow wraps by definition here. The low bits of such a generator repeat
        // quickly, so the index comes from bit 16 upwards; the 20 must stay equal to the number of
        // Words.
        state = state * 1103515245u + 12345u;
        const std::u16string word = Words[(state >> 16) % 20];
        if (!text.empty())
            text += (paragraph && sinceBreak >= paragraph) ? u'\n' : u' ';
        // Must follow the separator, which tests the same counter. The counter includes one unit
        // per word for the separator, so with paragraph = 2048 a paragraph ends at 2047 to 2058
        // units.
        if (paragraph && sinceBreak >= paragraph)
            sinceBreak = 0;
        text += word;
        sinceBreak += word.size() + 1;
    }
    return text;
}

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TextFont font()
{
    return TextFont::lookup(KString("DejaVu Sans"), 12);
}

struct Pango {
    PangoFontMap* map = pango_ft2_font_map_new();
    PangoContext* context = nullptr;
    PangoFontDescription* description = pango_font_description_from_string("DejaVu Sans");
    PangoLayout* layout = nullptr;
    Pango()
    {
        pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), 72, 72);
        context = pango_font_map_create_context(map);
        // With rounding on, each advance would snap to whole pixels, and the accumulated widths
        // could break lines at other words than fractional advances do.
        pango_context_set_round_glyph_positions(context, FALSE);
        // Pango counts in 1/1024 of a device unit, so 12 px is passed as 12288 and the 400 px
        // width below as 409600. Both must match font() and setWrapWidth(400).
        pango_font_description_set_absolute_size(description, 12 * PANGO_SCALE);
        layout = pango_layout_new(context);
        pango_layout_set_font_description(layout, description);
        pango_layout_set_width(layout, 400 * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD);
    }
    ~Pango()
    {
        g_object_unref(layout);
        pango_font_description_free(description);
        g_object_unref(context);
        g_object_unref(map);
    }
    // The conversion to UTF-8 falls inside the callers' timing. Pango lays out lazily, so setting
    // the text is not enough: asking for the extents forces the work before the line count is
    // returned.
    int layOut(const std::u16string& text)
    {
        const KString utf8 = KString::fromUtf16(text.data(), int(text.size())).toUtf8();
        pango_layout_set_text(layout, utf8.constData(), utf8.length());
        PangoRectangle ink, logical;
        pango_layout_get_extents(layout, &ink, &logical);
        return pango_layout_get_line_count(layout);
    }
};

int layOutKivo(TextDocument& doc)
{
    doc.layout()->doLayout();
    return doc.visualLineCount();
}

void wrapRow(size_t units, bool peer)
{
    const std::u16string text = makeText(units, 0);
    std::vector<double> ours, theirs;
    int lines = 0, peerLines = 0;
    for (int run = 0; run < 3; ++run) {
        // A new document per run keeps an earlier layout from being reused. The text is set before
        // the clock starts, so the time covers doLayout and reading the line count.
        TextDocument doc(KString(), font());
        doc.setWrapMode(TextDocument::WordWrap);
        doc.setWrapWidth(400);
        doc.setText(KString::fromUtf16(text.data(), int(text.size())));
        auto start = std::chrono::steady_clock::now();
        lines = layOutKivo(doc);
        ours.push_back(seconds(start));
        if (peer) {
            Pango pango;
            start = std::chrono::steady_clock::now();
            peerLines = pango.layOut(text);
            theirs.push_back(seconds(start));
        }
    }
    const double mb = double(units) / (1 << 20);
    if (peer) {
        if (lines != peerLines) {
            std::fprintf(stderr, "%d lines against Pango's %d\n", lines, peerLines);
            fail("the wrapped line counts differ");
        }
        std::printf("wrap %5.2f MB: %9.1f ms (%7.1f ms per MB), Pango %9.1f ms; Kivo / Pango %.2fx, %d lines\n", mb,
            median(ours) * 1e3, median(ours) * 1e3 / mb, median(theirs) * 1e3, median(ours) / median(theirs), lines);
        // The shift turns units into the row name: 262144 >> 10 gives "wrap_256KB".
        KivoBench::reportRatio("kivo_bench_text_wrap", "wrap_" + std::to_string(units >> 10) + "KB", "Pango",
            median(ours) / median(theirs));
    } else {
        std::printf("wrap %5.2f MB: %9.1f ms (%7.1f ms per MB), %d lines\n", mb, median(ours) * 1e3,
            median(ours) * 1e3 / mb, lines);
    }
    KivoBench::reportRatio(
        "kivo_bench_text_wrap", "wrap_" + std::to_string(units >> 10) + "KB_ms_per_MB", "-", median(ours) * 1e3 / mb);
}

void typingRow()
{
    std::u16string text = makeText(300 * 1024, 0);
    TextDocument doc(KString::fromUtf16(text.data(), int(text.size())), font());
    doc.setWrapMode(TextDocument::WordWrap);
    doc.setWrapWidth(400);
    // The first full layout happens before the loop, so each key measures the layout after an
    // edit.
    layOutKivo(doc);
    Pango pango;
    std::vector<double> ours, theirs;
    for (int key = 0; key < 15; ++key) {
        // The position moves on by one or two per key, since half the text's size also grows on
        // every second key.
        const int at = int(text.size() / 2) + key;
        // Keys 3, 7 and 11 are spaces and the other twelve are letters, so words are split as well
        // as lengthened.
        const char16_t c = key % 4 == 3 ? u' ' : u'k';
        // Pango's copy of the text is edited before the clock starts and must receive the same
        // edit as the document, or the line counts drift apart.
        text.insert(text.begin() + at, c);
        auto start = std::chrono::steady_clock::now();
        doc.replace(at, at, KString::fromUtf16(&c, 1));
        const int lines = layOutKivo(doc);
        ours.push_back(seconds(start));
        start = std::chrono::steady_clock::now();
        const int peerLines = pango.layOut(text);
        theirs.push_back(seconds(start));
        if (lines != peerLines) {
            std::fprintf(stderr, "%d lines against Pango's %d\n", lines, peerLines);
            fail("the line counts after typing differ");
        }
    }
    std::printf("typing into one 300 KB paragraph: %.1f ms per key, Pango %.1f ms; Kivo / Pango %.2fx\n",
        median(ours) * 1e3, median(theirs) * 1e3, median(ours) / median(theirs));
    KivoBench::reportRatio("kivo_bench_text_wrap", "typing_300KB", "Pango", median(ours) / median(theirs));
}

// ru_maxrss is a high-water mark that never falls, in kilobytes on Linux; hence the factor of 1024
// where it is used.
long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void pasteRow()
{
    const size_t units = 10u << 20;
    const std::u16string text = makeText(units, 2048);
    int pipes[2];
    if (pipe(pipes) != 0)
        fail("no pipe");
    const pid_t child = fork();
    if (child == 0) {
        TextDocument doc(KString(), font());
        doc.setWrapMode(TextDocument::WordWrap);
        doc.setWrapWidth(400);
        // Laying out the empty document first puts what that needs into the baseline instead of
        // the paste's share.
        layOutKivo(doc);
        const long before = peakKilobytes();
        const auto start = std::chrono::steady_clock::now();
        doc.replace(0, 0, KString::fromUtf16(text.data(), int(text.size())));
        const int lines = layOutKivo(doc);
        const double took = seconds(start);
        // For example, 204800 KB added over 10485760 characters gives 20 bytes each. The KString
        // made for the paste counts too.
        const double perChar = double(peakKilobytes() - before) * 1024 / double(text.size());
        char line[160];
        const int n = std::snprintf(line, sizeof line, "%.2f %.1f %d", took, perChar, lines);
        (void)!write(pipes[1], line, size_t(n));
        // Leaves without running exit handlers or flushing stdio buffers inherited from the
        // parent.
        _exit(0);
    }
    // While the parent held a write end, the read below would never see end of file if the child
    // died without answering.
    close(pipes[1]);
    char answer[160] = {};
    (void)!read(pipes[0], answer, sizeof answer - 1);
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    double took = 0, perChar = 0;
    int lines = 0;
    // A child that wrote nothing leaves the zero-filled buffer an empty string, which yields no
    // values and ends the run here.
    if (std::sscanf(answer, "%lf %lf %d", &took, &perChar, &lines) != 3)
        fail("the paste child gave no answer");
    std::printf("paste of 10 MB (%d lines): %.2f s, peak memory added %.1f bytes per character (goal < 30)\n", lines,
        took, perChar);
    KivoBench::reportRatio("kivo_bench_text_wrap", "paste_10MB_bytes_per_character", "-", perChar, "<", 30);
}

} // namespace

// Arguments name the rows to run (wrap256, wrap1m, wrap4m, typing, paste);
// none runs them all.
int main(int argc, char** argv)
{
    // Line buffering shows each row as it finishes and leaves no complete line in the buffer for
    // fork to duplicate.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    auto wanted = [&](const char* name) {
        if (argc < 2)
            return true;
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == name)
                return true;
        }
        return false;
    };
    if (wanted("wrap256"))
        wrapRow(256 * 1024, true);
    if (wanted("wrap1m"))
        wrapRow(1 << 20, false);
    if (wanted("wrap4m"))
        wrapRow(4 << 20, false);
    if (wanted("typing"))
        typingRow();
    if (wanted("paste"))
        pasteRow();
    return 0;
}
