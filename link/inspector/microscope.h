#pragma once

#include "core/eventloop/delegate.h"
#include "core/geometry/matrix4.h"
#include "core/log/object_reference.h"
#include "runtime/canvas/canvas.h"
#include "vm/handles/handle_ops.h"
#include "vm/object/gc.h"
#include "vm/object/meta_object.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class Context;
class Item;
class KCPacket;
class Object;
namespace Helium::Debug {
class Data;
struct MemberVariable;
} // namespace Helium::Debug
namespace Vador {
class Machine;
}

// The run-time half of the inspector: describes the running program to the
// environment at the other end of the link (its tree of component
// instances, the instances made and gone since the last report, the focus
// chain, the items under a tap) and answers its settings. Objects travel as
// references the program's debug data resolves. Main thread only.
class Microscope : public RootChangeNotifier, public DelegateReceiver {
public:
    // The wire name of one object: the compound and instance ids of its
    // context and its index there. All zeros names nothing.
    using ObjectReference = LinkObjectReference;
    // "Microscope::ObjectReference(compoundId: 1, instanceId: 2, objectIndex: 3)"
    static KString printable(const ObjectReference& reference);

    // One created or destroyed context awaiting packet 48.
    struct InstanceChange {
        uint32_t sequence = 0;
        bool added = false;
        int32_t compoundId = 0;
        int32_t instanceId = 0;
        int32_t parentInstanceId = 0;
        int32_t parentObjectIndex = 0;
    };

    // What the microscope reads of the server: where packets go, the shown
    // program's root context and the contexts made while it runs.
    struct Host {
        std::function<void(const KCPacket&)> send;
        std::function<const std::vector<Context*>&()> trackedContexts;
    };

    Microscope(Canvas* canvas, Host host);
    ~Microscope() override;
    Microscope(const Microscope&) = delete;
    Microscope& operator=(const Microscope&) = delete;

    // Raised after request 59 (or stop) changed the settings.
    delegate<void()> settingsChanged;
    // A monitored state machine that no object watch covers changed state
    // (observers in this process, such as a live view of a machine).
    delegate<void(Vador::Machine*)> machineChanged;

    // The link connected (after the greeting): sends the tree and the focus
    // chain, and records instance changes from now on.
    void start();
    // The link went: the settings go back to 0 and nothing more is recorded.
    void stop();
    bool isActive() const { return m_active; }
    // A program was shown, replaced or unloaded: its root context and debug
    // data (either may be null).
    void programChanged(Context* root, std::shared_ptr<Helium::Debug::Data> debugData);
    // Handles the inspector requests it serves; false for any other packet.
    bool handlePacket(const KCPacket& packet);

    // The server's hooks for the component instances made and gone.
    void instanceCreated(Context* context);
    void instanceDestroyed(Context* context);

    // The reference of an object, zeros when the debug data does not own
    // it; and the object a reference names, null when none.
    ObjectReference objectReference(const Object* object) const;
    Object* findObject(const ObjectReference& reference) const;
    // The object of index n in a context of the program, null when the debug
    // data does not own the context or has no such object.
    static Object* objectAtIndex(const Helium::Debug::Data& data, const Context* context, int32_t n);

    int32_t settings() const { return m_settings; }
    void setSettings(int32_t bits);

    // Packets 47, 48, 60, 61 and 62.
    void sendTree();
    void sendInstanceChanges();
    void pick(float x, float y);
    void sendFocusChain();
    void sendBuildCheck();

    // RootChangeNotifier: only focus changes matter.
    int contentChanged(Canvas::Root*) override { return 0; }
    void contentSizeChanged(Canvas::Root*) override { }
    void sizeChanged(Canvas::Root*, _Vector2<float>) override { }
    void focusChanged(Canvas::Root*, int) override;

    // Request 49 and 50: object watches, answered with packet 51.
    void watchObjects(const KCPacket& request);
    void unwatchObjects(int32_t watchId);
    size_t objectWatchCount() const { return m_objectWatches.size(); }
    // Requests 52 and 53: watches of a compound's static properties,
    // answered with packet 54.
    void watchCompound(const KCPacket& request);
    void unwatchCompound(int32_t watchId);
    size_t compoundWatchCount() const { return m_compoundWatches.size(); }
    // Requests 55 and 56: property list watches, answered with packet 57.
    void watchPropertyList(const KCPacket& request);
    void unwatchPropertyLists(int32_t watchId);
    size_t listWatchCount() const { return m_listWatches.size(); }
    // How many watches use a cell (its write monitoring is on while any
    // does); 0 for a cell no watch reads.
    int monitorUses(const void* handle) const;
    // A monitored cell was written (the handles' write hook): its watches
    // report it at the next flush, posted, or at the start of a collection.
    void handleDebugNotify(void* handle);
    void flushWatchedWrites();

    // Use counts of state machines whose changes are reported: the first
    // use sets the machine's watched bit, the last clears it.
    void monitorMachine(Vador::Machine* machine);
    void unmonitorMachine(Vador::Machine* machine);
    int machineUses(const Vador::Machine* machine) const;
    // A watched machine changed its configuration (the machines' hook).
    void machineStateChanged(Vador::Machine* machine);

