/*
 * Shows the objects of a source text as a flat list of rows and keeps the rows, the selection and
 * the highlights in step with the text, the cursor and the designer. Changes to the text or the
 * tree raise flags and queue one refresh, which reparses where needed, here or on a worker for a
 * long text, then rewrites the rows and after that the selection. Row objects report back by row
 * id; a handler turns the id into an index and then into a document object. Moves and new ids are
 * written to the document, and the rows follow from its notifications. Row and object lookups
 * compare syntax tree nodes by pointer, so they hold only for the tree now installed.
 */
#include "ide/editor/code_outline.h"

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "compiler/ast/visitor.h"
#include "compiler/parser/lexer.h"
#include "core/log/klog.h"
#include "core/text/text_document.h"
#include "ide/items/kivo_model_id_set.h"
#include "ide/source/kivo_dom_private.h"
#include "ide/source/source_names.h"
#include "runtime/canvas/canvas.h"
#include "runtime/canvas/canvas_input.h"
#include "runtime/input/drag_and_drop.h"
#include "runtime/input/input.h"
#include "runtime/items/component_type_factory.h"
#include "runtime/items/item.h"
#include "runtime/items/item_extension.h"
#include "runtime/views/list_view_base.h"
#include "vm/interpreter/native_bridge.h"
#include "vm/interpreter/system_component.h"
#include "vm/models/native_model.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace AST = Silver::AST;
using Kivo::I::CallSiteCache;

namespace {

bool contains(const std::vector<KivoDom::Object>& list, const KivoDom::Object& object)
{
    return std::find(list.begin(), list.end(), object) != list.end();
}

// One of the dragged objects is the object or holds it.
bool anyContains(const std::vector<KivoDom::Object>& dragged, const KivoDom::Object& object)
{
    for (const KivoDom::Object& entry : dragged) {
        if (entry.isDescendentOfMe(object, false))
            return true;
    }
    return false;
}

// The outline component's drag extension, which starts its rows' drags.
DragExtension* dragExtensionOf(Item* item)
{
    // The feature flag filters the extensions before the cast; the cast is still checked, so an
    // extension with the flag but of another class is passed over. A null item gives null.
    for (ItemExtension* e = item ? ItemExtension::first(item) : nullptr; e; e = e->next()) {
        if (e->features() & ItemExtension::DragSource) {
            if (auto* drag = dynamic_cast<DragExtension*>(e))
                return drag;
        }
    }
    return nullptr;
}

// Counts the object itself: a top-level object is 1, its child 2, and a null object 0. Drop levels
// use the same scale.
int32_t objectLevel(KivoDom::Object object)
{
    int32_t level = 0;
    while (!object.isNull()) {
        ++level;
        object = object.parent();
    }
    return level;
}

} // namespace

// Writes the rows from index 0 upward: an index below the row count
// updates that row in place (rewritten only when what it shows changed), one
// at the end appends.
class KivoCodeOutline::OutlineVisitor final : public AST::Visitor {
public:
    explicit OutlineVisitor(KivoOutlineRowModel& model) : m_model(model) { }

    // The next index to write. After the walk it is the number of rows the tree gave, which
    // buildRows uses to cut off the rest.
    int32_t row = 0;

    // Walks the initializer itself, with the depth raised around it, and returns false so that the
    // visitor does not walk the same children a second time.
    bool visit(AST::UiObjectDefinition* definition) override
    {
        if (definition->form == 2) {
            // A behaviour: its members stand at its own nesting.
            AST::Node::acceptIfPresent(definition->initializer, this);
            return false;
        }
        // A nameless definition of this form gets no row, and neither does anything inside it.
        if (definition->form == 1 && definition->name().isEmpty())
            return false;
        Node node;
        node.nesting = m_depth;
        const bool group = KivoDom::Detail::isGroupDefinition(definition);
        if (definition->form == 1)
            node.flags |= Node::IsElement;
        if (definition->withLocation().length != 0)
            node.flags |= Node::IsWith;
        if (group)
            node.flags |= Node::IsGroup;
        node.type = definition->form == 1 ? KString::fromLiteral("element") : definition->typeNameText().toString();
        node.id = definition->name().toString();
        node.node = definition;
        node.contents = definition;
        // Remembered to detect an empty group. A group written at 4 leaves row at 5; if no child
        // row followed, row goes back to 4 and the next object overwrites the group's row. If none
        // comes, buildRows removes it as surplus.
        const int32_t at = row;
        write(std::move(node));
        ++m_depth;
        AST::Node::acceptIfPresent(definition->initializer, this);
        --m_depth;
        // A property group shows only when it holds objects.
        if (group && row == at + 1)
            row = at;
        return false;
    }

    // Here the row's node is the statement while its contents are the body's definition. The body
    // can be missing, which leaves contents null: such a row is still shown but rowOf cannot find
    // it.
    bool visit(AST::UiForEachStatement* statement) override
    {
        AST::UiObjectDefinition* body = statement->expression ? statement->expression->object : nullptr;
        Node node;
        node.nesting = m_depth;
        node.flags = Node::IsElement | Node::IsFor;
        node.type = KString::fromLiteral("for var");
        const KStringRef name = statement->expression && statement->expression->declaration
            ? statement->expression->declaration->name
            : KStringRef();
        node.id = Silver::Lexer::isPlaceholder(name) ? KString::fromLiteral("...") : name.toString();
        node.node = statement;
        node.contents = body;
        write(std::move(node));
        ++m_depth;
        if (body)
            AST::Node::acceptIfPresent(body->initializer, this);
        --m_depth;
        return false;
    }

    // Objects that are values of properties or of expressions get no row;
    // a script binding holds objects only in expressions, so its code is not
    // walked.
    bool visit(AST::UiScriptBinding*) override { return false; }
    bool visit(AST::UiObjectBinding*) override { return false; }
    bool visit(AST::UiArrayBinding*) override { return false; }
    bool visit(AST::NewObjectExpression*) override { return false; }

private:
    // Reusing rows by index keeps their ids, so an id names a place in the list and may show
    // another object after a rebuild.
    void write(Node node)
    {
        if (row < m_model.size())
            m_model.update(row, std::move(node));
        else
            m_model.append(std::move(node));
        ++row;
    }

    KivoOutlineRowModel& m_model;
    int32_t m_depth = 0;
};

