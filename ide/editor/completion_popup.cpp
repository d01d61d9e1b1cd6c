#include "ide/editor/completion_popup.h"

#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "vm/interpreter/native_bridge.h"

#include <algorithm>

using Kivo::I::CallSiteCache;

namespace {

// The priority class: 0 for secondary proposals, else 1 or 2.
int priorityClass(const Helium::Suggestion& s)
{
    return (s.flags & 2) ? 0 : 1 + (s.flags & 1);
}

KString rowText(const Helium::Suggestion& s)
{
    if (s.kind == 13)
        return s.text + KString(":");
    if (s.kind == Helium::Suggestion::SnippetKind)
        return s.text + KString("...");
    return s.text;
}

} // namespace

KivoCompletionPopup::KivoCompletionPopup(Item* program, Mode mode) : m_program(program), m_mode(mode)
{
}

KivoCompletionPopup::~KivoCompletionPopup()
{
    stopPendingTimer();
    m_mainLoop.clear();
}

void KivoCompletionPopup::stopPendingTimer()
{
    if (m_pendingTimer) {
        m_mainLoop.stopTimer(m_pendingTimer);
        m_pendingTimer = 0;
    }
}

void KivoCompletionPopup::setSuggestions(const std::vector<Helium::Suggestion>& suggestions, int offset)
{
    if (&suggestions != &m_suggestions)
        m_suggestions = suggestions;
    m_selectedRow = -1;
    rebuildRows();
    if (Item* item = m_program.get()) {
        static CallSiteCache offsetSite;
        Kivo::I::kivoWrite(offsetSite, item, "column", int32_t(offset));
    }
}

void KivoCompletionPopup::pendingStart()
{
    if (!m_shown)
        return;
    stopPendingTimer();
    m_pendingTimer = m_mainLoop.startTimer(120, [this] {
        m_suggestions.clear();
        m_rows.clear();
        m_busy = true;
        writeRows();
    });
}

void KivoCompletionPopup::rebuildRows()
{
    stopPendingTimer();
    m_busy = false;
    int highest = 0;
    for (const Helium::Suggestion& s : m_suggestions)
        highest = std::max(highest, priorityClass(s));
    m_hasMoreRows = false;
    m_rows.clear();
    m_rows.reserve(m_suggestions.size() + 1);
    for (size_t i = 0; i < m_suggestions.size(); ++i) {
        if (priorityClass(m_suggestions[i]) == highest)
            m_rows.emplace_back(m_suggestions[i], int(i));
        else
            m_hasMoreRows = true;
    }
    if (m_showAllRows && m_hasMoreRows) {
        m_hasMoreRows = false;
        for (size_t i = 0; i < m_suggestions.size(); ++i) {
            if (priorityClass(m_suggestions[i]) != highest)
                m_rows.emplace_back(m_suggestions[i], int(i));
        }
    }
    if (m_hasMoreRows)
        m_rows.emplace_back(Helium::Suggestion(), -1);
    writeRows();
}

void KivoCompletionPopup::writeRows()
{
    Item* item = m_program.get();
    if (!item)
        return;
    KString text;
    int widest = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const KString row =
            m_rows[i].second < 0 ? KString::fromUtf8(std::string("\xE2\x8B\xAF")) : rowText(m_rows[i].first);
        text += (i ? KString("\n") : KString()) + row;
        widest = std::max(widest, m_rows[i].first.text.length());
    }
    bool allPlain = !m_suggestions.empty();
    for (const Helium::Suggestion& s : m_suggestions)
        allPlain = allPlain && s.kind == 14;
    static CallSiteCache busySite, iconsSite, sorrySite, widestSite, rowsSite, countSite, selectedSite;
    Kivo::I::kivoWrite(busySite, item, "busy", m_busy);
    Kivo::I::kivoWrite(iconsSite, item, "hideIcons", allPlain);
    Kivo::I::kivoWrite(sorrySite, item, "sorry", !m_busy && m_rows.empty());
    if (!m_rows.empty())
        Kivo::I::kivoWrite(widestSite, item, "maxEntryNameCharacters", int32_t(widest));
    Kivo::I::kivoWrite(rowsSite, item, "rowsText", text);
    Kivo::I::kivoWrite(countSite, item, "rowCount", int32_t(m_rows.size()));
    Kivo::I::kivoWrite(selectedSite, item, "selectedRow", int32_t(m_selectedRow));
}

