#pragma once

#include "core/eventloop/delegate.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "core/text/text_cursor.h"
#include "ide/editor/text_document_transform.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace Kivo::I {
class ConnectionList;
}
namespace Helium {
class Error;
}
namespace Helium::Debug {
class Data;
}
namespace KivoDom {
class Document;
class Object;
} // namespace KivoDom
class Item;
class Pasteboard;
class TextUndoStack;
class VazMenu;
class VazWindow;
class KivoBasicCodeEditor;
class KivoBuildManager;
class KivoCodeEditorCopyAndPaste;
class KivoCodeEditorBackList;
class KivoCodeEditorContextMenu;
class KivoCodeEditorErrors;
class KivoCodeEditorHighlights;
class KivoCodeEditorLiveValues;
class KivoCodeEditorProject;
class KivoBuildManager;
class KivoTypeManager;
class KivoCodeOutline;
class KivoEditorFile;
class KivoHighlighter;
class KivoTextLineLexer;
class Object;
class TextDocument;
class TextEdit;
struct KeyEvent;

// The code editor panel: the documents of one file, their undo history with
// the file's view state, the line lexer over the code, and the key filter
// that gives the code text its editing conveniences (bracket and quote
// pairing, indentation, re-indentation, line deletion, comments, the mode
// shortcuts). Every command edits the source document in one edit group, so
// that it is one undo step.
class KivoCodeEditor {
public:
    class UndoStack;
    class AutoFold;
    class NulMarks;
    using Fold = TextDocumentTransform::Fold;

    // The fold arrow of a block that ends its opening line, by display line.
    struct FoldArrow {
        int line = 0;
        // The panel's fold over the block while it is folded.
        Fold* fold = nullptr;
        // Tells an arrow from the ones of earlier rebuilds.
        uint64_t serial = 0;
        int start = 0;
        int length = 0;
        // The code view's "foldArrow" item in the gutter (null without items).
        GC::Root<Item> arrow;
        // How many of the panel's pending arrow steps start and length
        // already include (0: none, read through the steps composed).
        uint32_t edits = 0;
    };

    // One command: an edit block on the source document and a group on the
    // undo stack, closed together.
    class EditGroup {
    public:
        explicit EditGroup(KivoCodeEditor* editor);
        ~EditGroup();
        EditGroup(const EditGroup&) = delete;
        EditGroup& operator=(const EditGroup&) = delete;

    private:
        KivoCodeEditor* m_editor;
    };

    // The items whose key events the panel filters.
    enum class KeyTarget {
        TextObject,
        AuxStack,
        MainObject,
        Panel,
        Other
    };

    // The modes of the main object: 0 code, 1 visual (the designer).
    static constexpr int32_t CodeMode = 0;
    static constexpr int32_t VisualMode = 1;
    // Texts longer than this open as plain text: no source model, folds,
    // colours or code commands.
    static constexpr int PlainTextLimit = 32 << 20;
    // The Internal menu's switch "Show Folded Data".
    static constexpr uint64_t ShowFoldedDataFlag = 1ull << 3;
    // The Internal menu's switch "Disable code suggestions".
    static constexpr uint64_t DisableCodeSuggestionsFlag = 1ull << 23;

    // What the panel needs of the environment that holds it.
    class Environment {
    public:
        virtual ~Environment() = default;
        // The object whose script functions "codeEditor", "kivoEditor" and
        // "codeEditorOutline" make the panel's items.
        virtual Object* rootObject() = 0;
        // The Internal menu's switches (KivoIDE::DebugFlag bits).
        virtual uint64_t debugFlags() = 0;
        // Whether the previous run of the environment ended in a crash.
        virtual bool previousRunCrashed() = 0;
        // The window menus of the panel pop up over (null: none).
        virtual VazWindow* window() { return nullptr; }
        // Opens a documentation link (an element's name, "#" and a member)
        // in the help window.
        virtual void openLink(const KString& link);
        // The open project's builds, whose project fonts completion offers
        // in font names (null: none).
        virtual KivoBuildManager* projectBuildManager() { return nullptr; }
    };

    // An editor of a data-model object shown in the auxiliary stack.
    class AuxiliaryView {
    public:
        virtual ~AuxiliaryView() = default;
        virtual Item* item() = 0;
        // path is the file's, for JSON models; empty for user models.
        virtual void setObject(const KivoDom::Object& object, const FS::Path& path) = 0;
    };
    // Makes the data editors' views (the project data editors own them).
    class AuxiliaryViews {
    public:
        virtual ~AuxiliaryViews() = default;
        virtual std::unique_ptr<AuxiliaryView> createUserModelView() = 0;
        virtual std::unique_ptr<AuxiliaryView> createJsonModelView(TextUndoStack* undoStack) = 0;
    };

