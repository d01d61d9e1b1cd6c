#pragma once

class TextDocument;

// An observer of a TextDocument. Every operation is empty here; observers
// override what they need. byEdit is 1 when the cursor moved because text was
// replaced or removed around it, 0 when it was set.
class TextDocumentNotifier {
public:
    virtual ~TextDocumentNotifier() = default;
    virtual void contentsChanged(TextDocument*) { }
    virtual void contentsAboutToChange(TextDocument*) { }
    virtual void contentsChange(TextDocument*, int /*position*/, int /*removed*/, int /*added*/) { }
    virtual void batchBegan(TextDocument*) { }
    // changes: 1 text, 2 format, 4 cursor position, 8 selection.
    virtual void batchEnded(TextDocument*, unsigned /*changes*/) { }
    virtual void formatChanged(TextDocument*, int /*position*/, int /*length*/) { }
    virtual void cursorPositionAboutToChange(TextDocument*) { }
    virtual void cursorPositionChanged(TextDocument*, int /*byEdit*/) { }
    virtual void selectionAboutToChange(TextDocument*) { }
    virtual void selectionChanged(TextDocument*, int /*byEdit*/) { }
};
