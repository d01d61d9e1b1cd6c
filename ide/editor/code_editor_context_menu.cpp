// The code editor's context menu and the navigation behind its entries.
#include "ide/editor/code_editor_context_menu.h"

#include "compiler/ast/ast.h"
#include "compiler/dom/dom.h"
#include "core/eventloop/event_loop.h"
#include "core/log/klog.h"
#include "core/text/text_document.h"
#include "ide/editor/code_editor_back_list.h"
#include "ide/editor/code_editor_errors.h"
#include "ide/editor/code_outline.h"
#include "ide/editor/kivo_code_editor.h"
#include "ide/project/editing/editor_file.h"
#include "ide/source/kivo_dom.h"
#include "vm/debug/debug_data.h"

#include "ide/editor/text_document_transform.h"
#include "ide/editor/text_line_lexer.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu.h"
#include "runtime/gestures/gesture.h"
#include "runtime/gestures/gesture_language.h"
#include "runtime/items/item.h"
#include "runtime/items/text_edit.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <cstdio>
#include <set>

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
    // The lookup may give a token that begins before the position, so the loop steps on to one
    // that begins at or after it. For tokens at 0 and 5, position 3 ends on the one at 5.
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

// A signal the "Events" submenu lists: an event, or a handler slot.
bool isSignal(uint32_t flags)
{
    // Either the event bit is set, or the bits under the combined mask equal the delegate value
    // exactly.
    return (flags & MetaObject::PropertyData::Event) ||
        (flags & MetaObject::PropertyData::EventOrDelegate) == MetaObject::PropertyData::Delegate;
}

// Where a frozen class's records may be read: the module image that holds
// it (null data: only native records are read).
struct Image {
    const char* data = nullptr;
    size_t size = 0;
    // The size is compared first so that the subtraction cannot wrap. In an image of 100 bytes, 8
    // bytes at offset 96 are refused, as 96 is greater than 92. Null data holds nothing.
    bool holds(const void* at, size_t bytes) const
    {
        const char* p = static_cast<const char*>(at);
        return data && p >= data && bytes <= size && size_t(p - data) <= size - bytes;
    }
};

// The signals of a class and its parents in their numbering order, without
// "$" names; a name that a class overrides is listed once.
std::vector<std::pair<KString, const MetaObject::PropertyData*>> signalsOf(const MetaObject* meta)
{
    std::vector<std::pair<KString, const MetaObject::PropertyData*>> out;
    if (!meta)
        return out;
    std::set<KString> seen;
    for (const auto& [name, data] : meta->properties()) {
        // The name is added to the set as the last test, so a property that is skipped for another
        // reason does not block a signal of the same name met later. The first signal met under a
        // name wins.
        if (!data || !isSignal(data->flags) || name.startsWith(KString("$")) || !seen.insert(name).second)
            continue;
        out.emplace_back(name, data);
    }
    // The property table's own order is not relied on; the index decides, and the stable sort
    // keeps signals with equal indexes in the order they were met.
    std::stable_sort(
        out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second->index < b.second->index; });
    return out;
}

// The parameter names of a signal; a compiled record is read only inside
// its image (names it cannot read are "arg" and the number).
std::vector<KString> parameterNames(const MetaObject::PropertyData* signal, const Image& image)
{
    std::vector<KString> names;
    // The two lowest bits are tags, so a value below 4 holds neither an address nor an offset.
    if (!signal || signal->typeWord < 4)
        return names;
    const bool compiled = image.holds(signal, sizeof *signal);
    const MetaObject::MethodData* data = nullptr;
    if (compiled) {
        if (!(signal->typeWord & 1))
            return names;
        // In a compiled record the word is an offset from the signal record itself, with the tag
        // bits masked off: 0x41 means 0x40 bytes after it. The result is checked against the image
        // before it is read.
        data = reinterpret_cast<const MetaObject::MethodData*>(
            reinterpret_cast<const char*>(signal) + int64_t(signal->typeWord & ~uint64_t(3)));
        if (!image.holds(data, sizeof *data))
            return names;
    } else if (signal->typeWord & 1) {
        // A compiled record outside any image the editor knows.
        return names;
    } else {
        // A native record holds the address directly, so no image check applies to it.
        data = reinterpret_cast<const MetaObject::MethodData*>(signal->typeWord);
    }
    // The count comes from the record itself, so in an image each parameter is checked before it
    // is read. Running out of the image ends the list with the names found so far.
    for (uint32_t i = 0; i < data->parameterCount; ++i) {
        const MetaObject::MethodData::Parameter* parameter = data->parameters() + i;
        if (compiled && !image.holds(parameter, sizeof *parameter))
            break;
        // Names in a compiled record are decoded against the image's base, native ones without a
        // base.
        KString name = TypeRegistry::decodeTypeName(parameter->name, compiled ? image.data : nullptr);
        if (name.isEmpty())
            name = KString("arg") + KString::number(int64_t(i + 1));
        names.push_back(name);
    }
    return names;
}