// The innermost definition whose range holds the position.
class KivoCodeOutline::FindObjectVisitor final : public AST::Visitor {
public:
    // A negative position turns into a huge unsigned one, which lies past the end of the
    // definitions, so nothing is found.
    explicit FindObjectVisitor(int32_t position) : m_position(uint32_t(position)) { }

    AST::UiObjectDefinition* found = nullptr;

    bool visit(AST::UiObjectDefinition* definition) override
    {
        if (found)
            return false;
        // A definition not holding the position holds no definition that
        // does: only the chain of definitions around it is walked.
        const AST::SourceLocation first = definition->firstLocation();
        const AST::SourceLocation last = definition->lastLocation();
        // The end is exclusive: a definition from 10 whose last token is one character at 40 holds
        // 10 to 40, not 41.
        if (!(first.offset <= m_position && m_position < last.offset + last.length))
            return false;
        // Children go first, so when none of them claims the position this definition is the
        // innermost one.
        definition->visitChildren(this);
        if (!found)
            found = definition;
        return false;
    }

private:
    uint32_t m_position;
};

// A row object's member connected to the outline: the closure holds the
// outline weakly and the row by id.
class KivoCodeOutline::RowConnection final : public Kivo::I::ConnectionImpl {
public:
    explicit RowConnection(std::function<void(Ruda::VM::JSContext*)> call) : m_call(std::move(call)) { }
    void invoke(Ruda::VM::JSContext* call) override { m_call(call); }

private:
    std::function<void(Ruda::VM::JSContext*)> m_call;
};

// The item may be null: the rows are then kept without a list, and dragging does nothing. Closures
// handed to others take a weak reference to m_alive, not the bare pointer, since they may run
// after the outline is gone.
KivoCodeOutline::KivoCodeOutline(TextUndoStack* undoStack, TextDocument* text, Item* item)
    : m_undoStack(undoStack), m_text(text), m_item(item), m_alive(std::make_shared<KivoCodeOutline*>(this))
{
    std::weak_ptr<KivoCodeOutline*> alive = m_alive;
    // Binder and writer are in place before the model is attached to the item, so rows created
    // from the attachment on find both.
    m_model.setBinder([alive](OpaqueId id, Object* rowObject) {
        if (const auto self = alive.lock())
            (*self)->bindRow(id, rowObject);
    });
    m_model.setWriter(&KivoCodeOutline::writeRow);
    if (item) {
        static CallSiteCache modelSite;
        Object* model = Kivo::I::kivoReadObject(modelSite, item, "nodeModel", NativeModel::staticMetaObject());
        m_model.attach(NativeModel::fromObject(model));
        static CallSiteCache dragSite;
        const MetaObject::PropertyData* member =
            Kivo::I::kivoFindConnectable(dragSite, item, "beginDrag", "kivoConnect");
        if (member) {
            Kivo::I::attachConnection(new RowConnection([alive](Ruda::VM::JSContext* call) {
                const auto self = alive.lock();
                if (!self)
                    return;
                // An Id argument travels as a pointer to its value (null: none).
                const auto* id = Kivo::I::Detail::argumentAs<const OpaqueId*>(call, 0);
                const OpaqueId row = id ? *id : OpaqueId();
                (*self)->beginDrag(
                    row, Kivo::I::Detail::argumentAs<double>(call, 1), Kivo::I::Detail::argumentAs<double>(call, 2));
            }),
                item, member);
        }
    }
    // The drag's pictures beyond the first (which the canvas owns) go when
    // the drag ends.
    if (DragExtension* extension = dragExtensionOf(item)) {
        static CallSiteCache activeSite;
        const MetaObject::PropertyData* member =
            Kivo::I::kivoFindConnectable(activeSite, extension, "active", "kivoConnect");
        if (member) {
            // Runs on changes of the active property in both directions; the check lets only the
            // end of a drag release the pictures.
            Kivo::I::attachConnection(new RowConnection([alive, extension](Ruda::VM::JSContext*) {
                const auto self = alive.lock();
                if (self && !extension->active())
                    (*self)->releaseDragPictures();
            }),
                extension, member);
        }
    }
    m_model.selectionChanged.connect(this, &KivoCodeOutline::emitSelectionChanged);
    m_document.addNotifier(this);
    // A write through a stale tree (the text was typed into since the last
    // parse) reparses first.
    m_document.setRefreshHook([this](KivoDom::Document&) {
        // Dropping the flag first makes the callback already queued a no-op. The refresh runs on
        // this thread without the worker, so the caller has the new tree when the hook returns.
        m_refreshPending = false;
        refresh();
    });
    m_text->addNotifier(this);
}

// A parse on the worker: the copy it parses, the revision of the text it was
// taken at, and the tree once made.
struct KivoCodeOutline::PendingParse {
    // The text's chunks, shared with the document until it edits them: the
    // worker joins them, not the main thread.
    TextDocument::Snapshot text;
    // Compared with the outline's counter on installation; a difference means the text changed
    // after the copy was taken.
    uint64_t revision = 0;
    // Guards finished and tree, which the worker writes and the main thread reads.
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::shared_ptr<KivoDom::TextDocument> tree;
    // A newer text's parse was queued behind this one, which nobody installs
    // any more: the worker skips it rather than parse a text already gone.
    std::atomic<bool> superseded{false};
};

// The order matters: the worker stops before the loop it posts to is cleared, and the drag is
// cancelled before the pictures it shows are destroyed.
KivoCodeOutline::~KivoCodeOutline()
{
    // The worker's closure holds only its record and posts to the main
    // loop, which is cleared after the worker stopped.
    if (m_worker)
        m_worker->quit(true);
    m_mainLoop.clear();
    if (m_liveHighlight)
        m_liveHighlight->clearHighlight(highlightKey());
    // A drag still showing rows the outline made ends first.
    if (!m_dragPictures.empty()) {
        Canvas* canvas = Canvas::instance();
        if (Canvas::Root* root = canvas && m_item ? CanvasRoot::showing(m_item.get()) : nullptr)
            canvas->input().cancelDrag(root);
        releaseDragPictures();
    }
    m_text->removeNotifier(this);
    // The hook captures the bare pointer, so it has to be removed here.
    m_document.setRefreshHook(nullptr);
    m_document.removeNotifier(this);
    // This drops the lasting strong reference; connections and callbacks that outlive the outline
    // then fail to lock and do nothing.
    m_alive.reset();
}

