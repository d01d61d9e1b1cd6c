// The panel's script side: finding its items by name, the key filter on
// them, the items' mode, split and scroll kept in the view state, and the
// gutter written to the code view.
#include "ide/editor/basic_code_editor.h"
#include "ide/editor/code_clipboard.h"
#include "ide/editor/code_editor_back_list.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/editor/code_editor_errors.h"
#include "ide/editor/code_editor_folds.h"
#include "ide/editor/code_editor_highlights.h"
#include "ide/editor/code_editor_live_values.h"
#include "ide/editor/code_editor_outline_menu.h"
#include "ide/editor/code_editor_project.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/kivo_highlighter.h"
#include "ide/editor/text_line_lexer.h"

#include "core/log/klog.h"
#include "core/text/platform/text_glyph_cache.h"
#include "core/text/text_document.h"
#include "ide/items/kivo_ide_stack.h"
#include "ide/project/editing/build_manager.h"
#include "ide/project/editing/editor_file.h"
#include "ide/toolkit/vaz_menu.h"
#include "ide/toolkit/vaz_window.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/key_event.h"
#include "runtime/input/key_event_filter.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/models/native_model.h"
#include "vm/object/context.h"
#include "vm/object/object.h"

#include <cmath>

using Kivo::I::CallSiteCache;

class KivoCodeEditor::ItemKeyFilter : public KeyEventFilter {
public:
    explicit ItemKeyFilter(KivoCodeEditor* panel) : m_panel(panel) { }
    bool filterKeyEvent(Item* item, KeyEvent* event) override { return event && m_panel->filterItemKey(item, *event); }

private:
    KivoCodeEditor* m_panel;
};

namespace {

// The code face: "Source Code Pro Medium" when fontconfig has it, else
// DejaVu Sans Mono (Debian does not package Source Code Pro), said once.
KString codeFontName()
{
    static const KString name = [] {
        const KString wanted("Source Code Pro Medium");
        if (TextGlyphCache::global().lookup(wanted, 16).found)
            return wanted;
        KLog() << "KivoCodeEditor: \"Source Code Pro Medium\" is not installed; the code is shown in DejaVu Sans Mono";
        return KString("DejaVu Sans Mono");
    }();
    return name;
}

KivoIDEStack* asStack(Item* item)
{
    return static_cast<KivoIDEStack*>(Object::castTo(item, KivoIDEStack::staticMetaObject()));
}

} // namespace

void KivoCodeEditor::Environment::openLink(const KString& link)
{
    KLog() << "No help window to show " << link;
}

KivoCodeEditor::KivoCodeEditor() : KivoCodeEditor(nullptr)
{
}