    // --- highlights and the control item ---
    class HighlightPaintVisitor;
    // Request 58: each object found is highlighted or no longer.
    void highlightObjects(const KCPacket& request);
    // An item gets a box, a shader source its preview; other objects
    // nothing.
    void setHighlighted(Object* object, bool on);
    void highlightItem(Item* item, bool on);
    void highlightShaderSource(Object* object, bool on);
    size_t itemHighlightCount() const { return m_itemHighlights.size(); }
    size_t shaderSourceHighlightCount() const { return m_shaderHighlights.size(); }
    // The box item of a highlighted item (null when none, or when the
    // control made none).
    Item* boundingBoxOf(Item* item) const;
    // Something is highlighted, or the control item reads active.
    bool isShowing();
    // The painter of the inspector's picture, made once a control item is
    // attached; null before.
    HighlightPaintVisitor* highlightVisitor();
    // Fits content of the given size into a root of the given size, whole,
    // centred and never enlarged; identity when the sizes agree or there is
    // no content.
    static Matrix4 contentTransform(_Vector2<float> root, _Vector2<float> content);
    // The same for the main root and its content item.
    Matrix4 contentTransform() const;
    // The startup program's root object offers the control item through its
    // method "microscopeControl"; its "active" changes repaint and its
    // "pick" events pick.
    void attachControl(Object* startupRoot);
    Item* control() const { return m_control.get(); }
    // Writes the control's "topNotchInset" (in find mode) and "findMode".
    void updateControl();
    // Shows a text through the control's "showMessage" method.
    void showMessage(const KString& text);

private:
    struct TreeNode;
    struct ObjectWatch;
    class WatchCleanup;
    struct ListWatch;
    class ListWatchCleanup;
    struct CompoundWatch;
    void deleteCompoundWatch(size_t index);
    class HighlightCleanup;
    void watchHighlightContext(Context* context);
    void highlightContextGone(Context* context);
    void clearItemHighlights();
    void forgetHighlightContexts();
    void controlActiveChanged();
    void writeMachineStates(KCPacket& reply, const ObjectWatch& watch);
    Object* staticHolder() const;
    struct StaticProperty {
        int32_t index = 0;
        const MetaObject::PropertyData* property = nullptr;
    };
    std::vector<StaticProperty> compoundStatics(int32_t compoundId) const;
    void writeCompoundDeclarations(
        KCPacket& reply, CompoundWatch& watch, const std::vector<StaticProperty>& statics, bool record);
    const MetaObject* compoundMetaObject(uint64_t offset) const;
    void unmonitorMachine(Vador::Machine* machine, bool alive);
    static void nameEnumValue(DebuggerVariant& value, const MetaObject::PropertyData* property, const Object* holder);
    void deleteListWatch(size_t index, bool contextAlive);
    void listContextGone(ListWatch* watch);
    // One monitored cell: its uses and, for the flush, the watches that
    // read it (in creation order) with the place of the cell in each.
    struct Monitored {
        int uses = 0;
        Object* object = nullptr;
        MemberReference member;
        std::vector<std::pair<ObjectWatch*, size_t>> objectWatches;
        std::vector<std::pair<CompoundWatch*, size_t>> compoundWatches;
        std::vector<std::pair<ListWatch*, size_t>> listWatches;
    };
    template <class Watch>
    void forgetReader(const void* handle, Watch* watch);
    void writeObjectEntry(KCPacket& reply, ObjectWatch& watch, int32_t compoundId, int32_t flags);
    void* writeValueReport(KCPacket& reply, Object* holder, const MetaObject::PropertyData* property,
        int32_t memberIndex, int32_t compoundId, uint64_t instanceOffset, MemberReference* used,
        const Helium::Debug::MemberVariable* declaration = nullptr);
    void monitorHandle(void* handle, Object* object, const MemberReference& member);
    void unmonitorHandle(void* handle, bool alive);
    void deleteObjectWatch(size_t index, bool contextAlive);
    void contextGone(ObjectWatch* watch);
    void writeDeclarations(KCPacket& reply, ObjectWatch& watch,
        const std::vector<const Helium::Debug::MemberVariable*>& declarations, bool record);
    void installWriteHook();
    void removeWriteHook();
    InstanceChange changeFor(Context* context, bool added);
    void send(const KCPacket& packet) const;
    KString buildId() const;

    Canvas* m_canvas;
    Host m_host;
    uint32_t m_instanceSequence = 0;
    std::unordered_map<Context*, InstanceChange> m_instanceChanges;
    bool m_active = false;
    int32_t m_settings = 0;
    Context* m_rootContext = nullptr;
    std::shared_ptr<Helium::Debug::Data> m_debugData;
    Handle m_collectionFinished;
    std::vector<std::unique_ptr<ObjectWatch>> m_objectWatches;
    std::vector<std::unique_ptr<ListWatch>> m_listWatches;
    std::vector<std::unique_ptr<CompoundWatch>> m_compoundWatches;
    std::unordered_map<const Vador::Machine*, int> m_monitoredMachines;
    GC::Root<Item> m_control;
    std::unique_ptr<HighlightPaintVisitor> m_highlightVisitor;
    std::unordered_map<Item*, GC::Root<Item>> m_itemHighlights;
    std::unordered_map<Object*, GC::Root<Item>> m_shaderHighlights;
    std::unordered_map<Context*, HighlightCleanup*> m_highlightContexts;
    std::unordered_map<const void*, Monitored> m_monitored;
    std::unordered_set<const void*> m_pendingHandles;
    bool m_flushPosted = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Handle m_collectionStarting;
};