void KivoCodeOutline::emitSelectionChanged()
{
    selectionChanged.emit();
}

// Switching off drops the rows and the tree; switching on starts from an empty model and a queued
// refresh.
void KivoCodeOutline::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Cleared in both directions: a callback queued earlier finds nothing to do, and reset can
    // queue a new one, which scheduleRefresh would refuse while the flag stood.
    m_refreshPending = false;
    if (!enabled) {
        m_model.clear();
        m_document.setDom(nullptr, nullptr);
    } else {
        reset();
    }
}

// Merges the changes of one turn: three edits in a row set the flag once and queue one callback.
void KivoCodeOutline::scheduleRefresh()
{
    if (m_refreshPending || !m_enabled)
        return;
    m_refreshPending = true;
    std::weak_ptr<KivoCodeOutline*> alive = m_alive;
    Context::addPendingCallback([alive] {
        if (const std::shared_ptr<KivoCodeOutline*> self = alive.lock())
            (*self)->turnEnded();
    });
}

// The flag may have been cleared meanwhile by a refresh that a lookup forced; the callback then
// has no work left.
void KivoCodeOutline::turnEnded()
{
    if (!m_refreshPending)
        return;
    m_refreshPending = false;
    refreshNow(true);
}

// Brings the tree in step before a lookup, blocking the main thread until a running worker parse
// is done. The wait does end, because a parse is skipped only when a newer record has replaced it,
// and m_pending is the newest.
void KivoCodeOutline::refreshIfPending()
{
    if (std::shared_ptr<PendingParse> pending = m_pending) {
        std::unique_lock<std::mutex> lock(pending->mutex);
        pending->done.wait(lock, [&pending] { return pending->finished; });
        // installWorkerParse takes the same mutex, which is not recursive, so holding it here
        // would deadlock.
        lock.unlock();
        installWorkerParse();
    }
    // Also catches the case where the worker's tree was out of date: installing it then queued a
    // refresh, which runs here at once.
    if (!m_refreshPending)
        return;
    // Must be cleared before the refresh, which comes back into this method through objectAtCursor
    // or restoreSelection and would otherwise start over.
    m_refreshPending = false;
    refresh();
}

void KivoCodeOutline::startWorkerParse(const TextDocument::Snapshot& text)
{
    // A parse of exactly this text is already under way.
    if (m_pending && m_pending->revision == m_revision)
        return;
    if (!m_worker) {
        m_worker = std::make_unique<EventLoop>();
        // If no thread can be started the text is parsed here instead, and the rows are finished
        // before returning.
        if (!m_worker->startThread()) {
            m_worker.reset();
            auto main = std::make_shared<KivoDom::TextDocument>(m_text, m_undoStack);
            ++m_reparses;
            m_document.setDom(main, m_document.statesDom());
            finishRefresh({});
            return;
        }
    }
    auto pending = std::make_shared<PendingParse>();
    pending->text = text;
    pending->revision = m_revision;
    // The older parse is marked, not waited for. If it has already begun it runs to its end, and
    // its record is dropped with the closure.
    if (m_pending)
        m_pending->superseded = true;
    m_pending = pending;
    TextUndoStack* undoStack = m_undoStack;
    // A bare pointer is enough, since the destructor stops the worker before the loop goes.
    EventLoop* mainLoop = &m_mainLoop;
    std::weak_ptr<KivoCodeOutline*> alive = m_alive;
    m_worker->post([pending, undoStack, mainLoop, alive] {
        if (pending->superseded)
            return;
        // Joins and parses the copy, not the live text, which the main thread may be editing
        // meanwhile.
        auto tree = std::make_shared<KivoDom::TextDocument>(pending->text.data()->text.toString(), undoStack);
        {
            // Both fields change under one lock, so whoever sees finished also sees the tree.
            std::lock_guard<std::mutex> lock(pending->mutex);
            pending->tree = std::move(tree);
            pending->finished = true;
        }
        pending->done.notify_all();
        // Posted even when refreshIfPending has been woken and installs the tree first; the late
        // call then finds no record, or a newer one that it checks by itself.
        mainLoop->post([alive] {
            if (const std::shared_ptr<KivoCodeOutline*> self = alive.lock())
                (*self)->installWorkerParse();
        });
    });
}

// Reached from the worker's post and from refreshIfPending, so it accepts being called with no
// record or with one not finished yet.
void KivoCodeOutline::installWorkerParse()
{
    std::shared_ptr<PendingParse> pending = m_pending;
    if (!pending)
        return;
    {
        std::lock_guard<std::mutex> lock(pending->mutex);
        if (!pending->finished)
            return;
    }
    // Reset before the rows are finished: finishRefresh can reach refreshIfPending, which would
    // install a record still set here again, without end.
    m_pending.reset();
    if (!m_enabled || pending->revision != m_revision) {
        // The text moved on: its own refresh is queued or runs later.
        scheduleRefresh();
        return;
    }
    // The tree came from a copy, and only the equal revision makes its offsets valid for the live
    // text it is now tied to.
    pending->tree->attachBuffer(m_text);
    ++m_reparses;
    m_document.setDom(pending->tree, m_document.statesDom());
    finishRefresh({});
    workerParseInstalled();
}

void KivoCodeOutline::refresh()
{
    refreshNow(false);
}

// Decides between doing nothing, rebuilding the rows from the present tree, and reparsing here or
// on the worker. Only the call at the end of a turn allows the worker; a direct refresh has the
// tree ready on return.
void KivoCodeOutline::refreshNow(bool onWorker)
{
    if (!m_enabled)
        return;
    const bool hasTree = m_document.mainDom() != nullptr;
    // A big text whose length differs from the model's source is not joined
    // and compared here: its chunks go to the worker as they are.
    if (onWorker && m_text->length() > WorkerReparseLimit &&
        (!hasTree || m_document.source().length() != m_text->length())) {
        // The worker's result leads to a full rebuild of the rows, so the flag has no more to ask
        // for.
        m_structureDirty = false;
        startWorkerParse(m_text->snapshot());
        return;
    }
    const KString text = m_text->text();
    // Equal text with the structure flag set means the tree itself was edited: the rows need
    // rebuilding but no parse is needed.
    const bool inStep = hasTree && m_document.source() == text;
    if (!m_structureDirty && inStep)
        return;
    m_structureDirty = false;
    // Filled only when the tree stays. After a reparse the nodes are new ones, and objects of the
    // old tree would match no row.
    std::vector<KivoDom::Object> remembered;
    if (inStep) {
        if (m_editMode == 1)
            remembered = selectedObjects();
    } else if (onWorker && text.length() > WorkerReparseLimit) {
        startWorkerParse(m_text->snapshot());
        return;
    } else {
        auto main = std::make_shared<KivoDom::TextDocument>(m_text, m_undoStack);
        ++m_reparses;
        m_document.setDom(main, m_document.statesDom());
    }
    finishRefresh(remembered);
}

