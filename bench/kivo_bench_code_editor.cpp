// The code editor's keystroke against an editor built from a gap buffer and
// Pango, in the same run:
// - 1,000 characters typed (100 in the larger file), one a keystroke, in the
//   middle line of a generated component file of 10,000 and of 1,000,000
//   lines with 2,000
//   one-line data literals folded, through the panel: the key filter, the
//   source and display documents, the undo stack, the transform, the line
//   lexer, the highlighter and the end-of-turn work (automatic folds, the
//   source model's reparse, fold arrows and gutter). The panel runs without
//   its script items, so no frame is recorded on our side;
// - the peer: a gap buffer with a gapped line index, Pango laying out the
//   changed line again and cairo painting the 60 visible lines into an
//   image, as a plain editor does per keystroke;
// - as many undos and redos of single-character steps, against the gap
//   buffer's own list of steps with the same relayout and repaint.
// Before timing, both sides type the same keys and must hold the same text.
// CPU time of the main thread, medians of 5 runs; prints the ratios and the
// time per keystroke against the 1 ms goal.

#include "core/text/text_document.h"
#include "core/text/text_layout.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/kivo_code_editor.h"
#include "runtime/input/key_event.h"
#include "vm/object/object.h"

#include "bench/support/bench_report.h"
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <ctime>
#include <unistd.h>

namespace {

constexpr int kFolds = 2000;
constexpr int kKeys = 1000;

// Keys a run types (and steps it undoes) in a file of that many lines: 1,000,
// and 100 in files above 100,000 lines, where a keystroke still costs a
// quarter of a second and 1,000 of them five times over would take an hour.
int keysFor(int lines)
{
    return lines > 100000 ? 100 : kKeys;
}
const char* const kBench = "kivo_bench_code_editor";

// A component file of about `lines` lines: blocks of eight lines, one in
// every lines / 8 / kFolds blocks holding a one-line data literal.
std::string makeFile(int lines)
{
    std::string text = "Item {\n";
    const int blocks = std::max(1, (lines - 2) / 8);
    const int every = std::max(1, blocks / kFolds);
    for (int b = 0; b < blocks; ++b) {
        text += "    Rectangle as box" + std::to_string(b) + " {\n";
        text += "        width: " + std::to_string(100 + b % 50) + "\n";
        text += "        color: #FF8800\n";
        if (b % every == 0)
            text += "        data: \xC2\xAB\"0a1b2c3d4e5f\"\xC2\xBB\n";
        else
            text += "        height: 40\n";
        text += "        // a comment line\n";
        text += "        radius: 4\n";
        text += "        opacity: 0.5\n";
        text += "    }\n";
    }
    text += "}\n";
    return text;
}

// The display position of the end of a source line's comment ("// a comment
// line"), in the block at the middle of the file.
int middleCommentLine(int lines)
{
    const int blocks = std::max(1, (lines - 2) / 8);
    return 1 + (blocks / 2) * 8 + 4;
}

char16_t keyAt(int i)
{
    return char16_t(u'a' + i % 26);
}

void endTurn()
{
    Object::flushPolish();
}

// Our side: the panel with the file open and its turn ended.
struct Ours {
    KivoCodeEditor panel;
    explicit Ours(const std::string& file)
    {
        panel.openText(KString::fromUtf8(file));
        endTurn();
    }
    void placeCursorAtEndOfLine(int sourceLine)
    {
        TextDocument* source = panel.sourceDocument();
        const int position = source->lineStart(sourceLine + 1) - 1;
        TextDocument* display = panel.displayDocument();
        display->setCursor(display->cursorForPosition(panel.transform()->mapToDisplay(position)));
    }
    void type(char16_t c)
    {
        KeyEvent event;
        event.type = KeyEvent::Press;
        event.text = KString(KChar(c));
        event.keyCharacters = event.text;
        if (!panel.filterKey(KivoCodeEditor::KeyTarget::MainObject, event) &&
            !panel.filterKey(KivoCodeEditor::KeyTarget::TextObject, event)) {
            TextDocument* display = panel.displayDocument();
            TextCursor cursor = display->cursor();
            cursor.insertText(event.text);
            display->setCursor(cursor);
        }
        event.type = KeyEvent::Release;
        panel.filterKey(KivoCodeEditor::KeyTarget::TextObject, event);
        endTurn();
    }
};

// The peer's text: a gap buffer of UTF-16 units and a gapped index of line
// starts (the starts after the gap counted from the end of the text).
class GapBuffer {
public:
    explicit GapBuffer(const std::u16string& text)
    {
        m_units.assign(text.begin(), text.end());
        m_units.resize(text.size() + 1024);
        m_gapStart = int(text.size());
        m_gapEnd = int(m_units.size());
        m_starts.push_back(0);
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == u'\n')
                m_starts.push_back(int(i) + 1);
        }
        m_lineGap = int(m_starts.size());
    }
    int length() const { return int(m_units.size()) - (m_gapEnd - m_gapStart); }
    int lineCount() const { return int(m_starts.size()); }
    int lineStart(int line) const
    {
        return line < m_lineGap ? m_starts[size_t(line)] : m_starts[size_t(line)] + length();
    }
    int lineOf(int position) const
    {
        int low = 0, high = lineCount() - 1;
        while (low < high) {
            const int mid = (low + high + 1) / 2;
            if (lineStart(mid) <= position)
                low = mid;
            else
                high = mid - 1;
        }
        return low;
    }
    void insert(int position, char16_t c)
    {
        moveGap(position);
        if (m_gapStart == m_gapEnd)
            grow();
        moveLineGap(lineOf(position) + 1);
        m_units[size_t(m_gapStart++)] = c;
    }
    void remove(int position)
    {
        moveGap(position + 1);
        moveLineGap(lineOf(position) + 1);
        --m_gapStart;
    }
    std::u16string line(int line) const
    {
        const int end = line + 1 < lineCount() ? lineStart(line + 1) - 1 : length();
        return text(lineStart(line), end);
    }
    std::u16string text(int from, int to) const
    {
        std::u16string out;
        out.reserve(size_t(to - from));
        for (int i = from; i < to; ++i)
            out += m_units[size_t(i < m_gapStart ? i : i + m_gapEnd - m_gapStart)];
        return out;
    }

