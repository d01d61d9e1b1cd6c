#include "ide/editor/text_document_transform.h"

#include "core/log/klog.h"
#include "core/text/text_document.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>

namespace {

const KChar Ellipsis(char16_t(0x2026));

using Span = TextDocument::FormatSpan;

// The formats of base with those of top laid over them: where a span of top
// lies, its format replaces the ones under it. Both sorted, not overlapping.
std::vector<Span> overlay(const std::vector<Span>& base, const std::vector<Span>& top)
{
    if (top.empty())
        return base;
    std::vector<Span> kept;
    size_t j = 0;
    for (const Span& span : base) {
        int s = span.start;
        while (s <= span.end) {
            while (j < top.size() && top[j].end < s)
                ++j;
            if (j < top.size() && top[j].start <= span.end) {
                if (top[j].start > s)
                    kept.push_back({s, top[j].start - 1, span.format});
                s = top[j].end + 1;
            } else {
                kept.push_back({s, span.end, span.format});
                break;
            }
        }
    }
    std::vector<Span> out;
    out.reserve(kept.size() + top.size());
    std::merge(kept.begin(), kept.end(), top.begin(), top.end(), std::back_inserter(out),
        [](const Span& a, const Span& b) { return a.start < b.start; });
    return out;
}

// Removes the positions [from, from + count) from the spans: the ones after
// move back by count.
void cutSpans(std::vector<Span>& spans, int from, int count)
{
    if (count <= 0)
        return;
    const int to = from + count - 1;
    std::vector<Span> out;
    out.reserve(spans.size());
    for (Span span : spans) {
        if (span.end < from) {
            out.push_back(span);
            continue;
        }
        if (span.start > to) {
            span.start -= count;
            span.end -= count;
            out.push_back(span);
            continue;
        }
        // Overlaps the cut: what is left before it and after it joins.
        const int before = std::max(0, from - int(span.start));
        const int after = std::max(0, int(span.end) - to);
        if (before + after == 0)
            continue;
        span.start = std::min(int(span.start), from);
        span.end = span.start + before + after - 1;
        out.push_back(span);
    }
    spans = std::move(out);
}

// Opens count positions at the position: spans at or after it move on by
// count, a span across it is split.
void openGap(std::vector<Span>& spans, int at, int count)
{
    if (count <= 0)
        return;
    std::vector<Span> out;
    out.reserve(spans.size() + 1);
    for (Span span : spans) {
        if (span.end < at) {
            out.push_back(span);
        } else if (span.start >= at) {
            span.start += count;
            span.end += count;
            out.push_back(span);
        } else {
            out.push_back({span.start, at - 1, span.format});
            out.push_back({at + count, span.end + count, span.format});
        }
    }
    spans = std::move(out);
}

void insertSpan(std::vector<Span>& spans, const Span& span)
{
    const auto it = std::lower_bound(
        spans.begin(), spans.end(), span, [](const Span& a, const Span& b) { return a.start < b.start; });
    spans.insert(it, span);
}

// Whether the position lies between the two halves of a surrogate pair.
bool splitsPair(const TextDocument* document, int position)
{
    return position > 0 && position < document->length() && document->at(position).isLowSurrogate() &&
        document->at(position - 1).isHighSurrogate();
}

// How many of the positions [from, from + count) lie in range.
int overlap(int from, int count, const TextDocumentTransform::Range& range)
{
    if (count <= 0 || range.isEmpty())
        return 0;
    return std::max(0, std::min(from + count - 1, range.last) - std::max(from, range.first) + 1);
}

} // namespace

// Transforms.

TextDocumentTransform::Changing::Changing(const TextDocumentTransform* owner) : m_owner(owner)
{
    if (m_owner) {
        ++m_owner->m_changing;
        m_owner->m_effectsValid = false;
    }
}

TextDocumentTransform::Changing::~Changing()
{
    if (m_owner) {
        --m_owner->m_changing;
        m_owner->m_effectsValid = false;
    }
}

TextDocumentTransform::Transform::~Transform()
{
    if (m_owner)
        m_owner->unlink(this);
}

TextDocumentTransform::Fold::~Fold()
{
    setEnabled(false);
}

TextDocumentTransform::Insertion::Insertion(TextDocumentTransform* owner, int group) : Transform(owner, group)
{
    m_format.tag = TextFormat::newTag();
}

TextDocumentTransform::Insertion::~Insertion()
{
    setText(KString());
}

void TextDocumentTransform::Insertion::applyFormat()
{
    if (m_position < 0 || m_length == 0 || m_folded || !m_owner)
        return;
    const int start = displayPosition();
    ++m_owner->m_displayNotifier.suppress;
    m_owner->m_display->replaceFormats(start, m_length, {{start, start + m_length - 1, m_format}});
    --m_owner->m_displayNotifier.suppress;
}

void TextDocumentTransform::Insertion::setColor(const Color& color)
{
    m_format.color = color;
    m_format.flags |= TextFormat::ColorSet;
    applyFormat();
}

