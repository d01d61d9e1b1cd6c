#pragma once

#include "core/text/text_document_notifier.h"
#include "core/text/text_format.h"

#include <cstdint>
#include <vector>

// The base of syntax highlighters: keeps one state per document line, asks
// the subclass to highlight a line at a time, and after each batch of edits
// highlights the changed lines again, then every following line whose end
// state changed.
class TextHighlighter : public TextDocumentNotifier {
public:
    TextHighlighter() = default;
    ~TextHighlighter() override;
    TextHighlighter(const TextHighlighter&) = delete;
    TextHighlighter& operator=(const TextHighlighter&) = delete;

    TextDocument* document() const { return m_document; }
    // Leaves the old document, highlights all of the new one.
    void setDocument(TextDocument* document);

    void contentsChange(TextDocument* document, int position, int removed, int added) override;
    void batchEnded(TextDocument* document, unsigned changes) override;

protected:
    // Highlights one line: read its text, set formats, store its end state.
    virtual void highlightLine(int line) = 0;

    int currentLine() const { return m_currentLine; }
    int currentState() const;
    int previousState() const;
    void setCurrentState(int state);
    int currentLineStart() const;
    int currentLineLength() const;
    void setLineColor(int offset, int length, const Color& color);

private:
    void highlightAll();

    int32_t m_currentLine = -1;
    // The end state of each line; where a line starts is the document's.
    std::vector<int32_t> m_states;
    TextDocument* m_document = nullptr;
    uint32_t m_dirtyFirst = 0xFFFFFFFFu;
    int32_t m_dirtyLast = 0;
};
