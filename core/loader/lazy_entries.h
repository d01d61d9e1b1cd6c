#pragma once

// Entry points of shared libraries bound on their first call, so that a
// program does not load at start-up the libraries it may never call
// (GStreamer, fontconfig and FreeType, the image codecs, EGL and OpenGL,
// SQLite): each costs the dynamic loader and the kernel time at start and exit.
//
// Each entry is a hidden function of the executable with the library
// function's name: it jumps through its slot, which first holds a stub that
// saves the argument registers, loads the table's libraries and binds every
// slot (once, under a lock), then continues into the library function with
// the caller's arguments and stack as they were. Variadic functions go
// through unchanged. The entries are hidden so that the libraries, once
// loaded, still bind to their own functions, also in binaries that export
// their symbols.
//
// A table (one .cpp file):
//   #define KIVO_LAZY_CURRENT kivoMyTable
//   #define KIVO_MY_ENTRIES(X) X(0, gst_init_check) X(1, g_free) ...
//   KIVO_LAZY_TABLE(kivoMyTable, KIVO_MY_ENTRIES, "libfirst.so.0", "libsecond.so.0")
// The number is the library's index in the list of sonames. A library that
// cannot be opened, or lacks an entry, ends the process with one line on
// standard error, as a missing library would at start-up.

#include <cstddef>

namespace LazyEntries {

struct Entry {
    int library;
    const char* name;
    void** slot;
};

// Opens the libraries and fills every slot; the first call does the work.
void bindAll(const char* const* sonames, size_t sonameCount, const Entry* entries, size_t entryCount);

// The address of a data symbol of the table's first library that opens it
// (its libraries loaded first).
void* dataSymbol(const char* const* sonames, size_t sonameCount, const char* name);

} // namespace LazyEntries

#define KIVO_LAZY_STR2(x) #x
#define KIVO_LAZY_STR(x) KIVO_LAZY_STR2(x)

// The entry: jmp through the slot; the slot's first value, the stub, passes
// the slot's address to the table's common path in r11. KIVO_LAZY_CURRENT
// names the table the entries of a file belong to.
#define KIVO_LAZY_ENTRY(library, name)                                                                                 \
    extern "C" void kivoLazyStub_##name();                                                                             \
    extern "C" __attribute__((visibility("hidden"))) void* kivoLazySlot_##name;                                        \
    void* kivoLazySlot_##name = reinterpret_cast<void*>(&kivoLazyStub_##name);                                         \
    asm(".pushsection .text\n"                                                                                         \
        ".globl " #name "\n.hidden " #name "\n.type " #name ",@function\n" #name ":\n"                                 \
        "  jmp *kivoLazySlot_" #name "(%rip)\n"                                                                        \
        ".size " #name ", .-" #name "\n"                                                                               \
        ".globl kivoLazyStub_" #name "\n.hidden kivoLazyStub_" #name "\n.type kivoLazyStub_" #name ",@function\n"      \
        "kivoLazyStub_" #name ":\n"                                                                                    \
        "  leaq kivoLazySlot_" #name "(%rip), %r11\n"                                                                  \
        "  jmp " KIVO_LAZY_STR(KIVO_LAZY_CURRENT) "Bind\n"                                                             \
                                                  ".size kivoLazyStub_" #name ", .-kivoLazyStub_" #name "\n"           \
                                                  ".popsection\n");

#define KIVO_LAZY_ROW(library, name) {library, #name, &kivoLazySlot_##name},

// The common path: at entry the stack is as the caller left it for the
// library function (return address on top). The integer and vector argument
// registers and rax (the vector count of a variadic call) are saved, the
// binding runs on a 16-byte aligned stack, and the call continues through the
// now bound slot.
#define KIVO_LAZY_TABLE(table, ENTRIES, ...)                                                                           \
    namespace {                                                                                                        \
    const char* const table##Sonames[] = {__VA_ARGS__};                                                                \
    }                                                                                                                  \
    ENTRIES(KIVO_LAZY_ENTRY)                                                                                           \
    namespace {                                                                                                        \
    const LazyEntries::Entry table##Entries[] = {ENTRIES(KIVO_LAZY_ROW)};                                              \
    }                                                                                                                  \
    extern "C" __attribute__((visibility("hidden"), used)) void table##BindAll()                                       \
    {                                                                                                                  \
        LazyEntries::bindAll(table##Sonames, sizeof table##Sonames / sizeof *table##Sonames, table##Entries,           \
            sizeof table##Entries / sizeof *table##Entries);                                                           \
    }                                                                                                                  \
    void* table##Data(const char* name)                                                                                \
    {                                                                                                                  \
        table##BindAll();                                                                                              \
        return LazyEntries::dataSymbol(table##Sonames, sizeof table##Sonames / sizeof *table##Sonames, name);          \
    }                                                                                                                  \
    asm(".pushsection .text\n"                                                                                         \
        ".globl " #table "Bind\n.hidden " #table "Bind\n.type " #table "Bind,@function\n" #table "Bind:\n"             \
        "  pushq %rbp\n  movq %rsp, %rbp\n"                                                                            \
        "  pushq %rdi\n  pushq %rsi\n  pushq %rdx\n  pushq %rcx\n"                                                     \
        "  pushq %r8\n  pushq %r9\n  pushq %rax\n  pushq %r11\n"                                                       \
        "  subq $128, %rsp\n"                                                                                          \
        "  movdqu %xmm0, 0(%rsp)\n  movdqu %xmm1, 16(%rsp)\n  movdqu %xmm2, 32(%rsp)\n  movdqu %xmm3, 48(%rsp)\n"      \
        "  movdqu %xmm4, 64(%rsp)\n  movdqu %xmm5, 80(%rsp)\n  movdqu %xmm6, 96(%rsp)\n  movdqu %xmm7, 112(%rsp)\n"    \
        "  call " #table "BindAll\n"                                                                                   \
        "  movdqu 0(%rsp), %xmm0\n  movdqu 16(%rsp), %xmm1\n  movdqu 32(%rsp), %xmm2\n  movdqu 48(%rsp), %xmm3\n"      \
        "  movdqu 64(%rsp), %xmm4\n  movdqu 80(%rsp), %xmm5\n  movdqu 96(%rsp), %xmm6\n  movdqu 112(%rsp), %xmm7\n"    \
        "  addq $128, %rsp\n"                                                                                          \
        "  popq %r11\n  popq %rax\n  popq %r9\n  popq %r8\n"                                                           \
        "  popq %rcx\n  popq %rdx\n  popq %rsi\n  popq %rdi\n"                                                         \
        "  popq %rbp\n"                                                                                                \
        "  jmp *(%r11)\n"                                                                                              \
        ".size " #table "Bind, .-" #table "Bind\n"                                                                     \
        ".popsection\n");