void TextDocumentTransform::Insertion::clearColor()
{
    m_format.color = Color();
    m_format.flags &= ~uint32_t(TextFormat::ColorSet);
    applyFormat();
}

void TextDocumentTransform::Insertion::setFloats(std::pair<float, float> floats)
{
    m_format.offsetX = floats.first;
    m_format.offsetY = floats.second;
    applyFormat();
}

void TextDocumentTransform::Fold::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
    const Changing changing(m_owner);
    if (m_range.isEmpty() || m_folded) {
        m_enabled = enabled;
        return;
    }
    TextDocumentTransform* owner = m_owner;
    const int index = owner->indexOf(this);
    std::vector<Transform*>& list = owner->m_transforms;
    if (enabled) {
        const int ds = owner->foldDisplayStart(this, index);
        const int de = owner->mapToDisplay(m_range.last + 1);
        for (size_t i = size_t(index) + 1; i < list.size(); ++i) {
            Insertion* insertion = insertionOf(list[i]);
            if (insertion && !insertion->m_folded && m_range.holds(insertion->m_position))
                insertion->m_storedText = insertion->text();
        }
        for (size_t i = size_t(index) + 1; i < list.size(); ++i) {
            if (Fold* fold = foldOf(list[i])) {
                if (m_range.contains(fold->m_range))
                    fold->m_folded = true;
            } else if (Insertion* insertion = insertionOf(list[i])) {
                if (m_range.holds(insertion->m_position)) {
                    insertion->m_folded = true;
                    insertion->m_length = 0;
                }
            }
        }
        m_enabled = true;
        ++owner->m_displayNotifier.suppress;
        owner->m_display->replace(ds, de, KString(Ellipsis));
        owner->syncFormats(m_range.first, m_range.length());
        owner->syncDisplayCursor();
        --owner->m_displayNotifier.suppress;
        return;
    }
    const int ds = owner->foldDisplayStart(this, index);
    ++owner->m_displayNotifier.suppress;
    KString text = textOf(owner->m_source, m_range.first, m_range.length());
    int k = 0;
    const Fold* inner = nullptr;
    for (size_t i = size_t(index) + 1; i < list.size(); ++i) {
        if (Fold* fold = foldOf(list[i])) {
            if (inner && inner->m_range.contains(fold->m_range))
                continue;
            if (!m_range.contains(fold->m_range))
                continue;
            fold->m_folded = false;
            if (fold->m_enabled) {
                const int at = fold->m_range.first - m_range.first + k;
                text = text.left(at) + KString(Ellipsis) + text.mid(at + fold->length());
                k += 1 - fold->length();
                inner = fold;
            }
        } else if (Insertion* insertion = insertionOf(list[i])) {
            const int q = insertion->m_position;
            if (inner && inner->m_range.holds(q))
                continue;
            if (!m_range.holds(q))
                continue;
            insertion->m_folded = false;
            insertion->m_length = insertion->m_storedText.length();
            text.insert(q - m_range.first + k, insertion->m_storedText);
            insertion->m_storedText = KString();
            k += insertion->m_length;
        }
    }
    m_enabled = false;
    owner->m_display->replace(ds, ds + 1, text);
    owner->syncFormats(m_range.first, m_range.length());
    --owner->m_displayNotifier.suppress;
}

int TextDocumentTransform::Insertion::displayPosition() const
{
    if (m_position == -1)
        return -1;
    int start = m_owner->mapToDisplay(m_position);
    for (const Transform* transform : m_owner->m_transforms) {
        if (transform == this)
            break;
        const Insertion* other = insertionOf(transform);
        if (other && !other->m_folded && other->m_position == m_position)
            start += other->m_length;
    }
    return start;
}

void TextDocumentTransform::Insertion::setText(const KString& text)
{
    if (m_position == -1 || !m_owner)
        return;
    const Changing changing(m_owner);
    if (m_folded) {
        m_storedText = text;
        return;
    }
    TextDocumentTransform* owner = m_owner;
    ++owner->m_displayNotifier.suppress;
    const int start = displayPosition();
    owner->m_display->replace(start, start + m_length, text);
    m_length = text.length();
    if (m_length != 0)
        owner->m_display->replaceFormats(start, m_length, {{start, start + m_length - 1, m_format}});
    if (--owner->m_displayNotifier.suppress == 0)
        owner->syncSourceCursor();
}

KString TextDocumentTransform::Insertion::text() const
{
    if (m_position == -1)
        return KString();
    if (m_folded)
        return m_storedText;
    return textOf(m_owner->m_display, displayPosition(), m_length);
}

// The transform.

TextDocumentTransform::Notifier::Notifier(TextDocumentTransform* owner, TextDocument* document)
    : owner(owner), document(document)
{
    document->addNotifierFirst(this);
}

TextDocumentTransform::Notifier::~Notifier()
{
    document->removeNotifier(this);
}

