/*
 * Drives gesture recognizers through state changes, relation lists, cancellation and the loss of
 * their item, then reads what happened from a shared event log. Log lines have the form "name
 * old->new", with 0 for Possible, 1 for Began and 4 for Cancelled. Taking the log also empties it,
 * so each check sees only what happened since the previous take. The last two tests cover how a
 * recognizer keeps its item alive and how it maps points into that item's coordinates.
 */
#include "runtime/canvas/canvas.h"
#include "runtime/input/gesture_recognizer.h"
#include "runtime/tests/support/input_recording.h"
#include "runtime/tests/support/rooted_items.h"
#include "vm/object/context.h"
#include "vm/object/gc.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using Lines = std::vector<std::string>;

namespace {

class GestureRecognizerBase : public ::testing::Test {
protected:
    Canvas canvas;
    RootedItems items;
    EventRecorder log;

    // Runs after the test body's own references are gone but before the fixture's members are
    // destroyed, so the items are released while the canvas and the log still exist.
    void TearDown() override { items.release(); }
    GestureRecognizerRef make(Item* item, const std::string& name)
    {
        return RecordingRecognizer::make(item, &log, name);
    }
};

// Stands in for a gesture element: only its address is used.
struct FakeElement {
    char byte = 0;
    // The result serves as an identity to compare and must never be read through, because no
    // Gesture object lives at that address.
    Gesture* gesture() { return reinterpret_cast<Gesture*>(this); }
};

// A recognizer that belongs to a gesture element, logs its transitions and can run a hook from
// inside the state change. The hook lets a test alter the set of recognizers in the middle of a
// cancellation walk.
class OwnedRecognizer : public GestureRecognizer {
public:
    OwnedRecognizer(Item* item, Gesture* owner, EventRecorder* log, std::string name)
        : GestureRecognizer(item, owner), m_log(log), m_name(std::move(name))
    {
    }
    void stateChanged(int newState, int oldState) override
    {
        // The parameters come as new then old, while the log line puts the old state first.
        m_log->add(m_name + " " + std::to_string(oldState) + "->" + std::to_string(newState));
        // The line is logged before the hook runs, so whatever the hook sets off appears after it.
        if (onChange)
            onChange();
    }
    std::function<void()> onChange;

private:
    // Not owned: the log has to outlive the recognizer. The fixture's log does, as test locals are
    // destroyed first.
    EventRecorder* m_log;
    std::string m_name;
};

} // namespace

TEST_F(GestureRecognizerBase, TheSameStateCallsNothingAndFinalStatesClearBothRelationLists)
{
    Item* item = items.make();
    GestureRecognizerRef a = make(item, "a"), b = make(item, "b"), c = make(item, "c");
    // One call fills two lists: b enters a's simultaneousWith and a enters b's allowedBy. The next
    // call gives a an entry in its own allowedBy, so both of its lists are in use. The null and
    // self links must add nothing.
    a->addSimultaneous(b.get());
    c->addSimultaneous(a.get());
    a->addSimultaneous(nullptr);
    a->addSimultaneous(a.get());
    EXPECT_EQ(a->simultaneousWith(), std::vector<GestureRecognizer*>{b.get()});
    EXPECT_EQ(a->allowedBy(), std::vector<GestureRecognizer*>{c.get()});
    // One way only: b does not allow a.
    EXPECT_TRUE(a->allowsSimultaneousWith(b.get()));
    EXPECT_FALSE(b->allowsSimultaneousWith(a.get()));

    a->setState(GestureRecognizer::Possible);
    EXPECT_EQ(log.take(), Lines{});
    a->setState(GestureRecognizer::Began);
    EXPECT_EQ(log.take(), Lines{"a 0->1"});
    EXPECT_EQ(a->simultaneousWith().size(), 1u);
    EXPECT_EQ(a->allowedBy().size(), 1u);
    // Ended is final, unlike Began, so a's links are dropped in both directions. The partners'
    // lists are checked too, since an entry left there would still point at a.
    a->setState(GestureRecognizer::Ended);
    EXPECT_TRUE(a->simultaneousWith().empty());
    EXPECT_TRUE(a->allowedBy().empty());
    EXPECT_TRUE(b->allowedBy().empty());
    EXPECT_TRUE(c->simultaneousWith().empty());
}

