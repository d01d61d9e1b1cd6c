#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Working vectors of the input paths, kept with their capacity between
// events so that a delivery allocates nothing once a session has warmed up.
// A delivery may run script that delivers again: each nesting level leases
// its own vector, so an outer one is never disturbed. Main thread only.
template <class T, int Tag = 0>
class ScratchVector {
public:
    ScratchVector()
    {
        Pool& pool = ScratchVector::pool();
        if (pool.depth == pool.vectors.size())
            pool.vectors.push_back(std::make_unique<std::vector<T>>());
        m_vector = pool.vectors[pool.depth++].get();
    }
    ~ScratchVector()
    {
        // Cleared while still leased: what the elements' destruction runs
        // leases the next level.
        m_vector->clear();
        --pool().depth;
    }
    ScratchVector(const ScratchVector&) = delete;
    ScratchVector& operator=(const ScratchVector&) = delete;

    std::vector<T>& operator*() const { return *m_vector; }
    std::vector<T>* operator->() const { return m_vector; }

private:
    struct Pool {
        std::vector<std::unique_ptr<std::vector<T>>> vectors;
        size_t depth = 0;
    };
    static Pool& pool()
    {
        static Pool instance;
        return instance;
    }

    std::vector<T>* m_vector;
};
