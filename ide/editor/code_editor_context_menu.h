#pragma once

#include "core/string/kstring.h"
#include "ide/editor/code_editor_highlights.h"

#include <cstdint>
#include <functional>
#include <memory>

class KivoCodeEditor;
class MetaObject;
class VazMenu;
namespace KivoDom {
class Object;
}
namespace Silver::AST {
class UiEventHandler;
}

// The code editor's context menu: for the word under the cursor a way to
// what it names (a help page, a definition or declaration, an element's
// file), then Cut, Copy and Paste, and on an object's type name an "Events"
// submenu that goes to the object's handler of a signal, made when missing.
// A symbol that only code suggestions can
// resolve is asked about when the menu opens; the menu shows at once when
// it asks nothing, else after 120 ms (so that a quick answer is in it) and
// a later answer retitles the open menu's entry.
class KivoCodeEditorContextMenu {
public:
    using SymbolInfo = KivoCodeEditorHighlights::SymbolInfo;

    // A dotted type name under a position.
    struct TypeName {
        KString name;
        int start = 0;
        int length = 0;
    };
    // The project's types' answer for a type name (Part of the type
    // manager's record that the menu reads).
    struct TypeInfo {
        KString file;
        KString name;
        int32_t kind = 0;
        bool builtIn = false;
        bool projectDefinition = false;
        int32_t start = 0;
        int32_t length = 0;
        // The type's class: its signals fill the "Events" submenu.
        const MetaObject* metaObject = nullptr;
    };
    using TypeLookup = std::function<bool(const KString& name, int position, TypeInfo& info)>;
    // Pops the menu up and returns when it closed.
    using Popup = std::function<void(VazMenu* menu, float x, float y)>;

    explicit KivoCodeEditorContextMenu(KivoCodeEditor* editor);
    ~KivoCodeEditorContextMenu();
    KivoCodeEditorContextMenu(const KivoCodeEditorContextMenu&) = delete;
    KivoCodeEditorContextMenu& operator=(const KivoCodeEditorContextMenu&) = delete;

    void setSymbolLookup(KivoCodeEditorHighlights::SymbolLookup lookup) { m_lookup = std::move(lookup); }
    void setTypeLookup(TypeLookup lookup) { m_types = std::move(lookup); }
    // The type lookup's answer for a name at a position; false without one.
    bool lookupType(const KString& name, int position, TypeInfo& info) const
    {
        return m_types && m_types(name, position, info);
    }
    // Whether a name starting at position is the type's own definition in
    // the menu's file.
    bool isOwnDefinition(const TypeInfo& info, int position) const
    {
        return info.file == m_filePath && position >= info.start && position <= info.start + info.length;
    }
    void setPopup(Popup popup) { m_popup = std::move(popup); }
    // Help links ("See help for"), symbols of other files, and types.
    void setHelpOpener(std::function<void(const KString& name)> open) { m_openHelp = std::move(open); }
    void setSymbolOpener(std::function<void(const SymbolInfo&)> open) { m_openSymbol = std::move(open); }
    void setTypeOpener(std::function<void(const TypeInfo&, int position)> open) { m_openType = std::move(open); }
    void setFilePath(const KString& path) { m_filePath = path; }
    const KString& filePath() const { return m_filePath; }

    TypeName qualifiedTypeNameAt(int position) const;
    // The menu at a display position (the click) and a point of the window.
    void codeContextMenu(int displayPosition, float x, float y);
    // Acts on a resolved symbol.
    void openSymbolInfo(const SymbolInfo& info);
    // Follows a type from a position (-1: none known). An element (kind 2)
    // opens the file the last build compiled it from when that differs from
    // the type lookup's (saying so on standard error), as a step of the back
    // list; other types go to the type opener.
    void goToSymbol(const TypeInfo& info, int position);
    // Follows the type named at a position: flags bit 0 allows built-in
    // types, bit 1 the project's.
    void goToSymbolAt(int position, int flags);
    // goToSymbolAt the start of the object's source range.
    void goToObjectSymbol(const KivoDom::Object& object, int flags);

    // The entry going to an object's type ("See help for", "Go to
    // element"), when it has one; the outline's menu shares it.
    void buildGoToObjectMenuItem(VazMenu* menu, const KivoDom::Object& object);
    // Fills a submenu with the object's signals, the attached "Gesture"
    // ones after a separator for items; disabled when there are none.
    void buildEventsMenu(VazMenu* menu, const KivoDom::Object& object);
    // The class of a source object: the last build's when it compiled the
    // object, else the type lookup's; null when neither knows it.
    const MetaObject* metaObjectForObject(const KivoDom::Object& object);
    // Puts the cursor into the object's handler of the event ("Gesture."
    // names the attached gesture's signals), inserting an empty one first
    // when there is none as one undo step. False when the object has no such
    // signal.
    bool goToHandler(const KivoDom::Object& object, const KString& event);

    static constexpr unsigned ShowDelayMs = 120;

    // The build's name of the file (the debug data's source file).
    void setBuildPath(const KString& path) { m_buildPath = path; }

private:
    struct Menu;
    Silver::AST::UiEventHandler* insertHandler(
        const KivoDom::Object& object, const KString& event, const KString& text);
    bool addTokenEntry(const std::shared_ptr<Menu>& menu, int start, int length, int kind);

    KivoCodeEditor* m_editor;
    KivoCodeEditorHighlights::SymbolLookup m_lookup;
    TypeLookup m_types;
    Popup m_popup;
    std::function<void(const KString&)> m_openHelp;
    std::function<void(const SymbolInfo&)> m_openSymbol;
    std::function<void(const TypeInfo&, int)> m_openType;
    KString m_filePath;
    KString m_buildPath;
    std::shared_ptr<KivoCodeEditorContextMenu*> m_alive;
};