constexpr int GesturePrefixLength = 8; // "Gesture."

} // namespace

// The state of one opened menu. The delayed closure holds it strongly, while the lookup's closure
// holds it weakly: the record owns the request, and a strong reference back could keep both alive
// for good.
struct KivoCodeEditorContextMenu::Menu {
    float x = 0;
    float y = 0;
    std::unique_ptr<VazMenu> menu;
    Popup popup;
    bool shown = false;
    bool closed = false;
    // Released with the record: that cancels a request still running.
    std::shared_ptr<void> request;
    // The disabled "Resolving symbol" entry that the answer fills in; it belongs to the menu. It
    // is set before the lookup starts, so the callback can rely on it.
    VazAction* pending = nullptr;

    // Called by both the timer and the lookup's answer; the first call opens the menu and the
    // second does nothing.
    void show()
    {
        if (shown)
            return;
        // Set before the popup runs, because an answer may arrive while the menu is open: it must
        // then retitle the entry in place and not open the menu again. The menu counts as closed
        // once the popup returns.
        shown = true;
        if (popup)
            popup(menu.get(), x, y);
        closed = true;
    }
};

// The shared pointer to this object is handed to menu closures as a weak one, so an entry
// triggered after the object has gone does nothing.
KivoCodeEditorContextMenu::KivoCodeEditorContextMenu(KivoCodeEditor* editor)
    : m_editor(editor), m_alive(std::make_shared<KivoCodeEditorContextMenu*>(this))
{
}

KivoCodeEditorContextMenu::~KivoCodeEditorContextMenu() = default;

// Finds the whole dotted type name around a position, whichever part was hit. If A, B and C are
// type names in "A.B.C", position 2 picks B, the walk back reaches A and the walk forward reaches
// C: name "A.B.C", start 0, length 5. An empty name means that there is no type name here.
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
        // If every token starts before the position, the iterator already stands on the last one,
        // which is the token to test; stepping back would miss it.
        bool stepped = past;
        if (!past && before.hasPrevious()) {
            before.previous();
            stepped = true;
        }
        const Token token = before.token();
        // The end is inclusive, so a cursor right behind the last character still counts: a token
        // from 4 to 8 is hit at position 8.
        if (stepped && token.start <= position && position <= token.start + token.length && isTypeName(token.kind)) {
            candidate = before;
            found = true;
        }
    }
    // Covers a position between a dot and the type name after it, where neither of the
    // neighbouring tokens matched. The name before the dot is taken, and the walks below restore
    // the full chain.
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
    // Moves back two tokens at a time, dot and name, and stops at the first pair that does not
    // fit, so head always stands on a type name.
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
    // Starts again from the head, not from the candidate, so that the text of the earlier parts is
    // collected too.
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
    // The length spans the source from the first name to the end of the last, while the name is
    // joined with bare dots. With spaces around a dot the length is therefore greater than the
    // name's.
    result.length = end - result.start;
    return result;
}

