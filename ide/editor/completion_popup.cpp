/*
 * Keeps the rows of a completion list in step with the program item that shows them, and turns
 * keys and row choices into applied suggestions. A new list enters through setSuggestions;
 * rebuildRows narrows it to the highest priority class, puts the rest behind a final "more" row,
 * and writeRows sends the result to the item's properties. m_rows pairs each row with its index in
 * m_suggestions, -1 for the more row, and selection, help and applying go through that index. The
 * item may be absent, so it is checked before each use.
 */
#include "ide/editor/completion_popup.h"

#include "core/log/klog.h"
#include "runtime/input/key_event.h"
#include "runtime/items/item.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <algorithm>

using Kivo::I::CallSiteCache;

namespace {

// The priority class: 0 for secondary proposals, else 1 or 2.
int priorityClass(const Helium::Suggestion& s)
{
    // The value 2 in flags is tested first and wins: flags 0 gives 1, flags 1 gives 2, and flags 3
    // gives 0.
    return (s.flags & 2) ? 0 : 1 + (s.flags & 1);
}

// The suffixes are for display only; help lookups use the plain text of the suggestion.
KString rowText(const Helium::Suggestion& s)
{
    if (s.kind == 13)
        return s.text + KString(":");
    if (s.kind == Helium::Suggestion::SnippetKind)
        return s.text + KString("...");
    return s.text;
}

} // namespace

KivoCompletionPopup::KivoCompletionPopup(Item* program, Mode mode)
    : m_program(program), m_mode(mode), m_connections(std::make_unique<Kivo::I::ConnectionList>())
{
    if (program) {
        static CallSiteCache helpSite;
        m_connections->add(
            Kivo::I::kivoConnect(helpSite, program, "helpActivated", this, &KivoCompletionPopup::helpActivated));
    }
}

// The connections go first so that the item cannot call helpActivated on a popup being destroyed;
// the timer follows because its callback captures this.
KivoCompletionPopup::~KivoCompletionPopup()
{
    m_connections->clear();
    stopPendingTimer();
    m_mainLoop.clear();
}

// A timer number of 0 means none is running, so this may be called at any time.
void KivoCompletionPopup::stopPendingTimer()
{
    if (m_pendingTimer) {
        m_mainLoop.stopTimer(m_pendingTimer);
        m_pendingTimer = 0;
    }
}

void KivoCompletionPopup::setSuggestions(const std::vector<Helium::Suggestion>& suggestions, int offset)
{
    // A caller may pass m_suggestions itself to show the same list again; the copy is then
    // skipped.
    if (&suggestions != &m_suggestions)
        m_suggestions = suggestions;
    // Cleared before rebuildRows, which writes the selected row to the item.
    m_selectedRow = -1;
    rebuildRows();
    if (Item* item = m_program.get()) {
        // The offset goes in "column", then "reset" starts the new list.
        static CallSiteCache offsetSite, resetSite;
        Kivo::I::kivoWrite(offsetSite, item, "column", int32_t(offset));
        Kivo::I::kivoCall(resetSite, item, "reset");
    }
    // Comes after the rows are rebuilt, since the help text follows the current row.
    updateHelpText();
}

// The old list stays visible for 120 ms while new proposals are awaited. If they arrive sooner,
// rebuildRows stops the timer and the popup never turns blank in between.
void KivoCompletionPopup::pendingStart()
{
    if (!m_shown)
        return;
    // Each new request starts the delay over instead of leaving an earlier timer running.
    stopPendingTimer();
    m_pendingTimer = m_mainLoop.startTimer(120, [this] {
        m_suggestions.clear();
        m_rows.clear();
        // Set before writeRows, so that the emptied list is shown as busy and not as "sorry".
        m_busy = true;
        writeRows();
        updateHelpText();
    });
}

