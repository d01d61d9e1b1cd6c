#include "ide/editor/text_document_transform.h"

#include "core/text/text_document.h"

#include <algorithm>
#include <cstdio>

namespace {

const KChar Ellipsis(char16_t(0x2026));

// How many of the positions [from, from + count) lie in range.
int overlap(int from, int count, const TextDocumentTransform::Range& range)
{
    if (count <= 0 || range.isEmpty())
        return 0;
    return std::max(0, std::min(from + count - 1, range.last) - std::max(from, range.first) + 1);
}

} // namespace

// Transforms.

TextDocumentTransform::Transform::~Transform()
{
    if (m_owner)
        m_owner->unlink(this);
}

TextDocumentTransform::Fold::~Fold()
{
    setEnabled(false);
}

TextDocumentTransform::Insertion::~Insertion()
{
    setText(KString());
}

void TextDocumentTransform::Fold::setEnabled(bool enabled)
{
    if (m_enabled == enabled)
        return;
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
            Insertion* insertion = list[i]->asInsertion();
            if (insertion && !insertion->m_folded && m_range.holds(insertion->m_position))
                insertion->m_storedText = insertion->text();
        }
        for (size_t i = size_t(index) + 1; i < list.size(); ++i) {
            if (Fold* fold = list[i]->asFold()) {
                if (m_range.contains(fold->m_range))
                    fold->m_folded = true;
            } else if (Insertion* insertion = list[i]->asInsertion()) {
                if (m_range.holds(insertion->m_position)) {
                    insertion->m_folded = true;
                    insertion->m_length = 0;
                }
            }
        }
        m_enabled = true;
        ++owner->m_displayNotifier.suppress;
        owner->m_display->replace(ds, de, KString(Ellipsis));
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
        if (Fold* fold = list[i]->asFold()) {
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
        } else if (Insertion* insertion = list[i]->asInsertion()) {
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
        const Insertion* other = transform->asInsertion();
        if (other && !other->m_folded && other->m_position == m_position)
            start += other->m_length;
    }
    return start;
}

void TextDocumentTransform::Insertion::setText(const KString& text)
{
    if (m_position == -1 || !m_owner)
        return;
    if (m_folded) {
        m_storedText = text;
        return;
    }
    TextDocumentTransform* owner = m_owner;
    ++owner->m_displayNotifier.suppress;
    const int start = displayPosition();
    owner->m_display->replace(start, start + m_length, text);
    m_length = text.length();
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
        if (Fold* fold = transform->asFold())
            fold->m_range = Range();
        else if (Insertion* insertion = transform->asInsertion())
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
        const Insertion* insertion = m_transforms[size_t(i)]->asInsertion();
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
    // Edits can carry a fold past an insertion that stays where it was: the
    // list goes back to the order of positions the walks rely on. Ties keep
    // their order (an outer fold before those inside it; an insertion before
    // a fold at its place stays visible before the ellipsis).
    std::stable_sort(m_transforms.begin(), m_transforms.end(),
        [](const Transform* a, const Transform* b) { return a->position() < b->position(); });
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
    Insertion* insertion = new Insertion(this, group);
    insertion->m_position = position;
    insertion->m_folded = isFolded(position);
    // After every transform at or before the position; empty folds have no place.
    size_t at = m_transforms.size();
    for (size_t i = 0; i < m_transforms.size(); ++i) {
        const Fold* fold = m_transforms[i]->asFold();
        if (fold && !fold->isValid())
            continue;
        if (m_transforms[i]->position() > position) {
            at = i;
            break;
        }
    }
    m_transforms.insert(m_transforms.begin() + long(at), insertion);
    return insertion;
}