    // Without an environment the panel has no items: the display document
    // is its own and keys come through filterKey.
    KivoCodeEditor();
    // The panel over the environment's script items: the text item's
    // document is the display document, the panel filters the keys of its
    // items and keeps the items' mode, split and scroll in the view state.
    explicit KivoCodeEditor(Environment* environment);
    ~KivoCodeEditor();
    KivoCodeEditor(const KivoCodeEditor&) = delete;
    KivoCodeEditor& operator=(const KivoCodeEditor&) = delete;

    TextDocument* sourceDocument() const { return m_source.get(); }
    // The document the text item shows and the user types into: the source
    // with folded text shown as an ellipsis.
    TextDocument* displayDocument() const { return m_display; }
    TextDocumentTransform* transform() const { return m_transform.get(); }
    UndoStack* undoStack() const { return m_undo.get(); }
    KivoTextLineLexer* lexer() const { return m_lexer; }
    // The lexer, the highlighter and the snippet placeholders of the source.
    KivoBasicCodeEditor* basicEditor() const { return m_basicEditor.get(); }
    // Colours the source as component-language code; the transform copies
    // the colours to the display.
    KivoHighlighter* highlighter() const;
    // The file's source model, kept in step with the text by the outline:
    // typing reparses at the end of the turn; writes through the model
    // change the text without a reparse.
    KivoCodeOutline* outline() const { return m_outline.get(); }
    KivoDom::Document& dom() const;

    // Opens a file's text without history; a stored history (the undo
    // record) brings back its steps and view state when it matches the text,
    // and with it the folded blocks.
    void openText(const KString& text, const KString& undoRecord = KString());

    // Opens a file's text as openText does and applies its view state to
    // the items: the mode (code after a crash of the previous run, or when
    // none was chosen), the split and the scroll offset.
    void openFileText(const KString& text, const KString& undoRecord = KString());
    // Opens a file of a drive through the panel's editor file: its history
    // from the undo database, its read-only reason, its saving. A clean file
    // changed on disk reloads as one undo step; one changed under unsaved
    // edits shows the choice to keep the editor's text or load the file's; a
    // file deleted on disk keeps its text and says so.
    void openFile(const FS::Path& path);
    // The panel's editor file; null before the first openFile.
    KivoEditorFile* editorFile() const { return m_file.get(); }
    // The conflict's two answers (the code view's "keepMine" and
    // "loadFromDisk").
    void keepMine();
    void loadFromDisk();
    // Emitted after an edit block that changed the source text.
    void setTextChangedHandler(std::function<void()> handler) { m_textChanged = std::move(handler); }
    // Emitted when the gutter's numbers changed (typing, folding).
    void setGutterChangedHandler(std::function<void()> handler) { m_gutterChanged = std::move(handler); }

    // The script items (null without an environment or when the module
    // lacks them).
    Item* editorObject() const { return m_mainObject.get(); }
    Item* panelObject() const { return m_panelObject.get(); }
    Item* codeEditorItem() const { return m_codeEditorItem.get(); }
    Item* stateEditorItem() const { return m_stateEditorItem.get(); }
    Item* outlineItem() const { return m_outlineItem.get(); }
    TextEdit* textItem() const { return m_textItem; }
    // The side panel's pages and the split's closing; run by the
    // environment once every panel exists.
    void setup();
    // The stored scroll offset pair (sx, sy) of the view state.
    std::pair<float, float> scaledOffset() const;

    // Folding.
    AutoFold* autoFold() const { return m_autoFold.get(); }
    NulMarks* nulMarks() const { return m_nulMarks.get(); }
    // The debug switch "Show Folded Data": one-line data literals unfolded.
    bool showFoldedData() const { return !m_autoFold; }
    void setShowFoldedData(bool show);
    // Rebuilds the fold arrows, stores the fold blocks in the view state and
    // renews the gutter; force does so even when no fold changed.
    void syncFoldHandles(bool force);
    // The arrow's activation: folds or unfolds its block. False for an arrow
    // of an earlier rebuild.
    bool activateFoldArrow(int line, uint64_t serial);
    void revealRange(int start, int length, bool remove);
    void revealCursor(const TextCursor& cursor);
    void saveFoldBlocks();
    // The arrows with every edit applied to their start and length.
    const std::map<int, FoldArrow>& foldArrows() const
    {
        settleArrows();
        return m_foldArrows;
    }
    const std::vector<Fold*>& nestedFolds() const { return m_nestedFolds; }
    int foldGroup() const { return m_foldGroup; }
    int foldToggleDepth() const { return m_foldToggleDepth; }