void TextDocumentTransform::Notifier::contentsChange(TextDocument* changed, int position, int removed, int added)
{
    if (suppress > 0)
        return;
    if (changed == owner->m_source)
        owner->sourceTextChanged(position, removed, added);
    else
        owner->displayTextChanged(position, removed, added);
}

void TextDocumentTransform::Notifier::formatChanged(TextDocument* changed, int position, int length)
{
    // The display's formats are the transform's to write.
    if (changed == owner->m_source)
        owner->syncFormats(position, length);
}

void TextDocumentTransform::Notifier::batchBegan(TextDocument* changed)
{
    owner->batchStarted(changed);
}

void TextDocumentTransform::Notifier::batchEnded(TextDocument* changed, unsigned)
{
    owner->batchFinished(changed);
}

void TextDocumentTransform::Notifier::selectionChanged(TextDocument* changed, int)
{
    if (suppress > 0)
        return;
    if (changed == owner->m_source)
        owner->syncDisplayCursor();
    else
        owner->syncSourceCursor();
}

TextDocumentTransform::TextDocumentTransform(TextDocument* source, TextDocument* display)
    : m_source(source), m_display(display), m_sourceNotifier(this, source), m_displayNotifier(this, display)
{
}

TextDocumentTransform::~TextDocumentTransform()
{
    // Emptied first, so that their destructors leave the display alone.
    while (!m_transforms.empty()) {
        Transform* transform = m_transforms.front();
        if (Fold* fold = foldOf(transform))
            fold->m_range = Range();
        else if (Insertion* insertion = insertionOf(transform))
            insertion->m_position = -1;
        delete transform;
    }
    while (!m_detached.empty())
        delete m_detached.front();
    if (m_displayBatchHeld) {
        m_displayBatchHeld = false;
        m_display->endEdit();
    }
    if (m_sourceBatchHeld) {
        m_sourceBatchHeld = false;
        m_source->endEdit();
    }
}

int TextDocumentTransform::foldDisplayStart(const Fold* fold, int index) const
{
    // Insertions at the fold's start that come before it show before it.
    int start = mapToDisplay(fold->m_range.first);
    for (int i = 0; i < index; ++i) {
        const Insertion* insertion = insertionOf(m_transforms[size_t(i)]);
        if (insertion && !insertion->m_folded && insertion->m_position == fold->m_range.first)
            start += insertion->m_length;
    }
    return start;
}

int TextDocumentTransform::indexOf(const Transform* transform) const
{
    const auto it = std::find(m_transforms.begin(), m_transforms.end(), transform);
    return it == m_transforms.end() ? -1 : int(it - m_transforms.begin());
}

void TextDocumentTransform::unlink(Transform* transform)
{
    const Changing changing(this);
    for (std::vector<Transform*>* list : {&m_transforms, &m_detached}) {
        const auto it = std::find(list->begin(), list->end(), transform);
        if (it != list->end()) {
            list->erase(it);
            return;
        }
    }
}

void TextDocumentTransform::resort()
{
    const Changing changing(this);
    // Edits can carry a fold past an insertion that stays where it was: the
    // list goes back to the order of positions the walks rely on. Ties keep
    // their order (an outer fold before those inside it; an insertion before
    // a fold at its place stays visible before the ellipsis).
    const auto before = [](const Transform* a, const Transform* b) { return placeOf(a) < placeOf(b); };
    if (!std::is_sorted(m_transforms.begin(), m_transforms.end(), before))
        std::stable_sort(m_transforms.begin(), m_transforms.end(), before);
}

void TextDocumentTransform::detach(Transform* transform)
{
    unlink(transform);
    m_detached.push_back(transform);
}

KString TextDocumentTransform::textOf(const TextDocument* document, int position, int length)
{
    if (length <= 0)
        return KString();
    // A snapshot shares the document's chunks: no joined text is made.
    const TextDocument::Snapshot snapshot = document->snapshot();
    return snapshot.data()->text.mid(position, length);
}

void TextDocumentTransform::removeGroup(int group)
{
    const Changing changing(this);
    for (std::vector<Transform*>* list : {&m_transforms, &m_detached}) {
        for (size_t i = 0; i < list->size();) {
            if ((*list)[i]->m_group == group)
                delete (*list)[i];
            else
                ++i;
        }
    }
}

TextDocumentTransform::Insertion* TextDocumentTransform::addInsertion(int group, int position)
{
    const Changing changing(this);
    if (splitsPair(m_source, position)) {
        KLog() << "TextDocumentTransform: an insertion inside a surrogate pair goes before the pair";
        --position;
    }
    Insertion* insertion = new Insertion(this, group);
    insertion->m_position = position;
    insertion->m_folded = isFolded(position);
    // After every transform at or before the position; empty folds have no place.
    size_t at = m_transforms.size();
    for (size_t i = 0; i < m_transforms.size(); ++i) {
        const Fold* fold = foldOf(m_transforms[i]);
        if (fold && !fold->isValid())
            continue;
        if (placeOf(m_transforms[i]) > position) {
            at = i;
            break;
        }
    }
    m_transforms.insert(m_transforms.begin() + long(at), insertion);
    return insertion;
}

