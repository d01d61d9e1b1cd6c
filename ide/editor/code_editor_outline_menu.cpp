/*
 * Builds the context menu for the outline's selected object and switches the auxiliary panel
 * between the editors for Model.Data and Model.Json objects. Menu actions go back through the
 * editor's document model, so a cut or delete changes the source text. Activating an outline entry
 * leads to showAuxFor, which picks or creates a view, hands it the object and records both in the
 * shared outline services. auxObject and auxView read that record, and hideAux clears it by asking
 * for a null object.
 */
#include "ide/editor/code_editor_outline_menu.h"

#include "core/clipboard/platform/pasteboard.h"
#include "core/log/klog.h"
#include "core/text/text_document.h"
#include "ide/editor/code_clipboard.h"
#include "ide/editor/code_editor_context_menu.h"
#include "ide/editor/code_editor_undo_stack.h"
#include "ide/items/kivo_ide_stack.h"
#include "ide/project/editing/editor_file.h"
#include "ide/toolkit/vaz_action.h"
#include "ide/toolkit/vaz_menu.h"
#include "runtime/items/item.h"
#include "vm/interpreter/native_bridge.h"

using Kivo::I::CallSiteCache;

namespace {

// showAuxFor compares against the same two type names itself, so a type added here also needs a
// view chosen there.
bool isDataModelType(const KivoDom::Object& object)
{
    const KString type = object.typeName();
    return type == KString("Model.Data") || type == KString("Model.Json");
}

} // namespace

bool KivoCodeEditor::OutlineServices::activate(const KivoDom::Object& object)
{
    // The designer decides for every other object; the panel has none.
    return editor->showAuxFor(object);
}

// The answer depends on the type alone: a Model.Json object gives 2 even while no auxiliary views
// are set and activate would return false for it.
int32_t KivoCodeEditor::OutlineServices::activationKind(const KivoDom::Object& object)
{
    return isDataModelType(object) ? 2 : 0;
}

// Returns null outside code mode, which callers must check. The pasteboard is kept by address in
// the actions, so it has to outlive the menu.
std::unique_ptr<VazMenu> KivoCodeEditor::buildOutlineMenu(Pasteboard& pasteboard)
{
    if (m_mode != CodeMode)
        return nullptr;
    auto menu = std::make_unique<VazMenu>();
    const KivoDom::Object object = m_outline->selectedObject();
    Pasteboard* board = &pasteboard;
    // The actions hold the editor weakly and do nothing once it is gone, because the menu belongs
    // to the caller and can outlast it.
    std::weak_ptr<KivoCodeEditor*> alive = m_alive;
    auto copy = [alive, board](const KivoDom::Object& o, bool remove) {
        const auto self = alive.lock();
        if (!self || o.isNull())
            return;
        // The range is read and the text copied before the removal, since removing the object
        // takes that very text out of the source.
        const KivoDom::Object::Range range = o.sourceRange();
        KivoCodeEditorCopyAndPaste::copyCode(*board, (*self)->sourceDocument(), range.offset, range.length);
        if (remove)
            (*self)->dom().removeObject(o);
    };
    m_contextMenu->buildGoToObjectMenuItem(menu.get(), object);
    menu->addSeparator();
    VazAction* cut = menu->addAction(KString("Cut"));
    cut->setEnabled(!object.isNull());
    // Cut and Copy act on the object selected when the menu was built, even if the selection has
    // changed since.
    cut->triggered.connect([copy, object](VazAction*) { copy(object, true); });
    VazAction* copyAction = menu->addAction(KString("Copy"));
    copyAction->setEnabled(!object.isNull());
    copyAction->triggered.connect([copy, object](VazAction*) { copy(object, false); });
    menu->addAction(KString("Paste"))->setEnabled(false);
    menu->addSeparator();
    VazAction* remove = menu->addAction(KString("Delete"));
    remove->triggered.connect([alive](VazAction*) {
        const auto self = alive.lock();
        if (!self)
            return;
        KivoCodeEditor* editor = *self;
        // Unlike Cut, Delete asks for the selection when it is triggered and covers several
        // objects. The list is a local copy, so removals that alter the outline's selection can't
        // disturb the loop.
        const std::vector<KivoDom::Object> selected = editor->outline()->selectedObjects();
        // Locals are destroyed in reverse order, so the undo group ends before the change batch
        // does.
        KivoDom::Document::ChangeBatch batch(&editor->dom());
        // One undo step for every removal of the command.
        EditGroup group(editor);
        for (const KivoDom::Object& o : selected)
            editor->dom().removeObject(o);
    });
    menu->addSeparator();
    m_contextMenu->buildEventsMenu(menu->addMenu(KString("Events")), object);
    return menu;
}