KivoCodeEditor::KivoCodeEditor(Environment* environment)
    : m_environment(environment), m_source(std::make_unique<TextDocument>()),
      m_alive(std::make_shared<KivoCodeEditor*>(this))
{
    findItems(environment ? environment->rootObject() : nullptr);
    if (!m_display) {
        m_ownDisplay = std::make_unique<TextDocument>();
        m_display = m_ownDisplay.get();
    }
    m_transform = std::make_unique<TextDocumentTransform>(m_source.get(), m_display);
    m_undo = std::make_unique<UndoStack>(std::vector<TextDocument*>{m_source.get()});
    m_basicEditor = std::make_unique<KivoBasicCodeEditor>(m_textItem, m_transform.get(), nullptr, 1);
    m_lexer = m_basicEditor->lexer();
    // Completion runs in an environment whose switch "Disable code
    // suggestions" is off; an applied proposal is one undo step.
    m_basicEditor->setCompletionAllowed([this] {
        return m_environment && !(m_environment->debugFlags() & DisableCodeSuggestionsFlag) && !m_plainText;
    });
    m_basicEditor->setEditWrapper([this](const std::function<void()>& edit) {
        EditGroup group(this);
        edit();
    });
    m_basicEditor->setHelpOpener([this](const KString& link) {
        if (m_environment)
            m_environment->openLink(link);
    });
    if (m_codeEditorItem) {
        static CallSiteCache completionSite;
        m_basicEditor->setCompletionItem(Kivo::I::kivoRead<Item*>(completionSite, m_codeEditorItem, "codeCompletion"));
    }
    if (KivoBuildManager* builds = environment ? environment->projectBuildManager() : nullptr) {
        KivoCodeSuggestions* suggestions = m_basicEditor->suggestions();
        m_projectFontsConnection = builds->projectChanged.connect(
            [suggestions, builds] { suggestions->setProjectFonts(builds->projectFonts()); });
        suggestions->setProjectFonts(builds->projectFonts());
    }
    m_outline = std::make_unique<KivoCodeOutline>(m_undo.get(), m_source.get(), m_outlineItem.get());
    m_outlineServices = std::make_unique<OutlineServices>(this);
    m_outline->setCanActivateInterface(m_outlineServices.get());
    // The outline's rows ask for the text cursor at their objects; that and
    // a new selection close the auxiliary view.
    m_outline->cursorRequested.connect([this](unsigned position) {
        hideAux();
        m_source->setCursor(m_source->cursorForPosition(int(position)));
        revealCursor(m_source->cursor());
    });
    m_outline->selectionChanged.connect([this] {
        if (!m_outlineServices->auxObject.isNull())
            hideAux();
    });
    m_outline->contextMenuRequested.connect(
        [this](const KivoDom::Object& object, const std::pair<float, float>& point) {
            outlineContextMenu(object, point);
        });
    m_foldGroup = m_transform->newGroup();
    m_source->setCursor(m_source->cursorAtStart());
    if (!environment || !(environment->debugFlags() & ShowFoldedDataFlag))
        m_autoFold = std::make_unique<AutoFold>(this);
    m_watcher = std::make_unique<SourceWatcher>(this);
    m_nulMarks = std::make_unique<NulMarks>(this);
    m_errors = std::make_unique<KivoCodeEditorErrors>(this);
    m_highlights = std::make_unique<KivoCodeEditorHighlights>(this);
    // The back trail's rows go to the main object's "backModel".
    NativeModel* backModel = nullptr;
    if (m_mainObject) {
        static CallSiteCache backSite;
        backModel = NativeModel::fromObject(
            Kivo::I::kivoReadObject(backSite, m_mainObject.get(), "backModel", NativeModel::staticMetaObject()));
    }
    m_backList = std::make_unique<KivoCodeEditorBackList>(backModel, nullptr);
    m_contextMenu = std::make_unique<KivoCodeEditorContextMenu>(this);
    // The code menu pops up over the environment's window.
    m_contextMenu->setPopup([this](VazMenu* menu, float x, float y) {
        VazWindow* window = m_environment ? m_environment->window() : nullptr;
        if (!window) {
            KLog() << "Code menu: there is no window to show it over";
            return;
        }
        menu->popup(window, x, y);
    });
    // What a word refers to: code suggestions' symbol information. The
    // handle cancels the question when it is dropped.
    KivoCodeEditorHighlights::SymbolLookup lookup =
        [this](int start, int length,
            std::function<void(const KivoCodeEditorHighlights::SymbolInfo&)> answer) -> std::shared_ptr<void> {
        return std::make_shared<KivoCodeSuggestions::SymbolInfoRequest>(m_basicEditor->suggestions()->findSymbolInfo(
            start, length, [answer = std::move(answer)](const KivoCodeSuggestions::SymbolInfo& info) {
                answer({info.builtin, info.kind, info.name, info.file, info.offset, info.length});
            }));
    };
    m_highlights->setSymbolLookup(lookup);
    m_contextMenu->setSymbolLookup(lookup);
    m_liveValues = std::make_unique<KivoCodeEditorLiveValues>(this);
    // The handle looks again once a big text's model has come from its worker.
    m_outline->workerParseInstalled.connect([this] { m_liveValues->markDirty(); });
    connectItems();
    updateGutter(true);
}

KivoCodeEditor::~KivoCodeEditor()
{
    m_projectFontsConnection.disconnect();
    // The file's pending text and history are written; it observes the source
    // and the undo stack.
    if (m_file) {
        m_file->flush();
        m_file.reset();
    }
    m_project.reset();
    m_contextMenu.reset();
    m_liveValues.reset();
    m_highlights.reset();
    m_errors.reset();
    disconnectItems();
    // The observers of the documents go first; the transform owns the folds.
    // The source model's tree refers to the source and the undo stack.
    m_outline.reset();
    m_outlineServices.reset();
    m_nulMarks.reset();
    m_watcher.reset();
    m_autoFold.reset();
    m_transform.reset();
    m_lexer = nullptr;
    m_basicEditor.reset();
    m_undo.reset();
}