TextDocumentTransform::Fold* TextDocumentTransform::addFold(int group, int start, int length)
{
    const Changing changing(this);
    Range range;
    if (length > 0)
        range = {start, start + length - 1};
    // A fold goes after every fold that holds it, and lies inside an enabled one.
    bool folded = false;
    size_t from = 0;
    for (size_t i = 0; i < m_transforms.size(); ++i) {
        const Fold* fold = foldOf(m_transforms[i]);
        if (fold && fold->m_range.contains(range)) {
            from = i + 1;
            folded = folded || fold->m_enabled;
        }
    }
    size_t at = m_transforms.size();
    for (size_t i = from; i < m_transforms.size(); ++i) {
        const Transform* transform = m_transforms[i];
        if (const Fold* fold = foldOf(transform)) {
            if (!range.isEmpty() && !fold->m_range.isEmpty() &&
                (fold->m_range.first > range.last || range.contains(fold->m_range))) {
                at = i;
                break;
            }
        } else if (placeOf(transform) >= start) {
            at = i;
            break;
        }
    }
    if (!range.isEmpty() && (splitsPair(m_source, range.first) || splitsPair(m_source, range.last + 1))) {
        KLog() << "TextDocumentTransform: a fold that would end inside a surrogate pair is refused";
        return nullptr;
    }
    if (!range.isEmpty()) {
        for (const Transform* transform : m_transforms) {
            const Fold* fold = foldOf(transform);
            if (fold && fold->m_range.intersects(range) && !fold->m_range.contains(range) &&
                !range.contains(fold->m_range))
                return nullptr;
        }
    }
    Fold* fold = new Fold(this, group);
    fold->m_range = range;
    fold->m_folded = folded;
    m_transforms.insert(m_transforms.begin() + long(at), fold);
    fold->setEnabled(true);
    return fold;
}

const std::vector<TextDocumentTransform::Effect>* TextDocumentTransform::effects() const
{
    if (m_changing > 0)
        return nullptr;
    if (!m_effectsValid) {
        m_effects.clear();
        m_foldEffects.clear();
        int offset = 0;
        for (const Transform* transform : m_transforms) {
            if (transform->m_folded)
                continue;
            if (const Fold* fold = foldOf(transform)) {
                if (!fold->m_enabled || fold->m_range.isEmpty())
                    continue;
                m_effects.push_back({fold->m_range.first, fold->m_range.last, 0, offset, true});
                m_foldEffects.push_back(m_effects.back());
                offset += fold->m_range.first - fold->m_range.last;
            } else if (const Insertion* insertion = insertionOf(transform)) {
                // An insertion without text maps nothing.
                if (insertion->m_length <= 0 || insertion->m_position < 0)
                    continue;
                m_effects.push_back({insertion->m_position, insertion->m_position, insertion->m_length, offset, false});
                offset += insertion->m_length;
            }
        }
        m_totalOffset = offset;
        // The searches need both keys in order; the walks serve otherwise.
        m_effectsOrdered = true;
        for (size_t i = 1; i < m_effects.size() && m_effectsOrdered; ++i) {
            const Effect& a = m_effects[i - 1];
            const Effect& b = m_effects[i];
            m_effectsOrdered =
                a.sourceKey() <= b.sourceKey() && a.displayKey() < b.displayKey() && (!a.fold || b.first > a.last);
        }
        m_effectsValid = true;
    }
    return m_effectsOrdered ? &m_effects : nullptr;
}

int TextDocumentTransform::mapToDisplay(int p) const
{
    const std::vector<Effect>* list = effects();
    if (!list)
        return walkToDisplay(p);
    // The first transform that reaches p: a fold holding it shows it as its
    // ellipsis; otherwise p moves by the offset in front of it.
    const auto at = std::lower_bound(
        list->begin(), list->end(), p, [](const Effect& e, int position) { return e.sourceKey() < position; });
    if (at == list->end())
        return p + m_totalOffset;
    if (at->fold && at->first <= p)
        return at->first + at->offset;
    return p + at->offset;
}

int TextDocumentTransform::mapToSource(int d) const
{
    const std::vector<Effect>* list = effects();
    if (!list)
        return walkToSource(d);
    const auto at = std::lower_bound(
        list->begin(), list->end(), d, [](const Effect& e, int position) { return e.displayKey() < position; });
    if (at == list->end())
        return d - m_totalOffset;
    const int x = d - at->offset;
    if (at->fold || x < at->first)
        return x;
    return at->first;
}

bool TextDocumentTransform::isFolded(int p) const
{
    if (!effects())
        return walkIsFolded(p);
    const auto at = std::lower_bound(
        m_foldEffects.begin(), m_foldEffects.end(), p, [](const Effect& e, int position) { return e.last < position; });
    return at != m_foldEffects.end() && at->first <= p;
}

