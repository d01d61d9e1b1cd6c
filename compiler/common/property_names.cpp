/*
 * Picks the property name closest to a given one by scoring the meta-object's listed names with an
 * edit distance. Names are filtered by mode and visibility first, then the lowest distance wins,
 * with ties settled by first letter and length. There is no upper limit on the distance, so one
 * eligible name is enough to get a result.
 */
#include "compiler/common/property_names.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace Helium {

namespace {

// Keeps one row of the distance table: before each update, row[j] is the value above and diagonal
// the one above and to the left. Swapped letters cost two edits, so "widht" to "width" gives 2.
int editDistance(const KString& a, const KString& b)
{
    std::vector<int> row(size_t(b.length()) + 1);
    for (int j = 0; j <= b.length(); ++j)
        row[size_t(j)] = j;
    for (int i = 1; i <= a.length(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.length(); ++j) {
            const int above = row[size_t(j)];
            const int cost = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            row[size_t(j)] = std::min({above + 1, row[size_t(j) - 1] + 1, diagonal + cost});
            diagonal = above;
        }
    }
    return row[size_t(b.length())];
}

const MetaObject* declaringMetaObject(const MetaObject* meta, const MetaObject::PropertyData* data)
{
    if (data->flags & MetaObject::PropertyData::TypeLevel)
        return meta;
    // Climbs while the parent's count still exceeds the index. With counts of 3 in the parent and
    // 5 here, index 2 belongs to the parent or higher and index 4 stays here.
    const MetaObject* declaring = meta;
    while (declaring->parent() && uint32_t(declaring->parent()->propertyCount()) > data->index)
        declaring = declaring->parent();
    return declaring;
}

bool isHidden(const MetaObject* meta, const MetaObject::PropertyData* data, uint16_t ownerId)
{
    // Without FileWritable, only a ReadOnly property is hidden. With it, the property is visible
    // only if the component declaring it has the id ownerId.
    if (!(data->flags & MetaObject::PropertyData::FileWritable))
        return data->flags & MetaObject::PropertyData::ReadOnly;
    return declaringMetaObject(meta, data)->componentId() != ownerId;
}

} // namespace

KString closestPropertyName(const MetaObject* meta, const KString& name, int mode, uint16_t ownerId)
{
    if (name.isEmpty() || !meta)
        return KString();
    KString best;
    int bestDistance = INT_MAX;
    for (const auto& [candidate, listed] : meta->properties(ownerId)) {
        (void)listed;
        if (candidate.startsWith(KString("$")) || candidate.startsWith(KString("__")))
            continue;
        const MetaObject::PropertyData* data = meta->findProperty(candidate, ownerId);
        if (!data)
            continue;
        if (mode == 1 && !(data->flags & MetaObject::PropertyData::EventOrDelegate))
            continue;
        if (mode == 0 && (isHidden(meta, data, ownerId) || (data->flags & MetaObject::PropertyData::Method)))
            continue;
        const int distance = editDistance(name, candidate);
        bool take = best.isEmpty() || distance < bestDistance;
        // For "text", both "tex" and "test" are at distance 1, and "test" wins with a length gap
        // of 0 against 1. On a full tie the name met first stays.
        if (!take && distance == bestDistance) {
            const bool bestShares = best.at(0) == name.at(0);
            const bool candidateShares = candidate.at(0) == name.at(0);
            const int bestGap = std::abs(best.length() - name.length());
            const int candidateGap = std::abs(candidate.length() - name.length());
            take = (!bestShares && candidateShares) || candidateGap < bestGap;
        }
        if (take) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace Helium