// Rows come first, as selection and flags are both set by row index. Outside mode 0 the remembered
// objects are selected, an empty list leaving none; in mode 0 the cursor decides.
void KivoCodeOutline::finishRefresh(const std::vector<KivoDom::Object>& remembered)
{
    buildRows();
    if (m_editMode != 0) {
        restoreSelection(remembered);
    } else {
        const int32_t row = rowOf(objectAtCursor());
        if (row >= 0)
            m_model.select(row, 0);
    }
    updateHighlightFlags();
}

// Overwrites the rows in place rather than clearing them, so row objects survive a refresh.
// Without a program at the root the visitor writes nothing and the old rows are all removed.
void KivoCodeOutline::buildRows()
{
    ++m_rowBuilds;
    OutlineVisitor visitor(m_model);
    AST::Node* root = m_document.rootNode();
    if (root && root->kind == AST::Node::Kind_UiProgram)
        root->accept(&visitor);
    // The row under the pointer may now stand for another object, so it is forgotten and its live
    // highlight goes with it.
    m_enteredRow = OpaqueId();
    updateLiveHighlight();
    // The rows past the tree's go in one removal: one change record and one
    // look-up of the current row, not one per row.
    if (visitor.row < m_model.size())
        m_model.remove(visitor.row, m_model.size() - visitor.row);
}

void KivoCodeOutline::reset()
{
    m_model.clear();
    // Without this flag a refresh with unchanged text would return early and leave the cleared
    // model empty.
    m_structureDirty = true;
    scheduleRefresh();
}

void KivoCodeOutline::contentsChange(TextDocument*, int, int, int)
{
    // Makes a worker parse still running out of date. It counts even while the outline is
    // disabled, when scheduleRefresh does nothing.
    ++m_revision;
    scheduleRefresh();
}

void KivoCodeOutline::cursorPositionChanged(TextDocument*, int)
{
    // While a refresh is queued the tree's positions are old; the refresh
    // selects the cursor's row itself.
    if (m_editMode != 0 || m_refreshPending || m_pending || !m_enabled)
        return;
    // With text selected, objectAtCursor gives a null object, whose row is -1, and the row
    // selection stays as it was.
    const int32_t row = rowOf(objectAtCursor());
    if (row >= 0)
        m_model.select(row, 0);
}

void KivoCodeOutline::structureChanged(KivoDom::Document*)
{
    // An edit through the document leaves its source equal to the text, so only this flag makes
    // the refresh rebuild the rows.
    m_structureDirty = true;
    scheduleRefresh();
}

// An id changes one row and no structure, so that row alone is rewritten, without a refresh.
void KivoCodeOutline::idChanged(KivoDom::Document*, const KivoDom::Object& object)
{
    const int32_t row = rowOf(object);
    if (row < 0)
        return;
    Node node = m_model.at(row);
    node.id = object.id();
    m_model.rewrite(row, std::move(node));
}

// --- Lookups -----------------------------------------------------------------

KivoDom::Object KivoCodeOutline::objectAt(int32_t position, int32_t mode)
{
    // The position belongs to the present text, so it may be compared only with a tree parsed from
    // that text.
    refreshIfPending();
    AST::Node* root = m_document.rootNode();
    if (!root)
        return KivoDom::Object();
    FindObjectVisitor visitor(position);
    root->accept(&visitor);
    AST::UiObjectDefinition* found = visitor.found;
    if (!found)
        return KivoDom::Object();
    // Mode 1 accepts a position on the type name alone, the place just behind it included: a name
    // of 9 characters at 20 matches 20 to 29. Elsewhere in the object the answer is null, not the
    // parent.
    if (mode == 1) {
        if (!found->typeName)
            return KivoDom::Object();
        const AST::SourceLocation first = found->typeName->firstLocation();
        const AST::SourceLocation last = found->typeName->lastLocation();
        const uint32_t at = uint32_t(position);
        if (!(first.offset <= at && at <= last.offset + last.length))
            return KivoDom::Object();
    }
    return m_document.objectForNode(found);
}

KivoDom::Object KivoCodeOutline::objectAtCursor()
{
    const TextCursor cursor = m_text->cursor();
    if (cursor.hasSelection())
        return KivoDom::Object();
    return objectAt(cursor.position(), 0);
}

// Accepts -1, so callers can pass a failed index lookup straight on and get a null object.
KivoDom::Object KivoCodeOutline::objectOfRow(int32_t index) const
{
    if (index < 0 || index >= m_model.size())
        return KivoDom::Object();
    return m_document.objectForMember(m_model.at(index).node);
}

// A linear search by node pointer. It compares contents, not node, so the object repeated by a
// loop finds the loop's row.
int32_t KivoCodeOutline::rowOf(const KivoDom::Object& object) const
{
    AST::UiObjectDefinition* definition = object.node();
    if (!definition)
        return -1;
    for (int32_t i = 0; i < m_model.size(); ++i) {
        if (m_model.at(i).contents == definition)
            return i;
    }
    return -1;
}

// --- Selection ---------------------------------------------------------------

void KivoCodeOutline::selectObject(const KivoDom::Object& object, int32_t mode)
{
    refreshIfPending();
    const int32_t row = rowOf(object);
    if (row < 0)
        return;
    // Modes outside 1 to 3 count as a plain selection.
    m_model.select(row, mode >= 1 && mode <= 3 ? mode : 0);
}

std::vector<KivoDom::Object> KivoCodeOutline::selectedObjects() const
{
    std::vector<KivoDom::Object> result;
    for (int32_t i = 0; i < m_model.size(); ++i) {
        if (m_model.isSelected(i))
            result.push_back(objectOfRow(i));
    }
    return result;
}

