#pragma once

#include "core/string/kstring.h"
#include "core/text/text_cursor.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

class KivoCodeEditor;

// The highlights over the code editor's text: the bracket at the cursor and
// its partner, the symbol or bracket under the mouse while Option alone is
// held (a link to follow), and the one find highlight that other parts of
// the environment choose.
class KivoCodeEditorHighlights {
public:
    // The Internal menu's switch "Hide brace highlights".
    static constexpr uint64_t HideBraceHighlightsFlag = 1ull << 9;
    // "textObjectLink": no link, a source location, a help entry.
    static constexpr int32_t NoLink = 4;
    static constexpr int32_t SourceLink = 9;
    static constexpr int32_t HelpLink = 19;

    // One mark slot ("markHighlight" to "markHighlight4"): display line and
    // column, -1 when hidden.
    struct Mark {
        int line = -1;
        int column = -1;
        KString text;
    };
    struct FindHighlight {
        int line = -1;
        int column = -1;
        int mode = 0;
        KString text;
    };

    // What code suggestions answer for a symbol (empty name: none found).
    struct SymbolInfo {
        bool builtIn = false;
        int32_t kind = 0;
        KString name;
        KString file;
        int32_t start = 0;
        int32_t length = 0;
    };
    // Asks code suggestions about the symbol at [start, start + length); the
    // answer comes later on the main loop. Releasing the returned handle
    // cancels the request.
    using SymbolLookup =
        std::function<std::shared_ptr<void>(int start, int length, std::function<void(const SymbolInfo&)> answer)>;

    explicit KivoCodeEditorHighlights(KivoCodeEditor* editor);
    ~KivoCodeEditorHighlights();
    KivoCodeEditorHighlights(const KivoCodeEditorHighlights&) = delete;
    KivoCodeEditorHighlights& operator=(const KivoCodeEditorHighlights&) = delete;

    void setSymbolLookup(SymbolLookup lookup) { m_lookup = std::move(lookup); }
    // Opens a symbol of a help page or of another file (the environment's
    // help link or file opening).
    void setSymbolOpener(std::function<void(const SymbolInfo&)> open) { m_open = std::move(open); }
    // Whether the text has focus and the window is key, for a panel
    // without its text item.
    void setFocused(bool focused) { m_focused = focused; }
    void setWindowKey(bool key) { m_windowKey = key; }
    // The file the panel shows, as symbol answers name it.
    void setFilePath(const KString& path) { m_filePath = path; }

    // The bracket starting at position and its partner; {-1, -1} when there
    // is no bracket there or no partner.
    std::pair<int, int> matchingBracket(int position) const;
    void syncBracketMarks();
    // The mouse over the text (a source position; -1 when it is outside)
    // with the current modifier keys.
    void syncSymbolHighlight(int mousePosition);
    // Follows the link under the mouse (a click while it shows).
    void followSymbolHighlight();
    bool hasSymbolHighlight() const { return m_record != nullptr; }
    std::pair<int, int> symbolRange() const;
    int32_t textObjectLink() const { return m_link; }
    bool symbolHighlightMode() const { return m_mode; }

    void setMark(int slot, int position, int length);
    const Mark& mark(int slot) const { return m_marks[slot]; }
    // The find highlight: scrolls to and marks [position, position +
    // length), opening the folds over it; a negative length hides it and
    // closes those folds again.
    void setHighlight(int position, int length, int mode);
    const FindHighlight& findHighlight() const { return m_find; }
    // Symbol requests made so far (tests).
    int requestCount() const { return m_requests; }

private:
    struct Record;
    void setSymbolHighlight(std::unique_ptr<Record> record);
    void refreshSymbolMarks();
    bool hasFocus() const;
    void writeLink();

    KivoCodeEditor* m_editor;
    SymbolLookup m_lookup;
    std::function<void(const SymbolInfo&)> m_open;
    bool m_focused = true;
    bool m_windowKey = true;
    bool m_mode = false;
    int32_t m_link = NoLink;
    KString m_filePath;
    std::unique_ptr<Record> m_record;
    Mark m_marks[4];
    FindHighlight m_find;
    int m_requests = 0;
    std::shared_ptr<KivoCodeEditorHighlights*> m_alive;
};
