// Source model benchmark, three comparisons, each the median of 5 runs:
// - a designer gesture (x and y written with setNumber in one change batch,
//   through a tree bound to an editor buffer with its undo stack) on files of
//   5,000 and 100,000 lines, against libxml2 setting the same two attributes
//   of the same object in an XML file of the same objects and writing the
//   document out (xmlSetProp, then xmlDocDumpMemory);
// - 1,000 undos and 1,000 redos of one-character steps at random places of a
//   1,000,000-line document, against a gap buffer with an edit log;
// - a 64 KiB history serialized and restored, against zlib's compress2 and
//   uncompress of the history's bytes.
// Both sides must give the same result before they are timed.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "core/string/kstring_codec.h"
#include "core/text/text_document.h"
#include "ide/project/editing/text_undo_stack.h"
#include "ide/source/kivo_dom.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

// Passed to each mismatch and reportRatio call below, so the results of the three comparisons
// appear under one name.
constexpr const char* Bench = "kivo_bench_source_model";

// Objects of six lines each under one root.
std::string generateKivo(int lines)
{
    std::string text = "Item {\n";
    // Rounds up to whole objects: 5,000 lines give i = 0 to 833, so 834 objects and 5,004 lines,
    // plus the two lines of the root.
    for (int i = 0; i * 6 < lines; ++i) {
        const std::string n = std::to_string(i);
        text += "    Rectangle {\n        x: " + n + "\n        y: " + n +
            "\n        width: 10\n        color: #336699\n    }\n";
    }
    return text + "}\n";
}

// Takes an object count, not a line count, so that the caller can pass the number of children the
// tree really has and both files hold the same objects.
std::string generateXml(int objects)
{
    std::string text = "<?xml version=\"1.0\"?>\n<Item>\n";
    for (int i = 0; i < objects; ++i) {
        const std::string n = std::to_string(i);
        text += "  <Rectangle x=\"" + n + "\" y=\"" + n + "\" width=\"10\" color=\"#336699\"/>\n";
    }
    return text + "</Item>\n";
}

// Median time of one gesture on each side, in seconds; main scales it to microseconds.
struct Gesture {
    double ours = 0;
    double peer = 0;
};

