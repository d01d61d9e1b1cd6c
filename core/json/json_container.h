#pragma once

// The shared container behind strings, dictionaries and arrays built in code.
// Only the JSON sources include this.
#include "core/json/json_value.h"

#include <atomic>

struct JsonValue::Container {
    struct Entry {
        KString key;
        JsonValue value;
    };

    std::atomic<int32_t> refCount{1};
    int32_t kind;
    KString text;
    std::vector<Entry> members; // array elements have empty keys

    explicit Container(int k) : kind(k) { }
};
