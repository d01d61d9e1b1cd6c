#pragma once

#include "core/string/kstring.h"
#include "core/text/text_cursor.h"
#include "core/text/text_document_notifier.h"
#include "core/text/text_format.h"

#include <cstdint>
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

    // Aligned to a cache line: a search reads only a node's first line.
    class alignas(64) Transform {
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

    private:
        friend class TextDocumentTransform;
        // What the searches read, first in the object. The tree's links,
        // the shift still owed to the children, the subtree's display
        // offset and its largest source and display keys (see below), and
        // the node's own share of them as stored (keys: the lowest int when
        // not in effect).
        Transform* m_left = nullptr;
        Transform* m_right = nullptr;
        int m_shift = 0;
        int m_sum = 0;
        int m_maxSource = 0;
        int m_maxDisplay = 0;
        int m_ownSource = 0;
        int m_ownDisplay = 0;
        int m_ownDelta = 0;

    protected:
        Transform(TextDocumentTransform* owner, int group) : m_owner(owner), m_group(group) { }

        bool m_folded = false;
        // A fold (else an insertion): the transform's own code tests this
        // instead of calling the virtual casts.
        bool m_isFold = false;
        TextDocumentTransform* m_owner;
        int m_group;

    private:
        friend class TextDocumentTransform;
        enum class Where : uint8_t {
            Nowhere,
            Tree,
            Loose,
            Detached
        };

        // Node of the owner's tree of transforms in list order (a treap).
        // Positions are stored relative to the shifts still pending in the
        // node's ancestors.
        Transform* m_parent = nullptr;
        // Links of the loose (empty folds) or detached chain.
        Transform* m_prev = nullptr;
        Transform* m_next = nullptr;
        uint32_t m_priority = 0;
        Where m_where = Where::Nowhere;
        int m_size = 1;
        // Over the subtree: the display offset its transforms in effect add,
        // the largest source key and (relative to the subtree's own offset)
        // display key of those (above), and the largest last position of its
        // folds and of its enabled folds.
        int m_maxFoldLast = 0;
        int m_maxEnabledLast = 0;
    };

    class Fold : public Transform {
    public:
        ~Fold() override;
        int position() const override { return range().first; }
        Fold* asFold() override { return this; }
        const Fold* asFold() const override { return this; }
        Range range() const;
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
        int position() const override;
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

    // Searches of the tree of transforms: O(log n) in their number.
    int mapToDisplay(int sourcePosition) const;
    int mapToSource(int displayPosition) const;
    bool isFolded(int sourcePosition) const;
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

    // The transforms in effect, in order (folds without a range first); the
    // detached ones have lost their text. Both are copies made by walking.
    std::vector<Transform*> transforms() const;
    std::vector<Transform*> detached() const;
    // The transforms in effect at a source position (a fold's first, an
    // insertion's place), in order.
    std::vector<Transform*> transformsAt(int sourcePosition) const;
    void dump() const;
    std::string dumpText() const;

private:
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

    // The tree of transforms in list order.
    struct Chain {
        Transform* head = nullptr;
        Transform* tail = nullptr;
    };
    static void chainAppend(Chain& chain, Transform* t);
    static void chainRemove(Chain& chain, Transform* t);
    static int sizeOf(const Transform* t) { return t ? t->m_size : 0; }
    static int sumOf(const Transform* t) { return t ? t->m_sum : 0; }
    // A transform's own share of the subtree values, positions as stored.
    static bool inEffect(const Transform* t);
    static int deltaOf(const Transform* t);
    static void shiftOwn(Transform* t, int by);
    static void applyShift(Transform* t, int by);
    static void push(Transform* t);
    static void update(Transform* t);
    static Transform* merge(Transform* a, Transform* b);
    static void split(Transform* t, int count, Transform*& left, Transform*& right);
    // The shift still pending above a node: stored + pending = absolute.
    static int pending(const Transform* t);
    static int placeOf(const Transform* t);
    static int firstOf(const Fold* f) { return f->m_range.first + pending(f); }
    static int lastOf(const Fold* f) { return f->m_range.last + pending(f); }
    // Makes a node's stored positions absolute (pushes the shifts above it).
    static void touch(Transform* t);
    // After a node's own values changed: its subtree values and its ancestors'.
    void refresh(Transform* t);
    int rankOf(const Transform* t) const;
    Transform* atRank(int rank) const;
    static Transform* nextOf(Transform* t);
    static Transform* previousOf(Transform* t);
    // The display offset of the transforms before one, in list order.
    int offsetBefore(const Transform* t) const;
    // How many transforms in the tree have a place below (or at) a position.
    int countBelow(int position, bool orAt) const;
    // The first / last of the first count transforms whose fold (enabled fold
    // when enabledOnly) reaches at least to a position.
    Transform* firstReaching(int count, int position, bool enabledOnly) const;
    Transform* lastReaching(int count, int position, bool enabledOnly) const;
    // For those searches: the largest last position of a subtree's folds
    // (enabled folds when enabledOnly), and a transform's own.
    static int subtreeReach(const Transform* t, bool enabledOnly);
    static int ownReach(const Transform* t, bool enabledOnly);
    // The transforms with a place within [from, to], in list order.
    std::vector<Transform*> placesWithin(int from, int to) const;
    // The folds that start before a position and reach it, in list order.
    std::vector<Fold*> foldsAround(int position) const;
    void insertAt(int rank, Transform* t);
    void removeFromTree(Transform* t);
    // Moves every transform from the rank on by a number of positions.
    void shiftFrom(int rank, int by);
    // Puts a run of neighbouring transforms back in order of place (stably).
    void reorder(const std::vector<Transform*>& run);

    void sourceTextChanged(int position, int removed, int added);
    void displayTextChanged(int position, int removed, int added);
    void batchStarted(TextDocument* document);
    void batchFinished(TextDocument* document);
    void unlink(Transform* transform);
    // Moves a transform whose text is gone to the detached ones.
    void detach(Transform* transform);
    void detachInsertion(Insertion* insertion, bool dropStored);
    // Writes a transform's absolute positions.
    void setRange(Fold* fold, int first, int last);
    void setPlace(Insertion* insertion, int position, int length);
    int foldDisplayStart(const Fold* fold) const;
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
    Transform* m_root = nullptr;
    // Folds in effect without a range (they have no place in the order).
    Chain m_loose;
    Chain m_detached;
    int m_insertions = 0;
    uint32_t m_seed = 0x9E3779B9u;
    // The own formats, in source positions.
    TextFormatList m_formats;
};