// Gives null both when nothing is selected and when more than one row is.
KivoDom::Object KivoCodeOutline::selectedObject() const
{
    int32_t only = -1;
    for (int32_t i = 0; i < m_model.size(); ++i) {
        if (!m_model.isSelected(i))
            continue;
        if (only >= 0)
            return KivoDom::Object();
        only = i;
    }
    return objectOfRow(only);
}

// Relies on the rows standing in tree order. level holds the nesting of the last row taken, and
// deeper rows are skipped until one at that nesting or above it ends the subtree. With nestings 0,
// 1, 2, 1 and the last three rows selected, the second and the fourth are returned.
std::vector<KivoDom::Object> KivoCodeOutline::selectedTopObjects() const
{
    std::vector<KivoDom::Object> result;
    int32_t level = -1;
    for (int32_t i = 0; i < m_model.size(); ++i) {
        const int32_t nesting = m_model.at(i).nesting;
        if (nesting <= level)
            level = -1;
        if (level == -1 && m_model.isSelected(i)) {
            result.push_back(objectOfRow(i));
            level = nesting;
        }
    }
    return result;
}

void KivoCodeOutline::clearSelection()
{
    m_model.select(-1, 0);
}

void KivoCodeOutline::restoreSelection(const std::vector<KivoDom::Object>& objects)
{
    refreshIfPending();
    std::vector<int32_t> indices;
    for (const KivoDom::Object& object : objects) {
        AST::UiObjectDefinition* definition = object.node();
        // Testing definition keeps a null object from matching a loop without a body, whose
        // contents are null too.
        for (int32_t i = 0; definition && i < m_model.size(); ++i) {
            if (m_model.at(i).contents == definition)
                indices.push_back(i);
        }
    }
    m_model.setSelection(indices);
}

// --- Modes and highlights ----------------------------------------------------

void KivoCodeOutline::setEditMode(int32_t mode)
{
    if (mode == m_editMode)
        return;
    m_editMode = mode;
    if (m_item) {
        static CallSiteCache designSite;
        Kivo::I::kivoWrite(designSite, m_item.get(), "designMode", mode == 1);
    }
    // On entering mode 0 the cursor and the rows have to agree. One selected row moves the cursor,
    // no selected row lets the cursor choose one, and several selected rows are left as they are.
    if (mode == 0) {
        const KivoDom::Object only = selectedObject();
        bool anySelected = false;
        for (int32_t i = 0; i < m_model.size() && !anySelected; ++i)
            anySelected = m_model.isSelected(i);
        if (!only.isNull()) {
            // A cursor already in the object stays at its place instead of jumping to the object's
            // start.
            if (only != objectAtCursor())
                cursorRequested.emit(unsigned(only.sourceRange().offset));
        } else if (!anySelected) {
            const int32_t row = rowOf(objectAtCursor());
            if (row >= 0)
                m_model.select(row, 0);
        }
    }
    if (!m_designerObject.isNull()) {
        updateHighlightFlags();
        updateLiveHighlight();
    }
}

// The object is stored in mode 0 as well, where it shows nothing; setEditMode brings up its
// highlight on the next switch.
void KivoCodeOutline::setDesignerObject(const KivoDom::Object& object)
{
    m_designerObject = object;
    if (m_editMode != 0) {
        updateHighlightFlags();
        updateLiveHighlight();
    }
}

// Outside mode 1 there is no designer node, so the same loop clears old flags. Only rows whose
// flag changes are rewritten.
void KivoCodeOutline::updateHighlightFlags()
{
    AST::UiObjectDefinition* designer = m_editMode == 1 ? m_designerObject.node() : nullptr;
    for (int32_t i = 0; i < m_model.size(); ++i) {
        const Node& row = m_model.at(i);
        const bool on = designer && row.contents == designer;
        if (row.has(Node::IsHighlighted) == on)
            continue;
        Node node = row;
        node.flags = on ? uint8_t(node.flags | Node::IsHighlighted) : uint8_t(node.flags & ~Node::IsHighlighted);
        m_model.rewrite(i, std::move(node));
    }
}

void KivoCodeOutline::updateLiveHighlight()
{
    if (!m_liveHighlight)
        return;
    KivoDom::Object shown;
    // The designer's object goes before the row under the pointer, which counts only in mode 0 or
    // when the designer has no object.
    if (m_editMode != 0 && !m_designerObject.isNull())
        shown = m_designerObject;
    else if (m_enteredRow.value())
        shown = objectOfRow(m_model.indexOf(m_enteredRow));
    if (shown.isNull())
        m_liveHighlight->clearHighlight(highlightKey());
    else
        m_liveHighlight->highlight(highlightKey(), shown);
}

// --- Rows and their script objects -------------------------------------------

void KivoCodeOutline::writeRow(const Node& node, Object* rowObject)
{
    // The caches are static, one for each property, and shared by the rows of the list and the
    // drag pictures made in beginDrag.
    static CallSiteCache nestingSite, elementSite, forSite, withSite, highlightedSite, groupSite, typeSite, idSite;
    Kivo::I::kivoWrite(nestingSite, rowObject, "nesting", node.nesting);
    Kivo::I::kivoWrite(elementSite, rowObject, "isElement", node.has(Node::IsElement));
    Kivo::I::kivoWrite(forSite, rowObject, "isFor", node.has(Node::IsFor));
    Kivo::I::kivoWrite(withSite, rowObject, "isWith", node.has(Node::IsWith));
    Kivo::I::kivoWrite(highlightedSite, rowObject, "isHighlighted", node.has(Node::IsHighlighted));
    Kivo::I::kivoWrite(groupSite, rowObject, "isGroup", node.has(Node::IsGroup));
    Kivo::I::kivoWrite(typeSite, rowObject, "type", node.type);
    Kivo::I::kivoWrite(idSite, rowObject, "id", node.id);
}

