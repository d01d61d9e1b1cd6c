// The code editor's context menu and the navigation behind its entries.
#include "ide/editor/code_editor_context_menu.h"

#include "core/eventloop/event_loop.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_back_list.h"
#include "ide/editor/code_editor_errors.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/project/editing/editor_file.h"
#include "vm/debug/debug_data.h"

#include "ide/editor/text_document_transform.h"
#include "ide/editor/text_line_lexer.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu.h"
#include "runtime/items/text_edit.h"
#include <cstdio>

using Token = KivoTextLineLexer::Token;
using TokenIterator = KivoTextLineLexer::TokenIterator;

namespace {

bool isTypeName(int kind)
{
    return kind == 57 || kind == 58;
}

constexpr int Dot = 33;

// Tokens that may stand before "." in a member access.
bool mayPrecedeDot(int kind)
{
    return (kind >= 55 && kind <= 58) || kind == 92 || kind == 96 || kind == 101 || kind == 108 || kind == 124 ||
        kind == 127 || kind == 128 || kind == 129 || kind == 18 || kind == 61 || kind == 77;
}

KString quoted(const KString& name)
{
    return KString("\"") + name + KString("\"");
}

// The first token that starts at or after position; past tells that every
// token starts before it (the iterator then stands on the last one).
TokenIterator firstTokenFrom(const KivoTextLineLexer* lexer, int position, bool& past)
{
    TokenIterator it = lexer->tokenAt(position);
    past = false;
    while (!it.atEnd() && it.token().start < position) {
        if (!it.hasNext()) {
            past = true;
            break;
        }
        it.next();
    }
    return it;
}

} // namespace

struct KivoCodeEditorContextMenu::Menu {
    float x = 0;
    float y = 0;
    std::unique_ptr<VazMenu> menu;
    Popup popup;
    bool shown = false;
    bool closed = false;
    // Released with the record: that cancels a request still running.
    std::shared_ptr<void> request;
    VazAction* pending = nullptr;

    void show()
    {
        if (shown)
            return;
        shown = true;
        if (popup)
            popup(menu.get(), x, y);
        closed = true;
    }
};

KivoCodeEditorContextMenu::KivoCodeEditorContextMenu(KivoCodeEditor* editor)
    : m_editor(editor), m_alive(std::make_shared<KivoCodeEditorContextMenu*>(this))
{
}

KivoCodeEditorContextMenu::~KivoCodeEditorContextMenu() = default;

KivoCodeEditorContextMenu::TypeName KivoCodeEditorContextMenu::qualifiedTypeNameAt(int position) const
{
    const KivoTextLineLexer* lexer = m_editor->lexer();
    bool past = false;
    TokenIterator first = firstTokenFrom(lexer, position, past);
    if (first.atEnd())
        return {};
    // The candidate: a type name starting at the position, else the token
    // before when the position lies within it, else the type name before a
    // "." that precedes a type name.
    TokenIterator candidate;
    bool found = false;
    if (!past && isTypeName(first.token().kind) && first.token().start == position) {
        candidate = first;
        found = true;
    }
    if (!found) {
        TokenIterator before = first;
        bool stepped = past;
        if (!past && before.hasPrevious()) {
            before.previous();
            stepped = true;
        }
        const Token token = before.token();
        if (stepped && token.start <= position && position <= token.start + token.length && isTypeName(token.kind)) {
            candidate = before;
            found = true;
        }
    }
    if (!found && !past && isTypeName(first.token().kind) && first.hasPrevious()) {
        TokenIterator dot = first;
        dot.previous();
        if (dot.token().kind == Dot && dot.hasPrevious()) {
            TokenIterator name = dot;
            name.previous();
            if (isTypeName(name.token().kind)) {
                candidate = name;
                found = true;
            }
        }
    }
    if (!found)
        return {};
    // Back to the chain's first type name.
    TokenIterator head = candidate;
    while (head.hasPrevious()) {
        TokenIterator dot = head;
        dot.previous();
        if (dot.token().kind != Dot || !dot.hasPrevious())
            break;
        TokenIterator name = dot;
        name.previous();
        if (!isTypeName(name.token().kind))
            break;
        head = name;
    }
    // A chain after "." of something else is a member access.
    if (head.hasPrevious()) {
        TokenIterator dot = head;
        dot.previous();
        if (dot.token().kind == Dot) {
            if (!dot.hasPrevious())
                return {};
            TokenIterator before = dot;
            before.previous();
            if (!mayPrecedeDot(before.token().kind))
                return {};
        }
    }
    TextDocument* source = m_editor->sourceDocument();
    TypeName result;
    result.start = head.token().start;
    TokenIterator at = head;
    result.name = source->text().mid(at.token().start, at.token().length);
    int end = at.token().start + at.token().length;
    while (at.hasNext()) {
        TokenIterator dot = at;
        dot.next();
        if (dot.token().kind != Dot || !dot.hasNext())
            break;
        TokenIterator name = dot;
        name.next();
        if (!isTypeName(name.token().kind))
            break;
        result.name += KString(".") + source->text().mid(name.token().start, name.token().length);
        end = name.token().start + name.token().length;
        at = name;
    }
    result.length = end - result.start;
    return result;
}