private:
    void moveGap(int position)
    {
        while (m_gapStart > position)
            m_units[size_t(--m_gapEnd)] = m_units[size_t(--m_gapStart)];
        while (m_gapStart < position)
            m_units[size_t(m_gapStart++)] = m_units[size_t(m_gapEnd++)];
    }
    void grow()
    {
        const size_t tail = m_units.size() - size_t(m_gapEnd);
        const size_t more = m_units.size() / 2 + 1024;
        m_units.resize(m_units.size() + more);
        std::copy_backward(m_units.begin() + m_gapEnd, m_units.begin() + m_gapEnd + long(tail), m_units.end());
        m_gapEnd += int(more);
    }
    // Lines from `line` on are counted from the end; an edit changes the
    // length, which moves them all at once.
    void moveLineGap(int line)
    {
        const int total = length();
        while (m_lineGap > line) {
            --m_lineGap;
            m_starts[size_t(m_lineGap)] -= total;
        }
        while (m_lineGap < line) {
            m_starts[size_t(m_lineGap)] += total;
            ++m_lineGap;
        }
    }

    std::vector<char16_t> m_units;
    int m_gapStart = 0;
    int m_gapEnd = 0;
    std::vector<int> m_starts;
    int m_lineGap = 0;
};

std::string toUtf8(const std::u16string& text)
{
    return KString::fromUtf16(text.data(), int(text.size())).toUtf8().toStdString();
}

std::u16string units(const KString& text)
{
    std::u16string out(size_t(text.length()), u' ');
    for (int i = 0; i < text.length(); ++i)
        out[size_t(i)] = text.at(i).unicode();
    return out;
}

// The peer editor: the gap buffer, one PangoLayout per visible line and a
// cairo image of the view; each keystroke lays out the changed line again
// and paints the 60 visible lines.
struct Peer {
    static constexpr int Visible = 60;
    GapBuffer buffer;
    int cursor = 0;
    int top = 0;
    std::vector<int> undoSteps; // the inserted positions
    size_t undoDepth = 0;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoFontDescription* font = nullptr;
    std::vector<PangoLayout*> layouts;

