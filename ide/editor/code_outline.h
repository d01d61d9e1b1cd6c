#pragma once

#include "core/eventloop/delegate.h"
#include "core/eventloop/event_loop.h"
#include "core/eventloop/opaque_id.h"
#include "core/text/text_document.h"
#include "core/text/text_document_notifier.h"
#include "ide/editor/outline_rows.h"
#include "ide/source/kivo_dom.h"
#include "vm/object/gc.h"

#include <cstdint>
#include <memory>
#include <vector>

class Context;
class Item;
class Object;
class TextDocument;
class TextUndoStack;

// The outline of the file open in the code editor: one row for each object
// definition and each `for` loop, indented by nesting, in source order. It
// also keeps the file's source model: after the text changes it reparses the
// text at the end of the main-loop turn, when and only when the text differs
// from the model's source, installs the new tree in the model and rewrites
// its rows in place. Edits made through the model change the text and its
// source together, so they are not reparsed. It follows the text cursor in
// code mode and the designer's object in design mode.
class KivoCodeOutline : public TextDocumentNotifier, public KivoDom::Notifier, public DelegateReceiver {
public:
    using Node = KivoOutlineNode;

    // Who activates rows ("properties" of a row): the code editor panel.
    class CanActivateInterface {
    public:
        virtual ~CanActivateInterface() = default;
        virtual bool activate(const KivoDom::Object& object) = 0;
        // 0: cannot be activated; other values go to the row unchanged.
        virtual int32_t activationKind(const KivoDom::Object& object) = 0;
    };
    // The designer's part in drops: a new object, not yet in the file, made
    // from a dragged text (a type name or a file) for a parent (null: the
    // top level); a null object when the text makes none.
    class ObjectMaker {
    public:
        virtual ~ObjectMaker() = default;
        virtual KivoDom::Object createObjectFromText(const KString& text, const KivoDom::Object& parent) = 0;
    };
    // The inspector's highlight of the running preview, under the outline's
    // key: the live instance of a source object, or none.
    class LiveHighlight {
    public:
        virtual ~LiveHighlight() = default;
        virtual void highlight(OpaqueId key, const KivoDom::Object& object) = 0;
        virtual void clearHighlight(OpaqueId key) = 0;
    };
    // Where a drop puts the dragged entries: into parent (null: the file's
    // top level), after the member after (null: first).
    struct DropTarget {
        bool valid = false;
        KivoDom::Object parent;
        KivoDom::Object after;
    };

    // item is the outline's script component (null: rows without a list).
    KivoCodeOutline(TextUndoStack* undoStack, TextDocument* text, Item* item = nullptr);
    ~KivoCodeOutline() override;
    KivoCodeOutline(const KivoCodeOutline&) = delete;
    KivoCodeOutline& operator=(const KivoCodeOutline&) = delete;

    // The file's source model.
    KivoDom::Document& dom() { return m_document; }
    KivoOutlineRowModel& model() { return m_model; }
    const KivoOutlineRowModel& model() const { return m_model; }
    Item* item() const { return m_item.get(); }

    // Queues one refresh at the end of the main-loop turn (coalesced).
    void scheduleRefresh();
    // Texts above this many characters are parsed on a worker from a copy
    // at the turn's end; the tree is installed when the text did not change
    // meanwhile.
    static constexpr int WorkerReparseLimit = 512 * 1024;
    // Runs a queued refresh now; waits for a worker parse and installs it.
    void refreshIfPending();
    // A worker parse runs or waits to be installed.
    bool isWorkerParsePending() const { return m_pending != nullptr; }
    // Reparses when the text differs from the model's source; rewrites the
    // rows when it did or when the structure was marked changed.
    void refresh();
    // Drops the rows, marks the structure changed and queues a refresh
    // (another file opened).
    void reset();
    bool isRefreshPending() const { return m_refreshPending; }
    // A disabled outline keeps no source model and no rows: the model is
    // emptied and text changes are not parsed (plain-text files).
    void setEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    // How many times the text was parsed into a new tree.
    int reparseCount() const { return m_reparses; }
    // How many times the rows were written from a tree.
    int rowBuildCount() const { return m_rowBuilds; }

    // 0 code, 1 design.
    void setEditMode(int32_t mode);
    int32_t editMode() const { return m_editMode; }
    void setCanActivateInterface(CanActivateInterface* activation) { m_activation = activation; }
    CanActivateInterface* canActivateInterface() const { return m_activation; }
    void setObjectMaker(ObjectMaker* maker) { m_maker = maker; }
    void setLiveHighlight(LiveHighlight* highlight) { m_liveHighlight = highlight; }

    // The source object at a character position: mode 0 the innermost
    // definition containing it, mode 1 that one only when the position is
    // on its type name. A queued refresh runs first, so positions are the
    // text's own.
    KivoDom::Object objectAt(int32_t position, int32_t mode);
    // objectAt the main cursor when it has no selection, else null.
    KivoDom::Object objectAtCursor();

