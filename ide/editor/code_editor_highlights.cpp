// Bracket marks, the Option-hover symbol link and the find highlight.
#include "ide/editor/code_editor_highlights.h"

#include "ide/editor/code_editor_context_menu.h"

#include "core/text/text_document.h"
#include "core/text/text_format.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/editor/text_document_transform.h"
#include "ide/editor/text_line_lexer.h"
#include "runtime/input/input.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"
#include "vm/interpreter/native_bridge.h"

#include <algorithm>

using Kivo::I::CallSiteCache;
using Token = KivoTextLineLexer::Token;

namespace {

// The lexer's bracket kinds: "{", "[", "(" (two: after a line break too)
// and their partners.
int partnerOf(int kind)
{
    switch (kind) {
    case 63:
        return 91;
    case 64:
        return 92;
    case 66:
    case 67:
        return 96;
    case 91:
        return 63;
    case 92:
        return 64;
    case 96:
        // Both 66 and 67 give 96, but 96 gives back just 66, so code that compares kinds with a
        // partner has to go through sameBracket. The 0 returned for other kinds is what isBracket
        // tests for.
        return 66;
    default:
        return 0;
    }
}

bool isOpening(int kind)
{
    return kind == 63 || kind == 64 || kind == 66 || kind == 67;
}

bool sameBracket(int a, int b)
{
    // Treats 67 as 66. Walking back from a 96, the partner is 66, and an opening token of kind 67
    // must still lower the depth.
    auto norm = [](int k) { return k == 67 ? 66 : k; };
    return norm(a) == norm(b);
}

bool isBracket(const Token& token)
{
    // The length test matters because the marks placed on brackets are one character long.
    return token.length == 1 && partnerOf(token.kind) != 0;
}

bool isSymbol(int kind)
{
    return kind >= 55 && kind <= 58;
}

// The partner of the bracket token the iterator stands on, or -1.
int partnerPosition(KivoTextLineLexer::TokenIterator it)
{
    // The iterator must stand on a bracket, which matchingBracket checks first. Brackets of the
    // same sort are counted and those of other sorts are ignored. In "(a(b))" from position 0 the
    // depth goes 1, 2, 1, 0 and the result is 5.
    const Token bracket = it.token();
    const int partner = partnerOf(bracket.kind);
    const bool forward = isOpening(bracket.kind);
    int depth = 0;
    while (!it.atEnd()) {
        const Token token = it.token();
        if (sameBracket(token.kind, bracket.kind))
            ++depth;
        else if (sameBracket(token.kind, partner))
            --depth;
        // The starting bracket has already raised the depth to 1 here, so zero is first reached at
        // its partner.
        if (depth == 0)
            return token.start;
        // An opening bracket searches towards the end of the text, a closing one towards the
        // start. Running out of tokens in either direction means there is no partner.
        if (forward) {
            if (!it.hasNext())
                break;
            it.next();
        } else {
            if (!it.hasPrevious())
                break;
            it.previous();
        }
    }
    return -1;
}

} // namespace

// What the mouse is on while symbol highlighting is active: a bracket pair, a resolved type name,
// or a symbol whose lookup may still be running. The record's address also identifies its request,
// so an answer can tell whether it is still wanted.
struct KivoCodeEditorHighlights::Record {
    int start = 0;
    int end = 0; // the highlighted characters: [start, end)
    // A first value of -1 means that the record is not for a bracket.
    std::pair<int, int> brackets{-1, -1};
    bool hasInfo = false;
    SymbolInfo info;
    // A type name's resolution in the project's types.
    bool hasReference = false;
    KivoCodeEditorContextMenu::TypeInfo reference;
    // Keeps what m_lookup returned for as long as the record lives.
    std::shared_ptr<void> request;
};

KivoCodeEditorHighlights::KivoCodeEditorHighlights(KivoCodeEditor* editor)
    : m_editor(editor), m_alive(std::make_shared<KivoCodeEditorHighlights*>(this))
{
}