int TextDocumentTransform::walkToDisplay(int p) const
{
    int offset = 0;
    for (const Transform* transform : m_transforms) {
        if (transform->m_folded)
            continue;
        if (const Fold* fold = foldOf(transform)) {
            if (!fold->m_enabled || fold->m_range.isEmpty())
                continue;
            if (fold->m_range.holds(p))
                return fold->m_range.first + offset;
            if (fold->m_range.last < p)
                offset += fold->m_range.first - fold->m_range.last;
        } else if (const Insertion* insertion = insertionOf(transform)) {
            if (insertion->m_position >= p)
                break;
            offset += insertion->m_length;
        }
    }
    return p + offset;
}

int TextDocumentTransform::walkToSource(int d) const
{
    int x = d;
    for (const Transform* transform : m_transforms) {
        if (transform->m_folded)
            continue;
        if (const Fold* fold = foldOf(transform)) {
            if (!fold->m_enabled || fold->m_range.isEmpty())
                continue;
            if (x <= fold->m_range.first)
                return x;
            x += fold->m_range.last - fold->m_range.first;
        } else if (const Insertion* insertion = insertionOf(transform)) {
            if (x < insertion->m_position)
                return x;
            if (x < insertion->m_position + insertion->m_length)
                return insertion->m_position;
            x -= insertion->m_length;
        }
    }
    return x;
}

bool TextDocumentTransform::walkIsFolded(int p) const
{
    for (const Transform* transform : m_transforms) {
        const Fold* fold = foldOf(transform);
        if (!fold || !fold->m_enabled || fold->m_range.isEmpty())
            continue;
        if (fold->m_range.holds(p))
            return true;
        if (fold->m_range.first > p)
            return false;
    }
    return false;
}

TextCursor TextDocumentTransform::cursorToDisplay(const TextCursor& cursor) const
{
    const int anchor = mapToDisplay(cursor.selectionStart());
    const int position = mapToDisplay(cursor.selectionEnd());
    TextCursor result(m_display, position);
    result.setValues(position, anchor, -1);
    return result;
}

TextCursor TextDocumentTransform::cursorToSource(const TextCursor& cursor) const
{
    const int anchor = mapToSource(cursor.selectionStart());
    const int position = mapToSource(cursor.selectionEnd());
    TextCursor result(m_source, position);
    result.setValues(position, anchor, -1);
    return result;
}

void TextDocumentTransform::syncSourceCursor()
{
    const TextCursor display = m_display->cursor();
    const TextCursor mapped = cursorToDisplay(m_source->cursor());
    if (mapped.position() != display.position() || mapped.anchor() != display.anchor())
        m_source->setCursor(cursorToSource(display));
}

void TextDocumentTransform::syncDisplayCursor()
{
    const TextCursor source = m_source->cursor();
    const TextCursor mapped = cursorToSource(m_display->cursor());
    if (mapped.position() != source.position() || mapped.anchor() != source.anchor())
        m_display->setCursor(cursorToDisplay(source));
}

void TextDocumentTransform::batchStarted(TextDocument* document)
{
    if (document == m_source) {
        if (!m_sourceBatchHeld && !m_displayBatchHeld) {
            m_displayBatchHeld = true;
            m_display->beginEdit();
        }
    } else if (!m_displayBatchHeld && !m_sourceBatchHeld) {
        m_sourceBatchHeld = true;
        m_source->beginEdit();
    }
}

void TextDocumentTransform::batchFinished(TextDocument* document)
{
    if (document == m_source) {
        if (m_displayBatchHeld) {
            m_displayBatchHeld = false;
            m_display->endEdit();
        }
    } else if (m_sourceBatchHeld) {
        m_sourceBatchHeld = false;
        m_source->endEdit();
    }
}

