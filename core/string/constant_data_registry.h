#pragma once

class KString;

// Opaque name of a script context that owns a block of constant data. The VM
// fills in its own context pointer; the core only compares handles.
struct KContextHandle {
    const void* id = nullptr;

    constexpr KContextHandle() = default;
    constexpr explicit KContextHandle(const void* context) : id(context) { }
    constexpr explicit operator bool() const { return id != nullptr; }
    friend constexpr bool operator==(KContextHandle a, KContextHandle b) { return a.id == b.id; }
};

// The process-wide list of constant-data blocks, one per live context, each
// with its keep flag (the context keeps its data for good), under one mutex.
// Borrowed strings point into these blocks; KString asks here whether they may
// stay borrowed and which block's buffer they can share.
class KConstantDataRegistry {
public:
    // Registers or replaces the block of a context.
    static void registerBlock(KContextHandle context, const KString& block, bool keep);
    static void unregisterBlock(KContextHandle context);
    static void setKeep(KContextHandle context, bool keep);

    // The block and keep flag of a registered context; false when unknown.
    static bool blockOf(KContextHandle context, KString* block, bool* keep);
    static bool keepsData(KContextHandle context);

    // The keep flag of the context whose block contains [units, units + bytes);
    // false when no block contains them.
    static bool findContaining(const void* units, int bytes, bool* keep);

    // Explicit memory debugging: borrowed strings are always copied, never
    // share a context's buffer.
    static void setMemoryDebugging(bool on);
    static bool isMemoryDebugging();
};
