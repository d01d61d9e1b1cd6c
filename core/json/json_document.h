#pragma once

#include "core/result/kresult.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

struct JsonMember;

// One node of a parsed document. Nodes, member names and strings all live in
// the document's arena; nothing is allocated per node.
struct JsonNode {
    enum Type : uint32_t {
        None = 0, // the literal undefined
        Object = 1,
        Array = 2,
        Integer = 3,
        Double = 4,
        String = 5,
        Boolean = 6,
        Null = 7,
    };

    uint32_t type;
    uint32_t length; // bytes of a string, members of an object, elements of an array
    union {
        int64_t integer;
        double number;
        int boolean;
        const char* string; // UTF-8, zero-terminated
        JsonMember* members; // length entries
        JsonNode* elements; // length nodes, contiguous
    };
};

struct JsonMember {
    const char* name; // UTF-8, zero-terminated
    uint32_t nameLength;
    JsonNode value;
};

// A parsed document: the root node and the arena that holds the tree, shared
// by reference count between every value taken from it.
class JsonDocument {
public:
    enum Option : int32_t {
        Comments = 1,
        UndefinedLiteral = 2,
        BareKeys = 4,
        LooseDecimalPoint = 8,
        AllOptions = 255,
    };
    // Containers nested deeper than this make the parse fail.
    static constexpr int maxDepth = 10000;

    // A new document with one reference, owned by the caller. Fails with
    // Corrupt for malformed text (the message gives the byte offset where
    // reading stopped), TooLarge for nesting beyond maxDepth, OutOfMemory and
    // InvalidArgument (no data); the partial tree is freed.
    static KResult<JsonDocument*> parse(const char* data, size_t length, int32_t options = AllOptions);

    const JsonNode& root() const { return m_root; }

    void ref() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    // True when this was the last reference; the caller then frees the document.
    bool deref() { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    int32_t refCount() const { return m_refCount.load(std::memory_order_relaxed); }

    // Frees the whole tree at once.
    static void destroy(JsonDocument* doc);

    // Bytes held by the arena (for tests and diagnostics).
    size_t arenaBytes() const;

    struct Chunk;

private:
    JsonDocument() = default;
    ~JsonDocument();

    std::atomic<int32_t> m_refCount{1};
    JsonNode m_root{};
    Chunk* m_chunks = nullptr;

    friend class JsonParser;
};