    // A finished build: its debug data (null when it made none), its
    // errors, and the file's path as the compiler names it. The error bars
    // and the literal handles take it.
    void buildChanged(
        std::shared_ptr<Helium::Debug::Data> data, const std::vector<Helium::Error>& errors, const KString& filePath);
    // The project's managers (either may be null; null and null end the
    // link): every finished build and the build of a newly opened file go
    // to buildChanged, and the type manager answers the code menu's type
    // names. Ended before either manager goes.
    void setProject(KivoBuildManager* builds, KivoTypeManager* types);
    KivoCodeEditorProject* project() const { return m_project.get(); }
    // The build's errors of the file: bars on their lines, F8 jumps.
    KivoCodeEditorErrors* errors() const { return m_errors.get(); }
    // The context menu of the code text and its navigation.
    KivoCodeEditorContextMenu* contextMenu() const { return m_contextMenu.get(); }
    // The trail of files walked into by "Go to element".
    KivoCodeEditorBackList* backList() const { return m_backList.get(); }
    // Bracket marks, the Option-hover symbol link and the find highlight.
    KivoCodeEditorHighlights* highlights() const { return m_highlights.get(); }
    // The find highlight over [position, position + length) in code mode,
    // the folds over it opened; a negative length hides it and closes them.
    void setHighlight(int position, int length, int mode);
    // The literal handles and the live edits made through them.
    KivoCodeEditorLiveValues* liveValues() const { return m_liveValues.get(); }
    // The Internal menu's switches (0 without an environment).
    uint64_t debugFlags() const { return m_environment ? m_environment->debugFlags() : 0; }

    // The gutter: the source line numbers of the visible lines.
    void updateGutter(bool force);
    const KString& gutterText() const { return m_gutterText; }
    int gutterCharacterWidth() const { return m_gutterCharacterWidth; }

    int32_t mode() const { return m_mode; }
    void setMode(int32_t mode);

    // The outline's context menu and the auxiliary view
    // (code_editor_outline_menu.cpp). The menu acts on the outline's one
    // selected object: null in visual mode.
    std::unique_ptr<VazMenu> buildOutlineMenu(Pasteboard& pasteboard);
    void outlineContextMenu(const KivoDom::Object& object, const std::pair<float, float>& point);
    void setAuxiliaryViews(AuxiliaryViews* views);
    // True when the auxiliary view took the object ("Model.Data",
    // "Model.Json"); a null object closes it.
    bool showAuxFor(const KivoDom::Object& object);
    void hideAux();
    // The auxiliary view's object; null when it shows none.
    const KivoDom::Object& auxObject() const;
    AuxiliaryView* auxView() const;

    // A file the editor files could only open read-only: the reason is the
    // panel's notice line, editing keys are consumed without a change and
    // the text item takes no typing. An empty reason makes it editable.
    void setReadOnly(const KString& reason);
    bool isReadOnly() const { return !m_readOnlyReason.isEmpty(); }
    // Whether the open text is above PlainTextLimit.
    bool isPlainText() const { return m_plainText; }
    // The line the code view shows above the text (read-only, plain text);
    // empty when none.
    const KString& notice() const { return m_notice; }

    // The key filter: true when the event is consumed.
    bool filterKey(KeyTarget target, const KeyEvent& event);

    // Commands.
    // One undo or redo step: a live edit ends first (its group closes) and
    // the completion list hides; a step of the states companion shows the
    // state editor.
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void indentLines();
    void unindentLines();
    void reindentSelection();
    void reindentAll();
    void insertNewline();
    void typeQuote(const KString& quote);
    void typeOpeningBracket(KChar c);
    void typeClosingBracket(KChar c);
    void backspace();
    void toggleComment();
    void deleteLines();
    // Extends the cursor over its whole line.
    static void selectLine(TextCursor& cursor);

    // Text functions of the code text.
    static bool isWhitespace(KChar c)
    {
        const uint16_t u = c.unicode();
        return (u >= 9 && u <= 13) || u == 32;
    }
    static bool isBlank(const KString& text);
    static int leadingSpaces(const KString& text);
    static int columnOf(const KString& text, int position);
    static int indentationAt(const KString& text, int position);
    // slashes and firstAfter get the position of the two slashes and of the
    // first non-whitespace unit after them (-1 when none).
    static bool isCommentLine(const KString& line, int* slashes = nullptr, int* firstAfter = nullptr);

private:
    friend class EditGroup;
    class SourceWatcher;
    class ItemKeyFilter;