KivoHighlighter* KivoCodeEditor::highlighter() const
{
    return m_basicEditor->highlighter();
}

KivoDom::Document& KivoCodeEditor::dom() const
{
    return m_outline->dom();
}

void KivoCodeEditor::findItems(Object* root)
{
    if (!root)
        return;
    static CallSiteCache codeEditorSite, kivoEditorSite, outlineSite;
    m_codeEditorItem = Kivo::I::kivoCallRV<Item*>(codeEditorSite, root, "codeEditor");
    m_mainObject = Kivo::I::kivoCallRV<Item*>(kivoEditorSite, root, "kivoEditor");
    m_outlineItem = Kivo::I::kivoCallRV<Item*>(outlineSite, root, "codeEditorOutline");
    static CallSiteCache panelSite, stateEditorSite, auxSite, textSite;
    m_panelObject = Kivo::I::kivoRead<Item*>(panelSite, m_mainObject, "panel");
    m_stateEditorItem = Kivo::I::kivoRead<Item*>(stateEditorSite, m_mainObject, "stateEditor");
    m_auxStack = Kivo::I::kivoRead<Item*>(auxSite, m_mainObject, "auxStack");
    Item* text = Kivo::I::kivoRead<Item*>(textSite, m_codeEditorItem, "textObject");
    m_textItem = static_cast<TextEdit*>(Object::castTo(text, TextEdit::staticMetaObject()));
    if (text && !m_textItem)
        KLog() << "KivoCodeEditor: the code editor's \"textObject\" is not a text field";
    if (m_textItem)
        m_display = m_textItem->document();
}

void KivoCodeEditor::connectItems()
{
    m_connections = std::make_unique<Kivo::I::ConnectionList>();
    if (!m_mainObject && !m_codeEditorItem)
        return;
    // The code view is the editor stack's first page.
    static CallSiteCache editorStackSite;
    if (KivoIDEStack* stack = asStack(Kivo::I::kivoRead<Item*>(editorStackSite, m_mainObject, "editorStack")))
        stack->addItem(m_codeEditorItem.get());
    else
        KLog() << "KivoCodeEditor: the main object has no \"editorStack\"";

    static CallSiteCache fontSite;
    if (m_codeEditorItem)
        Kivo::I::kivoWrite(fontSite, m_codeEditorItem, "codeFont", codeFontName());

    static CallSiteCache modeSite, splitSite, layoutSite, offsetXSite, offsetYSite;
    m_connections->add(Kivo::I::kivoConnect(modeSite, m_mainObject, "mode", this, &KivoCodeEditor::modeChanged));
    m_connections->add(Kivo::I::kivoConnect(splitSite, m_mainObject, "split", this, &KivoCodeEditor::splitChanged));
    m_connections->add(Kivo::I::kivoConnect(layoutSite, m_mainObject, "saveLayout", this, &KivoCodeEditor::saveLayout));
    m_connections->add(Kivo::I::kivoConnect(
        offsetXSite, m_codeEditorItem, "scaledOffsetX", this, &KivoCodeEditor::scaledOffsetChanged));
    m_connections->add(Kivo::I::kivoConnect(
        offsetYSite, m_codeEditorItem, "scaledOffsetY", this, &KivoCodeEditor::scaledOffsetChanged));
    static CallSiteCache nextErrorSite;
    m_connections->add(Kivo::I::kivoConnect(
        nextErrorSite, m_codeEditorItem, "jumpToNextError", m_errors.get(), &KivoCodeEditorErrors::jumpToNextError));
    static CallSiteCache keepSite, loadSite;
    m_connections->add(Kivo::I::kivoConnect(keepSite, m_codeEditorItem, "keepMine", this, &KivoCodeEditor::keepMine));
    m_connections->add(
        Kivo::I::kivoConnect(loadSite, m_codeEditorItem, "loadFromDisk", this, &KivoCodeEditor::loadFromDisk));

    // The code view's right click, the mouse over the text and a click on
    // it (which follows a symbol link).
    static CallSiteCache menuSite, mouseXSite, mouseYSite;
    m_connections->add(
        Kivo::I::kivoConnect(menuSite, m_codeEditorItem, "contextMenu", this, &KivoCodeEditor::contextMenuAt));
    m_connections->add(Kivo::I::kivoConnect(
        mouseXSite, m_codeEditorItem, "textObjectMouseX", this, &KivoCodeEditor::textMouseChanged));
    m_connections->add(Kivo::I::kivoConnect(
        mouseYSite, m_codeEditorItem, "textObjectMouseY", this, &KivoCodeEditor::textMouseChanged));
    if (m_textItem) {
        static CallSiteCache tappedSite;
        m_connections->add(
            Kivo::I::kivoConnect(tappedSite, m_textItem, "$textTapped", this, &KivoCodeEditor::textTapped));
    }

    if (m_textItem) {
        // The text field scrolls itself; its offset is published to the code
        // view's "scaledOffsetX" and "scaledOffsetY".
        static CallSiteCache textXSite, textYSite;
        m_connections->add(
            Kivo::I::kivoConnect(textXSite, m_textItem, "$offsetX", this, &KivoCodeEditor::textOffsetChanged));
        m_connections->add(
            Kivo::I::kivoConnect(textYSite, m_textItem, "$offsetY", this, &KivoCodeEditor::textOffsetChanged));
        m_copyAndPaste = std::make_unique<KivoCodeEditorCopyAndPaste>(this);
        m_textItem->setCopyAndPasteFilter(m_copyAndPaste.get());
    }

    m_keyFilter = std::make_unique<ItemKeyFilter>(this);
    if (Canvas* canvas = Canvas::instance()) {
        for (Item* item : {m_mainObject.get(), static_cast<Item*>(m_textItem), m_panelObject.get(), m_auxStack.get()})
            canvas->input().addKeyEventFilter(item, m_keyFilter.get());
    }
}