KivoCodeEditorHighlights::~KivoCodeEditorHighlights()
{
    // A pending request is cancelled with its record.
    m_alive.reset();
    // m_alive goes first, so an answer that arrives while the record is being destroyed can no
    // longer lock it and returns at once.
    m_record.reset();
}

bool KivoCodeEditorHighlights::hasFocus() const
{
    // The text item's own focus decides when there is one; m_focused is the fallback without it.
    if (TextEdit* text = m_editor->textItem())
        return text->activeFocus();
    return m_focused;
}

// Gives {position, partner}, or -1 in both places when no bracket token starts exactly at the
// position or it has no partner. Callers may therefore test either value.
std::pair<int, int> KivoCodeEditorHighlights::matchingBracket(int position) const
{
    KivoTextLineLexer* lexer = m_editor->lexer();
    TextDocument* source = m_editor->sourceDocument();
    if (position < 0 || position >= source->length())
        return {-1, -1};
    KivoTextLineLexer::TokenIterator it = lexer->tokenAt(position);
    if (it.atEnd() || it.token().start != position || !isBracket(it.token()))
        return {-1, -1};
    const int partner = partnerPosition(it);
    if (partner < 0)
        return {-1, -1};
    return {position, partner};
}

void KivoCodeEditorHighlights::syncBracketMarks()
{
    // Slots 0 and 1 belong to the bracket at the cursor. They are cleared before any test, so
    // every early return below leaves no old pair showing.
    setMark(0, 0, -1);
    setMark(1, 0, -1);
    TextDocument* source = m_editor->sourceDocument();
    // Plain text has no brackets to match (and lexing it would split the
    // whole big text into chunks).
    if (m_editor->isPlainText() || !hasFocus() || m_mode || source->cursor().hasSelection() ||
        m_editor->displayDocument()->cursor().hasSelection() || (m_editor->debugFlags() & HideBraceHighlightsFlag))
        return;
    const int cursor = source->cursor().position();
    KivoTextLineLexer* lexer = m_editor->lexer();
    // The bracket starting at the cursor, else the one ending there.
    int bracket = -1;
    const int line = source->lineOf(cursor);
    KivoTextLineLexer::LineTokens tokens = lexer->lineTokens(line);
    // Line tokens start from their line's start.
    for (Token& token : tokens.tokens)
        token.start += tokens.lineStart;
    for (size_t i = 0; i < tokens.tokens.size(); ++i) {
        const Token& token = tokens.tokens[i];
        if (!isBracket(token))
            continue;
        if (token.start == cursor) {
            bracket = token.start;
            break;
        }
        // A bracket that ends at the cursor gives way to one that starts there. With the cursor at
        // 1 in "()", the "(" is passed over and the next turn takes the ")". With the cursor at 4
        // in "f(x)", nothing follows and the ")" at 3 is taken.
        if (token.start + 1 == cursor) {
            const bool nextStartsHere =
                i + 1 < tokens.tokens.size() && tokens.tokens[i + 1].start == cursor && isBracket(tokens.tokens[i + 1]);
            if (!nextStartsHere) {
                bracket = token.start;
                break;
            }
        }
    }
    if (bracket < 0)
        return;
    const std::pair<int, int> pair = matchingBracket(bracket);
    if (pair.second < 0)
        return;
    setMark(0, pair.first, 1);
    setMark(1, pair.second, 1);
}