// Connects the members of one row object to the outline's handlers. Handlers capture the id, not
// an index, because rows inserted or removed in between would shift the index.
void KivoCodeOutline::bindRow(OpaqueId id, Object* rowObject)
{
    std::weak_ptr<KivoCodeOutline*> alive = m_alive;
    // Each member's handler runs only while the outline lives; the rows
    // are found by id when it runs.
    auto connect = [&](CallSiteCache& site, const char* name,
                       std::function<void(KivoCodeOutline*, Ruda::VM::JSContext*)> handler) {
        const MetaObject::PropertyData* member = Kivo::I::kivoFindConnectable(site, rowObject, name, "kivoConnect");
        // A row component may lack a member; its handler is then simply not connected.
        if (!member)
            return;
        Kivo::I::attachConnection(new RowConnection([alive, handler](Ruda::VM::JSContext* call) {
            if (const auto self = alive.lock())
                handler(*self, call);
        }),
            rowObject, member);
    };
    using Kivo::I::Detail::argumentAs;
    auto result = [](Ruda::VM::JSContext* call, int32_t value) {
        // The cast through uint32_t keeps the upper half of the result slot zero: -1 is stored as
        // 0xFFFFFFFF, not as 64 set bits.
        if (call && call->result)
            *call->result = uint64_t(uint32_t(value));
    };
    static CallSiteCache selectedSite, enteredSite, activatedSite, propertiesSite, canShowSite, menuSite, idSite,
        canDropSite, dropEntrySite, dropSite;
    connect(selectedSite, "selected", [id](KivoCodeOutline* self, Ruda::VM::JSContext*) { self->rowSelected(id); });
    connect(enteredSite, "isEntered", [id, rowObject](KivoCodeOutline* self, Ruda::VM::JSContext*) {
        static CallSiteCache readSite;
        // The notification brings no value along, so the property's present value is read from the
        // row.
        self->rowEntered(id, Kivo::I::kivoRead<bool>(readSite, rowObject, "isEntered"));
    });
    connect(activatedSite, "activated", [rowObject](KivoCodeOutline*, Ruda::VM::JSContext*) {
        static CallSiteCache editSite;
        Kivo::I::kivoCall(editSite, rowObject, "beginEdit");
    });
    connect(
        propertiesSite, "properties", [id](KivoCodeOutline* self, Ruda::VM::JSContext*) { self->rowProperties(id); });
    connect(canShowSite, "canShowProperties", [id, result](KivoCodeOutline* self, Ruda::VM::JSContext* call) {
        result(call, self->rowCanShowProperties(id));
    });
    connect(menuSite, "contextMenu", [id](KivoCodeOutline* self, Ruda::VM::JSContext* call) {
        self->rowContextMenu(id, float(argumentAs<double>(call, 0)), float(argumentAs<double>(call, 1)));
    });
    connect(idSite, "idChanged", [id](KivoCodeOutline* self, Ruda::VM::JSContext* call) {
        self->rowIdChanged(id, argumentAs<KString>(call, 0));
    });
    connect(canDropSite, "canDropEntry", [id, result](KivoCodeOutline* self, Ruda::VM::JSContext* call) {
        result(call,
            self->canDropEntry(
                id, argumentAs<Object*>(call, 0), argumentAs<int32_t>(call, 1), argumentAs<bool>(call, 2)));
    });
    connect(dropEntrySite, "dropEntry", [id](KivoCodeOutline* self, Ruda::VM::JSContext* call) {
        self->dropEntry(id, argumentAs<Object*>(call, 0), argumentAs<int32_t>(call, 1), argumentAs<bool>(call, 2));
    });
    connect(dropSite, "drop", [id](KivoCodeOutline* self, Ruda::VM::JSContext* call) {
        self->drop(id, argumentAs<KString>(call, 0), argumentAs<int32_t>(call, 1), argumentAs<bool>(call, 2));
    });
}

// Option alone asks for the definition and leaves the selection as it is. Command or Shift changes
// only the selection. A plain click in mode 0 also moves the cursor.
void KivoCodeOutline::rowSelected(OpaqueId row)
{
    const int32_t index = m_model.indexOf(row);
    if (index < 0)
        return;
    // Masked to these four, so another modifier bit cannot spoil the exact comparison with Option.
    const uint32_t modifiers =
        Input::currentModifiers() & (Input::Shift | Input::Command | Input::Option | Input::Control);
    const KivoDom::Object object = objectOfRow(index);
    if (modifiers == Input::Option) {
        definitionRequested.emit(unsigned(object.sourceRange().offset));
        return;
    }
    if (modifiers & Input::Command) {
        m_model.select(index, 1);
        return;
    }
    const bool shift = modifiers & Input::Shift;
    m_model.select(index, shift ? 3 : 0);
    if (shift || m_editMode != 0)
        return;
    // The cursor is already in this object: its own position is sent back, so a click does not
    // throw it to the object's start.
    if (objectAtCursor() == object) {
        cursorRequested.emit(unsigned(m_text->cursor().position()));
        return;
    }
    AST::Node* contents = m_model.at(index).contents;
    // A loop without a body has no contents to point at, which gives 0.
    cursorRequested.emit(contents ? unsigned(contents->firstLocation().offset) : 0u);
    refreshIfPending();
}

void KivoCodeOutline::rowEntered(OpaqueId row, bool isEntered)
{
    const int32_t index = m_model.indexOf(row);
    if (index < 0)
        return;
    if (isEntered) {
        m_enteredRow = row;
        entered.emit(objectOfRow(index));
    } else if (m_enteredRow == row) {
        m_enteredRow = OpaqueId();
        entered.emit(KivoDom::Object());
    }
    updateLiveHighlight();
}

// A click outside the selection selects that row alone; a click on one of several selected rows
// keeps them all, so the menu can act on the group.
void KivoCodeOutline::rowContextMenu(OpaqueId row, float x, float y)
{
    const int32_t index = m_model.indexOf(row);
    if (index < 0)
        return;
    const KivoDom::Object object = objectOfRow(index);
    if (!contains(selectedObjects(), object))
        selectObject(object, 0);
    contextMenuRequested.emit(object, std::make_pair(x, y));
}

void KivoCodeOutline::rowIdChanged(OpaqueId row, const KString& text)
{
    const int32_t index = m_model.indexOf(row);
    if (index < 0)
        return;
    const KString id = makeIdentifier(text);
    // Text from which no identifier can be made is refused, while empty text passes and sets an
    // empty id.
    if (id.isEmpty() && !text.isEmpty())
        return;
    KivoDom::Object object = objectOfRow(index);
    object.setId(id);
}

void KivoCodeOutline::rowProperties(OpaqueId row)
{
    const int32_t index = m_model.indexOf(row);
    if (index < 0 || !m_activation)
        return;
    m_activation->activate(objectOfRow(index));
}

int32_t KivoCodeOutline::rowCanShowProperties(OpaqueId row)
{
    // Without an activation object the answer is 0, the same as for a row that no longer exists.
    const int32_t index = m_model.indexOf(row);
    if (index < 0 || !m_activation)
        return 0;
    return m_activation->activationKind(objectOfRow(index));
}