void KivoCodeEditor::disconnectItems()
{
    removeFoldArrowItems();
    if (m_keyFilter) {
        if (Canvas* canvas = Canvas::instance()) {
            for (Item* item :
                {m_mainObject.get(), static_cast<Item*>(m_textItem), m_panelObject.get(), m_auxStack.get()})
                canvas->input().removeKeyEventFilter(item, m_keyFilter.get());
        }
    }
    if (m_connections)
        m_connections->clear();
    if (m_textItem && m_textItem->copyAndPasteFilter() == m_copyAndPaste.get())
        m_textItem->setCopyAndPasteFilter(nullptr);
}

void KivoCodeEditor::setup()
{
    static CallSiteCache stackSite;
    if (KivoIDEStack* pages = asStack(Kivo::I::kivoRead<Item*>(stackSite, m_panelObject, "panelStack"))) {
        if (m_outlineItem)
            pages->addItem(m_outlineItem.get());
    }
    if (m_stateEditorItem) {
        static CallSiteCache closeSite;
        m_connections->add(
            Kivo::I::kivoConnect(closeSite, m_stateEditorItem, "closeSplit", this, &KivoCodeEditor::closeSplit));
    }
}

void KivoCodeEditor::closeSplit()
{
    static CallSiteCache splitSite;
    Kivo::I::kivoWrite(splitSite, m_mainObject, "split", false);
}

std::pair<float, float> KivoCodeEditor::scaledOffset() const
{
    return m_undo->scrollOffset();
}

void KivoCodeEditor::openFileText(const KString& text, const KString& undoRecord)
{
    openText(text, undoRecord);
    applyViewState();
}

void KivoCodeEditor::openFile(const FS::Path& path)
{
    m_backList->fileOpened(path);
    // The code menu and the Option-hover tell this file's definitions from
    // other files' by this path, as the build and the type lookup name it.
    m_contextMenu->setFilePath(path.path());
    m_highlights->setFilePath(path.path());
    if (!m_file) {
        m_file = std::make_unique<KivoEditorFile>(m_undo.get(), 0);
        // The file is the panel's and goes first, so its closures may hold
        // the panel.
        m_file->loaded.connect([this] { fileLoaded(); });
        m_file->reloaded.connect([this] { fileReloaded(); });
        m_file->diskStateChanged.connect([this] { refreshNotice(); });
    }
    // A file whose bytes are past the plain-text limit is not coloured while
    // it loads; endOpen decides by its characters.
    beginOpen(!path.isNull() && path.size() > uint32_t(PlainTextLimit));
    m_basicEditor->setFilename(path);
    m_file->open(path);
}

