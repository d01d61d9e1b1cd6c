/*
 * Wraps the interface module's download item in a fixed-size window and passes values between the
 * two. The setters write the item's properties, and the item's cancel signal comes back through
 * the connection list to cancelPressed, which emits cancelled.
 */
#include "ide/shell/kivo_download_panel.h"

#include "ide/shell/kivo_ide.h"
#include "runtime/items/item.h"
#include "vm/interpreter/connection_list.h"
#include "vm/interpreter/native_bridge.h"

#include <cmath>

using Kivo::I::CallSiteCache;

KivoDownloadPanel::KivoDownloadPanel()
    : VazWindow(0, static_cast<ParentChild*>(nullptr)), m_connections(std::make_unique<Kivo::I::ConnectionList>())
{
    setTitle(KString::fromLiteral("Download"));
    KivoIDE* ide = KivoIDE::instance();
    Item* root = ide ? ide->rootItem() : nullptr;
    static CallSiteCache makeSite, cancelSite;
    Object* made = Kivo::I::kivoCallRVItem(makeSite, root, "shareDownload");
    m_content = static_cast<Item*>(Object::castTo(made, Item::staticMetaObject()));
    // A missing item is logged by the bridge; the window then has no content.
    m_connections->add(
        Kivo::I::kivoConnect(cancelSite, m_content.get(), "cancel", this, &KivoDownloadPanel::cancelPressed));
    if (!m_content)
        return;
    // Rounded up so that the window never cuts the item: 300.2 by 90 gives 301 by 90.
    setFixedSize(int(std::ceil(m_content->width())), int(std::ceil(m_content->height())));
    this->root()->setContext(ide->root()->context());
    this->root()->setItem(m_content.get());
}

KivoDownloadPanel::~KivoDownloadPanel()
{
    // The connection leads to this panel's cancelPressed, so it is dropped first; then the
    // window's root lets go of the item and the context while both still exist.
    m_connections.reset();
    root()->setItem(nullptr);
    root()->setContext(nullptr);
}

void KivoDownloadPanel::setProgress(float progress)
{
    static CallSiteCache site;
    if (m_content)
        Kivo::I::kivoWrite(site, m_content.get(), "progress", progress);
}

void KivoDownloadPanel::setText(const KString& text)
{
    // Kept even when there is no item, so text() answers what was last set.
    m_text = text;
    static CallSiteCache site;
    if (m_content)
        Kivo::I::kivoWrite(site, m_content.get(), "text", text);
}

void KivoDownloadPanel::cancelPressed()
{
    cancelled.emit();
}
