#pragma once

// The about box: a small window of a fixed size whose user-interface item,
// a component of the environment's interface folder, shows everything. The
// BuiltWith box belongs to a played or exported application: its name,
// version and icon, and what it was made with.

#include "core/string/kstring.h"
#include "ide/toolkit/vaz_window.h"
#include "vm/interpreter/native_bridge.h"

class Context;
class Item;
class KivoModule;

class KivoAboutDialog : public VazWindow {
public:
    enum Mode {
        // The environment's own about box. The interface folder holds no
        // item for it, so its window stays empty.
        About = 0,
        BuiltWith = 1,
    };

    // Builds the window, hidden. Without its item (another mode, or a
    // component that does not load, reported on standard error) the window
    // stays empty.
    KivoAboutDialog(Mode mode, VazWindow* owner);
    ~KivoAboutDialog() override;

    Mode mode() const { return m_mode; }
    Item* item() const { return m_item; }

    // Writes "name" and "version" on the item.
    void setInfo(const KString& name, const KString& version);
    // Moves the dialog centred over the window's content, its size
    // unchanged, then shows it, raises it and makes it the key window.
    void showCentredOver(VazWindow* window);

    // The interface file of the BuiltWith box, in the interface folder.
    static constexpr const char* builtWithFile = "BuiltWithDialog.kivo";

    void shown() override;
    void hidden() override;

private:
    bool loadItem(const KString& file);
    void writeEnabled(bool enabled);

    Mode m_mode;
    KivoModule* m_module = nullptr;
    Context* m_context = nullptr;
    Item* m_item = nullptr;
    Kivo::I::CallSiteCache m_nameSite;
    Kivo::I::CallSiteCache m_versionSite;
    Kivo::I::CallSiteCache m_enabledSite;
};