    // The script side (code_editor_panel.cpp).
    void findItems(Object* root);
    void connectItems();
    void disconnectItems();
    void modeChanged();
    void splitChanged();
    void saveLayout();
    void scaledOffsetChanged();
    void textOffsetChanged();
    void closeSplit();
    void applyEditMode();
    // The display position at a point of the text item; -1 without one.
    int displayPositionAt(float x, float y) const;
    // The code view's "contextMenu" (a point of the window), its mouse over
    // the text ("textObjectMouseX", "textObjectMouseY") and the text item's
    // "$textTapped".
    void contextMenuAt(float x, float y);
    void textMouseChanged();
    void textTapped();
    void writeGutter();
    // The arrow items of the fold arrows: made by the code view, placed in
    // its fold arrow layer at their display lines.
    void placeFoldArrows();
    // Detaches every arrow item and ends their connections.
    void removeFoldArrowItems();
    // The brace tokens of the code, kept over edits: the lines the line
    // lexer split again are read again, the rest moves.
    // What updateBraces read again: the source lines [firstLine, lastLine]
    // (none when lastLine < firstLine), their text [dirtyStart, dirtyEnd),
    // which ended at oldDirtyEnd before the edit, and the braces
    // [first, first + count) read there. sameShape: as many braces as
    // before, of the same kinds and foldability, on the same lines.
    struct BraceChange {
        bool partial = false;
        bool sameShape = false;
        int firstLine = 0;
        int lastLine = -1;
        int dirtyStart = 0;
        int dirtyEnd = 0;
        int oldDirtyEnd = 0;
        int delta = 0;
        size_t first = 0;
        size_t count = 0;
    };
    BraceChange updateBraces();
    struct Brace;
    Brace braceAt(size_t index) const;
    void moveBraceGap(size_t to);
    void clearBraces();
    // An edit that kept the shape of the braces and touched no panel fold
    // or hidden line moves the arrows without rebuilding them: the arrows
    // of the lines read again get new positions, every later arrow takes
    // the edit as a pending step. False when a rebuild is needed.
    bool followEditInArrows();
    // A pending step: positions at or after oldDirtyEnd (in the text of
    // its time) move by delta; [dirtyStart, oldDirtyEnd) was read again.
    void addArrowStep(int dirtyStart, int oldDirtyEnd, int delta);
    // A position of an arrow that includes `edits` steps, with every step.
    int arrowPosition(int position, uint32_t edits) const;
    // Writes the pending steps into every arrow and drops them.
    void settleArrows() const;
    // The source lines that enabled folds of the panel hide, as sorted,
    // disjoint [first, last] ranges.
    std::vector<std::pair<int, int>> hiddenLines(const std::vector<Fold*>& folds) const;
    // The panel's folds: those behind arrows and the nested ones.
    std::vector<Fold*> panelFolds() const;
    // The display line of a source line (a hidden line: the one its fold
    // shows on).
    static int displayLineOf(int sourceLine, const std::vector<std::pair<int, int>>& hidden);
    void foldArrowActivated(Object* arrow);
    bool filterItemKey(Item* item, const KeyEvent& event);
    // The code view's bar: the file on its drive, the read-only reason or
    // the plain-text line, and whether the conflict's choice shows.
    void refreshNotice();
    void beginOpen(bool plain);
    void endOpen();
    void applyViewState();
    void fileLoaded();
    void fileReloaded();
    // Plain text: the highlighter, the outline and the automatic folds stop.
    void setPlainText(bool plain);

    // Whether the position is in code (not in a string or comment).
    bool inCode(int position) const;
    // The end of the text, or a next unit that lets a pair be closed.
    bool isCloser(int position) const;
    // No selection, or a selection of exactly one word.
    bool selectionIsEmptyOrWord(const TextCursor& cursor) const;
    // The lines a selection covers (the end line left out when the
    // selection ends at its column 0).
    void selectionLines(const TextCursor& cursor, int& first, int& last) const;
    void reindentLines(int first, int last);
    // The line text without its terminator.
    KString lineBody(int line) const;
    void typeText(const KString& text);
    void undoOrRedo(bool undo);