void KivoCodeEditor::fileLoaded()
{
    m_readOnlyReason = m_file->readOnlyReason();
    if (m_textItem)
        m_textItem->setEditable(m_readOnlyReason.isEmpty());
    endOpen();
    applyViewState();
    // The last build's errors and debug data of the file just opened.
    if (m_project)
        m_project->buildChanged();
}

void KivoCodeEditor::fileReloaded()
{
    setReadOnly(m_file->readOnlyReason());
}

void KivoCodeEditor::keepMine()
{
    if (m_file)
        m_file->resolveConflict(true);
}

void KivoCodeEditor::loadFromDisk()
{
    if (m_file)
        m_file->resolveConflict(false);
}

void KivoCodeEditor::applyViewState()
{
    // The mode: a stored mode of 2 or more is code; after a crash every
    // file opens in code mode; a mode never chosen is code.
    int32_t mode = m_undo->editMode();
    if (mode >= 2)
        mode = CodeMode;
    if (m_environment && m_environment->previousRunCrashed())
        mode = CodeMode;
    else if (!m_undo->isEditModeKnown())
        mode = CodeMode; // the designer shows no type yet
    m_mode = mode;
    m_undo->setEditMode(mode);
    static CallSiteCache modeSite, splitSite, percentSite;
    if (m_mainObject) {
        Kivo::I::kivoWrite(modeSite, m_mainObject, "mode", mode);
        Kivo::I::kivoWrite(splitSite, m_mainObject, "split", m_undo->splitMode());
        Kivo::I::kivoWrite(percentSite, m_mainObject, "splitPerc", m_undo->splitPercent());
    }
    applyEditMode();
    if (m_textItem) {
        const auto [x, y] = m_undo->scrollOffset();
        m_textItem->updateLayout();
        m_textItem->setOffset(x, y);
    }
}

void KivoCodeEditor::applyEditMode()
{
    // The outline follows the cursor in code mode and the designer's object
    // in visual mode. The designer and the state editor are not part of the
    // panel: the code view shows in either mode.
    if (m_mode == CodeMode || m_mode == VisualMode)
        m_outline->setEditMode(m_mode);
}

void KivoCodeEditor::modeChanged()
{
    static CallSiteCache modeSite;
    const int32_t mode = int32_t(Kivo::I::kivoRead<float>(modeSite, m_mainObject, "mode"));
    m_mode = mode;
    m_undo->setEditMode(mode);
    applyEditMode();
}

void KivoCodeEditor::splitChanged()
{
    static CallSiteCache splitSite;
    m_undo->setSplitMode(Kivo::I::kivoRead<bool>(splitSite, m_mainObject, "split"));
}

void KivoCodeEditor::saveLayout()
{
    static CallSiteCache percentSite;
    m_undo->setSplitPercent(Kivo::I::kivoRead<float>(percentSite, m_mainObject, "splitPerc"));
}

void KivoCodeEditor::scaledOffsetChanged()
{
    static CallSiteCache xSite, ySite;
    m_undo->setScrollOffset(Kivo::I::kivoRead<float>(xSite, m_codeEditorItem, "scaledOffsetX"),
        Kivo::I::kivoRead<float>(ySite, m_codeEditorItem, "scaledOffsetY"));
}

void KivoCodeEditor::textOffsetChanged()
{
    static CallSiteCache xSite, ySite;
    Kivo::I::kivoWrite(xSite, m_codeEditorItem, "scaledOffsetX", m_textItem->offsetX());
    Kivo::I::kivoWrite(ySite, m_codeEditorItem, "scaledOffsetY", m_textItem->offsetY());
}

