#pragma once

#include "core/string/kstring.h"
#include "core/text/text_cursor.h"
#include "core/text/text_document_notifier.h"
#include "core/text/text_format.h"

#include <string>
#include <vector>

class TextDocument;

// Couples a source document (the real text) with the display document a text
// item shows and the user types into. The display equals the source except
// that every enabled fold shows its source range as one ellipsis (U+2026) and
// every insertion shows a text of its own before the source character at its
// position. Positions and cursors map both ways; an edit of either document
// reaches the other, and the folds and insertions follow the text around
// them. Folds nest or are disjoint: a fold that crosses another is refused.
// The display shows the source's character formats, with the transform's own
// formats (in source positions) laid over them; an ellipsis has the format of
// its fold's first character, an insertion's text the insertion's format.
class TextDocumentTransform {
public:
    // An inclusive range of positions; (0, -1) is the empty range.
    struct Range {
        int first = 0;
        int last = -1;
        bool isEmpty() const { return last < first; }
        int length() const { return isEmpty() ? 0 : last - first + 1; }
        bool contains(const Range& x) const { return !isEmpty() && !x.isEmpty() && first <= x.first && x.last <= last; }
        bool intersects(const Range& x) const
        {
            return !isEmpty() && !x.isEmpty() && x.first <= last && x.last >= first;
        }
        bool holds(int p) const { return !isEmpty() && first <= p && p <= last; }
        friend bool operator==(const Range& a, const Range& b) { return a.first == b.first && a.last == b.last; }
    };

    class Fold;
    class Insertion;

    class Transform {
    public:
        virtual int position() const = 0;
        virtual Fold* asFold() { return nullptr; }
        virtual const Fold* asFold() const { return nullptr; }
        virtual Insertion* asInsertion() { return nullptr; }
        virtual const Insertion* asInsertion() const { return nullptr; }
        virtual ~Transform();
        Transform(const Transform&) = delete;
        Transform& operator=(const Transform&) = delete;

        // Inside an enabled fold: no effect of its own on the display.
        bool folded() const { return m_folded; }
        int group() const { return m_group; }

    protected:
        Transform(TextDocumentTransform* owner, int group) : m_owner(owner), m_group(group) { }

        TextDocumentTransform* m_owner;
        int m_group;
        bool m_folded = false;
        // A fold (else an insertion): the transform's own walks test this
        // instead of calling the virtual casts.
        bool m_isFold = false;

    private:
        friend class TextDocumentTransform;
    };

    class Fold : public Transform {
    public:
        ~Fold() override;
        int position() const override { return m_range.first; }
        Fold* asFold() override { return this; }
        const Fold* asFold() const override { return this; }
        const Range& range() const { return m_range; }
        int length() const { return m_range.length(); }
        bool isValid() const { return !m_range.isEmpty(); }
        bool isEnabled() const { return m_enabled; }
        void setEnabled(bool enabled);

    private:
        friend class TextDocumentTransform;
        Fold(TextDocumentTransform* owner, int group) : Transform(owner, group) { m_isFold = true; }

        bool m_enabled = false;
        Range m_range;
    };

    class Insertion : public Transform {
    public:
        ~Insertion() override;
        int position() const override { return m_position; }
        Insertion* asInsertion() override { return this; }
        const Insertion* asInsertion() const override { return this; }
        bool isValid() const { return m_position != -1; }
        int length() const { return m_length; }
        // Where its text begins in the display; -1 when it has no position.
        int displayPosition() const;
        void setText(const KString& text);
        KString text() const;
        const KString& label() const { return m_label; }
        void setLabel(const KString& label) { m_label = label; }
        // The format of its text in the display: a tag of its own, so that
        // the text is one unit, and the colour and offsets given here.
        const TextFormat& format() const { return m_format; }
        Color color() const { return m_format.color; }
        void setColor(const Color& color);
        void clearColor();
        std::pair<float, float> floats() const { return {m_format.offsetX, m_format.offsetY}; }
        void setFloats(std::pair<float, float> floats);

    private:
        friend class TextDocumentTransform;
        Insertion(TextDocumentTransform* owner, int group);
        // Gives its text in the display its whole format.
        void applyFormat();

        int m_position = -1;
        int m_length = 0;
        KString m_storedText;
        KString m_label;
        TextFormat m_format;
    };

    TextDocumentTransform(TextDocument* source, TextDocument* display);
    ~TextDocumentTransform();
    TextDocumentTransform(const TextDocumentTransform&) = delete;
    TextDocumentTransform& operator=(const TextDocumentTransform&) = delete;

    TextDocument* source() const { return m_source; }
    TextDocument* display() const { return m_display; }

    int newGroup() { return m_nextGroup++; }
    void removeGroup(int group);
    Insertion* addInsertion(int group, int position);
    // A new fold starts collapsed. Null for a fold that would cross another.
    Fold* addFold(int group, int start, int length);

