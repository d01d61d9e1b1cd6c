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
    m_states.clear();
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
    m_states.assign(size_t(count), 0);
    for (int i = 0; i < count; ++i) {
        m_currentLine = i;
        highlightLine(i);
    }
    m_currentLine = -1;
}

void TextHighlighter::contentsChange(TextDocument* document, int a, int /*removed*/, int k)
{
    if (document != m_document || !m_document)
        return;
    // The lines the edit touched, in today's numbers: from the line of a
    // (and the one before when a starts a line) to the line of its end. The
    // states of the old lines between are replaced; later lines keep
    // theirs, moved by the change in the line count.
    const int count = m_document->lineCount();
    const int lineDelta = count - int(m_states.size());
    int first = m_document->lineOf(a);
    if (first > 0 && m_document->lineStart(first) == a)
        --first;
    const int last = std::max(first, m_document->lineOf(a + k));
    const int oldLast = std::clamp(last - lineDelta, first - 1, int(m_states.size()) - 1);
    // Replaced in place: only a change in the line count moves the later
    // states (an edit within a line would otherwise move all of them twice).
    const long at = std::min<long>(first, long(m_states.size()));
    const long removed = std::max<long>(oldLast + 1, at) - at;
    const long added = std::max<long>(0, count - (long(m_states.size()) - removed));
    std::fill_n(m_states.begin() + at, std::min(removed, added), 0);
    if (removed > added)
        m_states.erase(m_states.begin() + at + added, m_states.begin() + at + removed);
    else if (added > removed)
        m_states.insert(m_states.begin() + at + removed, size_t(added - removed), 0);
    if (m_dirtyFirst != 0xFFFFFFFFu && m_dirtyLast >= first)
        m_dirtyLast = std::max(first, m_dirtyLast + lineDelta);
    m_dirtyFirst = std::min(m_dirtyFirst, uint32_t(first));
    m_dirtyLast = std::max(m_dirtyLast, int32_t(last));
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
    for (uint64_t i = first; i < m_states.size() && (int64_t(i) <= int64_t(last) + 1 || stateChanged); ++i) {
        const int32_t before = m_states[i];
        m_currentLine = int32_t(i);
        m_document->clearFormatColor(currentLineStart(), currentLineLength());
        highlightLine(int(i));
        stateChanged = m_states[i] != before;
    }
    m_currentLine = -1;
}

int TextHighlighter::currentState() const
{
    return m_currentLine >= 0 && size_t(m_currentLine) < m_states.size() ? m_states[size_t(m_currentLine)] : 0;
}

int TextHighlighter::previousState() const
{
    return m_currentLine > 0 && size_t(m_currentLine) <= m_states.size() ? m_states[size_t(m_currentLine) - 1] : 0;
}

void TextHighlighter::setCurrentState(int state)
{
    if (m_currentLine >= 0 && size_t(m_currentLine) < m_states.size())
        m_states[size_t(m_currentLine)] = state;
}

int TextHighlighter::currentLineStart() const
{
    return m_currentLine >= 0 && size_t(m_currentLine) < m_states.size() ? m_document->lineStart(m_currentLine) : 0;
}

int TextHighlighter::currentLineLength() const
{
    return m_currentLine >= 0 && size_t(m_currentLine) < m_states.size() ? m_document->lineLength(m_currentLine) : 0;
}

void TextHighlighter::setLineColor(int offset, int length, const Color& color)
{
    if (m_document)
        m_document->setFormatColor(currentLineStart() + offset, length, color);
}