// Adds the entry for one token, followed by a separator, and tells whether it did. Kinds 55 to 58
// need the symbol lookup and get a placeholder; the kinds in the switch get a help entry at once.
// On false the menu is unchanged and the caller may try another token.
bool KivoCodeEditorContextMenu::addTokenEntry(const std::shared_ptr<Menu>& menu, int start, int length, int kind)
{
    TextDocument* source = m_editor->sourceDocument();
    if (kind >= 55 && kind <= 58) {
        const KString text = source->text().mid(start, length);
        VazAction* entry = menu->menu->addAction(KString("Resolving symbol ") + quoted(text) + KString("..."));
        entry->setEnabled(false);
        menu->pending = entry;
        // Without a lookup the placeholder stays disabled, and the menu is then shown without
        // delay.
        if (m_lookup) {
            std::weak_ptr<Menu> weak = menu;
            std::weak_ptr<KivoCodeEditorContextMenu*> alive = m_alive;
            // The previous request goes (and is cancelled) first.
            menu->request.reset();
            // The record keeps the returned handle, so the request lasts no longer than the menu
            // it was made for.
            menu->request = m_lookup(start, length, [weak, alive](const SymbolInfo& info) {
                // A menu record that has gone, or a menu that closed, takes nothing.
                const std::shared_ptr<Menu> record = weak.lock();
                if (!record || record->closed)
                    return;
                VazAction* entry = record->pending;
                // An empty name means that nothing was found. The placeholder is hidden if the
                // menu is not open yet; in an open menu it is retitled instead, so that no entry
                // disappears under the pointer.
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
                    // The info is captured by value, since the reference is the callback's
                    // argument and the entry may be triggered long after it returns.
                    entry->triggered.connect([alive, info](VazAction*) {
                        if (const std::shared_ptr<KivoCodeEditorContextMenu*> self = alive.lock())
                            (*self)->openSymbolInfo(info);
                    });
                }
                // An answer that comes before the timer opens the menu at once; the later timer
                // call then has no effect.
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
    // The help callback is tested when the entry is triggered, not when it is built, so one set in
    // the meantime is used.
    entry->triggered.connect([alive, name](VazAction*) {
        if (const std::shared_ptr<KivoCodeEditorContextMenu*> self = alive.lock())
            if ((*self)->m_openHelp)
                (*self)->m_openHelp(name);
    });
    menu->menu->addSeparator();
    return true;
}

// Opens the menu for a click at a display position. The cursor is placed first and carried over to
// the source document; everything after that works in source positions. Type and symbol entries
// come first, then the editing commands, then the events of the object at the cursor.
void KivoCodeEditorContextMenu::codeContextMenu(int displayPosition, float x, float y)
{
    TextDocument* display = m_editor->displayDocument();
    TextCursor cursor = display->cursor();
    // A click inside the selection keeps it.
    if (!cursor.hasSelection() || displayPosition < cursor.selectionStart() || displayPosition > cursor.selectionEnd())
        cursor = display->cursorForPosition(displayPosition);
    display->setCursor(cursor);
    // Display and source positions differ where the transform inserts text, so the cursor must be
    // mapped before it is used on the source.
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
        // The resolved type name is tried first, since it needs no waiting; the token entries
        // below are used when it yields no title.
        const TypeName name = qualifiedTypeNameAt(position);
        TypeInfo info;
        if (!name.name.isEmpty() && m_types && m_types(name.name, name.start, info)) {
            // On the definition itself there is nowhere to go.
            const bool onDefinition = isOwnDefinition(info, name.start);
            KString title;
            if (!onDefinition) {
                // The order matters: a built-in type leads to its help whatever its kind, and a
                // project definition is preferred to an element. A type that fits none of these
                // leaves the title empty, and the token at the cursor is tried instead.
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
                // Info and position are copied, as both are locals of a call that may have
                // returned when the entry is triggered.
                entry->triggered.connect([alive, info, position](VazAction*) {
                    if (const std::shared_ptr<KivoCodeEditorContextMenu*> self = alive.lock())
                        (*self)->goToSymbol(info, position);
                });
                menu->menu->addSeparator();
                typeEntry = true;
            }
        }
    }
    // True once an entry waits for the symbol lookup; this alone decides whether showing the menu
    // is delayed.
    bool asked = false;
    if (!sourceCursor.hasSelection() && !typeEntry) {
        const KivoTextLineLexer* lexer = m_editor->lexer();
        bool past = false;
        TokenIterator it = firstTokenFrom(lexer, position, past);
        bool added = false;
        // A token that starts right at the cursor goes first. In "foo(" with the cursor at 3 that
        // is the bracket, and if it adds nothing, the token before, from 0 to 3, is tried because
        // its end touches the cursor.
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
                // Only kinds 55 to 58 start a lookup; the help entries are complete already and
                // need no waiting.
                asked = added && token.kind >= 55 && token.kind <= 58;
            }
        }
    }
    TextEdit* text = m_editor->textItem();
    VazAction* cut = menu->menu->addAction(KString("Cut"));
    VazAction* copy = menu->menu->addAction(KString("Copy"));
    VazAction* paste = menu->menu->addAction(KString("Paste"));
    const bool selected = sourceCursor.hasSelection();
    // The text item decides what is possible. Without one, cut and copy follow the selection and
    // paste stays disabled.
    cut->setEnabled(text ? text->canCut() : selected);
    copy->setEnabled(text ? text->canCopy() : selected);
    paste->setEnabled(text ? text->canPaste() : false);
    if (text) {
        cut->triggered.connect([text](VazAction*) { text->cut(); });
        copy->triggered.connect([text](VazAction*) { text->copy(); });
        paste->triggered.connect([text](VazAction*) { text->paste(); });
    }
    // The events belong to the object around a plain cursor; with a selection the submenu is left
    // out.
    if (!sourceCursor.hasSelection()) {
        const KivoDom::Object object = m_editor->outline()->objectAt(position, 1);
        if (!object.isNull()) {
            menu->menu->addSeparator();
            buildEventsMenu(menu->menu->addMenu(KString("Events")), object);
        }
    }
    if (asked && m_lookup) {
        // A quick answer is in the menu when it shows.
        EventLoop::mainLoop()->postDelayed(ShowDelayMs, [menu] { menu->show(); });
    } else {
        menu->show();
    }
}

