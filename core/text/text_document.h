#pragma once

#include "core/string/kstring.h"
#include "core/text/platform/text_font.h"
#include "core/text/text_chunk_tree.h"
#include "core/text/text_cursor.h"
#include "core/text/text_layout.h"

#include <cstdint>
#include <memory>
#include <vector>

class CanvasPainter;
class NVGPainter;
class TextDocumentNotifier;
class TextLayout;
struct KRect;

// The text that every text view and editor works on: a tree of chunks that
// counts the line terminators of each (so an edit costs the log of the
// document, not its size), the properties that shape its layout, the main
// cursor, the cursors bound to it and its observers. All changes of the text
// go through setText, replace and remove, which keep the line table, the
// cursors and the format ranges consistent and tell the observers before and
// after. Not thread-safe: one document is used from one thread.
class TextDocument {
public:
    enum Change : unsigned {
        TextChange = 1,
        FormatChange = 2,
        CursorPositionChange = 4,
        SelectionChange = 8
    };
    enum class Alignment {
        AlignLeft,
        AlignCenter,
        AlignRight,
        AlignJustify
    };
    using enum Alignment;
    enum class WrapMode {
        NoWrap,
        WordWrap,
        SingleLine
    };
    using enum WrapMode;
    enum class TruncateMode {
        NoTruncation,
        ElideEnd
    };
    using enum TruncateMode;
    static constexpr int32_t NoLineLimit = 2147483647;

    // Opens an edit block for as long as it holds a document.
    class EditBlock {
    public:
        explicit EditBlock(TextDocument* document = nullptr);
        ~EditBlock();
        EditBlock(const EditBlock&) = delete;
        EditBlock& operator=(const EditBlock&) = delete;
        void reset(TextDocument* document = nullptr);

    private:
        TextDocument* m_document = nullptr;
    };

    // The text and every property at one moment; copies share one record.
    class Snapshot {
    public:
        struct Private;
        Snapshot() = default;
        bool isNull() const { return !d; }
        const Private* data() const { return d.get(); }

    private:
        friend class TextDocument;
        std::shared_ptr<const Private> d;
    };

    TextDocument();
    TextDocument(const KString& text, const TextFont& font);
    ~TextDocument();
    TextDocument(const TextDocument&) = delete;
    TextDocument& operator=(const TextDocument&) = delete;

    // Text and lines. A terminator is LF, CR or CR LF; a line's length
    // includes its terminator. text() joins the chunks on first use after a
    // change and keeps the string until the next one.
    const KString& text() const
    {
        if (!m_textValid)
            joinText();
        return m_text;
    }
    int length() const { return m_chunks.length(); }
    int lineCount() const { return m_chunks.terminatorCount() + 1; }
    // The code unit at a position (0 outside the text), without joining.
    KChar at(int position) const
    {
        if (position < 0 || position >= length())
            return KChar();
        return m_textValid ? m_text.at(position) : m_chunks.at(position);
    }
    // Count code units from a position, without joining the chunks.
    KString mid(int position, int count) const
    {
        return m_textValid ? m_text.mid(position, count) : m_chunks.mid(position, count);
    }
    int lineStart(int line) const;
    int lineLength(int line) const;
    int lineOf(int position) const;
    KString lineText(int line) const;
    // Lines touched by [from, from + length); -1 means to the end.
    int countLines(int from, int length) const;

    // Edits.
    void setText(const KString& text);
    // The text of other, sharing its chunks until either side edits (no
    // copy of a big text); fonts and layout settings stay this document's.
    void setTextSharedWith(const TextDocument& other);
    void replace(int from, int to, const KString& text);
    void remove(int from, int to);
    void beginEdit();
    void endEdit();
    bool inEditBlock() const { return (m_editState & 0xFFFFF) != 0; }

    // The main cursor.
    TextCursor cursor();
    void setCursor(const TextCursor& cursor);
    TextCursor cursorForPosition(int position);
    TextCursor cursorAtStart();
    TextCursor cursorAtEnd();
    TextCursor cursorAtLineStart(int line);
    TextCursor cursorSelectingAll();