    Environment* m_environment = nullptr;
    GC::Root<Item> m_mainObject;
    GC::Root<Item> m_panelObject;
    GC::Root<Item> m_codeEditorItem;
    GC::Root<Item> m_stateEditorItem;
    GC::Root<Item> m_outlineItem;
    GC::Root<Item> m_auxStack;
    TextEdit* m_textItem = nullptr; // the code editor item's child
    std::unique_ptr<ItemKeyFilter> m_keyFilter;
    std::unique_ptr<Kivo::I::ConnectionList> m_connections;
    std::unique_ptr<Kivo::I::ConnectionList> m_arrowConnections;
    std::unique_ptr<KivoCodeEditorCopyAndPaste> m_copyAndPaste;
    std::function<void()> m_textChanged;
    std::function<void()> m_gutterChanged;
    std::unique_ptr<TextDocument> m_source;
    // The text item's document, or m_ownDisplay without items.
    std::unique_ptr<TextDocument> m_ownDisplay;
    TextDocument* m_display = nullptr;
    std::unique_ptr<TextDocumentTransform> m_transform;
    std::unique_ptr<UndoStack> m_undo;
    std::unique_ptr<KivoBasicCodeEditor> m_basicEditor;
    KivoTextLineLexer* m_lexer = nullptr; // the basic editor's
    std::unique_ptr<KivoCodeOutline> m_outline;
    class OutlineServices;
    std::unique_ptr<OutlineServices> m_outlineServices;
    std::unique_ptr<AutoFold> m_autoFold;
    std::unique_ptr<SourceWatcher> m_watcher;
    std::unique_ptr<NulMarks> m_nulMarks;
    std::unique_ptr<KivoCodeEditorErrors> m_errors;
    std::unique_ptr<KivoCodeEditorLiveValues> m_liveValues;
    std::unique_ptr<KivoCodeEditorHighlights> m_highlights;
    std::unique_ptr<KivoCodeEditorBackList> m_backList;
    std::unique_ptr<KivoCodeEditorContextMenu> m_contextMenu;
    std::unique_ptr<KivoCodeEditorProject> m_project;
    int32_t m_mode = VisualMode;
    int m_foldGroup = 0;
    int m_foldToggleDepth = 0;
    // Mutable: reading the arrows applies their pending steps.
    mutable std::map<int, FoldArrow> m_foldArrows;
    // The display lines whose arrow holds a fold, and the lines the panel's
    // folds hid at the last rebuild.
    std::vector<int> m_foldArrowLines;
    std::vector<std::pair<int, int>> m_arrowHidden;
    struct ArrowStep {
        int threshold;
        int delta;
    };
    // Edits the arrows have not taken yet (a key would otherwise rewrite
    // every later arrow), and the same steps composed: from each original
    // position `from` on, positions move by `shift`; a dead piece is text
    // an edit replaced, which no arrow's position lies in.
    struct ArrowShift {
        int from;
        int shift;
        bool dead;
    };
    mutable std::vector<ArrowStep> m_arrowSteps;
    mutable std::vector<ArrowShift> m_arrowShifts;
    // A "{" or "}" token of the code; an opening brace is foldable when no
    // other token of the code follows it on its line.
    struct Brace {
        int32_t position;
        int32_t line;
        bool open;
        bool foldable;
    };
    // Sorted by position; those from m_braceGap on are stored less the
    // shifts, which the edits since they were read added.
    std::vector<Brace> m_braces;
    size_t m_braceGap = 0;
    int m_braceShift = 0;
    int m_braceLineShift = 0;
    // The source's length and line count the braces were read for; -1 when
    // they are to be read afresh.
    int m_braceTextLength = -1;
    int m_braceLineCount = 0;
    // Arrow items kept between rebuilds with what was written into them, so
    // that a rebuild writes only what changed. The first m_arrowsShown are
    // in the fold arrow layer.
    struct ArrowItem {
        GC::Root<Item> item;
        int line = -1;
        bool enabled = false;
    };
    std::vector<ArrowItem> m_arrowItems;
    size_t m_arrowsShown = 0;
    float m_arrowLineHeight = -1;
    // The hidden line ranges the gutter was made with.
    std::vector<std::pair<int, int>> m_gutterHidden;
    std::vector<Fold*> m_nestedFolds;
    int m_gutterLineCount = -1;
    KString m_gutterText;
    int m_gutterCharacterWidth = 1;
    KString m_readOnlyReason;
    KString m_plainNotice;
    KString m_notice;
    std::unique_ptr<KivoEditorFile> m_file;
    bool m_plainText = false;
    // Closures the panel posts hold it weakly.
    std::shared_ptr<KivoCodeEditor*> m_alive;
    // The build manager's projectChanged, which hands completion the new
    // project's fonts.
    DelegateReceiver::Handle m_projectFontsConnection;
};
