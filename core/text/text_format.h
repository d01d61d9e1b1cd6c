#pragma once

#include "core/color/color.h"

#include <cstdint>
#include <iosfwd>

// A character format: colour, decoration style, glyph offset and tag.
struct TextFormat {
    enum Flag : uint32_t {
        ColorSet = 1
    };
    enum Style : int {
        Underline = 1,
        StrikeThrough = 2
    };

    Color color;
    uint32_t flags = 0; // bit 0 colour set; bits 1-31 the style
    float offsetX = 0;
    float offsetY = 0;
    int32_t tag = 0;

    bool hasColor() const { return flags & ColorSet; }
    int style() const { return int(flags >> 1); }
    bool isEmpty() const { return *this == TextFormat(); }

    // A new tag from a process-wide counter; the first is 1.
    static int32_t newTag();

    friend bool operator==(const TextFormat& a, const TextFormat& b)
    {
        return a.color == b.color && a.flags == b.flags && a.offsetX == b.offsetX && a.offsetY == b.offsetY &&
            a.tag == b.tag;
    }
    friend bool operator!=(const TextFormat& a, const TextFormat& b) { return !(a == b); }
};

// "(" [colour " "] style " " offset x "," offset y ")"
std::ostream& operator<<(std::ostream& stream, const TextFormat& format);

// One format range: [start, end] with an inclusive end. Ranges after the
// list's gap keep their positions relative to a shift the list holds, so
// that an edit moves every later range by changing one number.
struct TextFormatRange {
    TextFormat format;
    TextFormatRange* next = nullptr;
    TextFormatRange* previous = nullptr;

    int start() const { return m_start + (m_shift ? *m_shift : 0); }
    int end() const { return m_end + (m_shift ? *m_shift : 0); }

private:
    friend class TextFormatList;
    int32_t m_start = 0;
    int32_t m_end = 0;
    // The list's shift while the range lies after its gap, else null.
    const int32_t* m_shift = nullptr;
};

// The format ranges of a document: sorted, never overlapping. Searches start
// from the node the last one found, so that runs of operations in text order
// (a highlighter colouring line after line) cost the distance between them,
// not the length of the list. An edit moves the ranges after it through a
// gap: the ranges from the gap's node on are read with one shift, so an edit
// costs the ranges between it and the previous edit's place, as a gap buffer
// does, rather than every later range.
class TextFormatList {
public:
    TextFormatList() = default;
    ~TextFormatList() { clear(); }
    TextFormatList(const TextFormatList&) = delete;
    TextFormatList& operator=(const TextFormatList&) = delete;

    TextFormatRange* first() const { return m_head; }
    bool isEmpty() const { return !m_head; }
    int count() const;
    void clear();

    // Splits at [a, b] so that whole nodes cover the part of the range that
    // has formats; with fill, the gaps get empty-format nodes.
    void split(int a, int b, bool fill);
    // Joins touching nodes with equal formats.
    void merge();
    // The same for the nodes around [a, b] only.
    void merge(int a, int b);
    // Follows an edit at a that removed r and added k characters.
    void adjustForEdit(int a, int r, int k);
    // Deletes the nodes within [a, b] after a split without filling.
    void removeRange(int a, int b);

    // The tagged unit containing the position: (start, inclusive end), or
    // (0, -1) when none.
    struct Unit {
        int start = 0;
        int end = -1;
        bool isValid() const { return end >= start; }
    };
    Unit unitAt(int position) const;
    int snapToUnit(int position) const;
    // The range containing the position, or the first after it.
    TextFormatRange* findFrom(int position) const;

    TextFormatRange* insertBefore(TextFormatRange* node, int start, int end, const TextFormat& format);
    TextFormatRange* append(int start, int end, const TextFormat& format);
    void erase(TextFormatRange* node);

    // Splits the list at a and b, applies apply to the format of every range
    // within [a, b] (with clear, a range left without format is taken out
    // rather than filled), then merges equal neighbours there.
    template <class Apply>
    void changeFormats(int a, int b, bool clear, Apply apply)
    {
        split(a, b, !clear);
        bool survived = false;
        for (TextFormatRange* node = findFrom(a); node;) {
            TextFormatRange* next = node->next;
            if (node->start() > b)
                break;
            if (node->start() >= a && node->end() <= b) {
                apply(node->format);
                if (clear && node->format.isEmpty())
                    erase(node);
                else
                    survived = true;
            }
            node = next;
        }
        if (!clear || survived)
            merge(a, b);
    }

private:
    TextFormatRange* make(int start, int end, const TextFormat& format, bool shifted);
    void setStart(TextFormatRange* node, int start) { node->m_start = start - (node->m_shift ? m_shift : 0); }
    void setEnd(TextFormatRange* node, int end) { node->m_end = end - (node->m_shift ? m_shift : 0); }
    // Puts the gap before the first range that starts at or after position.
    void moveGapTo(int position);
    TextFormatRange* cut(TextFormatRange* node, int at); // node becomes [start, at - 1]; returns [at, end]
    TextFormatRange* m_head = nullptr;
    TextFormatRange* m_tail = nullptr;
    // The node the last search found; any node of the list, or null.
    mutable TextFormatRange* m_hint = nullptr;
    // The first range read with the shift (every later one is too), or null.
    TextFormatRange* m_gap = nullptr;
    int32_t m_shift = 0;
};