void TextDocumentTransform::sourceTextChanged(int p, int r, int a)
{
    // Mapped before anything changes: the index serves.
    int dA = mapToDisplay(p);
    int dB = mapToDisplay(p + r);
    // The transforms change until they are in order again; the mappings
    // after that (formats, cursors) use the index.
    std::optional<Changing> changing(std::in_place, this);
    ++m_displayNotifier.suppress;
    const Range removed = r > 0 ? Range{p, p + r - 1} : Range();

    // Insertions whose place is removed go with their texts, last first so
    // that the earlier display positions stay.
    std::vector<Insertion*> gone;
    if (r > 0) {
        for (Transform* transform : m_transforms) {
            Insertion* insertion = insertionOf(transform);
            if (insertion && p < insertion->m_position && insertion->m_position <= p + r)
                gone.push_back(insertion);
        }
    }
    for (auto it = gone.rbegin(); it != gone.rend(); ++it) {
        Insertion* insertion = *it;
        if (!insertion->m_folded && insertion->m_length > 0) {
            const int start = insertion->displayPosition();
            m_display->remove(start, start + insertion->m_length);
            if (insertion->m_position <= p + r - 1)
                dB -= insertion->m_length;
        }
        insertion->m_position = -1;
        insertion->m_length = 0;
        insertion->m_storedText = KString();
    }
    for (Insertion* insertion : gone)
        detach(insertion);

    std::vector<Transform*> list = m_transforms;
    for (Transform* transform : list) {
        if (Insertion* insertion = insertionOf(transform)) {
            const int q = insertion->m_position;
            if (r > 0 && q > p + r) {
                insertion->m_position -= r;
            } else if (q == p) {
                dA += insertion->m_folded ? 0 : insertion->m_length;
                if (r == 0)
                    dB = dA;
            }
        } else if (Fold* fold = foldOf(transform)) {
            Range& range = fold->m_range;
            if (r == 0 || range.isEmpty())
                continue;
            if (removed.contains(range)) {
                range = Range();
                detach(fold);
            } else if (removed.intersects(range)) {
                const int before = std::min(r, std::max(0, range.first - p));
                const int inside = overlap(p, r, range);
                const bool reachesEnd = p + r - 1 >= range.last;
                const int newLength = range.length() - inside;
                range.first -= before;
                range.last = range.first + newLength - 1;
                if (fold->m_enabled && !fold->m_folded && reachesEnd)
                    dA += 1;
            } else if (p + r - 1 < range.first) {
                range.first -= r;
                range.last -= r;
            }
        }
    }
    // A hidden insertion at the edit that no enabled fold before it holds any
    // more (its fold gone or cut short before it) was inside the removed
    // text: it goes with it, as those after it do.
    if (r > 0) {
        std::vector<Insertion*> hiddenThere;
        bool held = false;
        for (Transform* transform : m_transforms) {
            if (const Fold* fold = foldOf(transform))
                held = held || (fold->m_enabled && fold->m_range.holds(p));
            else if (transform->m_folded && placeOf(transform) == p && !held)
                hiddenThere.push_back(insertionOf(transform));
        }
        for (Insertion* insertion : hiddenThere) {
            insertion->m_position = -1;
            insertion->m_storedText = KString();
            detach(insertion);
        }
    }
    // Whether the edit lies strictly inside an enabled fold, as the first pass left the ranges.
    bool hidden = false;
    for (const Transform* transform : m_transforms) {
        const Fold* fold = foldOf(transform);
        if (fold && fold->m_enabled && !fold->m_range.isEmpty() && fold->m_range.first < p && p <= fold->m_range.last) {
            hidden = true;
            break;
        }
    }
    if (a > 0) {
        for (Transform* transform : m_transforms) {
            if (Fold* fold = foldOf(transform)) {
                Range& range = fold->m_range;
                if (range.isEmpty())
                    continue;
                if (range.first >= p) {
                    range.first += a;
                    range.last += a;
                } else if (p <= range.last) {
                    range.last += a;
                }
            } else if (Insertion* insertion = insertionOf(transform)) {
                // A hidden insertion at the edit stays inside its fold.
                if (insertion->m_position > p || (insertion->m_folded && insertion->m_position == p))
                    insertion->m_position += a;
            }
        }
    }
    resort();
    changing.reset();
    if (hidden)
        m_display->remove(dA, std::max(dA, dB));
    else if (m_transforms.empty() && p == 0 && a == m_source->length() && dA == 0 && dB == m_display->length())
        m_display->setTextSharedWith(*m_source); // a whole new text shares the source's chunks
    else
        m_display->replace(dA, std::max(dA, dB), textOf(m_source, p, a));
    m_formats.adjustForEdit(p, r, a);
    // The display's own run adjustment can differ from the source's beside
    // an insertion or an ellipsis: the new text, and the character after it
    // (which may now be a fold's first, shown by the ellipsis), take the
    // source's formats.
    syncFormats(p, a + 1);
    if (--m_displayNotifier.suppress == 0)
        syncSourceCursor();
}