void KivoCompletionPopup::rebuildRows()
{
    // A pending timer would otherwise clear the list that is about to be shown.
    stopPendingTimer();
    m_busy = false;
    // Only the best class present is shown at first. With classes 1, 2, 0, 2 the highest is 2, so
    // the rows are suggestions 1 and 3, and a more row stands for the other two.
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
    // The lower classes are appended in their list order, without sorting them by class. In the
    // example above the rows become 1, 3, 0, 2, and no more row is needed.
    if (m_showAllRows && m_hasMoreRows) {
        m_hasMoreRows = false;
        for (size_t i = 0; i < m_suggestions.size(); ++i) {
            if (priorityClass(m_suggestions[i]) != highest)
                m_rows.emplace_back(m_suggestions[i], int(i));
        }
    }
    // The empty suggestion is a filler; the index -1 is what marks this row.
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
    // Icons are hidden only when the whole list is of kind 14, including suggestions behind the
    // more row. An empty list keeps them.
    bool allPlain = !m_suggestions.empty();
    for (const Helium::Suggestion& s : m_suggestions)
        allPlain = allPlain && s.kind == 14;
    static CallSiteCache busySite, iconsSite, sorrySite, widestSite, rowsSite, countSite, selectedSite;
    Kivo::I::kivoWrite(busySite, item, "busy", m_busy);
    Kivo::I::kivoWrite(iconsSite, item, "hideIcons", allPlain);
    // An empty list means "nothing found" only when no answer is still awaited.
    Kivo::I::kivoWrite(sorrySite, item, "sorry", !m_busy && m_rows.empty());
    // An empty list leaves the last width in place, so the popup does not shrink while it is busy.
    if (!m_rows.empty())
        Kivo::I::kivoWrite(widestSite, item, "maxEntryNameCharacters", int32_t(widest));
    Kivo::I::kivoWrite(rowsSite, item, "rowsText", text);
    Kivo::I::kivoWrite(countSite, item, "rowCount", int32_t(m_rows.size()));
    Kivo::I::kivoWrite(selectedSite, item, "selectedRow", int32_t(m_selectedRow));
}

// m_shown is set even when the item is gone; keyPressed and pendingStart rely on it alone.
void KivoCompletionPopup::placeAndShow()
{
    m_shown = true;
    if (Item* item = m_program.get()) {
        static CallSiteCache shownSite;
        Kivo::I::kivoWrite(shownSite, item, "shown", true);
    }
}

// The expanded state lasts for one showing, so the next opening starts with the best class again.
void KivoCompletionPopup::finishClose()
{
    stopPendingTimer();
    m_showAllRows = false;
    closed();
}

