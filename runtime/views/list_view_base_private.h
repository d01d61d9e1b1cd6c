#pragma once

#include "runtime/views/list_view_base.h"
#include "vm/models/model_index_map.h"
#include "vm/models/system_model.h"
#include "vm/object/context.h"

#include <optional>
#include <vector>

// The list's observer of its model, its scroll engine and its cells.
class ListViewBase::Private final : public SystemModel::Notifier, public Context::Mark, public Scrollable {
public:
    explicit Private(ListViewBase* owner);
    Private(const Private&) = delete;
    Private& operator=(const Private&) = delete;
    ~Private() override;

    // --- SystemModel::Notifier ---
    void modelFlush() override;
    void modelReset() override;
    void modelSelectionChanged() override;
    void modelRowsChanged(const ModelIndexMap& map) override;

    // --- Context::Mark ---
    bool mark(GC::Marker* marker) override;

    // --- Scrollable ---
    void emitScrollEvent(const ScrollEvent& event) override;
    _Vector2<float> adjustTarget(const ScrollTarget& request) override;
    bool isScrollable() override;
    int32_t indicatorStyle() override;
    int32_t snapbackIsInstant() override;
    void flashIndicators() override { view->flashBars(); }
    void update() override;
    void flagsChanged(HandleBatch* batch, uint8_t flags, uint8_t old) override;
    Bounds bounds() override;
    KRect viewport() override;
    _Vector2<float> offset() override { return m_offset; }
    void setOffset(_Vector2<float> offset, HandleBatch* batch) override;

    void setSelectedIndex(int32_t index, bool force, bool scrollTo);
    // Stops a drag, fling or animated scroll (and clamps an offset out of
    // bounds); nothing when the list is at rest.
    void stopMoving();
    // Observes model from now on (removing the observer from the one
    // observed before).
    void observe(SystemModel* model);
    void applyScrollingStyle();
    // The layout pass.
    void fillImpl();

    ListViewBase* view; // not owned
    _Vector2<float> m_offset;
    KRect contentRect;
    double releasedSizeTotal = 0;
    int64_t releasedCount = 0;
    std::vector<Cell> cells;
    // The list a pass builds (marked while it is built).
    std::vector<Cell> building;
    std::optional<JumpRequest> pendingJump;
    std::optional<JumpRequest> pendingScroll;
    bool atEnd = true;
    int32_t rowCount = 0;
    bool resetPending = true;
    ModelIndexMap changes;
    bool layoutRunning = false;
    // The list went while a call into this part ran: the outermost call
    // (an Entry) deletes it once it returns.
    bool orphaned = false;
    int entries = 0;
    // Held by each call into this part that may run the list's pass (whose
    // cells' handlers may destroy the list).
    struct Entry {
        explicit Entry(Private* p) : p(p) { ++p->entries; }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry()
        {
            if (--p->entries == 0 && p->orphaned)
                delete p;
        }
        Private* p;
    };
    // The model told of a change during the pass: it makes no more cells.
    bool changedInPass = false;
    // A row whose object is not an item was logged for this list.
    bool noItemLogged = false;
    SystemModel* observed = nullptr;
    // The target of the animated scroll a scroll request started.
    std::optional<_Vector2<float>> scrollGoal;
};
