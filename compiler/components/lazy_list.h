#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

namespace Helium {

// A list that makes its storage with its first element: one word while it is
// empty. For the members of records made by the thousand that most of them
// never fill (an IR object's signals, enums, handlers, constraints, ...),
// where an empty std::vector is three words. Reads as a vector: iteration,
// indexing, size, and a const std::vector view for code that takes one.
template <class T>
class LazyList {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;
    using reverse_iterator = std::reverse_iterator<T*>;
    using const_reverse_iterator = std::reverse_iterator<const T*>;

    LazyList() = default;
    LazyList(std::initializer_list<T> items) { assign(items.begin(), items.end()); }
    LazyList(const LazyList& other) { *this = other; }
    LazyList(LazyList&&) noexcept = default;
    LazyList& operator=(const LazyList& other)
    {
        if (this != &other)
            m_items = other.empty() ? nullptr : std::make_unique<std::vector<T>>(*other.m_items);
        return *this;
    }
    LazyList& operator=(LazyList&&) noexcept = default;
    LazyList& operator=(std::initializer_list<T> items)
    {
        assign(items.begin(), items.end());
        return *this;
    }
    LazyList& operator=(const std::vector<T>& items)
    {
        assign(items.begin(), items.end());
        return *this;
    }

    size_t size() const { return m_items ? m_items->size() : 0; }
    bool empty() const { return !m_items || m_items->empty(); }

    T* begin() { return m_items ? m_items->data() : nullptr; }
    T* end() { return m_items ? m_items->data() + m_items->size() : nullptr; }
    const T* begin() const { return m_items ? m_items->data() : nullptr; }
    const T* end() const { return m_items ? m_items->data() + m_items->size() : nullptr; }
    reverse_iterator rbegin() { return reverse_iterator(end()); }
    reverse_iterator rend() { return reverse_iterator(begin()); }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    T& operator[](size_t index) { return (*m_items)[index]; }
    const T& operator[](size_t index) const { return (*m_items)[index]; }
    const T& at(size_t index) const { return vector().at(index); }
    T& front() { return m_items->front(); }
    const T& front() const { return m_items->front(); }
    T& back() { return m_items->back(); }
    const T& back() const { return m_items->back(); }

    void push_back(const T& item) { storage().push_back(item); }
    template <class... Args>
    T& emplace_back(Args&&... args)
    {
        return storage().emplace_back(std::forward<Args>(args)...);
    }
    void reserve(size_t count)
    {
        if (count > 0)
            storage().reserve(count);
    }
    void clear() { m_items.reset(); }

    // The items as a vector (an empty one when none were added).
    const std::vector<T>& vector() const
    {
        static const std::vector<T> none;
        return m_items ? *m_items : none;
    }
    operator const std::vector<T>&() const { return vector(); }
    friend bool operator==(const LazyList& list, const std::vector<T>& items) { return list.vector() == items; }
    friend bool operator==(const LazyList& a, const LazyList& b) { return a.vector() == b.vector(); }

private:
    std::vector<T>& storage()
    {
        if (!m_items)
            m_items = std::make_unique<std::vector<T>>();
        return *m_items;
    }
    template <class It>
    void assign(It first, It last)
    {
        if (first == last)
            m_items.reset();
        else
            storage().assign(first, last);
    }

    std::unique_ptr<std::vector<T>> m_items;
};

static_assert(sizeof(LazyList<void*>) == sizeof(void*), "an empty list is one word");

} // namespace Helium
