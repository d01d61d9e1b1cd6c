#pragma once

// Counts every allocation of the process through the global operator new,
// so that a benchmark can show a step allocates nothing. It replaces the
// global operator new and delete: include it in exactly one source file of
// a benchmark binary.

#include <cstdio>
#include <cstdlib>
#include <new>

namespace KivoBench {
inline long g_allocations = 0;
}

// The replaced pair is malloc and free; the compiler sees only free beside
// new where it inlines them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size)
{
    ++KivoBench::g_allocations;
    if (void* p = std::malloc(size ? size : 1))
        return p;
    std::fputs("out of memory\n", stderr);
    std::abort();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

#pragma GCC diagnostic pop