// Built-in symbols open their help, a symbol in the file being edited is highlighted in place, and
// one in another file is handed on. An empty name does nothing.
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

// Kind 2 is opened as a file through the back list; all other kinds go to the type callback. The
// position is where the name was used, and a negative one skips the check against the compiled
// data.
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
        // The build may have read the file under another path, so the build path is used when
        // there is one.
        const Helium::Debug::Compound::Object* object =
            data->objectAtPath(m_buildPath.isEmpty() ? m_filePath : m_buildPath, uint32_t(position), Lookup::TypeName);
        if (object && object->nested) {
            const Helium::Debug::SourceFile* file = object->nested->sourceFile();
            const KString compiled = file ? file->path : KString();
            // The compiled object says which file it really came from, so its path replaces the
            // one from the type lookup. If the compiler gives no path, there is no file to open
            // and the step is dropped.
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
    // The empty selection clears the microscope's instance for the new file; the back list saves
    // the current one first, so that stepping back can restore it.
    m_editor->backList()->goToElement(FS::Path(current ? current->path().drive() : nullptr, target), {});
}

// The flags choose which types may be followed: 1 allows built-in ones, 2 allows the others, 3
// allows both and 0 none.
void KivoCodeEditorContextMenu::goToSymbolAt(int position, int flags)
{
    const TypeName name = qualifiedTypeNameAt(position);
    TypeInfo info;
    if (name.name.isEmpty() || !m_types || !m_types(name.name, position, info))
        return;
    if (((flags & 1) && info.builtIn) || ((flags & 2) && !info.builtIn))
        goToSymbol(info, position);
}

void KivoCodeEditorContextMenu::goToObjectSymbol(const KivoDom::Object& object, int flags)
{
    if (!object.isNull())
        goToSymbolAt(object.sourceRange().offset, flags);
}

// Adds an entry for a built-in type or for kinds 2 and 3, and leaves the menu unchanged for
// anything else.
void KivoCodeEditorContextMenu::buildGoToObjectMenuItem(VazMenu* menu, const KivoDom::Object& object)
{
    TypeInfo info;
    if (!menu || object.isNull() || !m_types || !m_types(object.typeName(), object.sourceRange().offset, info))
        return;
    KString title;
    if (info.builtIn)
        title = KString("See help for ") + quoted(info.name);
    else if (info.kind == 2 || info.kind == 3)
        title = KString("Go to element ") + quoted(info.name);
    else
        return;
    std::weak_ptr<KivoCodeEditorContextMenu*> alive = m_alive;
    // The object is captured, not its type info, so the type is looked up again from the object's
    // offset when the entry is triggered. The 3 accepts built-in types and others alike.
    menu->addAction(title)->triggered.connect([alive, object](VazAction*) {
        if (const std::shared_ptr<KivoCodeEditorContextMenu*> self = alive.lock())
            (*self)->goToObjectSymbol(object, 3);
    });
}