    // Observers, told in list order.
    void addNotifier(TextDocumentNotifier* notifier);
    void addNotifierFirst(TextDocumentNotifier* notifier);
    void removeNotifier(TextDocumentNotifier* notifier);
    std::vector<TextDocumentNotifier*> notifiers() const;

    // Properties. Setters store a changed value and invalidate the layout;
    // they notify no one.
    const TextFont& font() const { return m_font; }
    TextFont& font() { return m_font; }
    void setFont(const TextFont& font);
    Alignment alignment() const { return Alignment((m_flags >> 1) & 3); }
    void setAlignment(Alignment alignment);
    WrapMode wrapMode() const { return WrapMode((m_flags >> 3) & 3); }
    void setWrapMode(WrapMode mode);
    TruncateMode truncateMode() const { return TruncateMode(m_flags & 1); }
    void setTruncateMode(TruncateMode mode);
    float lineSpacing() const { return m_lineSpacing; }
    void setLineSpacing(float spacing);
    // The fixed line height, or the one the last layout computed.
    float lineHeight();
    bool hasFixedLineHeight() const { return m_flags & 0x20; }
    void setLineHeight(float height);
    void clearLineHeight();
    float wrapWidth() const { return m_wrapWidth; }
    void setWrapWidth(float width);
    float maximumHeight() const { return m_maximumHeight; }
    void setMaximumHeight(float height);
    int maximumLineCount() const { return m_maximumLineCount; }
    void setMaximumLineCount(int count);

    Snapshot snapshot() const;
    void restore(const Snapshot& snapshot);

    // The layout object, made (empty and invalid) when missing, and whether
    // a query would lay out first.
    TextLayout* layout();
    const TextLayout* existingLayout() const { return m_layout; }
    bool needsLayout() const;

    // Character formats over [position, position + length), the ends clamped
    // as cursorForPosition clamps them; an empty range does nothing. Each
    // change is one edit block with the format change and formatChanged.
    // The clear operations do nothing while no layout object exists.
    void setFormatOffset(int position, int length, float offsetX, float offsetY);
    void clearFormatOffset(int position, int length);
    void setFormatColor(int position, int length, const Color& color);
    void clearFormatColor(int position, int length);
    void setFormatStyle(int position, int length, int style);
    void clearFormatStyle(int position, int length);
    void setFormatTag(int position, int length, int tag);
    void clearFormatTag(int position, int length);
    // The empty format removes the range's formats.
    void setFormat(int position, int length, const TextFormat& format);
    // Removes the range's formats without an edit block or notification.
    void removeFormats(int position, int length);
    // One format over the inclusive range [start, end].
    struct FormatSpan {
        int32_t start = 0;
        int32_t end = 0;
        TextFormat format;
    };
    // Replaces every format of [position, position + length) by the spans
    // (sorted, not overlapping; the parts outside the range are dropped, empty
    // formats leave their characters without one): one edit block and one
    // formatChanged for the range.
    void replaceFormats(int position, int length, const std::vector<FormatSpan>& spans);
    const TextFormatList* formats() const;
    // Tagged units: (start, inclusive end), or (0, -1) for none.
    TextFormatList::Unit unitAt(int position) const;
    int snapToUnit(int position) const;
    bool isUnitSelected(const TextCursor& cursor) const;

    // Layout queries; each lays out first when needed. Positions are in code
    // units of the text, geometry in pixels.
    int visualLineCount();
    int visualLineStart(int line);
    int visualLineLength(int line);
    // The index of the layout line that holds the position.
    int visualLineOf(int position);
    float baseline();
    struct LastBaseline {
        int lineCount = 0;
        float y = 0;
    };
    LastBaseline lastBaseline();
    KRect layoutRect();
    KRect caretRect(const TextCursor& cursor, int width = 1);
    KRect selectionRect(const TextCursor& cursor);
    // placement: 0 nearest, 1 the character under x, 2 the line end.
    // clamp: 0 outside the text goes to its start or end, 1 to the nearest
    // line, 2 to the nearest line by distance, 3 is 1 on a single line and 0
    // otherwise, 4 is 2.
    TextCursor cursorAt(float x, float y, int placement = 0, int clamp = 0);
    TextCursor cursorAt(const _Vector2<float>& point, int placement = 0, int clamp = 0)
    {
        return cursorAt(point.x, point.y, placement, clamp);
    }
    // The position at x in a layout line by a placement rule.
    int positionInVisualLine(int line, float x, int placement = 0);