    // Binary searches over an index of the transforms in effect, made again
    // on the first mapping after a change (and walked while one is under
    // way); the walks below give the same answers from the list itself.
    int mapToDisplay(int sourcePosition) const;
    int mapToSource(int displayPosition) const;
    bool isFolded(int sourcePosition) const;
    int walkToDisplay(int sourcePosition) const;
    int walkToSource(int displayPosition) const;
    bool walkIsFolded(int sourcePosition) const;
    TextCursor cursorToDisplay(const TextCursor& cursor) const;
    TextCursor cursorToSource(const TextCursor& cursor) const;
    void syncSourceCursor();
    void syncDisplayCursor();

    // Recomputes the display's formats for a source range: the source's
    // formats with the own ones laid over them.
    void syncFormats(int position, int length);
    // The own formats, over a source range; each change then syncs the range.
    void setColor(int position, int length, const Color& color);
    void clearColor(int position, int length);
    void setFloats(int position, int length, std::pair<float, float> floats);
    void clearFloats(int position, int length);
    void setDecoration(int position, int length, int decoration);
    void clearDecoration(int position, int length);
    void clearFormats(int position, int length);
    // Drops every own format.
    void clearFormats();
    const TextFormatList& ownFormats() const { return m_formats; }

    // The transforms in effect, in order; detached ones have lost their text.
    const std::vector<Transform*>& transforms() const { return m_transforms; }
    const std::vector<Transform*>& detached() const { return m_detached; }
    void dump() const;
    std::string dumpText() const;

private:
    // A transform in effect: an enabled fold that no other enabled fold
    // holds, or an insertion with text outside them, in list order.
    struct Effect {
        int first; // the fold's first position, the insertion's place
        int last; // the fold's last position, the insertion's place
        int length; // an insertion's text length; 0 for a fold
        int offset; // display minus source position before it
        bool fold;
        // The keys the searches order by: the last source position it
        // reaches, and the last display position it shows.
        int sourceKey() const { return last; }
        int displayKey() const { return fold ? first + offset : first + offset + length - 1; }
    };
    // Marks a change of the transforms for its lifetime.
    class Changing {
    public:
        explicit Changing(const TextDocumentTransform* owner);
        ~Changing();
        Changing(const Changing&) = delete;
        Changing& operator=(const Changing&) = delete;

    private:
        const TextDocumentTransform* m_owner;
    };
    // The index when it can serve (no change under way and its keys in
    // order), else null.
    const std::vector<Effect>* effects() const;

    class Notifier : public TextDocumentNotifier {
    public:
        Notifier(TextDocumentTransform* owner, TextDocument* document);
        ~Notifier() override;
        void contentsChange(TextDocument* document, int position, int removed, int added) override;
        void batchBegan(TextDocument* document) override;
        void batchEnded(TextDocument* document, unsigned changes) override;
        void selectionChanged(TextDocument* document, int byEdit) override;
        void formatChanged(TextDocument* document, int position, int length) override;

        TextDocumentTransform* owner;
        TextDocument* document;
        int suppress = 0;
    };

    static Fold* foldOf(Transform* t) { return t->m_isFold ? static_cast<Fold*>(t) : nullptr; }
    static const Fold* foldOf(const Transform* t) { return t->m_isFold ? static_cast<const Fold*>(t) : nullptr; }
    static Insertion* insertionOf(Transform* t) { return t->m_isFold ? nullptr : static_cast<Insertion*>(t); }
    static const Insertion* insertionOf(const Transform* t)
    {
        return t->m_isFold ? nullptr : static_cast<const Insertion*>(t);
    }
    static int placeOf(const Transform* t)
    {
        return t->m_isFold ? static_cast<const Fold*>(t)->m_range.first : static_cast<const Insertion*>(t)->m_position;
    }

    void sourceTextChanged(int position, int removed, int added);
    void displayTextChanged(int position, int removed, int added);
    void batchStarted(TextDocument* document);
    void batchFinished(TextDocument* document);
    void unlink(Transform* transform);
    void detach(Transform* transform);
    void resort();
    int indexOf(const Transform* transform) const;
    int foldDisplayStart(const Fold* fold, int index) const;
    static KString textOf(const TextDocument* document, int position, int length);
    template <class Apply>
    void changeOwnFormats(int position, int length, bool clear, Apply apply);

    TextDocument* m_source;
    TextDocument* m_display;
    Notifier m_sourceNotifier;
    Notifier m_displayNotifier;
    // The batches opened on one document to mirror a batch of the other.
    bool m_sourceBatchHeld = false;
    bool m_displayBatchHeld = false;
    int m_nextGroup = 1;
    std::vector<Transform*> m_transforms;
    std::vector<Transform*> m_detached;
    // The own formats, in source positions.
    TextFormatList m_formats;
    mutable std::vector<Effect> m_effects;
    mutable std::vector<Effect> m_foldEffects;
    mutable int m_changing = 0;
    mutable int m_totalOffset = 0;
    mutable bool m_effectsValid = false;
    mutable bool m_effectsOrdered = false;
};