// Slots 0 and 1 hold the cursor's bracket pair, 2 and 3 the marks of the hovered symbol. A
// negative length clears the slot. The position is in the source, while the stored line and column
// are in the display.
void KivoCodeEditorHighlights::setMark(int slot, int position, int length)
{
    Mark& mark = m_marks[slot];
    TextDocument* source = m_editor->sourceDocument();
    TextDocumentTransform* transform = m_editor->transform();
    // A mark inside a folded block is not shown.
    if (length < 0 || transform->isFolded(position)) {
        mark = Mark();
    } else {
        TextDocument* display = m_editor->displayDocument();
        // Folds make the two documents differ, so line and column are worked out from the mapped
        // position. If that is 47 and its display line starts at 40, the column is 7.
        const int at = transform->mapToDisplay(position);
        mark.line = display->lineOf(at);
        mark.column = at - display->lineStart(mark.line);
        mark.text = source->text().mid(position, length);
    }
    // m_marks is already up to date at this point, so the stored state is right even when there is
    // no view to write to.
    Item* view = m_editor->codeEditorItem();
    if (!view)
        return;
    static const char* const names[] = {"markHighlight", "markHighlight2", "markHighlight3", "markHighlight4"};
    // One cache per slot, since each slot reads a different property name.
    static CallSiteCache itemSites[4];
    static CallSiteCache lineSite, columnSite, textSite, visibleSite;
    Item* item = Kivo::I::kivoRead<Item*>(itemSites[slot], view, names[slot]);
    if (!item)
        return;
    // The bridge calls no script function with arguments: the mark's line
    // and column are written as its "mark" would.
    Kivo::I::kivoWrite(lineSite, item, "line", int32_t(mark.line));
    Kivo::I::kivoWrite(columnSite, item, "column", int32_t(mark.column));
    Kivo::I::kivoWrite(textSite, item, "text", mark.text);
    Kivo::I::kivoWrite(visibleSite, item, "visible", mark.line >= 0);
}

// A negative length removes the find highlight. Otherwise the range is revealed, the cursor moves
// to its start and the part on the first line is highlighted.
void KivoCodeEditorHighlights::setHighlight(int position, int length, int mode)
{
    TextDocument* source = m_editor->sourceDocument();
    Item* view = m_editor->codeEditorItem();
    Item* item = nullptr;
    if (view) {
        static CallSiteCache findSite;
        item = Kivo::I::kivoRead<Item*>(findSite, view, "findHighlight");
    }
    static CallSiteCache lineSite, columnSite, modeSite, textSite, visibleSite;
    if (length < 0) {
        m_find = FindHighlight();
        if (item) {
            Kivo::I::kivoWrite(visibleSite, item, "visible", false);
        }
        m_editor->revealRange(-1, 0, false);
        return;
    }
    // The position is clamped first because the length limit depends on it. In a source of 10
    // characters, position 8 with length 5 becomes length 2.
    position = std::clamp(position, 0, source->length());
    length = std::min(length, source->length() - position);
    // Comes before the mapToDisplay call below, so that line and column are taken from the display
    // as it stands after the reveal.
    m_editor->revealRange(position, length, false);
    m_editor->setMode(KivoCodeEditor::CodeMode);
    source->setCursor(source->cursorForPosition(position));
    if (TextEdit* text = m_editor->textItem())
        text->ensureCursorVisible();
    KString text = source->text().mid(position, length);
    // The highlight covers one line, so the text is cut at the first break: "ab\ncd" gives "ab".
    for (int i = 0; i < text.length(); ++i)
        if (text.at(i) == KChar('\n') || text.at(i) == KChar('\r')) {
            text = text.left(i);
            break;
        }
    // For an empty range, or one that begins with a line break, the work ends with the reveal and
    // the cursor move.
    if (text.isEmpty())
        return;
    TextDocument* display = m_editor->displayDocument();
    const int at = m_editor->transform()->mapToDisplay(position);
    m_find.line = display->lineOf(at);
    m_find.column = at - display->lineStart(m_find.line);
    m_find.mode = mode;
    m_find.text = text;
    if (item) {
        Kivo::I::kivoWrite(lineSite, item, "line", int32_t(m_find.line));
        Kivo::I::kivoWrite(columnSite, item, "column", int32_t(m_find.column));
        Kivo::I::kivoWrite(modeSite, item, "mode", int32_t(mode));
        Kivo::I::kivoWrite(textSite, item, "text", text);
        Kivo::I::kivoWrite(visibleSite, item, "visible", true);
    }
}

// Passes m_link on to the view. Code that changes m_link has to call this afterwards, or the view
// keeps the old value.
void KivoCodeEditorHighlights::writeLink()
{
    Item* view = m_editor->codeEditorItem();
    if (!view)
        return;
    static CallSiteCache linkSite;
    Kivo::I::kivoWrite(linkSite, view, "textObjectLink", m_link);
}