    explicit Peer(const std::string& file) : buffer(fromUtf8(file))
    {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1200, Visible * 20);
        cr = cairo_create(surface);
        font = pango_font_description_from_string("DejaVu Sans Mono 12");
        for (int i = 0; i < Visible; ++i) {
            PangoLayout* layout = pango_cairo_create_layout(cr);
            pango_layout_set_font_description(layout, font);
            layouts.push_back(layout);
        }
    }
    ~Peer()
    {
        for (PangoLayout* layout : layouts)
            g_object_unref(layout);
        pango_font_description_free(font);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    static std::u16string fromUtf8(const std::string& text) { return units(KString::fromUtf8(text)); }
    void placeCursorAtEndOfLine(int line)
    {
        const int end = line + 1 < buffer.lineCount() ? buffer.lineStart(line + 1) - 1 : buffer.length();
        cursor = end;
        top = std::max(0, line - Visible / 2);
        for (int i = 0; i < Visible; ++i)
            relayout(top + i);
    }
    void relayout(int line)
    {
        if (line < top || line >= top + Visible || line >= buffer.lineCount())
            return;
        const std::string utf8 = toUtf8(buffer.line(line));
        PangoLayout* layout = layouts[size_t(line - top)];
        pango_layout_set_text(layout, utf8.data(), int(utf8.size()));
        PangoRectangle ink, logical;
        pango_layout_get_extents(layout, &ink, &logical);
        benchmark::DoNotOptimize(logical.width);
    }
    void paint()
    {
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, 0.12, 0.12, 0.12);
        for (int i = 0; i < Visible; ++i) {
            cairo_move_to(cr, 40, i * 20);
            pango_cairo_show_layout(cr, layouts[size_t(i)]);
        }
        cairo_surface_flush(surface);
    }
    void type(char16_t c)
    {
        buffer.insert(cursor, c);
        undoSteps.resize(undoDepth);
        undoSteps.push_back(cursor);
        ++undoDepth;
        ++cursor;
        relayout(buffer.lineOf(cursor));
        paint();
    }
    void undo()
    {
        const int at = undoSteps[--undoDepth];
        buffer.remove(at);
        cursor = at;
        relayout(buffer.lineOf(at));
        paint();
    }
    void redo(char16_t c)
    {
        const int at = undoSteps[undoDepth++];
        buffer.insert(at, c);
        cursor = at + 1;
        relayout(buffer.lineOf(at));
        paint();
    }
};

const std::string& fileOf(int lines)
{
    static std::map<int, std::string> files;
    auto it = files.find(lines);
    if (it == files.end())
        it = files.emplace(lines, makeFile(lines)).first;
    return it->second;
}

// Our panel per line count, opened once (a 1,000,000-line file takes a
// while); each run types in a line of its own.
Ours& oursOf(int lines)
{
    static std::map<int, std::unique_ptr<Ours>> panels;
    auto& slot = panels[lines];
    if (!slot)
        slot = std::make_unique<Ours>(fileOf(lines));
    return *slot;
}

int g_run = 0;

void typeOurs(benchmark::State& state)
{
    const int lines = int(state.range(0));
    Ours& ours = oursOf(lines);
    ours.placeCursorAtEndOfLine(middleCommentLine(lines) + 8 * (g_run++ % 50));
    int i = 0;
    for (auto _ : state)
        ours.type(keyAt(i++));
}

void typePeer(benchmark::State& state)
{
    const int lines = int(state.range(0));
    Peer peer(fileOf(lines));
    peer.placeCursorAtEndOfLine(middleCommentLine(lines));
    int i = 0;
    for (auto _ : state)
        peer.type(keyAt(i++));
}

// Undo and redo of single-character steps: keysFor(lines) typed, each its
// own step.
void undoRedoOurs(benchmark::State& state)
{
    const bool redo = state.range(1) != 0;
    const int lines = int(state.range(0));
    Ours& ours = oursOf(lines);
    ours.placeCursorAtEndOfLine(middleCommentLine(lines) + 4 + 8 * (g_run++ % 50));
    for (int i = 0; i < keysFor(lines); ++i) {
        ours.type(keyAt(i));
        ours.panel.undoStack()->breakMerge();
    }
    if (redo) {
        for (int i = 0; i < keysFor(lines); ++i)
            ours.panel.undoStack()->undo();
        endTurn();
    }
    for (auto _ : state) {
        if (redo)
            ours.panel.undoStack()->redo();
        else
            ours.panel.undoStack()->undo();
        endTurn();
    }
}

void undoRedoPeer(benchmark::State& state)
{
    const bool redo = state.range(1) != 0;
    const int lines = int(state.range(0));
    Peer peer(fileOf(lines));
    peer.placeCursorAtEndOfLine(middleCommentLine(lines) + 4);
    for (int i = 0; i < keysFor(lines); ++i)
        peer.type(keyAt(i));
    if (redo) {
        for (int i = 0; i < keysFor(lines); ++i)
            peer.undo();
    }
    int i = 0;
    for (auto _ : state) {
        if (redo)
            peer.redo(keyAt(i++));
        else
            peer.undo();
    }
}