TEST_F(GestureRecognizerBase, DuplicateLinksAreAllUndone)
{
    Item* item = items.make();
    GestureRecognizerRef a = make(item, "a"), b = make(item, "b");
    a->addSimultaneous(b.get());
    a->addSimultaneous(b.get());
    // Links are not merged, so undoing only the first match per partner would leave one stale
    // entry here.
    EXPECT_EQ(b->allowedBy().size(), 2u);
    a.get()->clearRelations();
    EXPECT_TRUE(b->allowedBy().empty());
    // A destroyed partner leaves no address behind.
    b->addSimultaneous(a.get());
    // Drops the last reference, so b's list would hold a dangling pointer unless destruction
    // unlinked a.
    a = GestureRecognizerRef();
    EXPECT_TRUE(b->simultaneousWith().empty());
}

TEST_F(GestureRecognizerBase, DestroyingTheContextCancelsAnUnfinishedRecognizerOnce)
{
    Item* began = items.make();
    Item* ended = items.make();
    GestureRecognizerRef r1 = make(began, "began"), r2 = make(ended, "ended");
    r1->setState(GestureRecognizer::Began);
    r2->setState(GestureRecognizer::Ended);
    log.take();
    Context::destroyExplicitly(began->context());
    Context::destroyExplicitly(ended->context());
    // Only the recognizer in Began reports a change. The ended one keeps its state, yet both lose
    // their item and get the OwnerGone flag.
    EXPECT_EQ(log.take(), Lines{"began 1->4"});
    EXPECT_EQ(r1->ownerItem(), nullptr);
    EXPECT_EQ(r2->ownerItem(), nullptr);
    EXPECT_TRUE(r1->hasFlag(GestureRecognizer::OwnerGone));
    EXPECT_TRUE(r2->hasFlag(GestureRecognizer::OwnerGone));
    EXPECT_EQ(r2->state(), GestureRecognizer::Ended);
    // A recognizer whose item went never returns to Possible.
    r1->setState(GestureRecognizer::Possible);
    EXPECT_EQ(r1->state(), GestureRecognizer::Cancelled);
    EXPECT_EQ(log.take(), Lines{});
}

TEST_F(GestureRecognizerBase, CancellingAnElementsRecognizersGoesNewestFirstAndSparesOthers)
{
    Item* item = items.make();
    FakeElement first, second;
    auto own = [&](Gesture* owner, const std::string& name) {
        return GestureRecognizerRef::adopt(new OwnedRecognizer(item, owner, &log, name));
    };
    GestureRecognizerRef a = own(first.gesture(), "a");
    GestureRecognizerRef other = own(second.gesture(), "other");
    GestureRecognizerRef b = own(first.gesture(), "b");
    GestureRecognizerRef done = own(first.gesture(), "done");
    // The newest recognizer of the first element is already final, so the walk has to pass over it
    // without a log line.
    done->setState(GestureRecognizer::Failed);
    log.take();
    // b's handler drops the last reference to a and makes a new recognizer of
    // the same element while the walk runs.
    GestureRecognizerRef late;
    static_cast<OwnedRecognizer*>(b.get())->onChange = [&] {
        a = GestureRecognizerRef();
        late = own(first.gesture(), "late");
    };
    // The walk reaches b, whose hook drops the test's reference to a. That a is still cancelled
    // afterwards means the walk holds a reference of its own, and late stays Possible because it
    // joined after the walk began.
    GestureRecognizer::cancelRecognizers(first.gesture());
    EXPECT_EQ(log.take(), (Lines{"b 0->4", "a 0->4"}));
    EXPECT_EQ(other->state(), GestureRecognizer::Possible);
    EXPECT_EQ(late->state(), GestureRecognizer::Possible);
    GestureRecognizer::cancelRecognizers(nullptr);
    EXPECT_EQ(log.take(), Lines{});

    // Once the item's context is gone the recognizer leaves the element's list.
    Context::destroyExplicitly(item->context());
    // Again newest first, and this time across both elements, as they share the item. b and done
    // are already final and add no lines.
    EXPECT_EQ(log.take(), (Lines{"late 0->4", "other 0->4"}));
    EXPECT_EQ(late->owner(), nullptr);
    GestureRecognizer::cancelRecognizers(first.gesture());
    EXPECT_EQ(log.take(), Lines{});
}

