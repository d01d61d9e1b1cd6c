#include "ide/editor/code_outline.h"

#include "core/text/text_document.h"
#include "vm/object/context.h"

KivoCodeOutline::KivoCodeOutline(TextUndoStack* undoStack, TextDocument* text)
    : m_undoStack(undoStack), m_text(text), m_alive(std::make_shared<KivoCodeOutline*>(this))
{
    m_document.addNotifier(this);
    // A write through a stale tree (the text was typed into since the last
    // parse) reparses first.
    m_document.setRefreshHook([this](KivoDom::Document&) {
        m_refreshPending = false;
        refresh();
    });
    m_text->addNotifier(this);
}

KivoCodeOutline::~KivoCodeOutline()
{
    m_text->removeNotifier(this);
    m_document.setRefreshHook(nullptr);
    m_document.removeNotifier(this);
}

void KivoCodeOutline::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    m_refreshPending = false;
    if (!enabled)
        m_document.setDom(nullptr, nullptr);
    else
        reset();
}

void KivoCodeOutline::scheduleRefresh()
{
    if (m_refreshPending || !m_enabled)
        return;
    m_refreshPending = true;
    std::weak_ptr<KivoCodeOutline*> alive = m_alive;
    Context::addPendingCallback([alive] {
        if (const std::shared_ptr<KivoCodeOutline*> self = alive.lock())
            (*self)->refreshIfPending();
    });
}

void KivoCodeOutline::refreshIfPending()
{
    if (!m_refreshPending)
        return;
    m_refreshPending = false;
    refresh();
}

void KivoCodeOutline::refresh()
{
    if (!m_enabled)
        return;
    const KString text = m_text->text();
    const bool hasTree = m_document.mainDom() != nullptr;
    const bool inStep = hasTree && m_document.source() == text;
    if (!m_structureDirty && inStep)
        return;
    m_structureDirty = false;
    if (inStep)
        return; // the rows are rebuilt from the same tree
    auto main = std::make_shared<KivoDom::TextDocument>(m_text, m_undoStack);
    ++m_reparses;
    m_document.setDom(main, nullptr);
}

void KivoCodeOutline::reset()
{
    m_structureDirty = true;
    scheduleRefresh();
}

void KivoCodeOutline::contentsChange(TextDocument*, int, int, int)
{
    scheduleRefresh();
}

void KivoCodeOutline::structureChanged(KivoDom::Document*)
{
    m_structureDirty = true;
    scheduleRefresh();
}