std::pair<int, int> KivoCodeEditorHighlights::symbolRange() const
{
    return m_record ? std::make_pair(m_record->start, m_record->end) : std::make_pair(-1, -1);
}

void KivoCodeEditorHighlights::syncSymbolHighlight(int mousePosition)
{
    // The comparison is for equality, so Option held together with another modifier does not turn
    // the mode on.
    m_mode = Input::currentModifiers() == Input::Option;
    if (Item* view = m_editor->codeEditorItem()) {
        static CallSiteCache modeSite;
        Kivo::I::kivoWrite(modeSite, view, "symbolHighlightMode", m_mode);
    }
    // Must follow the assignment of m_mode, which syncBracketMarks reads: the cursor's pair is
    // hidden while the mode is on.
    syncBracketMarks();
    if (!m_mode || !m_windowKey || mousePosition < 0) {
        setSymbolHighlight(nullptr);
        return;
    }
    const int c = mousePosition;
    // Within the highlighted characters nothing changes (and nothing is asked).
    if (m_record && c >= m_record->start && c <= m_record->end)
        return;
    auto record = std::make_unique<Record>();
    // Brackets are tried first, then type names, then other symbols. The first two are settled at
    // once; the last may need a lookup.
    const std::pair<int, int> pair = matchingBracket(c);
    if (pair.first >= 0) {
        record->start = c;
        record->end = c + 1;
        record->brackets = pair;
        setSymbolHighlight(std::move(record));
        return;
    }
    // A type name resolves in the project's types, unless the mouse is on
    // the type's own definition.
    const KivoCodeEditorContextMenu* menu = m_editor->contextMenu();
    const KivoCodeEditorContextMenu::TypeName name = menu->qualifiedTypeNameAt(c);
    if (!name.name.isEmpty() && menu->lookupType(name.name, name.start, record->reference) &&
        !menu->isOwnDefinition(record->reference, name.start)) {
        record->hasReference = true;
        record->start = name.start;
        record->end = name.start + name.length;
        setSymbolHighlight(std::move(record));
        return;
    }
    // lookupType may have filled in the reference before isOwnDefinition turned it down, so it is
    // emptied before the record is used for a plain symbol.
    record->reference = {};
    KivoTextLineLexer::TokenIterator it = m_editor->lexer()->tokenAt(c);
    Token token;
    bool found = false;
    if (!it.atEnd() && it.token().start <= c && isSymbol(it.token().kind)) {
        token = it.token();
        found = token.start <= c && c <= token.start + token.length;
    }
    // The mouse position may be just past a symbol. For a symbol at 10 of length 3, position 13
    // belongs to the next token, and stepping back finds the symbol because its end is counted in.
    if (!found && !it.atEnd() && it.hasPrevious()) {
        it.previous();
        token = it.token();
        found = isSymbol(token.kind) && token.start <= c && c <= token.start + token.length;
    }
    if (!found) {
        setSymbolHighlight(nullptr);
        return;
    }
    record->start = token.start;
    record->end = token.start + token.length;
    // The plain pointer stays valid after the move, since m_record then owns the record.
    // Installing the record before calling m_lookup lets an answer given during that call pass the
    // check against m_record.
    Record* pending = record.get();
    setSymbolHighlight(std::move(record));
    if (!m_lookup)
        return;
    ++m_requests;
    std::weak_ptr<KivoCodeEditorHighlights*> alive = m_alive;
    pending->request = m_lookup(token.start, token.length, [alive, pending](const SymbolInfo& info) {
        const std::shared_ptr<KivoCodeEditorHighlights*> self = alive.lock();
        // An answer for a record that has gone touches nothing.
        if (!self || (*self)->m_record.get() != pending)
            return;
        KivoCodeEditorHighlights* me = *self;
        pending->info = info;
        // An answer without a name counts as no result: the symbol gets no link, underline or
        // mark.
        pending->hasInfo = !info.name.isEmpty();
        if (!pending->hasInfo)
            return;
        me->m_link = info.builtIn ? HelpLink : SourceLink;
        me->writeLink();
        // The underline is set here because setSymbolHighlight ran before the answer came and
        // skipped it.
        me->m_editor->sourceDocument()->setFormatStyle(
            pending->start, pending->end - pending->start, TextFormat::Underline);
        me->refreshSymbolMarks();
    });
}

