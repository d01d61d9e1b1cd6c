// The error bars: each build's errors of the panel's file placed on their
// display lines, and the next-error and previous-error jumps over them.
#include "ide/editor/code_editor_errors.h"

#include "core/log/klog.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/editor/code_editor_live_values.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/text_document_transform.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"

#include <algorithm>
#include <set>

using Kivo::I::CallSiteCache;

// Hands the file error at its index to the fix handler.
class KivoCodeEditorErrors::FixReceiver {
public:
    FixReceiver(KivoCodeEditorErrors* owner, size_t index) : m_owner(owner), m_index(index) { }
    // An index past the end is ignored: clearFileErrors can empty the list while bars and their
    // receivers still stand.
    void fix()
    {
        if (m_index < m_owner->m_fileErrors.size() && m_owner->m_fixHandler)
            m_owner->m_fixHandler(m_owner->m_fileErrors[m_index]);
    }

private:
    KivoCodeEditorErrors* m_owner;
    size_t m_index;
};

void KivoCodeEditor::buildChanged(
    std::shared_ptr<Helium::Debug::Data> data, const std::vector<Helium::Error>& errors, const KString& filePath)
{
    m_liveValues->setBuild(data, filePath);
    m_contextMenu->setBuildPath(filePath);
    // The pointer is moved only in this last call, because setBuild above still needs it.
    m_errors->buildChanged(std::move(data), errors, filePath, debugFlags());
}

KivoCodeEditorErrors::KivoCodeEditorErrors(KivoCodeEditor* editor)
    : m_editor(editor), m_connections(std::make_unique<Kivo::I::ConnectionList>())
{
}

KivoCodeEditorErrors::~KivoCodeEditorErrors()
{
    clearErrorBars();
}

void KivoCodeEditorErrors::clearErrorBars()
{
    // The connections go before their receivers.
    m_connections->clear();
    m_receivers.clear();
    static CallSiteCache deinitSite;
    for (Bar& bar : m_bars)
        if (bar.item) {
            // The item is ended and taken out of its container while the root still holds it;
            // m_bars.clear() below drops the roots.
            Kivo::I::kivoCall(deinitSite, bar.item, "deinit");
            bar.item.get()->setContainer(nullptr);
        }
    m_bars.clear();
}

void KivoCodeEditorErrors::buildChanged(std::shared_ptr<Helium::Debug::Data> data,
    const std::vector<Helium::Error>& errors, const KString& filePath, uint64_t debugFlags)
{
    clearErrorBars();
    m_fileErrors.clear();
    m_debugData = std::move(data);
    // A build without debug data leaves neither bars nor file errors, as both were emptied above.
    if (!m_debugData)
        return;
    TextDocument* source = m_editor->sourceDocument();
    TextDocument* display = m_editor->displayDocument();
    TextDocumentTransform* transform = m_editor->transform();
    const bool showBars = !(debugFlags & HideInlineErrorsFlag);
    std::set<int> linesTaken;
    for (const Helium::Error& error : errors) {
        if (error.file() != filePath || error.offset() < 0)
            continue;
        // The build may have read a longer text than the editor holds now:
        // an offset past the text stands at its end.
        const int offset = std::min(error.offset(), source->length());
        const int displayPosition = transform->mapToDisplay(offset);
        const int line = display->lineOf(displayPosition);
        const int column = displayPosition - display->lineStart(line);
        // The first error on a display line takes it. Later ones there are left out of
        // m_fileErrors too, so the jumps pass over them as well.
        if (!linesTaken.insert(line).second)
            continue;
        // The error is kept before the showBars test, so the jumps work while inline errors are
        // hidden.
        m_fileErrors.push_back(error);
        if (!showBars)
            continue;
        Bar bar;
        bar.warning = error.severity() == 1;
        bar.line = line;
        bar.column = column;
        bar.hasFix = error.hasFix();
        if (line < display->lineCount()) {
            const KString text = display->lineText(line);
            // The width leaves out the line break: "ab\r\n" has length 4 and gives 2.
            int width = text.length();
            while (width > 0 && (text.at(width - 1) == KChar('\n') || text.at(width - 1) == KChar('\r')))
                --width;
            bar.lineWidth = width;
        }
        bar.text = error.message();
        // The index is that of the error just pushed; the fix receiver looks the error up by it
        // later.
        makeBarItem(bar, m_fileErrors.size() - 1);
        m_bars.push_back(std::move(bar));
    }
}