// Prefers the class that the build gave this very object and falls back to the class of its type
// name. Returns null when neither is known.
const MetaObject* KivoCodeEditorContextMenu::metaObjectForObject(const KivoDom::Object& object)
{
    if (object.isNull())
        return nullptr;
    const int32_t start = object.sourceRange().offset;
    const std::shared_ptr<Helium::Debug::Data>& data = m_editor->errors()->debugData();
    const KString& path = m_buildPath.isEmpty() ? m_filePath : m_buildPath;
    // An id of 0 stands for a file that the build does not know, and the type lookup is then used.
    const uint16_t file = data ? data->sourceFileId(path) : 0;
    // The build's spans are those of the text it read: after an edit they
    // may name another object.
    if (file && data->sourceText(file) == m_editor->sourceDocument()->text()) {
        using Lookup = Helium::Debug::Data::ObjectLookup;
        // An object that is not found, or has no class of its own in the build, falls through to
        // the lookup by type name.
        if (const Helium::Debug::Compound::Object* compiled = data->objectAt(file, uint32_t(start), Lookup::TypeName))
            if (const MetaObject* meta = compiled->leafMetaObject())
                return meta;
    }
    TypeInfo info;
    if (m_types && m_types(object.typeName(), start, info))
        return info.metaObject;
    return nullptr;
}

// Lists the signals of the object's class and, for items, those of the attached gesture. Choosing
// one goes to its handler, which is created if the object has none yet.
void KivoCodeEditorContextMenu::buildEventsMenu(VazMenu* menu, const KivoDom::Object& object)
{
    if (!menu)
        return;
    const MetaObject* meta = metaObjectForObject(object);
    std::weak_ptr<KivoCodeEditorContextMenu*> alive = m_alive;
    // The title serves as the event name as well, so its text must stay in the form that
    // goToHandler expects, including the "Gesture." prefix.
    auto add = [&](const KString& title) {
        menu->addAction(title)->triggered.connect([alive, object, title](VazAction*) {
            if (const std::shared_ptr<KivoCodeEditorContextMenu*> self = alive.lock())
                (*self)->goToHandler(object, title);
        });
    };
    bool added = false;
    for (const auto& signal : signalsOf(meta)) {
        add(signal.first);
        added = true;
    }
    const MetaObject* item = MetaObject::itemClass();
    // The gesture signals are offered only when the class is known and inherits from the item
    // class.
    if (meta && item && meta->inherits(item)) {
        menu->addSeparator();
        for (const auto& signal : signalsOf(Gesture::Attached::staticMetaObject())) {
            add(KString("Gesture.") + signal.first);
            added = true;
        }
    }
    // With no signals, for instance when the class is unknown, the submenu stays visible but
    // disabled.
    menu->setEnabled(added);
}

