#pragma once

// The sheet that shows a share download over the main window: the
// interface module's "shareDownload" item (its "text", its "progress" from 0
// to 1, and Cancel, which raises "cancel"), sized to the item.

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"
#include "ide/toolkit/vaz_window.h"
#include "vm/object/gc.h"

#include <memory>

class Item;
namespace Kivo::I {
class ConnectionList;
}

class KivoDownloadPanel : public VazWindow {
public:
    // Made from the environment's root item; without the item the panel is
    // empty and its Cancel is never raised.
    KivoDownloadPanel();
    ~KivoDownloadPanel() override;
    KivoDownloadPanel(const KivoDownloadPanel&) = delete;
    KivoDownloadPanel& operator=(const KivoDownloadPanel&) = delete;

    void setProgress(float progress);
    void setText(const KString& text);
    KString text() const { return m_text; }
    Item* contentItem() const { return m_content.get(); }

    // The item's Cancel was pressed (emitted on the main thread, from the
    // item's handler: a receiver that ends the panel posts that first).
    delegate<void()> cancelled;

private:
    void cancelPressed();

    GC::Root<Item> m_content;
    std::unique_ptr<Kivo::I::ConnectionList> m_connections;
    KString m_text;
};
