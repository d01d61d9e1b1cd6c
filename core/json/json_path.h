#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <memory>
#include <vector>

// A place inside a JSON value: member keys and array indexes, written in the
// component language's notation (a.b[3]["not a name"]). Copies share their
// steps; a change copies them first when another path shares them.
class JsonPath {
public:
    // A key step or an index step. The kind is kept apart from the key, so
    // the empty key "" is a key step like any other.
    struct Step {
        KString key; // the key of a key step
        int32_t index = 0; // the index of an index step (0 for a key step)
        bool keyStep = false;
        bool isIndex() const { return !keyStep; }
        bool operator==(const Step& other) const
        {
            return keyStep == other.keyStep && index == other.index && key == other.key;
        }
    };

    JsonPath();
    // Parses the text; text that is no path (or reading it without the
    // language's tokenizer registered) gives the empty path.
    explicit JsonPath(const KString& text);

    bool isEmpty() const { return m_steps->empty(); }
    int size() const { return int(m_steps->size()); }

    bool isIndex(int i) const { return i >= 0 && i < size() && (*m_steps)[size_t(i)].isIndex(); }
    // -1 when step i is no index step.
    int index(int i) const { return isIndex(i) ? (*m_steps)[size_t(i)].index : -1; }
    // Empty when step i is no key step.
    KString key(int i) const;
    KString lastKey() const { return key(size() - 1); }
    int lastIndex() const { return index(size() - 1); }

    void appendIndex(int index);
    void appendKey(const KString& key);

    // The text of the first count steps (-1: all of them).
    KString toString(int count = -1) const;

    bool operator==(const JsonPath& other) const;
    bool operator!=(const JsonPath& other) const { return !(*this == other); }
    bool operator<(const JsonPath& other) const;

    // Other is strictly shorter and its steps begin this path.
    bool hasPrefix(const JsonPath& other) const;
    // Without the first step.
    JsonPath tail() const;
    // The steps after the prefix, or the empty path when it is none.
    JsonPath relativeTo(const JsonPath& prefix) const;

    const std::vector<Step>& steps() const { return *m_steps; }

private:
    std::vector<Step>& mutableSteps();

    std::shared_ptr<std::vector<Step>> m_steps;
};