TEST_F(GestureRecognizerBase, ARecognizerKeepsItsItemWithoutAskingForACollection)
{
    Item* item = items.make();
    item->setWidth(42);
    // Settles any request left by the setup, so the check below sees only the effect of making the
    // recognizer.
    GC::requestCollection();
    GC::collect();
    GestureRecognizerRef r = make(item, "r");
    // A new touch sequence's recognizers do not make the next frame collect.
    EXPECT_FALSE(GC::collectionRequested());
    // Held by the recognizer alone, the item survives a collection.
    items.drop(item);
    GC::requestCollection();
    GC::collect();
    // An assertion that stops the test, because the next line reads the item and must not do so if
    // it was reclaimed.
    ASSERT_EQ(r->ownerItem(), item);
    EXPECT_EQ(item->width(), 42);
    r = GestureRecognizerRef();
    EXPECT_FALSE(GC::collectionRequested());
    // The next collection someone asks for reclaims it.
    GC::requestCollection();
    GC::collect();
}

TEST_F(GestureRecognizerBase, TheOwnersInverseFollowsEveryChangeOfItsChain)
{
    Item* outer = items.make();
    Item* other = items.make();
    Item* item = items.make(outer);
    outer->setX(100);
    other->setY(50);
    item->setX(10);
    item->setY(5);
    item->setWidth(40);
    item->setHeight(20);
    GestureRecognizerRef r = make(item, "r");
    // Kept between calls, it maps as the chain's inverse made afresh does.
    auto expectFresh = [&](const char* step) {
        SCOPED_TRACE(step);
        const Matrix4 fresh = item->globalTransform().inverted();
        // Three points that are not on one line fix a flat affine map completely, so a wrong
        // offset, scale or rotation shows up in at least one of them.
        for (const _Vector2<float> p : {_Vector2<float>{0, 0}, _Vector2<float>{137, 22}, _Vector2<float>{-8, 300}}) {
            const _Vector2<float> kept = r->ownerInverse().map(p), made = fresh.map(p);
            EXPECT_FLOAT_EQ(kept.x, made.x);
            EXPECT_FLOAT_EQ(kept.y, made.y);
        }
    };
    expectFresh("first");
    // The item's origin lies at x = 100 + 10 = 110, so 115 maps to 5.
    EXPECT_FLOAT_EQ(r->ownerInverse().map(_Vector2<float>{115, 10}).x, 5);
    expectFresh("unchanged");
    // The changes add up and their order matters: the resize comes after the scale and rotation
    // because a moved origin has no effect on an unscaled, unrotated item. Each one alters a
    // different input of the kept inverse, including the container's position and the choice of
    // container.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"the container moved", [&] { outer->setX(200); }},
        {"scaled", [&] { item->setScale(2); }},
        {"rotated", [&] { item->setRotation(30); }},
        {"resized (the origin moves)", [&] { item->setWidth(80); }},
        {"reparented", [&] { item->setContainer(other); }},
    };
    for (const auto& [step, change] : changes) {
        change();
        expectFresh(step);
    }
    // Without its item the recognizer maps nothing.
    Context::destroyExplicitly(item->context());
    // With the item gone the inverse acts as the identity, so the point comes back unchanged.
    const _Vector2<float> p = r->ownerInverse().map(_Vector2<float>{137, 22});
    EXPECT_FLOAT_EQ(p.x, 137);
    EXPECT_FLOAT_EQ(p.y, 22);
}
