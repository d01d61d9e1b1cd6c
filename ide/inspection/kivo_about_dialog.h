#pragma once

// The "built with" box of a played or exported application: a small window
// of a fixed size whose item, a component of the environment's interface
// folder, shows the application's name, version and icon, and what it was
// made with.

#include "core/string/kstring.h"
#include "ide/toolkit/vaz_window.h"
#include "vm/interpreter/native_bridge.h"

class Context;
class Item;
class KivoModule;

class KivoAboutDialog : public VazWindow {
public:
    // Builds the window, hidden. When its component does not load, the
    // errors go to standard error and the box has no item: it never shows.
    explicit KivoAboutDialog(VazWindow* owner);
    ~KivoAboutDialog() override;

    Item* item() const { return m_item; }

    // Writes "name" and "version" on the item.
    void setInfo(const KString& name, const KString& version);
    // Moves the dialog centred over the window's content, its size
    // unchanged, then shows it, raises it and makes it the key window.
    // Without an item it shows nothing, says so on standard error and
    // answers false.
    bool showCentredOver(VazWindow* window);

    // The interface file of the box, in the interface folder.
    static constexpr const char* builtWithFile = "BuiltWithDialog.kivo";

    void shown() override;
    void hidden() override;

private:
    bool loadItem(const KString& file);
    void writeEnabled(bool enabled);

    KivoModule* m_module = nullptr;
    Context* m_context = nullptr;
    Item* m_item = nullptr;
    Kivo::I::CallSiteCache m_nameSite;
    Kivo::I::CallSiteCache m_versionSite;
    Kivo::I::CallSiteCache m_enabledSite;
};