void KivoCompletionPopup::placeAndShow()
{
    m_shown = true;
    if (Item* item = m_program.get()) {
        static CallSiteCache shownSite;
        Kivo::I::kivoWrite(shownSite, item, "shown", true);
    }
}

void KivoCompletionPopup::finishClose()
{
    stopPendingTimer();
    m_showAllRows = false;
    closed();
}

void KivoCompletionPopup::closePopup()
{
    const bool wasShown = m_shown;
    m_shown = false;
    if (Item* item = m_program.get()) {
        static CallSiteCache shownSite;
        Kivo::I::kivoWrite(shownSite, item, "shown", false);
    }
    if (wasShown)
        finishClose();
    else
        stopPendingTimer();
}

void KivoCompletionPopup::showAll()
{
    m_showAllRows = true;
    rebuildRows();
}

int KivoCompletionPopup::currentSuggestionIndex() const
{
    if (m_rows.empty())
        return -1;
    const int row = m_selectedRow >= 0 && m_selectedRow < int(m_rows.size()) ? m_selectedRow : 0;
    return m_rows[size_t(row)].second;
}

void KivoCompletionPopup::chooseRow(int row)
{
    if (row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)].second >= 0)
        applySuggestion(m_rows[size_t(row)].second, KivoCodeSuggestions::Choose);
}

void KivoCompletionPopup::selectRow(int row)
{
    m_selectedRow = row;
    if (m_hasMoreRows && row == int(m_rows.size()) - 1)
        showAll();
    writeRows();
}

bool KivoCompletionPopup::keyPressed(const KeyEvent& event)
{
    if (event.isRelease() || !m_shown)
        return false;
    const int count = int(m_rows.size());
    switch (event.key) {
    case KeyEvent::Key_Up:
        if (count == 0)
            return true;
        if (m_selectedRow > 0) {
            selectRow(m_selectedRow - 1);
        } else {
            if (m_hasMoreRows)
                showAll();
            selectRow(int(m_rows.size()) - 1);
        }
        return true;
    case KeyEvent::Key_Down:
        if (count > 0)
            selectRow((m_selectedRow + 1) % count);
        return true;
    default:
        break;
    }
    if (m_mode == Code && event.text.length() == 1) {
        const char16_t c = event.text.at(0).unicode();
        KivoCodeSuggestions::ApplyReason reason = KivoCodeSuggestions::Choose;
        bool trigger = true;
        switch (c) {
        case u'.':
            reason = KivoCodeSuggestions::Dot;
            break;
        case u'{':
            reason = KivoCodeSuggestions::Brace;
            break;
        case u'/':
            reason = KivoCodeSuggestions::Slash;
            break;
        case u'@':
            reason = KivoCodeSuggestions::At;
            break;
        default:
            trigger = false;
            break;
        }
        if (trigger) {
            if (m_suggestions.empty()) {
                dismissRequested();
                return false;
            }
            applySuggestion(currentSuggestionIndex(), reason);
            return true;
        }
    }
    switch (event.key) {
    case KeyEvent::Key_Tab:
        if (m_suggestions.empty())
            dismissRequested();
        else
            applySuggestion(
                currentSuggestionIndex(), m_selectedRow >= 0 ? KivoCodeSuggestions::Choose : KivoCodeSuggestions::Tab);
        return true;
    case KeyEvent::Key_Return:
        if (m_selectedRow < 0)
            return false;
        applySuggestion(currentSuggestionIndex(), KivoCodeSuggestions::Choose);
        return true;
    case KeyEvent::Key_Escape:
        dismissRequested();
        return true;
    default:
        return false;
    }
}