// --- Drag and drop -----------------------------------------------------------

Object* KivoCodeOutline::dragPayload(OpaqueId row)
{
    // A selected row brings the whole selection along, in row order; an unselected row is dragged
    // alone and the selection does not matter.
    const int32_t index = m_model.indexOf(row);
    if (index < 0)
        return nullptr;
    auto* set = static_cast<KivoModelIdSet*>(createComponentInstance<KivoModelIdSet>(nullptr, 0, 0));
    if (!set)
        return nullptr;
    // draggedObjects uses the model's id to tell its own rows from those of another list.
    set->setModelId(m_model.modelId());
    if (m_model.isSelected(index)) {
        for (int32_t i = 0; i < m_model.size(); ++i) {
            if (m_model.isSelected(i))
                set->ids().push_back(m_model.idAt(i));
        }
    } else {
        set->ids().push_back(row);
    }
    return set;
}

// Prepares the payload and one picture for each dragged row, then hands both to the canvas. It
// gives up silently without an index, item or row item, and logs when the delegate or the window
// is missing.
void KivoCodeOutline::beginDrag(OpaqueId row, double x, double y)
{
    const int32_t index = m_model.indexOf(row);
    if (index < 0 || !m_item)
        return;
    static CallSiteCache listSite;
    auto* list = static_cast<ListViewBase*>(
        Kivo::I::kivoReadObject(listSite, m_item.get(), "listView", ListViewBase::staticMetaObject()));
    Item* pressed = list ? list->cellItem(index) : nullptr;
    if (!pressed)
        return;
    DragExtension* extension = dragExtensionOf(m_item.get());
    SystemComponent* delegate = extension ? extension->dragDelegate() : nullptr;
    Canvas* canvas = Canvas::instance();
    Canvas::Root* root = canvas ? CanvasRoot::showing(m_item.get()) : nullptr;
    if (!delegate || !root) {
        KLog() << "Outline: a drag of row" << index
               << (root ? "was refused: the outline has no drag extension with a delegate"
                        : "was refused: the outline shows in no window");
        return;
    }
    // Rooted because creating the pictures below runs component code, during which the collector
    // could free an object that only a local pointer holds.
    GC::Root<Object> payload(dragPayload(row));
    if (!payload)
        return;
    // One row picture: an instance of the drag delegate showing the row.
    std::vector<std::pair<Item*, _Vector2<float>>> pictures;
    std::vector<Context*> contexts;
    auto picture = [&](int32_t at, _Vector2<float> offset) {
        Context* made = delegate->createContext({});
        Object* top = made ? made->rootObject() : nullptr;
        // A delegate whose root is not an item cannot be shown, and its context would have no
        // owner, so it is destroyed at once.
        if (!top || !(top->flags & Object::IsItem)) {
            if (made)
                Context::destroyExplicitly(made);
            return;
        }
        auto* item = static_cast<Item*>(top);
        item->setContainer(nullptr);
        writeRow(m_model.at(at), item);
        static CallSiteCache dragSite, widthSite;
        Kivo::I::kivoWrite(dragSite, item, "isDrag", true);
        Kivo::I::kivoWrite(widthSite, item, "width", pressed->width());
        pictures.emplace_back(item, offset);
        contexts.push_back(made);
    };
    const _Vector2<float> offset{float(x), float(y)};
    if (m_model.isSelected(index)) {
        for (int32_t i = 0; i < m_model.size(); ++i) {
            if (!m_model.isSelected(i))
                continue;
            // Rows without an item in the list get no picture but stay in the payload. The others
            // keep their distance from the pressed row: pressed at y 40, another at 80 and an
            // offset of 5 give 45.
            if (Item* cell = list->cellItem(i))
                picture(i, {offset.x + cell->x() - pressed->x(), offset.y + cell->y() - pressed->y()});
        }
    } else {
        picture(index, offset);
    }
    // Pictures of an earlier drag have to go before the assignment below overwrites the list that
    // owns them.
    releaseDragPictures();
    Context* first = nullptr;
    if (!contexts.empty()) {
        first = contexts.front();
        // With three pictures the first context goes to the canvas and the other two are kept here
        // until the drag ends.
        m_dragPictures.assign(contexts.begin() + 1, contexts.end());
    }
    canvas->input().dragStart(root, extension, payload.get(), pictures, first);
}

void KivoCodeOutline::releaseDragPictures()
{
    // The member is emptied before the contexts are destroyed, so a call that comes back in here
    // meanwhile finds nothing to destroy twice.
    for (Context* context : std::exchange(m_dragPictures, {}))
        Context::destroyExplicitly(context);
}

// The second value tells whether the payload can be used. A null payload is accepted with no
// objects; one of another type or model, or naming a row that is gone, is refused as a whole.
std::pair<std::vector<KivoDom::Object>, bool> KivoCodeOutline::draggedObjects(Object* payload) const
{
    if (!payload)
        return {{}, true};
    auto* set = static_cast<KivoModelIdSet*>(Object::castTo(payload, KivoModelIdSet::staticMetaObject()));
    if (!set || !set->modelId().value() || set->modelId() != m_model.modelId())
        return {{}, false};
    std::vector<KivoDom::Object> objects;
    for (const OpaqueId& id : set->ids()) {
        const int32_t index = m_model.indexOf(id);
        if (index < 0)
            return {{}, false};
        objects.push_back(objectOfRow(index));
    }
    return {topmostObjects(objects), true};
}

// Reduces the list to objects that do not lie inside one another, since moving a parent takes its
// children along. For a child, its sibling and then their parent, only the parent remains.
std::vector<KivoDom::Object> KivoCodeOutline::topmostObjects(const std::vector<KivoDom::Object>& objects)
{
    if (objects.size() < 2)
        return objects;
    std::vector<KivoDom::Object> result{objects.front()};
    for (size_t i = 1; i < objects.size(); ++i) {
        const KivoDom::Object& object = objects[i];
        const size_t before = result.size();
        result.erase(std::remove_if(result.begin(), result.end(),
                         [&](const KivoDom::Object& kept) { return object.isDescendentOfMe(kept, false); }),
            result.end());
        // If the object replaced one it holds, no kept object can hold it in turn: that one would
        // have held the replaced object as well.
        if (result.size() != before) {
            result.push_back(object);
            continue;
        }
        bool inside = false;
        for (const KivoDom::Object& kept : result)
            inside = inside || kept.isDescendentOfMe(object, false);
        if (!inside)
            result.push_back(object);
    }
    return result;
}

