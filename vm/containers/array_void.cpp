#include "vm/containers/array_interface.h"

#include "core/json/json_value.h"
#include "core/log/klog.h"

#include <ostream>

namespace Ruda::VM {

namespace {
// Constant-initialised: usable by every static initialiser, never destroyed
// before them (it owns nothing).
constinit ArrayInterfaceNull g_nullArray;
} // namespace

ArrayInterface::~ArrayInterface() = default;

bool storeMayPadTo(int32_t count, int32_t index, size_t elementSize)
{
    if (index <= count || size_t(index) + 1 <= kMaxPaddedArrayBytes / (elementSize ? elementSize : 1))
        return true;
    KLog() << "Kivo VM: a store at index " << index << " past the end of an array of " << count
           << " elements is refused: the array would need more than " << uint64_t(kMaxPaddedArrayBytes >> 20) << " MiB";
    return false;
}

ArrayInterfaceNull* ArrayInterfaceNull::instance()
{
    return &g_nullArray;
}

bool ArrayInterfaceNull::equals(const ArrayVoid& other)
{
    return other.count() == 0;
}

JsonValue ArrayInterfaceNull::toJson()
{
    return JsonValue(JsonValue::Array);
}

ArrayVoid ArrayInterfaceNull::reversed()
{
    return ArrayVoid();
}

ArrayVoid& ArrayVoid::operator=(const ArrayVoid& other)
{
    ArrayInterface* const null = ArrayInterfaceNull::instance();
    ArrayInterface* source = other.m_d ? other.m_d : null;
    if (!m_d)
        m_d = null;
    if (source == m_d)
        return *this;
    if (source == null) {
        m_d->clear(*this);
        return *this;
    }
    if (m_d->shareable() && source->shareable()) {
        source->retain();
        m_d->release();
        m_d = source;
        return *this;
    }
    if (m_d == null) {
        m_d = source->copyForReference();
        return *this;
    }
    m_d->assign(*this, other);
    return *this;
}

ArrayVoid& ArrayVoid::operator=(ArrayVoid&& other) noexcept
{
    ArrayInterface* const null = ArrayInterfaceNull::instance();
    if (this == &other)
        return *this;
    // Moving can only hand the count over where assignment would have shared
    // or adopted; views written through keep their copying rules.
    ArrayInterface* target = m_d ? m_d : null;
    ArrayInterface* source = other.m_d ? other.m_d : null;
    // Adopting is what assignment does when both share, or when a reference
    // that held nothing takes an array that is its own storage (not a view).
    const bool adopts = source != null && source->shareable() &&
        (target == null ? source->identity() == source : target->shareable() != nullptr);
    if (adopts) {
        if (m_d)
            m_d->release();
        m_d = source;
        other.m_d = null;
        return *this;
    }
    return *this = static_cast<const ArrayVoid&>(other);
}

void ArrayVoid::reset(ArrayInterface* next)
{
    if (next)
        next->retain();
    if (m_d)
        m_d->release();
    m_d = next;
}

bool ArrayVoid::equals(const ArrayVoid& other) const
{
    ArrayInterface* self = m_d ? m_d : ArrayInterfaceNull::instance();
    return self == other.get() || self->equals(other);
}

std::ostream& operator<<(std::ostream& stream, const ArrayVoid& array)
{
    return stream << "Array(" << array.count() << ")";
}

} // namespace Ruda::VM