    // Selects the row of an object: 1 toggle, 2 toggle keeping one, 3 range,
    // else replace.
    void selectObject(const KivoDom::Object& object, int32_t mode);
    std::vector<KivoDom::Object> selectedObjects() const;
    // The one selected row's object, else null.
    KivoDom::Object selectedObject() const;
    // The selected rows' objects leaving out those inside a row already taken.
    std::vector<KivoDom::Object> selectedTopObjects() const;
    void clearSelection();
    // The selection becomes the rows of these objects.
    void restoreSelection(const std::vector<KivoDom::Object>& objects);
    void setDesignerObject(const KivoDom::Object& object);
    const KivoDom::Object& designerObject() const { return m_designerObject; }
    // The object of row index (the loop's object for a `for` row).
    KivoDom::Object objectOfRow(int32_t index) const;
    // The first row showing the object, -1 when none.
    int32_t rowOf(const KivoDom::Object& object) const;

    // The row handlers, by row id; an id without a row does nothing.
    void rowSelected(OpaqueId row);
    void rowEntered(OpaqueId row, bool entered);
    void rowContextMenu(OpaqueId row, float x, float y);
    void rowIdChanged(OpaqueId row, const KString& text);
    void rowProperties(OpaqueId row);
    int32_t rowCanShowProperties(OpaqueId row);

    // Dragging rows. A payload is a "ModelIdSet" object (null: none).
    // The payload of a drag of the row: every selected row when it is
    // selected, else the row alone; null for a row that does not exist.
    Object* dragPayload(OpaqueId row);
    // The component's "beginDrag" (a row id and the offset of the row's
    // picture from the pointer): starts a canvas drag of dragPayload's rows
    // through the component's drag extension, one instance of its delegate
    // showing each dragged row that the list view holds.
    void beginDrag(OpaqueId row, double x, double y);
    int32_t canDropEntry(OpaqueId row, Object* payload, int32_t level, bool above);
    void dropEntry(OpaqueId row, Object* payload, int32_t level, bool above);
    void drop(OpaqueId row, const KString& text, int32_t level, bool above);
    DropTarget dropTarget(
        const KivoDom::Object& target, const std::vector<KivoDom::Object>& dragged, int32_t level) const;
    static std::vector<KivoDom::Object> topmostObjects(const std::vector<KivoDom::Object>& objects);

    // The key the live highlight is asked under.
    OpaqueId highlightKey() const { return OpaqueId(uint64_t(reinterpret_cast<uintptr_t>(this))); }

    delegate<void()> selectionChanged;
    // A worker's parse of a big text became the source model.
    delegate<void()> workerParseInstalled;
    delegate<void(unsigned)> cursorRequested;
    delegate<void(const KivoDom::Object&)> entered;
    delegate<void(const KivoDom::Object&, const std::pair<float, float>&)> contextMenuRequested;
    delegate<void(KivoDom::Object&, const KivoDom::Object&)> aboutToMove;
    // An Option-click on a row: go to the definition of the type name at
    // this position.
    delegate<void(unsigned)> definitionRequested;

    void contentsChange(TextDocument* document, int position, int removed, int added) override;
    void cursorPositionChanged(TextDocument* document, int byEdit) override;
    void structureChanged(KivoDom::Document* document) override;
    void idChanged(KivoDom::Document* document, const KivoDom::Object& object) override;

private:
    class OutlineVisitor;
    class FindObjectVisitor;
    class RowConnection;

    struct PendingParse;
    // The queued refresh at the turn's end: a big text goes to the worker.
    void turnEnded();
    void refreshNow(bool onWorker);
    void startWorkerParse(const TextDocument::Snapshot& text);
    void installWorkerParse();
    // After a new or the same tree: the rows and the selection.
    void finishRefresh(const std::vector<KivoDom::Object>& remembered);
    void emitSelectionChanged();
    void buildRows();
    void updateHighlightFlags();
    void updateLiveHighlight();
    void bindRow(OpaqueId id, Object* rowObject);
    static void writeRow(const Node& node, Object* rowObject);
    std::pair<std::vector<KivoDom::Object>, bool> draggedObjects(Object* payload) const;
    int32_t previousRow(int32_t index) const { return index > 0 ? index - 1 : index; }
    void placeCursorAt(const KivoDom::Object& object);
    void releaseDragPictures();
    void moveInto(const DropTarget& target, const std::vector<KivoDom::Object>& objects);

    TextUndoStack* m_undoStack;
    TextDocument* m_text;
    KivoDom::Document m_document;
    KivoOutlineRowModel m_model;
    GC::Root<Item> m_item;
    KivoDom::Object m_designerObject;
    OpaqueId m_enteredRow;
    CanActivateInterface* m_activation = nullptr;
    ObjectMaker* m_maker = nullptr;
    LiveHighlight* m_liveHighlight = nullptr;
    int32_t m_editMode = 0;
    bool m_structureDirty = false;
    bool m_refreshPending = false;
    bool m_enabled = true;
    int m_reparses = 0;
    int m_rowBuilds = 0;
    // Counts the text's changes, so that a worker's tree is installed only
    // over the text it parsed.
    uint64_t m_revision = 0;
    std::shared_ptr<PendingParse> m_pending;
    // Pictures of the running drag beyond its first, whose context the
    // canvas owns.
    std::vector<Context*> m_dragPictures;
    std::unique_ptr<EventLoop> m_worker;
    EventLoop m_mainLoop{EventLoop::Attached};
    // Closures the outline hands out (the queued refresh, the row handlers)
    // hold this weakly: they find nothing once the outline is gone.
    std::shared_ptr<KivoCodeOutline*> m_alive;
};