TextDocumentTransform::Fold* TextDocumentTransform::addFold(int group, int start, int length)
{
    Range range;
    if (length > 0)
        range = {start, start + length - 1};
    // A fold goes after every fold that holds it, and lies inside an enabled one.
    bool folded = false;
    size_t from = 0;
    for (size_t i = 0; i < m_transforms.size(); ++i) {
        const Fold* fold = m_transforms[i]->asFold();
        if (fold && fold->m_range.contains(range)) {
            from = i + 1;
            folded = folded || fold->m_enabled;
        }
    }
    size_t at = m_transforms.size();
    for (size_t i = from; i < m_transforms.size(); ++i) {
        const Transform* transform = m_transforms[i];
        if (const Fold* fold = transform->asFold()) {
            if (!range.isEmpty() && !fold->m_range.isEmpty() &&
                (fold->m_range.first > range.last || range.contains(fold->m_range))) {
                at = i;
                break;
            }
        } else if (transform->position() >= start) {
            at = i;
            break;
        }
    }
    if (!range.isEmpty()) {
        for (const Transform* transform : m_transforms) {
            const Fold* fold = transform->asFold();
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

int TextDocumentTransform::mapToDisplay(int p) const
{
    int offset = 0;
    for (const Transform* transform : m_transforms) {
        if (transform->m_folded)
            continue;
        if (const Fold* fold = transform->asFold()) {
            if (!fold->m_enabled || fold->m_range.isEmpty())
                continue;
            if (fold->m_range.holds(p))
                return fold->m_range.first + offset;
            if (fold->m_range.last < p)
                offset += fold->m_range.first - fold->m_range.last;
        } else if (const Insertion* insertion = transform->asInsertion()) {
            if (insertion->m_position >= p)
                break;
            offset += insertion->m_length;
        }
    }
    return p + offset;
}

int TextDocumentTransform::mapToSource(int d) const
{
    int x = d;
    for (const Transform* transform : m_transforms) {
        if (transform->m_folded)
            continue;
        if (const Fold* fold = transform->asFold()) {
            if (!fold->m_enabled || fold->m_range.isEmpty())
                continue;
            if (x <= fold->m_range.first)
                return x;
            x += fold->m_range.last - fold->m_range.first;
        } else if (const Insertion* insertion = transform->asInsertion()) {
            if (x < insertion->m_position)
                return x;
            if (x < insertion->m_position + insertion->m_length)
                return insertion->m_position;
            x -= insertion->m_length;
        }
    }
    return x;
}

bool TextDocumentTransform::isFolded(int p) const
{
    for (const Transform* transform : m_transforms) {
        const Fold* fold = transform->asFold();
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
    ++m_displayNotifier.suppress;
    const Range removed = r > 0 ? Range{p, p + r - 1} : Range();
    int dA = mapToDisplay(p);
    int dB = mapToDisplay(p + r);

    // Insertions whose place is removed go with their texts, last first so
    // that the earlier display positions stay.
    std::vector<Insertion*> gone;
    if (r > 0) {
        for (Transform* transform : m_transforms) {
            Insertion* insertion = transform->asInsertion();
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
        if (Insertion* insertion = transform->asInsertion()) {
            const int q = insertion->m_position;
            if (r > 0 && q > p + r) {
                insertion->m_position -= r;
            } else if (q == p) {
                dA += insertion->m_folded ? 0 : insertion->m_length;
                if (r == 0)
                    dB = dA;
            }
        } else if (Fold* fold = transform->asFold()) {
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
    // Whether the edit lies strictly inside an enabled fold, as the first pass left the ranges.
    bool hidden = false;
    for (const Transform* transform : m_transforms) {
        const Fold* fold = transform->asFold();
        if (fold && fold->m_enabled && !fold->m_range.isEmpty() && fold->m_range.first < p && p <= fold->m_range.last) {
            hidden = true;
            break;
        }
    }
    if (a > 0) {
        for (Transform* transform : m_transforms) {
            if (Fold* fold = transform->asFold()) {
                Range& range = fold->m_range;
                if (range.isEmpty())
                    continue;
                if (range.first >= p) {
                    range.first += a;
                    range.last += a;
                } else if (p <= range.last) {
                    range.last += a;
                }
            } else if (Insertion* insertion = transform->asInsertion()) {
                // A hidden insertion at the edit stays inside its fold.
                if (insertion->m_position > p || (insertion->m_folded && insertion->m_position == p))
                    insertion->m_position += a;
            }
        }
    }
    resort();
    if (hidden)
        m_display->remove(dA, std::max(dA, dB));
    else
        m_display->replace(dA, std::max(dA, dB), textOf(m_source, p, a));
    if (--m_displayNotifier.suppress == 0)
        syncSourceCursor();
}

void TextDocumentTransform::displayTextChanged(int d, int r, int a)
{
    ++m_sourceNotifier.suppress;
    const int sA = mapToSource(d);
    const int sB = mapToSource(d + r);
    const int sLength = std::max(0, sB - sA);
    const Range removedSource = sLength > 0 ? Range{sA, sB - 1} : Range();
    const Range removedDisplay = r > 0 ? Range{d, d + r - 1} : Range();
    const int typed = a;
    // The display start of each unfolded insertion before the edit.
    std::vector<std::pair<Insertion*, int>> starts;
    int o = 0;
    std::vector<Transform*> list = m_transforms;
    for (Transform* transform : list) {
        if (Fold* fold = transform->asFold()) {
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
        } else if (Insertion* insertion = transform->asInsertion()) {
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
            if (Fold* fold = transform->asFold()) {
                Range& range = fold->m_range;
                if (range.isEmpty())
                    continue;
                if (range.first >= sA) {
                    range.first += a;
                    range.last += a;
                } else if (sA <= range.last) {
                    range.last += a;
                }
            } else if (Insertion* insertion = transform->asInsertion()) {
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
    m_source->replace(sA, sA + sLength, a > 0 ? textOf(m_display, d, typed) : KString());
    if (--m_sourceNotifier.suppress == 0)
        syncDisplayCursor();
}

std::string TextDocumentTransform::dumpText() const
{
    std::string out = "TextDocumentTransform::dump()\n=============================\n";
    for (const Transform* transform : m_transforms) {
        if (const Fold* fold = transform->asFold()) {
            out += "fold " + std::to_string(fold->m_range.first) + "-" + std::to_string(fold->length()) + " " +
                (fold->m_enabled ? "enabled " : "disabled ") + (fold->m_folded ? "folded" : "unfolded") + "\n";
        } else if (const Insertion* insertion = transform->asInsertion()) {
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
