#pragma once

#include "core/eventloop/delegate.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/parent_child.h"
#include "core/fs/path.h"
#include "core/text/text_cursor.h"
#include "ide/editor/code_suggestions.h"

#include <cstdint>
#include <functional>
#include <memory>

class Item;
namespace Kivo::I {
class ConnectionList;
}
class KivoCompletionPopup;
class KivoHighlighter;
class KivoTextLineLexer;
class TextDocument;
class TextDocumentTransform;
class TextEdit;
struct KeyEvent;

// Turns a text item into an editor of source code: the line lexer and the
// highlighter over the edited document (the transform's source when a
// transform shows it, else the text item's own document) and the moves
// between snippet placeholders, written between « and ». A placeholder
// reading «body» is removed when it is reached, so that the cursor lands
// where the body goes. It asks the suggestions engine for completions while
// the user types a word, after a member character or inside a string, shows
// them in the completion popup and applies the chosen one.
class KivoBasicCodeEditor : public ParentChild, public DelegateReceiver {
public:
    // Emitted with the selection when a placeholder is selected.
    delegate<void(TextCursor)> placeholderSelected;

    // textItem may be null when a transform gives the document (the
    // headless panel); the mode is that of the suggestions (0 trigger
    // fields, 1 code files, 2 condition fields).
    KivoBasicCodeEditor(TextEdit* textItem, TextDocumentTransform* transform, ParentChild* parent, int32_t mode);
    ~KivoBasicCodeEditor() override;

    TextDocument* document() const { return m_document; }
    KivoTextLineLexer* lexer() const { return m_lexer.get(); }
    KivoHighlighter* highlighter() const { return m_highlighter; }
    TextEdit* textItem() const { return m_textItem; }
    int32_t mode() const { return m_mode; }

    // Completion.
    KivoCodeSuggestions* suggestions() const { return m_suggestions.get(); }
    void setFilename(const FS::Path& path);
    // The item that draws the popup (null: the popup keeps its state only).
    void setCompletionItem(Item* item);
    // Asked before each request; false hides the completion (the
    // environment's switch "Disable code suggestions").
    void setCompletionAllowed(std::function<bool()> allowed) { m_completionAllowed = std::move(allowed); }
    // Runs an applied proposal's edit, so that the owner makes it one undo
    // step.
    void setEditWrapper(std::function<void(const std::function<void()>&)> wrapper)
    {
        m_editWrapper = std::move(wrapper);
    }
    // Opens a help link of the completion list's help line.
    void setHelpOpener(std::function<void(const KString& link)> open) { m_openHelp = std::move(open); }
    // The key filter of completion: true when the key is consumed. Keys
    // that type go on to the text; the request they start follows once the
    // key has typed.
    bool filterKey(const KeyEvent& event);
    // 1 explicit, 2 a word, 3 after a member character or a deletion, 4 in
    // a string literal.
    void startCompletion(int kind);
    void hideCompletion();
    void cancelCompletion();
    int completionState() const { return m_completionState; }
    KivoCompletionPopup* popup();
    // Runs the request a key started before the key typed; the owner
    // calls it when it has handled the key (headless drivers), else it runs
    // from the main loop.
    void runPendingStart();

    // True when a placeholder was selected: the first after the selection,
    // wrapping round to the text's first.
    bool selectNextPlaceholder();
    // The last before the selection, wrapping round to the text's last.
    bool selectPreviousPlaceholder();

private:
    void suggestionsReady();
    void focusChanged();
    void suggestionApplied(int index, KivoCodeSuggestions::ApplyReason reason);
    void startAfterKey(int kind);
    bool selectPlaceholderFrom(int position, bool forward);
    void selectPlaceholder(int start, int length);

    TextEdit* m_textItem;
    TextDocument* m_document;
    int32_t m_mode;
    std::unique_ptr<KivoTextLineLexer> m_lexer;
    // A child of the editor.
    KivoHighlighter* m_highlighter = nullptr;
    std::unique_ptr<KivoCodeSuggestions> m_suggestions;
    std::unique_ptr<KivoCompletionPopup> m_popup;
    std::unique_ptr<Kivo::I::ConnectionList> m_connections;
    Item* m_completionItem = nullptr;
    std::function<bool()> m_completionAllowed;
    std::function<void(const std::function<void()>&)> m_editWrapper;
    std::function<void(const KString&)> m_openHelp;
    int m_completionState = 0;
    int m_busy = 0;
    // The kind of request a key asked for, started once the key typed.
    int m_pendingKind = 0;
    EventLoop m_mainLoop{EventLoop::Attached};
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
