#pragma once

// The document's invariant checks, shared by the document tests and the
// document fuzz target: a document that records its hooks, and the checks
// after an edit (replaying the hooks on the old text gives the new source;
// the edited tree equals a fresh parse of it, node by node: kinds, names,
// values and every location).

#include "compiler/dom/dom.h"

#include <string>
#include <vector>

class RecordingDom : public Silver::Dom {
public:
    using Silver::Dom::Dom;

    struct Replacement {
        int32_t position;
        int32_t length;
        KString text;
    };

    std::vector<std::string> hooks;
    std::vector<Replacement> replacements;

    void clearRecord()
    {
        hooks.clear();
        replacements.clear();
    }

protected:
    void onEditBegin() override { hooks.push_back("begin"); }
    void onEditEnd() override { hooks.push_back("end"); }
    void onTextReplaced(int32_t position, int32_t length, const KString& text) override;
};

// Kinds, texts, flags, numbers and every location's offset and length (line
// and column left out), one line per node.
std::string treeText(Silver::AST::Node* root, bool looseNumbers = false);

// Empty when the document's tree equals a fresh parse of its source (with
// the document's flags), else what differs.
std::string checkDocument(const Silver::Dom& dom, bool looseNumbers = false);

// Empty when both checks pass, else what differs.
std::string checkEdit(const RecordingDom& dom, const KString& before, bool looseNumbers = false);

// True when every location in the tree has line and column 0.
bool linesAndColumnsCleared(Silver::AST::Node* root);
