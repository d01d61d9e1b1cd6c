#pragma once

#include "compiler/common/suggestion.h"
#include "core/eventloop/delegate.h"
#include "core/eventloop/event_loop.h"
#include "ide/editor/code_suggestions.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class Item;
struct KeyEvent;
namespace Kivo::I {
class ConnectionList;
}

// The completion list beside the caret: which proposals are listed and in
// which order, the selected row, the navigation keys the editor forwards,
// and the three answers (apply a proposal, dismiss, closed). The list is
// drawn by the code view's "CompletionPopup" item, which places itself
// below the caret line, or above it when there is no room below; the popup
// writes its rows and state into that item. Without an item it keeps the
// same state, for headless editors. Below the rows the item shows the help
// line of the current entry: the documented element (and member) it names,
// which a click opens.
class KivoCompletionPopup : public DelegateReceiver {
public:
    enum Mode : int32_t {
        Code = 0,
        TextField = 1
    };

    delegate<void()> dismissRequested;
    delegate<void()> closed;
    delegate<void(int, KivoCodeSuggestions::ApplyReason)> applySuggestion;

    // What the help knows: an element by name, and a member of one. Without
    // one set, the run-time types stand for the documented elements and
    // their properties for the members.
    struct HelpIndex {
        std::function<bool(const KString& element)> hasElement;
        std::function<bool(const KString& element, const KString& member)> hasMember;
    };

    KivoCompletionPopup(Item* program, Mode mode);
    ~KivoCompletionPopup();
    KivoCompletionPopup(const KivoCompletionPopup&) = delete;
    KivoCompletionPopup& operator=(const KivoCompletionPopup&) = delete;

    // A new list; the selection is cleared. offset is the completion's
    // column on its line.
    void setSuggestions(const std::vector<Helium::Suggestion>& suggestions, int offset);
    // Called for each new request: while shown, a list still waiting after
    // 120 ms shows as busy.
    void pendingStart();
    void placeAndShow();
    void closePopup();
    // The owner forwards every key while the popup exists; true: consumed.
    bool keyPressed(const KeyEvent& event);
    void setHelpIndex(HelpIndex index) { m_helpIndex = std::move(index); }
    // Opens a help link: the element's name, with "#" and the member when
    // there is one.
    void setHelpOpener(std::function<void(const KString& link)> open) { m_openHelp = std::move(open); }
    // The current entry's help (element, member); both empty for none.
    const std::pair<KString, KString>& helpLink() const { return m_helpLink; }
    // The help line's click: opens the current link.
    void helpActivated();

    bool isShown() const { return m_shown; }
    bool isBusy() const { return m_busy; }
    // A model row: a proposal and its index in the list (-1 for the row
    // that shows the held-back proposals).
    using Row = std::pair<Helium::Suggestion, int>;
    const std::vector<Row>& rows() const { return m_rows; }
    int selectedRow() const { return m_selectedRow; }
    bool hasMoreRows() const { return m_hasMoreRows; }
    // The proposal applied by Tab, Return and the trigger characters.
    int currentSuggestionIndex() const;
    // A click on a row.
    void chooseRow(int row);
    void selectRow(int row);

private:
    void rebuildRows();
    void showAll();
    void finishClose();
    void stopPendingTimer();
    void writeRows();
    void updateHelpText();
    bool hasElement(const KString& name) const;
    bool hasMember(const KString& element, const KString& member) const;

    GC::Root<Item> m_program;
    Mode m_mode;
    uint64_t m_pendingTimer = 0;
    int m_selectedRow = -1;
    bool m_shown = false;
    bool m_busy = false;
    bool m_hasMoreRows = false;
    bool m_showAllRows = false;
    std::vector<Helium::Suggestion> m_suggestions;
    std::vector<Row> m_rows;
    std::pair<KString, KString> m_helpLink;
    HelpIndex m_helpIndex;
    std::function<void(const KString&)> m_openHelp;
    std::unique_ptr<Kivo::I::ConnectionList> m_connections;
    EventLoop m_mainLoop{EventLoop::Attached};
};