// Builds both files, edits the same object in each with the same sequence of values, and compares
// the final states before it returns the medians.
Gesture gesture(int lines)
{
    const std::string source = generateKivo(lines);
    TextDocument buffer(KString::fromUtf8(source), TextFont());
    // The tree is given pointers to the buffer and this stack. Declared in this order, the tree is
    // destroyed first, then the stack, then the buffer.
    TextUndoStack undo(&buffer);
    KivoDom::Document document;
    document.setDom(std::make_shared<KivoDom::TextDocument>(&buffer, &undo), nullptr);
    const std::vector<KivoDom::Object> children = document.rootObject().children();
    if (children.empty())
        KivoBench::mismatch(Bench, "the generated file does not parse");
    // An object nine tenths of the way down: 834 children give index 750. The integer division
    // stays below the size for any non-empty list.
    const size_t index = children.size() * 9 / 10;
    const KivoDom::Object target = children[index];
    KivoDom::Property x = target.property(KString("x"));
    KivoDom::Property y = target.property(KString("y"));

    const std::string xml = generateXml(int(children.size()));
    // XML_PARSE_NOBLANKS drops the whitespace nodes between elements. Without it they would sit
    // among the root's children, and the walk below would count them as objects.
    xmlDocPtr doc = xmlReadMemory(xml.data(), int(xml.size()), "bench.xml", nullptr, XML_PARSE_NOBLANKS);
    if (!doc)
        KivoBench::mismatch(Bench, "the generated XML does not parse");
    xmlNodePtr node = xmlDocGetRootElement(doc)->children;
    for (size_t i = 0; i < index && node; ++i)
        node = node->next;
    if (!node)
        KivoBench::mismatch(Bench, "the XML has fewer objects");

    // The peer writes out the whole document in each repetition, so its cost grows with the file.
    // Both counts are odd, which leaves one middle sample.
    const int perRun = lines > 50000 ? 21 : 201;
    std::vector<double> ourRuns;
    std::vector<double> peerRuns;
    // Never reset between runs, so each gesture writes a new number. With 201 repetitions the five
    // runs end at 101005.
    int value = 100000;
    std::string lastXml;
    for (int run = 0; run < 5; ++run) {
        std::vector<double> times;
        for (int i = 0; i < perRun; ++i) {
            const double v = double(++value) + 0.5;
            const Clock::time_point start = Clock::now();
            {
                // The inner block ends the batch before the clock is read, so the work done when
                // the batch closes is part of the measured time.
                KivoDom::Document::ChangeBatch batch(&document);
                x.setNumber(KString(), v);
                y.setNumber(KString(), v);
            }
            times.push_back(seconds(start));
        }
        ourRuns.push_back(median(times));
        times.clear();
        for (int i = 0; i < perRun; ++i) {
            // Replays the values our side has just written. In the first run of 201, value is
            // 100201, so i = 0 gives 100001 and i = 200 gives 100201, each plus 0.5.
            const std::string v = KString::number(double(value - perRun + 1 + i) + 0.5, 'g', 6).toStdString();
            const Clock::time_point start = Clock::now();
            xmlSetProp(node, BAD_CAST "x", BAD_CAST v.c_str());
            xmlSetProp(node, BAD_CAST "y", BAD_CAST v.c_str());
            xmlChar* memory = nullptr;
            int size = 0;
            xmlDocDumpMemory(doc, &memory, &size);
            times.push_back(seconds(start));
            // Only the last dump is kept for the check after the runs. It is copied after the
            // clock has stopped and before xmlFree releases the buffer that libxml2 allocated.
            if (i == perRun - 1)
                lastXml.assign(reinterpret_cast<const char*>(memory), size_t(size));
            xmlFree(memory);
        }
        peerRuns.push_back(median(times));
    }
    // Both hold the last value in the same object, and the edited text
    // reads back through a fresh parse.
    const std::string last = KString::number(double(value) + 0.5, 'g', 6).toStdString();
    KivoDom::Document fresh(buffer.text());
    const std::vector<KivoDom::Object> freshChildren = fresh.rootObject().children();
    // The sizes are compared first, so the index is used only when the fresh list is as long as
    // the old one. Both numbers go through the same six-digit format, so equal text means
    // agreement at that precision.
    if (freshChildren.size() != children.size() ||
        KString::number(freshChildren[index].property(KString("x")).numberValue(KString(), 0), 'g', 6).toStdString() !=
            last)
        KivoBench::mismatch(Bench, "the edited file does not read back the last value");
    // Relies on y following x directly, as generateXml writes them; xmlSetProp changes an existing
    // attribute in place and keeps that order.
    if (lastXml.find("x=\"" + last + "\" y=\"" + last + "\"") == std::string::npos)
        KivoBench::mismatch(Bench, "the XML does not hold the last value");
    if (buffer.text() != document.source())
        KivoBench::mismatch(Bench, "the buffer and the tree differ");
    xmlFreeDoc(doc);
    return {median(ourRuns), median(peerRuns)};
}

// A gap buffer with an edit log: the peer of the undo stack.
class GapBuffer {
public:
    // Starts with the gap of 4,096 units at the end of the text. Nothing enlarges it later, so
    // insertions less removals must stay within 4,096; the benchmark makes 1,000.
    explicit GapBuffer(const std::u16string& text) : m_units(text.size() + 4096)
    {
        std::copy(text.begin(), text.end(), m_units.begin());
        m_gapStart = text.size();
        m_gapEnd = m_units.size();
    }
    // Moves the gap so that it starts at the given text position, from 0 to the text length,
    // copying only the units in between. For "abcd" with the gap at 4 to 4100, position 1 moves
    // "bcd" to 4097 and leaves the gap at 1 to 4097.
    void moveGap(size_t position)
    {
        if (position < m_gapStart) {
            const size_t n = m_gapStart - position;
            // The units move right and the ranges can overlap when more units move than the gap
            // holds, so the copy runs from the back.
            std::copy_backward(
                m_units.begin() + long(position), m_units.begin() + long(m_gapStart), m_units.begin() + long(m_gapEnd));
            m_gapStart -= n;
            m_gapEnd -= n;
        } else if (position > m_gapStart) {
            const size_t n = position - m_gapStart;
            // Here the units move left, so a forward copy reads each one before it is overwritten.
            std::copy(m_units.begin() + long(m_gapEnd), m_units.begin() + long(m_gapEnd + n),
                m_units.begin() + long(m_gapStart));
            m_gapStart += n;
            m_gapEnd += n;
        }
    }
    void insert(size_t position, char16_t unit)
    {
        moveGap(position);
        m_units[m_gapStart++] = unit;
    }
    // Widens the gap over the unit at the position, which must lie before the end of the text. The
    // unit stays in the array until something overwrites it, so it can still be returned.
    char16_t remove(size_t position)
    {
        moveGap(position);
        return m_units[m_gapEnd++];
    }
    std::u16string text() const
    {
        std::u16string out(m_units.begin(), m_units.begin() + long(m_gapStart));
        out.append(m_units.begin() + long(m_gapEnd), m_units.end());
        return out;
    }