// Goes to the object's handler for the event and adds an empty one first if needed. False means
// that the object has no node, the signal is unknown or the insertion failed; true is returned
// even for a handler without a body, which is just highlighted.
bool KivoCodeEditorContextMenu::goToHandler(const KivoDom::Object& object, const KString& event)
{
    if (object.isNull() || !object.node())
        return false;
    Silver::AST::UiEventHandler* handler = object.eventHandler(event);
    if (!handler) {
        // The signal decides the parameters: the attached gesture's for a
        // "Gesture." name, else the object's class's.
        const bool gesture = event.startsWith(KString("Gesture."));
        const MetaObject* meta = gesture ? Gesture::Attached::staticMetaObject() : metaObjectForObject(object);
        // "Gesture." is cut from the name for the search, since the attached class lists its
        // signals without it. The full name stays in use for the handler's text and lookup.
        const KString name = gesture ? event.mid(GesturePrefixLength) : event;
        const MetaObject::PropertyData* signal = nullptr;
        for (const auto& entry : signalsOf(meta))
            if (entry.first == name)
                signal = entry.second;
        if (!signal)
            return false;
        Image image;
        const std::shared_ptr<Helium::Debug::Data>& data = m_editor->errors()->debugData();
        // The gesture's class is not taken from the build, so its image stays empty and its
        // records are read as native ones.
        if (data && !gesture) {
            image.data = reinterpret_cast<const char*>(data->moduleData().constData());
            image.size = size_t(data->moduleData().length());
        }
        // For an event "moved" with parameters x and y this gives "on moved(x, y) {}"; without
        // parameters the brackets are left out.
        KString text = KString("on ") + event;
        const std::vector<KString> parameters = parameterNames(signal, image);
        if (!parameters.empty()) {
            text += KString("(");
            for (size_t i = 0; i < parameters.size(); ++i)
                text += (i ? KString(", ") : KString()) + parameters[i];
            text += KString(")");
        }
        text += KString(" {}");
        handler = insertHandler(object, event, text);
        if (!handler)
            return false;
    }
    const Silver::AST::SourceLocation first = handler->firstLocation();
    const Silver::AST::SourceLocation last = handler->lastLocation();
    // The length runs from the first token to the end of the last: with the first at 100 and a
    // closing brace of length 1 at 130, it is 31.
    m_editor->setHighlight(int(first.offset), int(last.offset + last.length - first.offset), 0);
    if (!handler->body)
        return true;
    m_editor->setMode(KivoCodeEditor::CodeMode);
    if (Item* view = m_editor->codeEditorItem())
        view->takeFocus();
    int position = -1;
    if (handler->body->kind == Silver::AST::Node::Kind_Block) {
        auto* block = static_cast<Silver::AST::Block*>(handler->body);
        // The cursor goes to the first statement, or right after the opening brace when the block
        // is empty. For a new handler that is between its braces, ready for typing.
        position = block->statements && block->statements->statement
            ? int(block->statements->statement->firstLocation().offset)
            : int(block->lbraceLocation.offset + 1);
    } else {
        position = int(handler->body->firstLocation().offset);
    }
    TextDocument* source = m_editor->sourceDocument();
    // The offset comes from the tree, so it is clamped to keep the cursor within the document's
    // text.
    source->setCursor(source->cursorForPosition(std::clamp(position, 0, source->length())));
    if (TextEdit* text = m_editor->textItem())
        text->ensureCursorVisible();
    return true;
}

// Parses the text as a member, moves it into the object's tree and returns the handler found
// there. Null means that there is no tree or document, the text does not parse as a handler, the
// document cannot be written or the tree refused the piece.
Silver::AST::UiEventHandler* KivoCodeEditorContextMenu::insertHandler(
    const KivoDom::Object& object, const KString& event, const KString& text)
{
    const std::shared_ptr<Silver::Dom> tree = object.tree();
    KivoDom::Document* document = object.document();
    if (!tree || !document)
        return nullptr;
    // The member is parsed inside a stand-in object over the tree's pool, so
    // that the tree can take it as one of its own.
    Silver::Dom piece(KString("Item {\n") + text + KString("\n}"), tree->pool(), 0);
    auto* wrapper = piece.firstMember() && piece.firstMember()->kind == Silver::AST::Node::Kind_UiObjectDefinition
        ? static_cast<Silver::AST::UiObjectDefinition*>(piece.firstMember())
        : nullptr;
    Silver::AST::UiObjectMember* member = wrapper && wrapper->initializer && wrapper->initializer->members
        ? wrapper->initializer->members->member
        : nullptr;
    if (!member || member->kind != Silver::AST::Node::Kind_UiEventHandler) {
        KLog() << "Code editor: the handler text does not parse:" << text;
        return nullptr;
    }
    // Asked before anything is changed, so a refusal leaves both the tree and the undo stack as
    // they were.
    if (!document->prepareWrite(tree))
        return nullptr;
    {
        // The batch is declared after the edit group and so ends before it, which keeps all of its
        // changes in one undo step. Both have ended when the handler is looked up below.
        KivoCodeEditor::EditGroup group(m_editor);
        KivoDom::Document::ChangeBatch batch(document);
        const Silver::Dom::Result result = tree->insertPiece(object.node(), piece.cutMember(wrapper, member), true);
        if (!result) {
            KLog() << "Code editor: inserting the handler was refused:" << result.error().message().toStdString();
            return nullptr;
        }
    }
    return object.eventHandler(event);
}