void KivoCodeEditorErrors::makeBarItem(Bar& bar, size_t errorIndex)
{
    Item* view = m_editor->codeEditorItem();
    // Without a view the bar still goes into m_bars, with a null item that clearErrorBars and
    // placeBarItem skip.
    if (!view)
        return;
    static CallSiteCache barSite, warningSite, lineSite, columnSite, hasFixSite, fixSite, widthSite, textSite, initSite;
    Item* item = Kivo::I::kivoCallRV<Item*>(barSite, view, "errorBar");
    bar.item = GC::Root<Item>(item);
    Kivo::I::kivoWrite(warningSite, item, "warning", bar.warning);
    Kivo::I::kivoWrite(lineSite, item, "line", int32_t(bar.line));
    Kivo::I::kivoWrite(columnSite, item, "column", int32_t(bar.column));
    if (bar.hasFix) {
        Kivo::I::kivoWrite(hasFixSite, item, "hasFix", true);
        // Each receiver is its own heap object, so the address given to the connection stays good
        // when the vector grows.
        m_receivers.push_back(std::make_unique<FixReceiver>(this, errorIndex));
        m_connections->add(Kivo::I::kivoConnect(fixSite, item, "fix", m_receivers.back().get(), &FixReceiver::fix));
    }
    Kivo::I::kivoWrite(widthSite, item, "lineWidth", int32_t(bar.lineWidth));
    Kivo::I::kivoWrite(textSite, item, "text", bar.text);
    // "init" runs after the properties above are written, and the bar is placed after that.
    Kivo::I::kivoCall(initSite, item, "init");
    placeBarItem(bar);
}

void KivoCodeEditorErrors::placeBarItem(const Bar& bar)
{
    // The bar stands after the end of its display line, one line high, in
    // the view's error bar layer (the text's coordinates).
    Item* view = m_editor->codeEditorItem();
    if (!bar.item)
        return;
    static CallSiteCache layerSite, darkSite, barDarkSite, xSite, ySite, heightSite;
    Item* layer = Kivo::I::kivoRead<Item*>(layerSite, view, "errorBarLayer");
    if (!layer) {
        KLog() << "KivoCodeEditor: the code view has no \"errorBarLayer\"; error bars are not shown";
        return;
    }
    TextDocument* display = m_editor->displayDocument();
    // The line height can still be unset before the first layout; the layout is updated here
    // because both y and height come from it.
    if (TextEdit* text = m_editor->textItem(); text && display->lineHeight() <= 0)
        text->updateLayout();
    const float lineHeight = display->lineHeight();
    float x = 0;
    // The caret rectangle at the line's end, before its line break, gives the x. A line past the
    // last one keeps x at 0.
    if (bar.line < display->lineCount())
        x = display->caretRect(display->cursorForPosition(display->lineStart(bar.line) + bar.lineWidth)).x0;
    Item* item = bar.item.get();
    Kivo::I::kivoWrite(barDarkSite, item, "dark", Kivo::I::kivoRead<bool>(darkSite, view, "dark"));
    Kivo::I::kivoWrite(xSite, item, "x", x + BarGap);
    Kivo::I::kivoWrite(ySite, item, "y", float(bar.line) * lineHeight);
    Kivo::I::kivoWrite(heightSite, item, "height", lineHeight);
    item->setContainer(layer);
}

void KivoCodeEditorErrors::jumpToNextError()
{
    if (m_fileErrors.empty())
        return;
    TextDocument* source = m_editor->sourceDocument();
    const int l = source->lineOf(source->cursor().position());
    for (const Helium::Error& error : m_fileErrors)
        if (error.line() - 1 > l) {
            showError(error);
            return;
        }
    showError(m_fileErrors.front());
}

void KivoCodeEditorErrors::jumpToPreviousError()
{
    if (m_fileErrors.empty())
        return;
    TextDocument* source = m_editor->sourceDocument();
    const int l = source->lineOf(source->cursor().position());
    for (auto it = m_fileErrors.rbegin(); it != m_fileErrors.rend(); ++it)
        if (it->line() - 1 < l) {
            showError(*it);
            return;
        }
    showError(m_fileErrors.back());
}

bool KivoCodeEditorErrors::showError(const Helium::Error& error)
{
    if (error.line() < 1)
        return false;
    TextDocument* source = m_editor->sourceDocument();
    // The text may have lost lines since the build, so a line past the end becomes the last one.
    const int line = std::min(error.line() - 1, source->lineCount() - 1);
    int position = source->lineStart(line);
    // Columns count from 1: a line start of 100 and column 5 give position 104. Without a column
    // (-1) the cursor goes to the line's start, and no position passes the text's end.
    if (error.column() != -1)
        position = std::min(position + std::max(error.column() - 1, 0), source->length());
    source->setCursor(source->cursorForPosition(position));
    if (TextEdit* text = m_editor->textItem())
        text->ensureCursorVisible();
    return true;
}