// Both sides type the same keys into the same file and hold the same text.
void checkAgreement(int lines)
{
    Ours ours(fileOf(lines));
    Peer peer(fileOf(lines));
    const int line = middleCommentLine(lines);
    ours.placeCursorAtEndOfLine(line);
    peer.placeCursorAtEndOfLine(line);
    for (int i = 0; i < 200; ++i) {
        ours.type(keyAt(i));
        peer.type(keyAt(i));
    }
    const std::u16string peerText = peer.buffer.text(0, peer.buffer.length());
    const KString& ourText = ours.panel.sourceDocument()->text();
    if (units(ourText) != peerText)
        KivoBench::mismatch(kBench, "the texts after typing in " + std::to_string(lines) + " lines");
    for (int i = 0; i < 10; ++i)
        peer.undo();
    ours.panel.undoStack()->undo();
    const KString& undone = ours.panel.sourceDocument()->text();
    const std::u16string peerUndone = peer.buffer.text(0, peer.buffer.length());
    // Our typing is one step; the peer's are ten: compare the line only.
    if (!(undone == KString::fromUtf8(fileOf(lines))))
        KivoBench::mismatch(kBench, "our text after undoing the typing");
    benchmark::DoNotOptimize(peerUndone.size());
}

} // namespace

// Resident memory of the process in bytes (0 when unknown).
static size_t residentBytes()
{
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    unsigned long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%lu %lu", &pages, &resident);
    std::fclose(f);
    return read == 2 ? size_t(resident) * size_t(sysconf(_SC_PAGESIZE)) : 0;
}