    // The position is the one valid when the edit was made, so edits must be taken back last to
    // first and repeated first to last.
    struct Edit {
        size_t position;
        char16_t unit;
    };
    std::vector<Edit> log;

private:
    // The text is the units before m_gapStart followed by those from m_gapEnd on; what lies
    // between is leftover data.
    std::vector<char16_t> m_units;
    size_t m_gapStart = 0;
    size_t m_gapEnd = 0;
};

std::u16string unitsOf(const KString& text)
{
    std::u16string out(size_t(text.length()), u'\0');
    for (int i = 0; i < text.length(); ++i)
        out[size_t(i)] = text.at(i).unicode();
    return out;
}

void undoRedo(double& ours, double& peer)
{
    std::string text;
    // Each line is seven characters, so the text takes 7,000,000 of the reserved 8,000,000 bytes.
    text.reserve(8 * 1000000);
    for (int i = 0; i < 1000000; ++i)
        text += "line " + std::to_string(i % 10) + "\n";
    TextDocument document(KString::fromLatin1(text), TextFont());
    TextUndoStack stack(&document);
    // The text is ASCII, so one char becomes one UTF-16 unit and positions mean the same on both
    // sides.
    GapBuffer gap(std::u16string(text.begin(), text.end()));
    // A fixed seed gives the same edit positions in each execution.
    std::mt19937 random(11);
    for (int i = 0; i < 1000; ++i) {
        // The + 1 lets an edit fall at the very end of the document, too.
        const int at = int(random() % uint32_t(document.length() + 1));
        document.setCursor(document.cursorForPosition(at));
        const char16_t unit = char16_t('a' + i % 26);
        document.replace(at, at, KString(KChar(unit)));
        gap.insert(size_t(at), unit);
        gap.log.push_back({size_t(at), unit});
    }
    // Exactly 1,000 steps means that no two insertions were merged into one, so both sides have
    // equally many edits to undo.
    if (stack.stepCount() != 1000 || unitsOf(document.text()) != gap.text())
        KivoBench::mismatch(Bench, "the two sides differ after the edits");
    std::vector<double> ourRuns;
    std::vector<double> peerRuns;
    for (int run = 0; run < 5; ++run) {
        Clock::time_point start = Clock::now();
        // Undoing everything and then redoing everything ends in the state it began with, so the
        // five runs do the same work.
        while (stack.canUndo())
            stack.undo();
        while (stack.canRedo())
            stack.redo();
        ourRuns.push_back(seconds(start));
        start = Clock::now();
        // The test comes before the decrement, so the unsigned index runs from 999 down to 0 and
        // does not wrap inside the loop.
        for (size_t i = gap.log.size(); i-- > 0;)
            gap.remove(gap.log[i].position);
        for (const GapBuffer::Edit& edit : gap.log)
            gap.insert(edit.position, edit.unit);
        peerRuns.push_back(seconds(start));
        if (run == 0 && unitsOf(document.text()) != gap.text())
            KivoBench::mismatch(Bench, "the two sides differ after undo and redo");
    }
    ours = median(ourRuns);
    peer = median(peerRuns);
}