void KivoCompletionPopup::closePopup()
{
    // The old state is kept and m_shown cleared before the item is written, so a nested call
    // caused by that write cannot run finishClose a second time.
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

// The flag stays set until the popup closes, so lists that arrive meanwhile are shown in full too.
void KivoCompletionPopup::showAll()
{
    m_showAllRows = true;
    rebuildRows();
}

// With no selection, or one beyond the rows, the first row counts as current. Returns -1 for an
// empty list and for the more row.
int KivoCompletionPopup::currentSuggestionIndex() const
{
    if (m_rows.empty())
        return -1;
    const int row = m_selectedRow >= 0 && m_selectedRow < int(m_rows.size()) ? m_selectedRow : 0;
    return m_rows[size_t(row)].second;
}

void KivoCompletionPopup::chooseRow(int row)
{
    // The more row has a negative index, so choosing it applies nothing.
    if (row >= 0 && row < int(m_rows.size()) && m_rows[size_t(row)].second >= 0)
        applySuggestion(m_rows[size_t(row)].second, KivoCodeSuggestions::Choose);
}

void KivoCompletionPopup::selectRow(int row)
{
    m_selectedRow = row;
    // Selecting the more row opens the full list. The appended rows start where it stood, so the
    // same row number now selects the first lower-priority suggestion.
    if (m_hasMoreRows && row == int(m_rows.size()) - 1)
        showAll();
    writeRows();
    updateHelpText();
    // The row above the more row: the list scrolls to its end so that the
    // more row shows.
    if (m_hasMoreRows && row == int(m_rows.size()) - 2) {
        if (Item* item = m_program.get()) {
            static CallSiteCache endSite;
            Kivo::I::kivoCall(endSite, item, "jumpToEnd");
        }
    }
}

// A help index that supplies hasElement has the final word; the registered classes are searched
// only without one.
bool KivoCompletionPopup::hasElement(const KString& name) const
{
    if (name.isEmpty())
        return false;
    if (m_helpIndex.hasElement)
        return m_helpIndex.hasElement(name);
    const uint32_t count = TypeRegistry::classCount();
    for (uint32_t i = 0; i < count; ++i) {
        const MetaObject* meta = TypeRegistry::classAt(i);
        if (meta && meta->name() == name)
            return true;
    }
    return false;
}

bool KivoCompletionPopup::hasMember(const KString& element, const KString& member) const
{
    if (element.isEmpty() || member.isEmpty())
        return false;
    if (m_helpIndex.hasMember)
        return m_helpIndex.hasMember(element, member);
    // This fallback knows properties only, so an event or function that is no property gets no
    // link here.
    const uint32_t count = TypeRegistry::classCount();
    for (uint32_t i = 0; i < count; ++i) {
        const MetaObject* meta = TypeRegistry::classAt(i);
        if (meta && meta->name() == element)
            return meta->findProperty(member) != nullptr;
    }
    return false;
}

void KivoCompletionPopup::updateHelpText()
{
    // Cleared first, so a busy or empty list, the more row or an unknown name ends with no link
    // and an empty help text.
    m_helpLink = {};
    if (!m_suggestions.empty() && !m_busy) {
        const int index = currentSuggestionIndex();
        if (index >= 0 && index < int(m_suggestions.size())) {
            const Helium::Suggestion& s = m_suggestions[size_t(index)];
            // Without a detail the suggestion itself is looked up as an element. Kinds 0 and 1
            // link to the element in their detail, and other kinds to a member of it: text "width"
            // with detail "Item" gives Item and width.
            if (s.detail.isEmpty()) {
                if (hasElement(s.text))
                    m_helpLink = {s.text, KString()};
            } else if (s.kind == 0 || s.kind == 1) {
                if (hasElement(s.detail))
                    m_helpLink = {s.detail, KString()};
            } else if (hasMember(s.detail, s.text)) {
                m_helpLink = {s.detail, s.text};
            }
        }
    }
    KString text;
    if (!m_helpLink.first.isEmpty()) {
        text = m_helpLink.first;
        if (!m_helpLink.second.isEmpty())
            text += KString(".") + m_helpLink.second;
    }
    if (Item* item = m_program.get()) {
        static CallSiteCache helpSite;
        Kivo::I::kivoWrite(helpSite, item, "helpText", text);
    }
}

void KivoCompletionPopup::helpActivated()
{
    if (m_helpLink.first.isEmpty())
        return;
    // The link joins the parts with "#", as in "Item#width", while the text shown in the popup
    // uses a dot.
    const KString link =
        m_helpLink.second.isEmpty() ? m_helpLink.first : m_helpLink.first + KString("#") + m_helpLink.second;
    if (m_openHelp)
        m_openHelp(link);
    else
        KLog() << "No help window to show " << link;
}

// Returns true when the popup has used the key and false when it has not. Releases, and keys
// pressed while it is hidden, are not used.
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
            // Going up from the first row or from no selection wraps to the end. The list is
            // expanded beforehand, so the size read next gives the true last row and not the more
            // row.
            if (m_hasMoreRows)
                showAll();
            selectRow(int(m_rows.size()) - 1);
        }
        return true;
    case KeyEvent::Key_Down:
        // No selection is -1, so the first press selects row 0; with three rows, row 2 wraps to 0.
        if (count > 0)
            selectRow((m_selectedRow + 1) % count);
        return true;
    default:
        break;
    }
    // In Code mode these characters accept the current suggestion, even when no row is selected.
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
            // With nothing to accept the popup asks to be dismissed but does not take the key,
            // which remains available as ordinary typing.
            if (m_suggestions.empty()) {
                dismissRequested();
                return false;
            }
            // The key is used up here, and the reason tells applySuggestion which character was
            // typed.
            applySuggestion(currentSuggestionIndex(), reason);
            return true;
        }
    }
    switch (event.key) {
    // Tab accepts the first row even without a selection, and the reason then says Tab instead of
    // Choose.
    case KeyEvent::Key_Tab:
        if (m_suggestions.empty())
            dismissRequested();
        else
            applySuggestion(
                currentSuggestionIndex(), m_selectedRow >= 0 ? KivoCodeSuggestions::Choose : KivoCodeSuggestions::Tab);
        return true;
    case KeyEvent::Key_Return:
        // Return accepts only a row the user has selected; otherwise the key is not taken.
        if (m_selectedRow < 0)
            return false;
        applySuggestion(currentSuggestionIndex(), KivoCodeSuggestions::Choose);
        return true;
    case KeyEvent::Key_Escape:
        // The popup does not close itself here; it asks through dismissRequested and takes the
        // key.
        dismissRequested();
        return true;
    default:
        return false;
    }
}
