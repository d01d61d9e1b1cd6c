/*
 * Folds and insertions are flattened into one list, which each query scans from the front; the two
 * mappings carry the shift so far. The early exits rely on entries standing in ascending source
 * order.
 */
#include "ide/tests/support/transform_walk.h"

TransformWalk::TransformWalk(const TextDocumentTransform& transform)
{
    for (const TextDocumentTransform::Transform* t : transform.transforms()) {
        if (const TextDocumentTransform::Fold* fold = t->asFold())
            m_list.push_back({true, t->folded(), fold->isEnabled(), fold->range(), 0, 0});
        else if (const TextDocumentTransform::Insertion* insertion = t->asInsertion())
            m_list.push_back({false, t->folded(), false, {}, insertion->position(), insertion->length()});
    }
}

int TransformWalk::toDisplay(int p) const
{
    int offset = 0;
    for (const Entry& e : m_list) {
        if (e.folded)
            continue;
        if (e.fold) {
            if (!e.enabled || e.range.isEmpty())
                continue;
            // All positions a fold holds share the display position of its start.
            if (e.range.holds(p))
                return e.range.first + offset;
            if (e.range.last < p)
                offset += e.range.first - e.range.last;
        } else {
            // An insertion at p itself does not move p: with length 3 at 5, 5 stays 5 and 6
            // becomes 9.
            if (e.position >= p)
                break;
            offset += e.length;
        }
    }
    return p + offset;
}

int TransformWalk::toSource(int d) const
{
    int x = d;
    for (const Entry& e : m_list) {
        if (e.folded)
            continue;
        if (e.fold) {
            if (!e.enabled || e.range.isEmpty())
                continue;
            if (x <= e.range.first)
                return x;
            // Past the fold's start, its hidden length is added back: a fold from 10 to 14 turns
            // 11 into 15.
            x += e.range.last - e.range.first;
        } else {
            if (x < e.position)
                return x;
            // Inserted text has no source of its own, so it collapses to the insertion's position.
            if (x < e.position + e.length)
                return e.position;
            x -= e.length;
        }
    }
    return x;
}

bool TransformWalk::isFolded(int p) const
{
    for (const Entry& e : m_list) {
        // Unlike the mappings, this does not skip entries marked folded.
        if (!e.fold || !e.enabled || e.range.isEmpty())
            continue;
        if (e.range.holds(p))
            return true;
        if (e.range.first > p)
            return false;
    }
    return false;
}
