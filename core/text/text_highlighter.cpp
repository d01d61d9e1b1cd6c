#include "core/text/text_highlighter.h"

#include "core/text/text_document.h"

#include <algorithm>

TextHighlighter::~TextHighlighter()
{
    if (m_document)
        m_document->removeNotifier(this);
}

void TextHighlighter::setDocument(TextDocument* document)
{
    if (m_document)
        m_document->removeNotifier(this);
    m_document = document;
    m_lines.clear();
    m_dirtyFirst = 0xFFFFFFFFu;
    m_dirtyLast = 0;
    if (m_document) {
        m_document->addNotifier(this);
        highlightAll();
    }
}

void TextHighlighter::highlightAll()
{
    const int count = m_document->lineCount();
    for (int i = 0; i < count; ++i) {
        m_lines.push_back({m_document->lineStart(i), m_document->lineLength(i), 0});
        m_currentLine = i;
        highlightLine(i);
    }
    m_currentLine = -1;
}

void TextHighlighter::contentsChange(TextDocument* document, int a, int r, int k)
{
    if (document != m_document || !m_document)
        return;
    const int e = a + r;
    const int delta = k - r;
    int untouched = 0;
    std::vector<LineRecord> kept;
    kept.reserve(m_lines.size());
    for (const LineRecord& record : m_lines) {
        if (record.start + record.length < a) {
            ++untouched;
            kept.push_back(record);
        } else if (record.start > e) {
            LineRecord moved = record;
            moved.start += delta;
            kept.push_back(moved);
        }
    }
    const int i0 = untouched;
    const int i1 = m_document->lineCount() - int(kept.size()) - 1 + i0;
    std::vector<LineRecord> fresh;
    for (int i = i0; i <= i1; ++i)
        fresh.push_back({m_document->lineStart(i), m_document->lineLength(i), 0});
    kept.insert(kept.begin() + i0, fresh.begin(), fresh.end());
    m_lines = std::move(kept);
    m_dirtyFirst = std::min(m_dirtyFirst, uint32_t(i0));
    m_dirtyLast = std::max(m_dirtyLast, int32_t(i1));
}

void TextHighlighter::batchEnded(TextDocument* document, unsigned changes)
{
    if (document != m_document || !m_document || !(changes & TextDocument::TextChange))
        return;
    const uint32_t first = m_dirtyFirst;
    const int32_t last = m_dirtyLast;
    m_dirtyFirst = 0xFFFFFFFFu;
    m_dirtyLast = 0;
    bool stateChanged = false;
    for (uint64_t i = first; i < m_lines.size() && (int64_t(i) <= int64_t(last) + 1 || stateChanged); ++i) {
        const int32_t before = m_lines[i].state;
        m_currentLine = int32_t(i);
        m_document->clearFormatColor(m_lines[i].start, m_lines[i].length);
        highlightLine(int(i));
        stateChanged = m_lines[i].state != before;
    }
    m_currentLine = -1;
}

int TextHighlighter::currentState() const
{
    return m_currentLine >= 0 && size_t(m_currentLine) < m_lines.size() ? m_lines[size_t(m_currentLine)].state : 0;
}

int TextHighlighter::previousState() const
{
    return m_currentLine > 0 && size_t(m_currentLine) <= m_lines.size() ? m_lines[size_t(m_currentLine) - 1].state : 0;
}

void TextHighlighter::setCurrentState(int state)
{
    if (m_currentLine >= 0 && size_t(m_currentLine) < m_lines.size())
        m_lines[size_t(m_currentLine)].state = state;
}

int TextHighlighter::currentLineStart() const
{
    return m_currentLine >= 0 && size_t(m_currentLine) < m_lines.size() ? m_lines[size_t(m_currentLine)].start : 0;
}

int TextHighlighter::currentLineLength() const
{
    return m_currentLine >= 0 && size_t(m_currentLine) < m_lines.size() ? m_lines[size_t(m_currentLine)].length : 0;
}

void TextHighlighter::setLineColor(int offset, int length, const Color& color)
{
    if (m_document)
        m_document->setFormatColor(currentLineStart() + offset, length, color);
}