void TextDocumentTransform::displayTextChanged(int d, int r, int a)
{
    // Mapped before anything changes: the index serves.
    const int sA = mapToSource(d);
    const int sB = mapToSource(d + r);
    // The transforms change until they are in order again; the mappings
    // after that (formats, cursors) use the index.
    std::optional<Changing> changing(std::in_place, this);
    ++m_sourceNotifier.suppress;
    const int sLength = std::max(0, sB - sA);
    const Range removedSource = sLength > 0 ? Range{sA, sB - 1} : Range();
    const Range removedDisplay = r > 0 ? Range{d, d + r - 1} : Range();
    const int typed = a;
    // The display start of each unfolded insertion before the edit.
    std::vector<std::pair<Insertion*, int>> starts;
    int o = 0;
    std::vector<Transform*> list = m_transforms;
    for (Transform* transform : list) {
        if (Fold* fold = foldOf(transform)) {
            Range& range = fold->m_range;
            if (range.isEmpty())
                continue;
            if (fold->m_folded) {
                if (removedSource.contains(range)) {
                    range = Range();
                    detach(fold);
                } else if (sLength > 0 && sB - 1 < range.first) {
                    range.first -= sLength;
                    range.last -= sLength;
                }
            } else if (fold->m_enabled) {
                const int ellipsis = range.first + o;
                const int shift = range.first - range.last;
                if (removedDisplay.holds(ellipsis)) {
                    range = Range();
                    detach(fold);
                } else if (r > 0 && d + r - 1 < ellipsis) {
                    range.first -= sLength;
                    range.last -= sLength;
                }
                o += shift;
            } else {
                const Range shown{range.first + o, range.last + o};
                if (removedDisplay.contains(shown)) {
                    range = Range();
                    detach(fold);
                } else if (sLength > 0) {
                    const int before = std::max(0, std::min(sB, range.first) - sA);
                    const int inside = overlap(sA, sLength, range);
                    const int newLength = range.length() - inside;
                    range.first -= before;
                    range.last = range.first + newLength - 1;
                    if (newLength <= 0) {
                        range = Range();
                        detach(fold);
                    }
                }
            }
        } else if (Insertion* insertion = insertionOf(transform)) {
            const int q = insertion->m_position;
            if (insertion->m_folded) {
                if (sLength > 0 && sA <= q && q <= sB - 1) {
                    insertion->m_position = -1;
                    insertion->m_length = 0;
                    insertion->m_storedText = KString();
                    detach(insertion);
                } else if (sLength > 0 && sB - 1 < q) {
                    insertion->m_position -= sLength;
                }
                continue;
            }
            const int length = insertion->m_length;
            const Range shown = length > 0 ? Range{q + o, q + o + length - 1} : Range();
            starts.emplace_back(insertion, q + o);
            if (length > 0 && removedDisplay.contains(shown)) {
                insertion->m_position = -1;
                insertion->m_length = 0;
                detach(insertion);
                starts.pop_back();
            } else {
                if (a > 0 && q + o < d && d <= q + o + length - 1) {
                    insertion->m_length += a;
                    a = 0;
                }
                if (sLength > 0)
                    insertion->m_position -= std::max(0, std::min(sB, q) - sA);
                insertion->m_length -= overlap(d, r, shown);
            }
            o += length;
        }
    }
    if (a > 0) {
        for (Transform* transform : m_transforms) {
            if (Fold* fold = foldOf(transform)) {
                Range& range = fold->m_range;
                if (range.isEmpty())
                    continue;
                if (range.first >= sA) {
                    range.first += a;
                    range.last += a;
                } else if (sA <= range.last) {
                    range.last += a;
                }
            } else if (Insertion* insertion = insertionOf(transform)) {
                if (insertion->m_folded) {
                    if (insertion->m_position >= sA)
                        insertion->m_position += a;
                    continue;
                }
                for (const auto& [which, start] : starts) {
                    if (which == insertion && start >= d)
                        insertion->m_position += a;
                }
            }
        }
    }
    resort();
    changing.reset();
    m_source->replace(sA, sA + sLength, a > 0 ? textOf(m_display, d, typed) : KString());
    m_formats.adjustForEdit(sA, sLength, a);
    syncFormats(sA, a + 1);
    if (--m_sourceNotifier.suppress == 0)
        syncDisplayCursor();
}