    // Painting into the canvas's current frame (built with the run time's
    // canvas, runtime/text/text_document_paint.cpp): the visible lines of
    // the layout at origin, clipped to clip (an empty rectangle: the layout
    // bounds), in colour where no format gives one. Flags: 1 no subpixel
    // rendering, 2 atlas glyphs at any size, 4 skip colour glyphs, 8 skip
    // monochrome glyphs. Bit 0 of the result: the visible text holds glyphs
    // of a colour face.
    enum PaintFlag : unsigned {
        NoSubpixel = 1,
        AtlasAtAnySize = 2,
        SkipColourGlyphs = 4,
        SkipMonochromeGlyphs = 8
    };
    unsigned paint(const CanvasPainter& painter, const Color& colour, _Vector2<float> origin, const KRect& clip,
        unsigned flags, NVGPainter** vectorPainter);
    unsigned paint(
        const CanvasPainter& painter, const Color& colour, _Vector2<float> origin, const KRect& clip, unsigned flags)
    {
        return paint(painter, colour, origin, clip, flags, nullptr);
    }

private:
    friend class TextCursor;
    friend class TextLayout;

    struct MainCursor {
        int32_t position = 0;
        int32_t anchor = 0;
        float preferredX = -1;
    };

    // Takes a whole new text: the chunks, and the string as it came.
    void assignText(const KString& text);
    void joinText() const;
    // setText's steps around a change that puts the whole new text in place.
    template <class Assign>
    void replaceAll(Assign assign);
    void invalidateLayout();
    // Stores value in a layout input and drops the layout when it changed.
    template <class T>
    void setLayoutField(T& field, const T& value);
    void edit(int from, int to, const KString& text, bool removal);
    void addChanges(unsigned changes) { m_editState |= (changes & 15) << 20; }
    template <class F>
    void notify(F f);
    template <class Apply>
    void changeFormats(int position, int length, bool clear, Apply apply);

    TextChunkTree m_chunks;
    // The joined text while m_textValid; dropped by every edit.
    mutable KString m_text;
    mutable bool m_textValid = true;
    TextFont m_font;
    uint8_t m_flags = 0;
    float m_lineSpacing = 1;
    float m_lineHeight = 0;
    float m_wrapWidth = 0;
    float m_maximumHeight = 0;
    int32_t m_maximumLineCount = NoLineLimit;
    MainCursor m_cursor;
    uint32_t m_editState = 0;
    TextLayout* m_layout = nullptr;
    // One observer is held directly; from the second on, all are in the vector.
    TextDocumentNotifier* m_notifier = nullptr;
    std::vector<TextDocumentNotifier*> m_notifierList;
    bool m_notifierVector = false;
    void insertNotifier(TextDocumentNotifier* notifier, bool first);
    int notifierCount() const { return m_notifierVector ? int(m_notifierList.size()) : (m_notifier ? 1 : 0); }
    TextDocumentNotifier* notifierAt(int i) const { return m_notifierVector ? m_notifierList[size_t(i)] : m_notifier; }
    TextCursor* m_cursors = nullptr;
};

struct TextDocument::Snapshot::Private {
    // The document's chunks, shared until either side edits.
    TextChunkTree text;
    TextFont font;
    uint8_t flags = 0;
    float lineSpacing = 1;
    float lineHeight = 0;
    float wrapWidth = 0;
    float maximumHeight = 0;
    int32_t maximumLineCount = TextDocument::NoLineLimit;
    int32_t position = 0;
    int32_t anchor = 0;
    float preferredX = -1;
};