void KivoCodeEditor::writeGutter()
{
    if (!m_codeEditorItem)
        return;
    static CallSiteCache textSite, widthSite;
    Kivo::I::kivoWrite(textSite, m_codeEditorItem, "gutterText", m_gutterText);
    Kivo::I::kivoWrite(widthSite, m_codeEditorItem, "gutterCharacterWidth", int32_t(m_gutterCharacterWidth));
}

void KivoCodeEditor::setReadOnly(const KString& reason)
{
    m_readOnlyReason = reason;
    if (m_textItem)
        m_textItem->setEditable(reason.isEmpty());
    refreshNotice();
}

void KivoCodeEditor::refreshNotice()
{
    // The file on its drive first (it asks for a choice or warns of a loss),
    // then why the text cannot be edited, then plain text.
    const KString disk = m_file ? m_file->diskNotice() : KString();
    const bool choice = m_file && m_file->hasConflict();
    if (!disk.isEmpty())
        m_notice = disk;
    else if (!m_readOnlyReason.isEmpty())
        m_notice = m_readOnlyReason;
    else
        m_notice = m_plainNotice;
    static CallSiteCache noticeSite, choiceSite;
    if (m_codeEditorItem) {
        Kivo::I::kivoWrite(noticeSite, m_codeEditorItem, "notice", m_notice);
        Kivo::I::kivoWrite(choiceSite, m_codeEditorItem, "noticeChoice", choice);
    }
}

void KivoCodeEditor::setPlainText(bool plain)
{
    if (plain == m_plainText)
        return;
    m_plainText = plain;
    if (plain) {
        m_autoFold.reset();
        highlighter()->setDocument(nullptr);
        m_outline->setEnabled(false);
        return;
    }
    // Back to code: coloured and folded as a file opened afresh.
    highlighter()->setDocument(m_source.get());
    m_outline->setEnabled(true);
    if (!m_environment || !(m_environment->debugFlags() & ShowFoldedDataFlag))
        m_autoFold = std::make_unique<AutoFold>(this);
}

void KivoCodeEditor::removeFoldArrowItems()
{
    if (m_arrowConnections)
        m_arrowConnections->clear();
    for (ArrowItem& shown : m_arrowItems) {
        if (Item* arrow = shown.item.get())
            arrow->setContainer(nullptr);
    }
    m_arrowItems.clear();
    m_arrowsShown = 0;
    for (auto& entry : m_foldArrows)
        entry.second.arrow = nullptr;
}

void KivoCodeEditor::placeFoldArrows()
{
    if (!m_codeEditorItem)
        return;
    static CallSiteCache layerSite;
    Item* layer = Kivo::I::kivoRead<Item*>(layerSite, m_codeEditorItem, "foldArrowLayer");
    if (!layer) {
        KLog() << "KivoCodeEditor: the code view has no \"foldArrowLayer\"; fold arrows are not shown";
        return;
    }
    if (!m_arrowConnections)
        m_arrowConnections = std::make_unique<Kivo::I::ConnectionList>();
    // The line height is known once the text was laid out.
    if (m_textItem && m_display->lineHeight() <= 0)
        m_textItem->updateLayout();
    const float lineHeight = m_display->lineHeight();
    if (lineHeight != m_arrowLineHeight) {
        m_arrowLineHeight = lineHeight;
        for (ArrowItem& shown : m_arrowItems)
            shown.line = -1;
    }
    // The items of the last rebuild are used again, in line order, and get
    // only the values that changed: typing that moves no arrow writes
    // nothing. An item's connection stays with it; activation finds the
    // arrow's entry by its item.
    static CallSiteCache arrowSite, lineSite, expandedSite, enabledSite, ySite, heightSite, activatedSite;
    size_t index = 0;
    for (auto& [line, entry] : m_foldArrows) {
        if (index == m_arrowItems.size()) {
            Item* arrow = Kivo::I::kivoCallRV<Item*>(arrowSite, m_codeEditorItem, "foldArrow");
            if (!arrow) {
                KLog() << "KivoCodeEditor: the code view's \"foldArrow\" made no item";
                break;
            }
            m_arrowItems.push_back({GC::Root<Item>(arrow), -1, false});
            m_arrowConnections->add(Kivo::I::kivoConnectWithObject(
                activatedSite, arrow, "activated", this, &KivoCodeEditor::foldArrowActivated));
        }
        ArrowItem& shown = m_arrowItems[index];
        Item* arrow = shown.item.get();
        entry.arrow = arrow;
        const bool enabled = entry.fold && entry.fold->isEnabled();
        if (shown.line != line) {
            Kivo::I::kivoWrite(heightSite, arrow, "height", lineHeight);
            Kivo::I::kivoWrite(lineSite, arrow, "line", int32_t(line));
            Kivo::I::kivoWrite(ySite, arrow, "y", float(line) * lineHeight);
            shown.line = line;
        }
        if (shown.enabled != enabled || index >= m_arrowsShown) {
            Kivo::I::kivoWrite(expandedSite, arrow, "expanded", !enabled);
            Kivo::I::kivoWrite(enabledSite, arrow, "enabled", enabled);
            shown.enabled = enabled;
        }
        if (index >= m_arrowsShown)
            arrow->setContainer(layer);
        ++index;
    }
    // Items left over leave the layer and wait for a later rebuild.
    for (size_t i = index; i < m_arrowsShown; ++i)
        m_arrowItems[i].item.get()->setContainer(nullptr);
    m_arrowsShown = index;
}