void TextDocumentTransform::syncFormats(int p, int n)
{
    const int sourceLength = m_source->length();
    p = std::clamp(p, 0, sourceLength);
    n = std::clamp(n, 0, sourceLength - p);
    if (n == 0)
        return;
    // A range that starts or ends inside a collapsed fold takes in the whole
    // fold, so that its ellipsis is written with the fold's first format.
    int last = p + n - 1;
    for (const Transform* transform : m_transforms) {
        // In order of position: no later fold holds p or last.
        if (placeOf(transform) > last)
            break;
        const Fold* fold = foldOf(transform);
        if (!fold || transform->m_folded || !fold->m_enabled || fold->m_range.isEmpty())
            continue;
        if (fold->m_range.holds(p))
            p = fold->m_range.first;
        if (fold->m_range.holds(last))
            last = fold->m_range.last;
    }
    n = last - p + 1;

    const TextFormatList* sourceFormats = m_source->formats();
    // Nothing formatted anywhere and no insertion to format: nothing to write.
    const TextFormatList* shown = m_display->formats();
    if ((!sourceFormats || sourceFormats->isEmpty()) && m_formats.isEmpty() && (!shown || shown->isEmpty()) &&
        std::none_of(m_transforms.begin(), m_transforms.end(), [](const Transform* t) { return insertionOf(t); }))
        return;
    // The source's formats over the range, the own ones laid over them.
    auto clipped = [&](const TextFormatList* list) {
        std::vector<Span> spans;
        if (!list)
            return spans;
        for (const TextFormatRange* node = list->findFrom(p); node && node->start() <= last; node = node->next)
            spans.push_back({std::max(int(node->start()), p), std::min(int(node->end()), last), node->format});
        return spans;
    };
    std::vector<Span> spans = overlay(clipped(sourceFormats), clipped(&m_formats));

    // To display positions: collapsed folds cut their text after the first
    // character (the ellipsis keeps its format), insertions open a gap of
    // their length, which gets their format.
    int o = 0;
    for (const Transform* transform : m_transforms) {
        if (transform->m_folded)
            continue;
        if (placeOf(transform) > last)
            break;
        if (const Fold* fold = foldOf(transform)) {
            if (!fold->m_enabled || fold->m_range.isEmpty())
                continue;
            const int f = fold->m_range.first;
            const int l = fold->m_range.last;
            cutSpans(spans, f + o + 1, l - f);
            o += f - l;
        } else if (const Insertion* insertion = insertionOf(transform)) {
            const int q = insertion->m_position;
            const int length = insertion->m_length;
            openGap(spans, q + o, length);
            if (length > 0 && q >= p && !insertion->m_format.isEmpty())
                insertSpan(spans, {q + o, q + o + length - 1, insertion->m_format});
            o += length;
        }
    }
    const int dA = mapToDisplay(p);
    const int dB = mapToDisplay(p + n);
    int end = dB;
    if (!spans.empty())
        end = std::max(end, int(spans.back().end) + 1);
    ++m_displayNotifier.suppress;
    m_display->replaceFormats(dA, end - dA, spans);
    --m_displayNotifier.suppress;
}

template <class Apply>
void TextDocumentTransform::changeOwnFormats(int position, int length, bool clear, Apply apply)
{
    const int a = std::clamp(position, 0, m_source->length());
    const int b = std::min(m_source->length(), position + length) - 1;
    if (b >= a)
        m_formats.changeFormats(a, b, clear, apply);
    syncFormats(position, length);
}

void TextDocumentTransform::setColor(int position, int length, const Color& color)
{
    changeOwnFormats(position, length, false, [&](TextFormat& f) {
        f.color = color;
        f.flags |= TextFormat::ColorSet;
    });
}

void TextDocumentTransform::clearColor(int position, int length)
{
    changeOwnFormats(position, length, true, [](TextFormat& f) {
        f.color = Color();
        f.flags &= ~uint32_t(TextFormat::ColorSet);
    });
}

void TextDocumentTransform::setFloats(int position, int length, std::pair<float, float> floats)
{
    changeOwnFormats(position, length, false, [&](TextFormat& f) {
        f.offsetX = floats.first;
        f.offsetY = floats.second;
    });
}

void TextDocumentTransform::clearFloats(int position, int length)
{
    changeOwnFormats(position, length, true, [](TextFormat& f) { f.offsetX = f.offsetY = 0; });
}

void TextDocumentTransform::setDecoration(int position, int length, int decoration)
{
    changeOwnFormats(position, length, false,
        [&](TextFormat& f) { f.flags = (f.flags & TextFormat::ColorSet) | (uint32_t(decoration) << 1); });
}

void TextDocumentTransform::clearDecoration(int position, int length)
{
    changeOwnFormats(position, length, true, [](TextFormat& f) { f.flags &= TextFormat::ColorSet; });
}

void TextDocumentTransform::clearFormats(int position, int length)
{
    const int a = std::clamp(position, 0, m_source->length());
    const int b = std::min(m_source->length(), position + length) - 1;
    if (b >= a) {
        m_formats.split(a, b, false);
        m_formats.removeRange(a, b);
    }
    syncFormats(position, length);
}

void TextDocumentTransform::clearFormats()
{
    if (m_formats.isEmpty())
        return;
    m_formats.clear();
    syncFormats(0, m_source->length());
}

std::string TextDocumentTransform::dumpText() const
{
    std::string out = "TextDocumentTransform::dump()\n=============================\n";
    for (const Transform* transform : m_transforms) {
        if (const Fold* fold = foldOf(transform)) {
            out += "fold " + std::to_string(fold->m_range.first) + "-" + std::to_string(fold->length()) + " " +
                (fold->m_enabled ? "enabled " : "disabled ") + (fold->m_folded ? "folded" : "unfolded") + "\n";
        } else if (const Insertion* insertion = insertionOf(transform)) {
            out += "insertion " + std::to_string(insertion->m_position) + " ";
            if (insertion->m_folded) {
                out += "folded '";
                const KString& text = insertion->m_storedText;
                for (int i = 0; i < text.length(); ++i) {
                    const uint16_t u = text.at(i).unicode();
                    out += u < 256 ? char(u) : '?';
                }
                out += "'";
            } else {
                out += "unfolded";
            }
            out += "\n";
        }
    }
    return out;
}

void TextDocumentTransform::dump() const
{
    const std::string text = dumpText();
    std::fwrite(text.data(), 1, text.size(), stdout);
}