// The object passed in is ignored; the menu is built for the outline's current selection.
void KivoCodeEditor::outlineContextMenu(const KivoDom::Object&, const std::pair<float, float>& point)
{
    std::unique_ptr<VazMenu> menu = buildOutlineMenu(Pasteboard::general());
    if (!menu)
        return;
    VazWindow* window = m_environment ? m_environment->window() : nullptr;
    if (!window) {
        KLog() << "Outline menu: there is no window to show it over";
        return;
    }
    menu->popup(window, point.first, point.second);
}

// Views that were already created stay in their slots and remain in use; the new factory serves
// only slots that are still empty.
void KivoCodeEditor::setAuxiliaryViews(AuxiliaryViews* views)
{
    m_outlineServices->views = views;
}

const KivoDom::Object& KivoCodeEditor::auxObject() const
{
    return m_outlineServices->auxObject;
}

KivoCodeEditor::AuxiliaryView* KivoCodeEditor::auxView() const
{
    return m_outlineServices->shown;
}

// Returns true when a view now shows the object. Any other outcome, whether a null object, another
// type, no factory or a factory that returned null, closes the panel and returns false.
bool KivoCodeEditor::showAuxFor(const KivoDom::Object& object)
{
    OutlineServices& services = *m_outlineServices;
    static CallSiteCache labelSite, modeSite;
    const bool data = !object.isNull() && object.typeName() == KString("Model.Data");
    const bool json = !object.isNull() && object.typeName() == KString("Model.Json");
    AuxiliaryView* view = nullptr;
    if ((data || json) && !services.views)
        KLog() << "Code editor: no data editors to show" << object.typeName() << "in";
    else if (data || json) {
        // One view per type is created on first use and then reused. For a Model.Json object, data
        // is false, so jsonModelView is chosen, and only that view is given the undo stack. A slot
        // left null is tried again on the next call.
        std::unique_ptr<AuxiliaryView>& slot = data ? services.userModelView : services.jsonModelView;
        if (!slot) {
            slot = data ? services.views->createUserModelView() : services.views->createJsonModelView(m_undo.get());
            if (slot && m_auxStack && slot->item())
                static_cast<KivoIDEStack*>(m_auxStack.get())->addItem(slot->item());
        }
        view = slot.get();
    }
    if (!view) {
        if (m_mainObject)
            Kivo::I::kivoWrite(modeSite, m_mainObject, "auxMode", int32_t(0));
        // Object and view are reset together, so auxObject never names an object that auxView no
        // longer shows.
        services.auxObject = KivoDom::Object();
        services.shown = nullptr;
        return false;
    }
    if (m_mainObject) {
        Kivo::I::kivoWrite(labelSite, m_mainObject, "auxLabel", object.typeName());
        Kivo::I::kivoWrite(modeSite, m_mainObject, "auxMode", int32_t(1));
    }
    // Only a JSON model receives the file's path; a Model.Data object, or an editor without a
    // file, passes an empty one.
    view->setObject(object, json && m_file ? m_file->path() : FS::Path());
    if (m_auxStack && view->item())
        static_cast<KivoIDEStack*>(m_auxStack.get())->setCurrentItem(view->item());
    services.auxObject = object;
    services.shown = view;
    return true;
}

void KivoCodeEditor::hideAux()
{
    // A null object matches neither type, so showAuxFor takes its closing branch: auxMode becomes
    // 0 and the recorded object and view are cleared. The created views are kept for the next
    // time.
    showAuxFor(KivoDom::Object());
}