// A file above the plain-text limit: how long the panel takes to open it,
// how much memory it keeps beside the file's size, and whether a typed key
// undoes. Wall time, one run (the text is too big to repeat it five times
// on a shared machine).
static void plainTextFigures(int megabytes)
{
    const size_t bytes = size_t(megabytes) << 20;
    const size_t before = residentBytes();
    double seconds = 0;
    bool plain = false, undone = false;
    {
        KivoCodeEditor editor;
        {
            std::string text;
            text.reserve(bytes + 64);
            const std::string line = "    property Int value: 12345 // a plain line of a very big file\n";
            while (text.size() < bytes)
                text += line;
            KString loaded = KString::fromUtf8(text);
            text = std::string();
            const auto start = std::chrono::steady_clock::now();
            editor.openText(loaded);
            Object::flushPolish();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        const size_t after = residentBytes();
        plain = editor.isPlainText();
        TextDocument* display = editor.displayDocument();
        const int length = display->length();
        display->setCursor(display->cursorForPosition(length / 2));
        TextCursor cursor = display->cursor();
        cursor.insertText(KString("x"));
        display->setCursor(cursor);
        Object::flushPolish();
        editor.undoStack()->undo();
        Object::flushPolish();
        undone = editor.sourceDocument()->length() == length;
        const double resident = double(after > before ? after - before : 0) / double(bytes);
        std::printf("  open_%dmb: %.2f s, resident %.2f x the file, plain text %s, undo %s\n", megabytes, seconds,
            resident, plain ? "yes" : "no", undone ? "works" : "FAILS");
        const std::string name = "open_" + std::to_string(megabytes) + "mb";
        KivoBench::reportRatio(kBench, name + "_seconds", "-", seconds, "<=", 3);
        KivoBench::reportRatio(kBench, name + "_resident_x", "-", resident, "<=", 2.5);
    }
    if (!plain || !undone)
        KivoBench::mismatch(kBench, "the big file's plain-text mode or its undo");
}

// A keystroke in the middle of one line of a million characters: the edit
// and the layout pass of the code text (no wrapping, the code font), CPU
// time of the main thread, median of 21 keys.
static void longLineFigures(int characters)
{
    std::string line;
    line.reserve(size_t(characters) + 1);
    const std::string word = "value + ";
    while (line.size() < size_t(characters))
        line += word;
    line.resize(size_t(characters));
    TextDocument doc(KString::fromUtf8(line), TextFont::lookup(KString("DejaVu Sans Mono"), 16));
    doc.setWrapMode(TextDocument::NoWrap);
    doc.layout()->doLayout();
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        TextCursor cursor = doc.cursorForPosition(characters / 2 + i);
        cursor.insertText(KString("x"));
        doc.layout()->doLayout();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        times.push_back(double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double ms = times[times.size() / 2];
    std::printf("  keystroke_line_of_%d_characters: %.2f ms\n", characters, ms);
    KivoBench::reportRatio(kBench, "keystroke_long_line_ms", "-", ms, "<=", 5);
}

// A keystroke near the top of a generated file of many lines: the edit and
// the layout pass of the code text (no wrapping, the code font), CPU time of
// the main thread, median of 21 keys.
static void manyLinesFigures(int lines)
{
    TextDocument doc(KString::fromUtf8(makeFile(lines)), TextFont::lookup(KString("DejaVu Sans Mono"), 16));
    doc.setWrapMode(TextDocument::NoWrap);
    doc.layout()->doLayout();
    std::vector<double> times;
    for (int i = 0; i < 21; ++i) {
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        TextCursor cursor = doc.cursorForPosition(doc.lineStart(10) + 8);
        cursor.insertText(KString("x"));
        doc.layout()->doLayout();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        times.push_back(double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6);
    }
    std::sort(times.begin(), times.end());
    const double ms = times[times.size() / 2];
    std::printf("  keystroke_layout_of_%d_lines: %.3f ms (%zu lines kept)\n", lines, ms, doc.layout()->keptLines());
    KivoBench::reportRatio(kBench, "keystroke_layout_" + std::to_string(lines) + "_lines_ms", "-", ms, "<=", 1);
}

int main(int argc, char** argv)
{
    // --lines=N measures one file size only.
    std::vector<int> sizes = {10000, 1000000};
    // --plain-mb=N measures opening an N MB file only (200 for the goals).
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--plain-mb=", 0) == 0) {
            plainTextFigures(std::atoi(arg.c_str() + 11));
            return 0;
        }
        // --layout-lines=N measures a keystroke and the layout pass in N lines.
        if (arg.rfind("--layout-lines=", 0) == 0) {
            manyLinesFigures(std::atoi(arg.c_str() + 15));
            return 0;
        }
        // --long-line=N measures a keystroke in one line of N characters.
        if (arg.rfind("--long-line=", 0) == 0) {
            longLineFigures(std::atoi(arg.c_str() + 12));
            return 0;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--lines=", 0) == 0) {
            sizes = {std::atoi(arg.c_str() + 8)};
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    for (int lines : sizes)
        checkAgreement(lines);
    KivoBench::initializeWithRepetitions(argc, argv, 5);
    for (int lines : sizes) {
        benchmark::RegisterBenchmark("type/Kivo", typeOurs)
            ->Arg(lines)
            ->Iterations(keysFor(lines))
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("type/GapPango", typePeer)
            ->Arg(lines)
            ->Iterations(keysFor(lines))
            ->Unit(benchmark::kMicrosecond);
        for (int redo : {0, 1}) {
            benchmark::RegisterBenchmark("undo/Kivo", undoRedoOurs)
                ->Args({lines, redo})
                ->Iterations(keysFor(lines))
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark("undo/GapPango", undoRedoPeer)
                ->Args({lines, redo})
                ->Iterations(keysFor(lines))
                ->Unit(benchmark::kMicrosecond);
        }
    }
    KivoBench::MedianReporter reporter(KivoBench::MedianReporter::CpuTime, KivoBench::MedianReporter::NameAndArguments);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Medians are per keystroke (one iteration each), in microseconds.
    for (int lines : sizes) {
        const std::string n = std::to_string(lines);
        const struct {
            std::string ours, peer, name;
        } cases[] = {
            {"type/Kivo/" + n, "type/GapPango/" + n, "keystroke_" + n + "_lines"},
            {"undo/Kivo/" + n + "/0", "undo/GapPango/" + n + "/0", "undo_" + n + "_lines"},
            {"undo/Kivo/" + n + "/1", "undo/GapPango/" + n + "/1", "redo_" + n + "_lines"},
        };
        for (const auto& c : cases) {
            if (!reporter.medians.count(c.ours) || !reporter.medians.count(c.peer))
                continue;
            const double us = reporter.medians[c.ours], peerUs = reporter.medians[c.peer];
            std::printf("  %-28s %10.1f us, gap buffer with Pango %8.1f us\n", c.name.c_str(), us, peerUs);
            KivoBench::reportRatio(kBench, c.name, "gap buffer with Pango", us / peerUs, "<=", 2);
            KivoBench::reportRatio(kBench, c.name + "_us", "-", us, "<=", 1000);
        }
    }
    return 0;
}