void KivoCodeEditor::foldArrowActivated(Object* arrow)
{
    // Only the arrows of the last rebuild are connected; the entry's serial
    // tells it from an arrow made for the same line before.
    // The activation runs at the turn's end: it rebuilds the arrows, which
    // ends the connection that is calling here.
    for (const auto& [line, entry] : m_foldArrows) {
        if (entry.arrow.get() == arrow) {
            std::weak_ptr<KivoCodeEditor*> alive = m_alive;
            Context::addPendingCallback([alive, line = line, serial = entry.serial] {
                if (const std::shared_ptr<KivoCodeEditor*> self = alive.lock())
                    (*self)->activateFoldArrow(line, serial);
            });
            return;
        }
    }
}

bool KivoCodeEditor::filterItemKey(Item* item, const KeyEvent& event)
{
    KeyTarget target = KeyTarget::Other;
    if (item == m_textItem)
        target = KeyTarget::TextObject;
    else if (item == m_mainObject.get())
        target = KeyTarget::MainObject;
    else if (item == m_panelObject.get())
        target = KeyTarget::Panel;
    else if (item == m_auxStack.get())
        target = KeyTarget::AuxStack;
    return filterKey(target, event);
}

int KivoCodeEditor::displayPositionAt(float x, float y) const
{
    if (!m_textItem)
        return -1;
    const _Vector2<float> point = m_textItem->toDocument({x, y});
    return m_display->cursorAt(point).position();
}

void KivoCodeEditor::contextMenuAt(float x, float y)
{
    // The point is the window's; the text item's own point finds the text.
    if (!m_textItem)
        return;
    const _Vector2<float> local = m_textItem->mapFromGlobal({x, y});
    const int position = displayPositionAt(local.x, local.y);
    if (position >= 0)
        m_contextMenu->codeContextMenu(position, x, y);
}

void KivoCodeEditor::textMouseChanged()
{
    if (!m_codeEditorItem)
        return;
    static CallSiteCache xSite, ySite;
    const float x = Kivo::I::kivoRead<float>(xSite, m_codeEditorItem, "textObjectMouseX");
    const float y = Kivo::I::kivoRead<float>(ySite, m_codeEditorItem, "textObjectMouseY");
    // The point is the text item's; -1, -1 when the mouse is outside it.
    int position = -1;
    if (x != -1 || y != -1) {
        const int shown = displayPositionAt(x, y);
        if (shown >= 0)
            position = m_transform->cursorToSource(m_display->cursorForPosition(shown)).position();
    }
    m_highlights->syncSymbolHighlight(position);
}

void KivoCodeEditor::textTapped()
{
    if (m_highlights->hasSymbolHighlight())
        m_highlights->followSymbolHighlight();
}

void KivoCodeEditor::setProject(KivoBuildManager* builds, KivoTypeManager* types)
{
    m_project.reset();
    if (builds || types) {
        m_project = std::make_unique<KivoCodeEditorProject>(this, builds, types);
        m_project->buildChanged();
    }
}