// Replaces the current record, or removes it when given null, and brings underline, link and marks
// into line with the new one.
void KivoCodeEditorHighlights::setSymbolHighlight(std::unique_ptr<Record> record)
{
    if (!m_record && !record)
        return;
    m_link = NoLink;
    TextDocument* source = m_editor->sourceDocument();
    // The old underline has to be cleared while m_record still holds its range.
    if (m_record)
        source->clearFormatStyle(m_record->start, m_record->end - m_record->start);
    m_record = std::move(record);
    // A symbol still waiting for its answer gets neither underline nor link. Bracket pairs end up
    // with SourceLink, as neither built-in test applies to them.
    if (m_record && (m_record->hasReference || m_record->hasInfo || m_record->brackets.first >= 0)) {
        const bool help =
            m_record->hasReference ? m_record->reference.builtIn : m_record->hasInfo && m_record->info.builtIn;
        m_link = help ? HelpLink : SourceLink;
        source->setFormatStyle(m_record->start, m_record->end - m_record->start, TextFormat::Underline);
    }
    writeLink();
    refreshSymbolMarks();
}

void KivoCodeEditorHighlights::refreshSymbolMarks()
{
    // Both slots are cleared first, as a definition uses just slot 2 and some records use neither.
    setMark(2, 0, -1);
    setMark(3, 0, -1);
    if (!m_record)
        return;
    if (m_record->brackets.first >= 0) {
        setMark(2, m_record->brackets.first, 1);
        setMark(3, m_record->brackets.second, 1);
        return;
    }
    const SymbolInfo& info = m_record->info;
    if (m_record->hasInfo && !info.builtIn && info.file == m_filePath) {
        // The definition up to its first line break.
        KString text = m_editor->sourceDocument()->text().mid(info.start, info.length);
        // setMark does not cut at line breaks itself. A definition of length 30 with its first
        // break at offset 12 is marked for 12 characters.
        int length = info.length;
        for (int i = 0; i < text.length(); ++i)
            if (text.at(i) == KChar('\n')) {
                length = i;
                break;
            }
        setMark(2, info.start, length);
    } else if (m_record->hasReference && !m_record->reference.builtIn &&
        m_record->reference.file == m_editor->contextMenu()->filePath()) {
        // A type this file defines: its definition's first line.
        const KivoCodeEditorContextMenu::TypeInfo& reference = m_record->reference;
        const KString text = m_editor->sourceDocument()->text().mid(reference.start, reference.length);
        const int lineBreak = text.indexOf(KChar('\n'));
        setMark(2, reference.start, lineBreak >= 0 ? lineBreak : reference.length);
    }
}

// Goes to what the current record points at: the partner bracket, the type through the context
// menu, or the symbol's definition.
void KivoCodeEditorHighlights::followSymbolHighlight()
{
    if (!m_record)
        return;
    if (m_record->brackets.first >= 0) {
        setHighlight(m_record->brackets.second, 1, 0);
        return;
    }
    if (m_record->hasReference) {
        m_editor->contextMenu()->goToSymbol(m_record->reference, m_record->start);
        return;
    }
    // A symbol whose lookup has not answered, or found nothing, leads nowhere.
    if (!m_record->hasInfo)
        return;
    // A definition in this file is shown through setHighlight, which also moves the cursor;
    // built-in symbols and other files are left to m_open, if it is set.
    if (!m_record->info.builtIn && m_record->info.file == m_filePath)
        setHighlight(m_record->info.start, m_record->info.length, 0);
    else if (m_open)
        m_open(m_record->info);
}

void KivoCodeEditor::setHighlight(int position, int length, int mode)
{
    m_highlights->setHighlight(position, length, mode);
}