void record(double& ours, double& peer)
{
    // Steps that each remove 100 characters: the applied units store what
    // they removed, about 64 KiB in all.
    std::string text;
    for (int i = 0; i < 700; ++i)
        text += std::string(99, char('a' + i % 26)) + "\n";
    TextDocument document(KString::fromLatin1(text), TextFont());
    TextUndoStack stack(&document);
    // Each step removes the current first line of 100 characters. The 540 steps take 54,000 of the
    // 70,000 characters, so the range 0 to 100 always exists.
    for (int i = 0; i < 540; ++i) {
        // Keeps neighbouring removals at the same position as separate steps; the checks below
        // expect 540.
        stack.breakMerge();
        document.replace(0, 100, KString());
    }
    const KString bytes = stack.serialize();
    // The history block, as the record stores it compressed.
    const std::string recordBytes(bytes.constData(), size_t(bytes.length()));
    // Bytes 8 to 11 hold the length of the compressed block, highest byte first: 0, 0, 4, 0 means
    // 1,024. The uint8_t casts stop bytes above 127 from being sign-extended.
    const uint32_t historyLength = uint32_t(uint8_t(recordBytes[8])) << 24 | uint32_t(uint8_t(recordBytes[9])) << 16 |
        uint32_t(uint8_t(recordBytes[10])) << 8 | uint32_t(uint8_t(recordBytes[11]));
    // zlib is given the uncompressed block, so it compresses the same history and not data that is
    // already packed.
    const std::string block = KStringCodec::uncompress(std::string_view(recordBytes).substr(12, historyLength));
    if (block.size() < 60000)
        KivoBench::mismatch(Bench, "the history is smaller than 64 KiB");
    TextUndoStack restored(&document);
    std::vector<double> ourRuns;
    std::vector<double> peerRuns;
    // compressBound gives the largest size compress2 can need, so the output cannot run out of
    // room.
    std::vector<unsigned char> compressed(compressBound(uLong(block.size())));
    std::vector<unsigned char> back(block.size());
    for (int run = 0; run < 5; ++run) {
        std::vector<double> times;
        for (int i = 0; i < 51; ++i) {
            const Clock::time_point start = Clock::now();
            const KString written = stack.serialize();
            restored.restore(written);
            times.push_back(seconds(start));
        }
        if (restored.stepCount() != 540 || restored.position() != 540 || stack.stepCount() != 540)
            KivoBench::mismatch(Bench, "the restored history differs");
        ourRuns.push_back(median(times));
        times.clear();
        for (int i = 0; i < 51; ++i) {
            const Clock::time_point start = Clock::now();
            // The size is both input and output: it carries the capacity in and the compressed
            // length out, so it has to be set again for each repetition.
            uLongf size = uLongf(compressed.size());
            compress2(compressed.data(), &size, reinterpret_cast<const Bytef*>(block.data()), uLong(block.size()),
                Z_DEFAULT_COMPRESSION);
            uLongf backSize = uLongf(back.size());
            uncompress(back.data(), &backSize, compressed.data(), size);
            times.push_back(seconds(start));
            if (backSize != block.size())
                KivoBench::mismatch(Bench, "zlib did not give the block back");
        }
        peerRuns.push_back(median(times));
    }
    ours = median(ourRuns);
    peer = median(peerRuns);
    std::printf("history block %zu bytes, %d steps kept of 540\n", block.size(), restored.stepCount());
}

} // namespace

int main()
{
    for (int lines : {5000, 100000}) {
        const Gesture g = gesture(lines);
        std::printf("gesture %7d lines: ours %9.1f us, libxml2 %9.1f us\n", lines, g.ours * 1e6, g.peer * 1e6);
        // A ratio below 1 means that our side is faster.
        KivoBench::reportRatio(
            Bench, "gesture_" + std::to_string(lines) + "_lines", "libxml2", g.ours / g.peer, "<=", 1.0);
        // The small file also has an absolute limit of 2,000 microseconds, independent of the
        // peer.
        if (lines == 5000)
            KivoBench::reportRatio(Bench, "gesture_5000_lines_us", "-", g.ours * 1e6, "<", 2000);
    }
    double ours = 0;
    double peer = 0;
    undoRedo(ours, peer);
    std::printf("1,000 undos and redos: ours %.2f ms, gap buffer %.2f ms\n", ours * 1e3, peer * 1e3);
    KivoBench::reportRatio(Bench, "undo_redo_1000_in_1000000_lines", "gap_buffer", ours / peer, "<=", 1.0);
    record(ours, peer);
    std::printf("record: ours %.1f us, zlib %.1f us\n", ours * 1e6, peer * 1e6);
    KivoBench::reportRatio(Bench, "record_64KiB", "zlib_compress2_uncompress", ours / peer, "<=", 2.0);
    return 0;
}
