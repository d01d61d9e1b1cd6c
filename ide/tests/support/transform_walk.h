#pragma once

#include "ide/editor/text_document_transform.h"

#include <vector>

// The plain linear walks over a transform's list, as the transform's own
// rules state its mappings: the oracle the tree's searches must answer as.
// Takes the list as it is when made; make it again after a change.
class TransformWalk {
public:
    explicit TransformWalk(const TextDocumentTransform& transform);
    int toDisplay(int sourcePosition) const;
    int toSource(int displayPosition) const;
    bool isFolded(int sourcePosition) const;

private:
    struct Entry {
        bool fold;
        bool folded;
        bool enabled;
        TextDocumentTransform::Range range; // a fold's
        int position; // an insertion's
        int length; // an insertion's
    };
    std::vector<Entry> m_list;
};
