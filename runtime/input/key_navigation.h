#pragma once

// Arrow-key focus moves ("Input.KeyNavigation"): a geometric search among the
// items marked focusable, group by group from the focus item outwards, the
// focus chain's handlers that may intercept or redirect the move, and the
// focus given to the item found.

#include "core/geometry/rect.h"
#include "core/geometry/region.h"
#include "runtime/items/item_extension.h"
#include "vm/handles/khandle.h"

#include <cstdint>
#include <vector>

class CanvasRoot;
class EnumType;
class Item;
class MetaObject;

// One move as the focus chain's handlers see it.
struct NavigateEvent {
    enum Scope : int32_t {
        NavigateWithin = 0, // the item asked is the target or contains it
        NavigateOut = 1,
        NavigateFailed = 2 // no target
    };
    enum Direction : int32_t {
        Up = 0,
        Down = 1,
        Left = 2,
        Right = 3
    };
    int32_t scope = NavigateWithin;
    int32_t direction = Up;
    Item* focusItem = nullptr;
    Item* navigationTargetItem = nullptr;
};

class KeyNavigation {
public:
    // What a "navigateEvent" handler answers.
    enum Response : int32_t {
        Ignore = 0,
        Accept = 1, // the key is taken, focus stays
        CommitTarget = 2 // focus moves to the target at once
    };

    class Attached;

    // "Input.KeyNavigation": enumerations and static functions, no instances.
    static MetaObject* staticMetaObject();
    static EnumType* directionEnum();
    static EnumType* responseEnum();
    static EnumType* scopeEnum();

    // The complete move of root's focus in direction (0 Up, 1 Down, 2 Left,
    // 3 Right); true when the key counts as consumed.
    static bool navigate(CanvasRoot* root, int direction);
    // The target of a move from focus, or null; prints the search report
    // while Shift is held.
    static Item* findFocusable(Item* focus, int direction);
    // The best candidate inside group, or null.
    static Item* findFocusableInGroup(Item* group, Item* focus, int direction);
    // The item's attached object, or null when it has none.
    static Attached* attached(Item* item);

    // One focusable item of a group search.
    struct Candidate {
        int32_t index = 0; // 1-based, paint order
        Item* item = nullptr;
        KRect rect; // in the group's coordinates, normalised
        KRegion region;
        int32_t discard = 0; // 1 above, 2 below, 4 left, 8 right of the focus
        int32_t relation = 0; // 2: an ancestor of the focus item
        float distance = 0;
        float overlap = 0;
    };
    // min(|a|, |b|) >= |a - b| x 100000: not transitive, so no library sort
    // may use an order built on it.
    static bool fuzzyEqual(float a, float b);
    // The search's order of two candidates: nearer, then larger overlap, then
    // smaller x1, then smaller y1, each key tested for strictly better first.
    static bool comesBefore(const Candidate& a, const Candidate& b);
    // The first candidate of the order found in one pass that replaces the
    // best only with a candidate that comes strictly before it (paint order
    // breaks ties); null for none.
    static const Candidate* best(const std::vector<Candidate>& candidates);
    // A strict order for the report: distance, then x1, then y1, then index.
    static void sortForReport(std::vector<Candidate>& candidates);
};

// "Input.KeyNavigation.$Attached": the properties and handlers an item sets
// through "Input.KeyNavigation". It sits in the item's extension chain, where
// every entry answers as an item extension, with no features of its own.
class KeyNavigation::Attached : public ItemExtension {
public:
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    uint32_t features() const override { return 0; }

    bool focusable() { return m_focusable.read(this); }
    bool treatAsGroup() { return m_treatAsGroup.read(this); }
    void setFocusable(bool on) { m_focusable.write(this, on); }
    void setTreatAsGroup(bool on) { m_treatAsGroup.write(this, on); }
    // Runs "navigateEvent" with a copy of event; Ignore without a handler.
    int32_t callNavigateEvent(const NavigateEvent& event);
    // Runs the handler of direction; false without one.
    bool callDirectionHandler(int direction);

private:
    friend struct KeyNavigationMembers;
    KHandle<bool, HandleConfig<0>> m_focusable;
    KHandle<bool, HandleConfig<0>> m_treatAsGroup;
    uint64_t m_navigateEvent = 0; // handler cells: their dependents words
    uint64_t m_navigateLeft = 0;
    uint64_t m_navigateRight = 0;
    uint64_t m_navigateUp = 0;
    uint64_t m_navigateDown = 0;
};
