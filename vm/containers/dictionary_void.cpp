/*
 * Manages the counted pointer behind a dictionary reference and settles what null means before a
 * call reaches the dictionary itself. Assigning null keeps a non-null target typed by giving it
 * the shared empty dictionary, whereas reset() and being moved from leave a true null.
 */
#include "vm/containers/dictionary_interface.h"

#include <ostream>

namespace Ruda::VM {

DictionaryInterface::~DictionaryInterface() = default;

void DictionaryVoid::share(const DictionaryVoid& other)
{
    DictionaryInterface* next = other.m_d;
    // Retaining first keeps the dictionary alive when both references hold the same one with a
    // count of 1.
    if (next)
        next->retain();
    if (m_d)
        m_d->release();
    m_d = next;
}

DictionaryVoid& DictionaryVoid::operator=(const DictionaryVoid& other)
{
    if (other.m_d) {
        share(other);
    } else if (m_d) {
        // Must come before the release, which may delete the dictionary being asked.
        DictionaryInterface* empty = m_d->sharedEmpty();
        m_d->release();
        m_d = empty;
    }
    return *this;
}

DictionaryVoid& DictionaryVoid::operator=(DictionaryVoid&& other) noexcept
{
    if (this == &other)
        return *this;
    // A null source goes through copy assignment, so the target's types are kept here too.
    if (!other.m_d)
        return *this = static_cast<const DictionaryVoid&>(other);
    if (m_d)
        m_d->release();
    m_d = other.m_d;
    other.m_d = nullptr;
    return *this;
}

void DictionaryVoid::reset()
{
    if (m_d)
        m_d->release();
    m_d = nullptr;
}

bool DictionaryVoid::sameValue(const DictionaryVoid& other) const
{
    if (m_d == other.m_d)
        return true;
    if (m_d)
        return m_d->equals(other);
    // The pointers differ and this one is null, so other is non-null here.
    return other.m_d->count() == 0;
}

bool DictionaryVoid::equals(const DictionaryVoid& other) const
{
    if (m_d == other.m_d)
        return true;
    if (!m_d)
        return other.m_d->count() == 0;
    if (!other.m_d)
        return m_d->count() == 0;
    return m_d->equals(other);
}

ArrayVoid DictionaryVoid::keys() const
{
    return m_d ? m_d->keys() : ArrayVoid();
}

ArrayVoid DictionaryVoid::values() const
{
    return m_d ? m_d->values() : ArrayVoid();
}

std::ostream& operator<<(std::ostream& stream, const DictionaryVoid& dictionary)
{
    return stream << "Dictionary(" << dictionary.count() << ")";
}

} // namespace Ruda::VM
