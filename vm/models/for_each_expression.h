#pragma once

#include "vm/containers/array_interface.h"

#include <cstdint>
#include <iosfwd>
#include <memory>

class Object;
namespace GC {
class Marker;
}

namespace Ruda::VM {

// The source of a for-each ("System.ForEach.Expression"): an integer range,
// an array, an array property followed through a reference, a model or a
// native model. A shared, immutable record; two expressions are the same
// only when they share their record, and every construction makes a new one.
class ForEachExpression {
public:
    enum class Kind : int32_t {
        Empty = 0,
        Array = 1,
        Range = 2,
        Model = 3,
        Reference = 4,
        Native = 5
    };

    struct Private {
        Kind kind = Kind::Empty;
        int32_t first = 0; // Range: both bounds inclusive
        int32_t last = 0;
        uint32_t elementType = 0; // Array, Reference: value-type id of the elements
        ArrayVoid array; // Array, Reference (the value read at construction)
        Object* model = nullptr; // Model (a SystemModel), Native (a "Model.$Native")
        Object* object = nullptr; // Reference: the object holding the property
        uint64_t propertyOffset = 0; // Reference: the property's member offset
        uint32_t propertyType = 0; // Reference: the property's dispatcher id
    };

    ForEachExpression() = default;

    static ForEachExpression range(int32_t first, int32_t last);
    static ForEachExpression array(uint32_t elementType, ArrayVoid array);
    // model when it derives from "System.Model", else a model expression holding null.
    static ForEachExpression model(Object* model);
    // object when it derives from "Model.$Native", else null.
    static ForEachExpression native(Object* object);
    static ForEachExpression reference(
        uint32_t elementType, Object* object, uint64_t propertyOffset, uint32_t propertyType, ArrayVoid current);

    Kind kind() const { return m_d ? m_d->kind : Kind::Empty; }
    const Private* data() const { return m_d.get(); }
    // The number of rows of a range or array expression (0 for the others),
    // counted in 64 bits and capped at the largest int32.
    int32_t rowCount() const;

    // Marks the array and the model.
    bool mark(GC::Marker* marker) const;

    bool operator==(const ForEachExpression& other) const { return m_d == other.m_d; }
    friend std::ostream& operator<<(std::ostream& stream, const ForEachExpression& value);

private:
    explicit ForEachExpression(std::shared_ptr<const Private> d) : m_d(std::move(d)) { }

    std::shared_ptr<const Private> m_d;
};

static_assert(sizeof(ForEachExpression) == 16);

} // namespace Ruda::VM