// Turns a row and a level into a parent and the sibling to insert after. Level 0 means inside the
// target, behind its last child; another level means the gap below the row. Places within a
// dragged object, or where a dragged object already stands, are refused.
KivoCodeOutline::DropTarget KivoCodeOutline::dropTarget(
    const KivoDom::Object& target, const std::vector<KivoDom::Object>& dragged, int32_t level) const
{
    DropTarget refused;
    if (target.isNull())
        return refused;
    const std::vector<KivoDom::Object> children = target.children();
    if (level == 0) {
        if (anyContains(dragged, target))
            return refused;
        if (children.empty())
            return {true, target, KivoDom::Object()};
        if (contains(dragged, children.back()))
            return refused;
        return {true, target, children.back()};
    }
    // Directly below a row with children lies the place before its first child, hence the null
    // sibling.
    if (!children.empty()) {
        if (anyContains(dragged, target) || contains(dragged, children.front()))
            return refused;
        return {true, target, KivoDom::Object()};
    }
    KivoDom::Object at = target;
    if (contains(dragged, at.nextSibling()) && !at.nextSibling().isNull())
        return refused;
    int32_t atLevel = objectLevel(at);
    // Below the last child the gap also belongs to the outer levels, so the place moves outward
    // until the level fits or a following sibling blocks it. For a last child at level 3 whose
    // parent is also a last child, level 2 puts the object after that parent.
    while (atLevel > level && !at.parent().isNull() && at.nextSibling().isNull()) {
        at = at.parent();
        --atLevel;
    }
    if (contains(dragged, at))
        return refused;
    const KivoDom::Object parent = at.parent();
    if (parent.isNull())
        return {true, KivoDom::Object(), at};
    if (anyContains(dragged, parent))
        return refused;
    return {true, parent, at};
}

// Answers -1 for a refusal, 0 for a drop into the row, and otherwise the level the objects would
// get: 1 at the top, 2 for children of a top-level object.
int32_t KivoCodeOutline::canDropEntry(OpaqueId row, Object* payload, int32_t level, bool above)
{
    int32_t index = m_model.indexOf(row);
    if (index < 0)
        return -1;
    const auto [dragged, ok] = draggedObjects(payload);
    if (!ok)
        return -1;
    if (above) {
        if (index == 0)
            return contains(dragged, objectOfRow(0)) ? -1 : 1;
        // The gap above a row is handled as the gap below the row before it, so dropTarget needs
        // only one direction.
        index = previousRow(index);
    }
    const KivoDom::Object target = objectOfRow(index);
    const DropTarget place = dropTarget(target, dragged, level);
    if (!place.valid)
        return -1;
    if (level == 0 && place.parent == target)
        return 0;
    if (place.parent.isNull())
        return 1;
    return 1 + objectLevel(place.parent);
}

// Goes backward because each object is inserted after the same anchor: for a and b behind x, b
// gives x b, then a gives x a b.
void KivoCodeOutline::moveInto(const DropTarget& target, const std::vector<KivoDom::Object>& objects)
{
    for (auto entry = objects.rbegin(); entry != objects.rend(); ++entry) {
        if (target.parent.isNull())
            m_document.insertObjectAfter(*entry, target.after);
        else
            KivoDom::Object(target.parent).insertChildAfter(*entry, target.after);
    }
}

void KivoCodeOutline::placeCursorAt(const KivoDom::Object& object)
{
    if (object.isNull())
        return;
    m_text->setCursor(m_text->cursorForPosition(object.sourceRange().offset));
}

void KivoCodeOutline::dropEntry(OpaqueId row, Object* payload, int32_t level, bool above)
{
    // Comes before the index lookup, as a rebuild can remove rows or give them other objects.
    refreshIfPending();
    int32_t index = m_model.indexOf(row);
    if (index < 0)
        return;
    const auto [dragged, ok] = draggedObjects(payload);
    // A null payload passes draggedObjects with an empty list, but here there would be nothing to
    // move.
    if (!ok || dragged.empty())
        return;
    KivoDom::Document::ChangeBatch batch(&m_document);
    if (above && index == 0) {
        if (contains(dragged, m_document.rootObject()))
            return;
        // A null anchor puts the object in front of the others, so these too are inserted from
        // last to first.
        for (auto entry = dragged.rbegin(); entry != dragged.rend(); ++entry)
            m_document.insertObjectAfter(*entry, KivoDom::Object());
        return;
    }
    if (above)
        index = previousRow(index);
    const DropTarget place = dropTarget(objectOfRow(index), dragged, level);
    if (!place.valid)
        return;
    // The signal goes out for all objects before the first one moves, while each is still at its
    // old place.
    for (const KivoDom::Object& object : dragged) {
        KivoDom::Object moved = object;
        aboutToMove.emit(moved, place.parent);
    }
    moveInto(place, dragged);
    // The position is read after the move, so the cursor lands where the first object now stands.
    placeCursorAt(dragged.front());
}

// Takes dropped text instead of rows: the maker builds an object from it, which is then inserted
// like a moved one.
void KivoCodeOutline::drop(OpaqueId row, const KString& text, int32_t level, bool above)
{
    refreshIfPending();
    int32_t index = m_model.indexOf(row);
    if (index < 0)
        return;
    if (!m_maker) {
        KLog() << "Outline: a dropped text was refused: no designer makes objects from it";
        return;
    }
    if (above && index == 0) {
        const KivoDom::Object made = m_maker->createObjectFromText(text, KivoDom::Object());
        if (!made.isNull())
            m_document.insertObjectAfter(made, KivoDom::Object());
        return;
    }
    if (above)
        index = previousRow(index);
    // With nothing dragged the overlap checks cannot fail, so only a missing target is refused.
    const DropTarget place = dropTarget(objectOfRow(index), {}, level);
    if (!place.valid)
        return;
    // The parent is passed along before the insertion; a null result leaves the document as it
    // was.
    const KivoDom::Object made = m_maker->createObjectFromText(text, place.parent);
    if (made.isNull())
        return;
    moveInto(place, {made});
    placeCursorAt(made);
}