bool KivoCodeEditorContextMenu::addTokenEntry(const std::shared_ptr<Menu>& menu, int start, int length, int kind)
{
    TextDocument* source = m_editor->sourceDocument();
    if (kind >= 55 && kind <= 58) {
        const KString text = source->text().mid(start, length);
        VazAction* entry = menu->menu->addAction(KString("Resolving symbol ") + quoted(text) + KString("..."));
        entry->setEnabled(false);
        menu->pending = entry;
        if (m_lookup) {
            std::weak_ptr<Menu> weak = menu;
            std::weak_ptr<KivoCodeEditorContextMenu*> alive = m_alive;
            // The previous request goes (and is cancelled) first.
            menu->request.reset();
            menu->request = m_lookup(start, length, [weak, alive](const SymbolInfo& info) {
                // A menu record that has gone, or a menu that closed, takes nothing.
                const std::shared_ptr<Menu> record = weak.lock();
                if (!record || record->closed)
                    return;
                VazAction* entry = record->pending;
                if (info.name.isEmpty()) {
                    if (record->shown)
                        entry->setTitle(KString("Unknown symbol"));
                    else
                        entry->setHidden(true);
                } else {
                    entry->setEnabled(true);
                    if (info.builtIn)
                        entry->setTitle(KString("See help for ") + quoted(info.name));
                    else if (info.kind == 4)
                        entry->setTitle(KString("Go to declaration of ") + quoted(info.name));
                    else
                        entry->setTitle(KString("Go to definition of ") + quoted(info.name));
                    entry->triggered.connect([alive, info](VazAction*) {
                        if (const std::shared_ptr<KivoCodeEditorContextMenu*> self = alive.lock())
                            (*self)->openSymbolInfo(info);
                    });
                }
                record->show();
            });
        }
        menu->menu->addSeparator();
        return true;
    }
    const char* type = nullptr;
    switch (kind) {
    case 18:
        type = "Color";
        break;
    case 61:
        type = "Int";
        break;
    case 77:
        type = "Float";
        break;
    case 121:
    case 122:
        type = "Bool";
        break;
    default:
        return false;
    }
    const KString name(type);
    VazAction* entry = menu->menu->addAction(KString("See help for ") + quoted(name));
    std::weak_ptr<KivoCodeEditorContextMenu*> alive = m_alive;
    entry->triggered.connect([alive, name](VazAction*) {
        if (const std::shared_ptr<KivoCodeEditorContextMenu*> self = alive.lock())
            if ((*self)->m_openHelp)
                (*self)->m_openHelp(name);
    });
    menu->menu->addSeparator();
    return true;
}

