/*
 * Builds the records that describe a for-each source, one factory per kind, and tells how many
 * rows a range or array has. Each factory fills a fresh Private and hands it over as a pointer to
 * const, so copies of an expression share a record that no longer changes. model() and native()
 * check the object's type first and store null for one that does not fit.
 */
#include "vm/models/for_each_expression.h"

#include "core/string/kstring.h"
#include "vm/models/system_model.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <limits>
#include <ostream>

namespace Ruda::VM {

namespace {

bool derivesFromNative(const Object* object)
{
    // Compares type names up the parent chain, so a type at any depth below Model.$Native
    // qualifies; a null object does not.
    static const KString name = KString::fromLiteral("Model.$Native");
    for (const MetaObject* meta = object ? object->metaObject() : nullptr; meta; meta = meta->parent()) {
        if (meta->name() == name)
            return true;
    }
    return false;
}

} // namespace

ForEachExpression ForEachExpression::range(int32_t first, int32_t last)
{
    auto d = std::make_shared<Private>();
    d->kind = Kind::Range;
    d->first = first;
    d->last = last;
    return ForEachExpression(std::move(d));
}

ForEachExpression ForEachExpression::array(uint32_t elementType, ArrayVoid array)
{
    auto d = std::make_shared<Private>();
    d->kind = Kind::Array;
    d->elementType = elementType;
    d->array = std::move(array);
    return ForEachExpression(std::move(d));
}

ForEachExpression ForEachExpression::model(Object* model)
{
    auto d = std::make_shared<Private>();
    d->kind = Kind::Model;
    d->model = SystemModel::fromObject(model);
    return ForEachExpression(std::move(d));
}

ForEachExpression ForEachExpression::native(Object* object)
{
    auto d = std::make_shared<Private>();
    d->kind = Kind::Native;
    d->model = derivesFromNative(object) ? object : nullptr;
    return ForEachExpression(std::move(d));
}

ForEachExpression ForEachExpression::reference(
    uint32_t elementType, Object* object, uint64_t propertyOffset, uint32_t propertyType, ArrayVoid current)
{
    auto d = std::make_shared<Private>();
    d->kind = Kind::Reference;
    d->elementType = elementType;
    d->object = object;
    d->propertyOffset = object ? propertyOffset : 0;
    d->propertyType = propertyType;
    if (object)
        d->array = std::move(current);
    return ForEachExpression(std::move(d));
}

int32_t ForEachExpression::rowCount() const
{
    switch (kind()) {
    case Kind::Range: {
        // -2147483648 ... 2147483647 holds 2^32 values: count in 64 bits.
        const int64_t rows = int64_t(m_d->last) - int64_t(m_d->first) + 1;
        // For 3...7 this is 7 - 3 + 1 = 5 rows, and for 0...-1 it is 0. The widest range,
        // 4294967296 rows, is capped at 2147483647.
        return rows <= 0 ? 0 : int32_t(std::min<int64_t>(rows, std::numeric_limits<int32_t>::max()));
    }
    case Kind::Array:
    case Kind::Reference:
        return std::max(m_d->array.count(), 0);
    default:
        return 0;
    }
}

bool ForEachExpression::mark(GC::Marker* marker) const
{
    if (!m_d)
        return false;
    // In each step below the mark call stands left of ||, so it runs even when marked is already
    // true. Swapped, a model or object after a marked array would be passed over.
    bool marked = false;
    if (m_d->array.get())
        marked = m_d->array->mark(marker) || marked;
    if (m_d->model)
        marked = GC::markObject(marker, m_d->model) || marked;
    if (m_d->object)
        marked = GC::markObject(marker, m_d->object) || marked;
    return marked;
}

std::ostream& operator<<(std::ostream& stream, const ForEachExpression&)
{
    return stream << "System.ForEach.Expression()";
}

} // namespace Ruda::VM
