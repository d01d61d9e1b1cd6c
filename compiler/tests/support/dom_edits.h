#pragma once

// A driver of the document's edit operations for the random test and the
// document fuzz target: each step picks an operation, its node handles and
// its arguments (hostile ones among them: keywords, comments, text that is
// no colour, moves into descendants, handles to removed nodes), applies it
// and runs the invariant checks of dom_check.h.

#include "support/dom_check.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the choices come from: a seeded generator, or the fuzzer's bytes.
class DomChoices {
public:
    virtual ~DomChoices() = default;
    // A number below n (n > 0).
    virtual uint32_t pick(uint32_t n) = 0;
};

class DomEditor {
public:
    explicit DomEditor(RecordingDom& dom) : m_dom(&dom) { }

    struct Step {
        std::string operation;
        // The operation ran and reported success.
        bool applied = false;
        // Empty when every check passed, else what failed.
        std::string failure;
    };

    Step step(DomChoices& choices);

private:
    RecordingDom* m_dom;
    // Objects removed from the document: stale handles that every edit must
    // refuse.
    std::vector<Silver::AST::UiObjectDefinition*> m_removed;
};