void KivoCodeEditorContextMenu::codeContextMenu(int displayPosition, float x, float y)
{
    TextDocument* display = m_editor->displayDocument();
    TextCursor cursor = display->cursor();
    // A click inside the selection keeps it.
    if (!cursor.hasSelection() || displayPosition < cursor.selectionStart() || displayPosition > cursor.selectionEnd())
        cursor = display->cursorForPosition(displayPosition);
    display->setCursor(cursor);
    const TextCursor sourceCursor = m_editor->transform()->cursorToSource(cursor);
    m_editor->sourceDocument()->setCursor(sourceCursor);

    auto menu = std::make_shared<Menu>();
    menu->x = x;
    menu->y = y;
    menu->menu = std::make_unique<VazMenu>();
    menu->popup = m_popup;
    const int position = sourceCursor.position();
    bool typeEntry = false;
    if (!sourceCursor.hasSelection()) {
        const TypeName name = qualifiedTypeNameAt(position);
        TypeInfo info;
        if (!name.name.isEmpty() && m_types && m_types(name.name, name.start, info)) {
            // On the definition itself there is nowhere to go.
            const bool onDefinition =
                info.file == m_filePath && name.start >= info.start && name.start <= info.start + info.length;
            KString title;
            if (!onDefinition) {
                if (info.builtIn)
                    title = KString("See help for ") + quoted(info.name);
                else if (info.projectDefinition)
                    title = KString("Go to definition of ") + quoted(info.name);
                else if (info.kind == 2 || info.kind == 3)
                    title = KString("Go to element ") + quoted(info.name);
            }
            if (!title.isEmpty()) {
                VazAction* entry = menu->menu->addAction(title);
                std::weak_ptr<KivoCodeEditorContextMenu*> alive = m_alive;
                entry->triggered.connect([alive, info, position](VazAction*) {
                    if (const std::shared_ptr<KivoCodeEditorContextMenu*> self = alive.lock())
                        (*self)->goToSymbol(info, position);
                });
                menu->menu->addSeparator();
                typeEntry = true;
            }
        }
    }
    bool asked = false;
    if (!sourceCursor.hasSelection() && !typeEntry) {
        const KivoTextLineLexer* lexer = m_editor->lexer();
        bool past = false;
        TokenIterator it = firstTokenFrom(lexer, position, past);
        bool added = false;
        if (!it.atEnd() && !past && it.token().start == position) {
            const Token token = it.token();
            added = addTokenEntry(menu, token.start, token.length, token.kind);
            asked = added && token.kind >= 55 && token.kind <= 58;
        }
        if (!added && !it.atEnd()) {
            TokenIterator before = it;
            bool stepped = past;
            if (!past && before.hasPrevious()) {
                before.previous();
                stepped = true;
            }
            const Token token = before.token();
            if (stepped && token.start <= position && position <= token.start + token.length) {
                added = addTokenEntry(menu, token.start, token.length, token.kind);
                asked = added && token.kind >= 55 && token.kind <= 58;
            }
        }
    }
    TextEdit* text = m_editor->textItem();
    VazAction* cut = menu->menu->addAction(KString("Cut"));
    VazAction* copy = menu->menu->addAction(KString("Copy"));
    VazAction* paste = menu->menu->addAction(KString("Paste"));
    const bool selected = sourceCursor.hasSelection();
    cut->setEnabled(text ? text->canCut() : selected);
    copy->setEnabled(text ? text->canCopy() : selected);
    paste->setEnabled(text ? text->canPaste() : false);
    if (text) {
        cut->triggered.connect([text](VazAction*) { text->cut(); });
        copy->triggered.connect([text](VazAction*) { text->copy(); });
        paste->triggered.connect([text](VazAction*) { text->paste(); });
    }
    if (asked && m_lookup) {
        // A quick answer is in the menu when it shows.
        EventLoop::mainLoop()->postDelayed(ShowDelayMs, [menu] { menu->show(); });
    } else {
        menu->show();
    }
}

void KivoCodeEditorContextMenu::openSymbolInfo(const SymbolInfo& info)
{
    if (info.name.isEmpty())
        return;
    if (info.builtIn) {
        if (m_openHelp)
            m_openHelp(info.name);
        return;
    }
    if (info.file == m_filePath)
        m_editor->setHighlight(info.start, info.length, 0);
    else if (m_openSymbol)
        m_openSymbol(info);
}

void KivoCodeEditorContextMenu::goToSymbol(const TypeInfo& info, int position)
{
    if (info.kind != 2) {
        if (m_openType)
            m_openType(info, position);
        return;
    }
    KString target = info.file;
    const std::shared_ptr<Helium::Debug::Data>& data = m_editor->errors()->debugData();
    if (data && position >= 0) {
        using Lookup = Helium::Debug::Data::ObjectLookup;
        const Helium::Debug::Compound::Object* object =
            data->objectAtPath(m_filePath, uint32_t(position), Lookup::TypeName);
        if (object && object->nested) {
            const Helium::Debug::SourceFile* file = object->nested->sourceFile();
            const KString compiled = file ? file->path : KString();
            if (compiled != target) {
                std::fprintf(stderr, "Internal error: Type lookup and compiler disagree. Compiler wins.\n");
                target = compiled;
                if (target.isEmpty())
                    return;
            }
        }
    }
    // The microscope's running instance of the object is the back list's to
    // restore; the project browser opens the file on the current drive.
    KivoEditorFile* current = m_editor->editorFile();
    m_editor->backList()->goToElement(FS::Path(current ? current->path().drive() : nullptr, target), {});
}
