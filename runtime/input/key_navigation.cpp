/*
 * Moves the keyboard focus up, down, left or right by geometry. The search walks outwards from the
 * focus item through its containers and, in each one that counts as a group, gathers the focusable
 * descendants, drops those on a wrong side, cuts away what later ones cover and picks the nearest
 * of the rest. A full move then asks the focus item and its containers, innermost first, whether
 * one of them takes the key or commits to the target, and gives the focus last. Scripts reach the
 * same two steps through static functions and set their flags and handlers on an attached object.
 * Every search starts afresh, compares rectangles in the group's coordinates, and logs its stages
 * while Shift is held.
 */
#include "runtime/input/key_navigation.h"

#include "core/log/klog.h"
#include "runtime/input/input.h"
#include "runtime/input/input_language.h"
#include "runtime/items/canvas_root.h"
#include "runtime/items/item.h"
#include "runtime/items/item_meta_object.h"
#include "runtime/items/item_stacking.h"
#include "runtime/items/native_members.h"
#include "runtime/items/row_meta_object.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/gc.h"
#include "vm/object/member_flags.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/navigate_event_members.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>

namespace {

// Stands for "no distance found". A candidate that still has it after the proximity step is
// dropped, so a real distance must stay below it.
constexpr float Largest = FLT_MAX;
constexpr uint64_t NavigateEventType = NativeMembers::typeWordOf(Ruda::ValueType::NavigateEvent);

const char* directionName(int direction)
{
    switch (direction) {
    case NavigateEvent::Down:
        return "Down";
    case NavigateEvent::Left:
        return "Left";
    case NavigateEvent::Right:
        return "Right";
    default:
        return "Up";
    }
}

std::string rectText(const KRect& r)
{
    std::ostringstream out;
    out << "Rect(" << r.x0 << ", " << r.y0 << ", " << r.width() << "x" << r.height() << ")";
    return out.str();
}

// Normalised because the edge tests further down rely on x0 <= x1 and y0 <= y1, which a negative
// width or height would turn round.
KRect localRect(Item* item)
{
    return KRect(0, 0, item->width(), item->height()).normalized();
}

// Length of the strict intersection of [a0, a1] and [b0, b1].
float overlapOf(float a0, float a1, float b0, float b1)
{
    // Intervals that merely touch give 0: [0, 10] with [10, 20] is 0, while [0, 10] with [4, 20]
    // is 10 - 4 = 6. Written as a negated test, so a NaN edge gives 0 too.
    if (!(b0 < a1 && a0 < b1))
        return 0;
    return std::min(a1, b1) - std::max(a0, b0);
}

// Touching edges do not meet, so an item flush against the focus is measured as a gap of 0 and
// still counts as lying beyond it.
bool strictlyMeet(float a0, float a1, float b0, float b1)
{
    return b0 < a1 && a0 < b1;
}

// The rectangle of candidate r in the group's coordinates, cut by the items
// between it and the common ancestor with the focus item that clip.
KRect candidateRect(Item* r, Item* focus, Item* group)
{
    // The walk stops at the common ancestor because clips from there up apply to the focus item as
    // well. Without a focus item it runs up to the group, whose own clip is not applied.
    Item* common = focus ? focus->commonAncestor(r, false) : nullptr;
    KRect rect = localRect(r);
    Item* space = r;
    // space is the item whose coordinates rect is in; it changes only at a clipping item, so
    // containers that do not clip cost no transform of their own. A candidate spanning x 80 to 180
    // in a clipping container 120 wide is cut to 80 to 120 there, and the later steps carry on
    // from that.
    for (Item* f = r; f && f != common && f != group; f = f->container()) {
        if (!f->clips())
            continue;
        if (f != space)
            rect = rect.transformed(space->transformToItem(f));
        rect = rect.intersected(localRect(f));
        space = f;
    }
    if (space != group)
        rect = rect.transformed(space->transformToItem(group));
    // A transform may mirror the rectangle, so it is normalised again after the last one.
    return rect.normalized();
}

// Walks the tree depth first and adds an item before its children, which puts the list in paint
// order; the occlusion step and the tie-breaking depend on that.
void collectCandidates(Item* at, Item* focus, Item* group, std::vector<KeyNavigation::Candidate>& out)
{
    Item::visitChildrenBackToFront(at, [&](Item* child) {
        // Returning here skips the child's whole subtree, not just the child. Items inside the
        // focus item are therefore not found by a move that starts from it.
        if (!child->visible() || child == focus || child->isListCell() || child->isFocusExcluded() ||
            child->isFocusBlocked())
            return;
        KeyNavigation::Attached* a = KeyNavigation::attached(child);
        if (a && a->focusable()) {
            KeyNavigation::Candidate c;
            c.index = int32_t(out.size()) + 1;
            c.item = child;
            c.rect = candidateRect(child, focus, group);
            // An ancestor of the focus item keeps this value, since the proximity step passes it
            // over.
            c.distance = Largest;
            out.push_back(std::move(c));
        }
        // Runs for focusable and plain items alike, so a focusable item and another inside it can
        // both be candidates.
        collectCandidates(child, focus, group, out);
    });
}

// Distance and overlap of one unoccluded rectangle R from the focus F in
// direction d; false when R does not count.
bool proximityOf(const KRect& F, const KRect& R, int d, float& distance, float& overlap)
{
    // Overlap is taken across the direction, distance along it. For Down with F at y 0 to 10: R at
    // 14 to 20 is 4 away; R at 6 to 16 meets F but reaches further, so 0; R at 2 to 8 does not
    // reach past F, so -1 and it does not count.
    switch (d) {
    case NavigateEvent::Down:
        overlap = overlapOf(F.x0, F.x1, R.x0, R.x1);
        distance = strictlyMeet(R.y0, R.y1, F.y0, F.y1) ? (R.y1 > F.y1 ? 0.0f : -1.0f) : R.y0 - F.y1;
        break;
    case NavigateEvent::Left:
        overlap = overlapOf(F.y0, F.y1, R.y0, R.y1);
        distance = strictlyMeet(R.x0, R.x1, F.x0, F.x1) ? (R.x0 < F.x0 ? 0.0f : -1.0f) : F.x0 - R.x1;
        break;
    case NavigateEvent::Right:
        overlap = overlapOf(F.y0, F.y1, R.y0, R.y1);
        distance = strictlyMeet(R.x0, R.x1, F.x0, F.x1) ? (R.x1 > F.x1 ? 0.0f : -1.0f) : R.x0 - F.x1;
        break;
    default:
        overlap = overlapOf(F.x0, F.x1, R.x0, R.x1);
        distance = strictlyMeet(R.y0, R.y1, F.y0, F.y1) ? (R.y0 < F.y0 ? 0.0f : -1.0f) : F.y0 - R.y1;
        break;
    }
    // An item with no shared extent across the direction, such as one placed diagonally, is out of
    // reach however near it is.
    return overlap > 0 && distance >= 0;
}

// The bits are those of Candidate::discard and equal 1 << d for the four directions. Any other
// value is treated as Up, as in proximityOf and directionName.
int directionBit(int d)
{
    switch (d) {
    case NavigateEvent::Down:
        return 2;
    case NavigateEvent::Left:
        return 4;
    case NavigateEvent::Right:
        return 8;
    default:
        return 1;
    }
}

std::string discardText(int bits)
{
    // The order follows the bits, lowest first: 6 is 2 and 4, which gives "Down | Left".
    static const char* const names[] = {"Up", "Down", "Left", "Right"};
    std::string out;
    for (int i = 0; i < 4; ++i) {
        if (!(bits & (1 << i)))
            continue;
        if (!out.empty())
            out += " | ";
        out += names[i];
    }
    return out;
}

// One report line: text, then the item as an object value, then more text.
void reportLine(const std::string& before, Item* item, const std::string& after = std::string())
{
    // The log joins its values with a space of its own.
    auto trimmed = [](std::string text, bool front) {
        // Text made of spaces alone must end up empty both ways: from the front npos is replaced
        // by the size, from the back npos + 1 wraps to 0 and the erase takes everything.
        if (front)
            text.erase(0, text.find_first_not_of(' ') == std::string::npos ? text.size() : text.find_first_not_of(' '));
        else
            text.erase(text.find_last_not_of(' ') + 1);
        return text;
    };
    KLog log(0);
    const size_t indent = before.find_first_not_of(' ');
    log << (std::string(indent == std::string::npos ? 0 : indent, ' ') + trimmed(trimmed(before, true), false)).c_str();
    log.appendObject(item);
    if (const std::string rest = trimmed(after, true); !rest.empty())
        log << rest.c_str();
}

void reportText(const std::string& text)
{
    KLog(0) << text.c_str();
}

// "findFocusable(item, direction)": missing arguments are a null item and Up.
void callFindFocusable(Object*, Ruda::VM::JSContext* call)
{
    if (!call)
        return;
    Object* object = nullptr;
    int direction = NavigateEvent::Up;
    // Arguments arrive as 64-bit words: an object as its address, an enumeration value in the low
    // 32 bits.
    if (call->arguments && call->argumentCount >= 1)
        object = reinterpret_cast<Object*>(static_cast<uintptr_t>(call->arguments[0]));
    if (call->arguments && call->argumentCount >= 2)
        direction = int32_t(uint32_t(call->arguments[1]));
    auto* item = static_cast<Item*>(Object::castTo(object, Item::staticMetaObject()));
    // A null item needs no test here: findFocusable then has no container to start from and
    // returns null.
    Item* found = KeyNavigation::findFocusable(item, direction);
    // Converted to Object* before it becomes a word, because words are read back as Object*; the
    // address of the Item itself need not be the same.
    if (call->result)
        *call->result = reinterpret_cast<uintptr_t>(static_cast<Object*>(found));
}

// "synthesizeNavigationRequest(direction)": the move on the caller's root.
void callSynthesize(Object*, Ruda::VM::JSContext* call)
{
    if (!call)
        return;
    int direction = NavigateEvent::Up;
    if (call->arguments && call->argumentCount >= 1)
        direction = int32_t(uint32_t(call->arguments[0]));
    CanvasRoot* root = CanvasRoot::forContext(call);
    // Runs the whole move, handlers included, so the result is 1 also when a handler took the key
    // and the focus stayed where it was.
    const bool moved = root && KeyNavigation::navigate(root, direction);
    if (call->result)
        *call->result = moved ? 1 : 0;
}

} // namespace

// Has to stay outside the unnamed namespace: Attached befriends the global struct of this name,
// and the builders need its private cells.
struct KeyNavigationMembers {
    static void buildNamespace(MetaObject* m)
    {
        using namespace InputLanguage;
        m->addEnum(KeyNavigation::directionEnum());
        m->addEnum(KeyNavigation::responseEnum());
        m->addEnum(KeyNavigation::scopeEnum());
        const uint64_t direction = MetaObject::enumTypeId(KeyNavigation::directionEnum()->index());
        const uint64_t item = ItemLanguage::itemTypeCode();
        // The types declared here have to agree with the words callFindFocusable reads and writes:
        // an item and a direction in, an item out.
        m->addStaticProperty(KString::fromLiteral("findFocusable"),
            methodRecord(NativeMethod<&callFindFocusable>::dispatcherId(), item, 0,
                {{"item", item}, {"direction", direction}}, MemberFlag::Method | MemberFlag::TypeLevel));
        m->addStaticProperty(KString::fromLiteral("synthesizeNavigationRequest"),
            methodRecord(NativeMethod<&callSynthesize>::dispatcherId(), ItemLanguage::BoolType, 0,
                {{"direction", direction}}, MemberFlag::Method | MemberFlag::TypeLevel));
    }
    static void buildAttached(MetaObject* m)
    {
        using namespace InputLanguage;
        using T = KeyNavigation::Attached;
        NativeMembers::Members<T> members(m);
        members.cell("focusable", &T::m_focusable, MemberFlag::ValueProperty);
        members.cell("treatAsGroup", &T::m_treatAsGroup, MemberFlag::ValueProperty);
        // The signatures mirror the callers: callNavigateEvent passes one event and reads a
        // response number, while callDirectionHandler passes nothing and reads a bool. Changing
        // either side alone would misread the words.
        addHandler(m, "navigateEvent", NativeMembers::offsetIn(&T::m_navigateEvent),
            MetaObject::enumTypeId(KeyNavigation::responseEnum()->index()), {{"e", NavigateEventType}});
        addHandler(m, "navigateLeft", NativeMembers::offsetIn(&T::m_navigateLeft), ItemLanguage::BoolType, {});
        addHandler(m, "navigateRight", NativeMembers::offsetIn(&T::m_navigateRight), ItemLanguage::BoolType, {});
        addHandler(m, "navigateUp", NativeMembers::offsetIn(&T::m_navigateUp), ItemLanguage::BoolType, {});
        addHandler(m, "navigateDown", NativeMembers::offsetIn(&T::m_navigateDown), ItemLanguage::BoolType, {});
    }
};

// --- Input.KeyNavigation ---

MetaObject* KeyNavigation::staticMetaObject()
{
    return rowMetaObject<KeyNavigation>([](MetaObject* m) {
        KeyNavigationMembers::buildNamespace(m);
        Ruda::VM::Stdlib::setNavigateEventItemType(ItemLanguage::itemTypeCode());
    });
}

// This enumeration and the two below come from the vm's library, while scope, direction and
// response cross to scripts as plain integers, so the native enums must keep the same numbers.
EnumType* KeyNavigation::directionEnum()
{
    return Ruda::VM::Stdlib::navigateDirectionEnum();
}

EnumType* KeyNavigation::responseEnum()
{
    return Ruda::VM::Stdlib::navigateResponseEnum();
}

EnumType* KeyNavigation::scopeEnum()
{
    return Ruda::VM::Stdlib::navigateScopeEnum();
}

KeyNavigation::Attached* KeyNavigation::attached(Item* item)
{
    if (!item)
        return nullptr;
    return static_cast<Attached*>(ExtObject::find(item, Attached::staticMetaObject()));
}

// The tolerance is relative: 100 and 100.0005 are equal (100 >= about 50), 100 and 100.01 are not
// (100 < about 1000). Zero equals only zero. An ordinary distance against Largest overflows to
// infinity on the right and so is never equal.
bool KeyNavigation::fuzzyEqual(float a, float b)
{
    return std::min(std::fabs(a), std::fabs(b)) >= std::fabs(a - b) * 100000.0f;
}

// Strictly better wins at once, by however little; the fuzzy test matters only when a is the worse
// one. With distances 100 and 100.0005 the first comes before the second, yet the second also
// comes before the first if its overlap is clearly larger. The answer thus depends on which of the
// two is asked about.
bool KeyNavigation::comesBefore(const Candidate& a, const Candidate& b)
{
    if (b.distance > a.distance)
        return true;
    if (!fuzzyEqual(a.distance, b.distance))
        return false;
    if (a.overlap > b.overlap)
        return true;
    if (!fuzzyEqual(a.overlap, b.overlap))
        return false;
    if (b.rect.x0 > a.rect.x0)
        return true;
    if (b.rect.x0 != a.rect.x0)
        return false;
    return a.rect.y0 < b.rect.y0;
}

const KeyNavigation::Candidate* KeyNavigation::best(const std::vector<Candidate>& candidates)
{
    const Candidate* out = nullptr;
    // The newcomer is always the one asked about, so list order matters. Distance 100 with overlap
    // 5 followed by 100.0005 with overlap 50 ends with the second; in the reverse order the 100
    // wins. The list must therefore come in paint order. The pointer returned is into the vector
    // and lasts until that changes.
    for (const Candidate& c : candidates) {
        if (!out || comesBefore(c, *out))
            out = &c;
    }
    return out;
}

void KeyNavigation::sortForReport(std::vector<Candidate>& candidates)
{
    // Compares exactly, as std::sort needs, and ends on the unique index so that no two entries
    // tie. Overlap is not a key, so the first line reported need not be the target.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.distance != b.distance)
            return a.distance < b.distance;
        if (a.rect.x0 != b.rect.x0)
            return a.rect.x0 < b.rect.x0;
        if (a.rect.y0 != b.rect.y0)
            return a.rect.y0 < b.rect.y0;
        return a.index < b.index;
    });
}

Item* KeyNavigation::findFocusableInGroup(Item* group, Item* focus, int direction)
{
    if (!group || !focus)
        return nullptr;
    const bool report = Input::isShiftDown();
    const KRect F = localRect(focus).transformed(focus->transformToItem(group)).normalized();
    if (report)
        reportText("        Focus item: " + rectText(F));

    std::vector<Candidate> candidates;
    collectCandidates(group, focus, group, candidates);

    const int keep = directionBit(direction);
    // A bit is set when the candidate lies wholly beyond that edge of the focus, touching
    // included. Moving Down (keep 2), an item below and to the right has 2 | 8 = 10 and keeps 8,
    // so it goes; one straight below is left with 0 and stays, as does one that overlaps the
    // focus.
    for (Candidate& c : candidates) {
        const KRect& C = c.rect;
        int bits = 0;
        if (C.y1 <= F.y0)
            bits |= 1;
        if (C.y0 >= F.y1)
            bits |= 2;
        if (C.x1 <= F.x0)
            bits |= 4;
        if (C.x0 >= F.x1)
            bits |= 8;
        c.discard = bits & ~keep;
    }
    if (report) {
        if (candidates.empty()) {
            reportText("        layers {}");
        } else {
            reportText("        layers {");
            for (const Candidate& c : candidates) {
                std::string after = " " + rectText(c.rect);
                if (c.discard)
                    after += " - discarded (" + discardText(c.discard) + ")";
                reportLine("            " + std::to_string(c.index) + ":", c.item, after);
            }
            reportText("        }");
        }
    }
    // Done before the occlusion step, so an item on a wrong side does not cut anything out of the
    // remaining regions.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(), [](const Candidate& c) { return c.discard; }),
        candidates.end());
    if (candidates.empty())
        return nullptr;

    // Later candidates paint above earlier ones; a child never hides its
    // ancestor. Only rectangles that meet are subtracted.
    for (Candidate& c : candidates)
        c.region = KRegion(c.rect);
    // J's whole rectangle is subtracted, even where J is itself covered, and only candidates
    // cover: a plain item painted on top hides nothing here. With the focus ending at y 10, an
    // item at 20 to 60 whose upper half is covered down to 40 is 30 away when moving Down, not 10.
    for (size_t j = candidates.size(); j-- > 0;) {
        const Candidate& J = candidates[j];
        for (size_t i = 0; i < j; ++i) {
            Candidate& I = candidates[i];
            if (I.item->isAncestorOf(static_cast<const Item*>(J.item)) || !I.rect.intersects(J.rect))
                continue;
            I.region.subtract(J.rect);
        }
    }
    if (report) {
        reportText("        unoccluded regions {");
        for (const Candidate& c : candidates) {
            std::string after;
            for (const KRect& r : c.region.rects())
                after += (after.empty() ? " " : ", ") + rectText(r);
            reportLine("            " + std::to_string(c.index) + ": ", c.item, after);
        }
        reportText("        }");
    }

    for (Candidate& c : candidates) {
        // The focus item lies inside such a candidate, so a distance between them has no meaning.
        // It has still taken part in covering others above.
        if (c.item->isAncestorOf(static_cast<const Item*>(focus))) {
            c.relation = 2;
            continue;
        }
        float bestDistance = Largest, bestOverlap = 0;
        for (const KRect& R : c.region.rects()) {
            float distance = 0, overlap = 0;
            if (!proximityOf(F, R, direction, distance, overlap))
                continue;
            // Tested before "nearer", so strips at practically one distance add up instead of
            // replacing each other. Two strips 10 away with overlaps 5 and 8 give 10 and 13; a
            // further strip 4 away with overlap 2 then replaces both values. A fully covered
            // candidate has no strips and stays at Largest.
            if (fuzzyEqual(distance, bestDistance)) {
                bestOverlap += overlap;
            } else if (distance < bestDistance) {
                bestDistance = distance;
                bestOverlap = overlap;
            }
        }
        c.distance = bestDistance;
        c.overlap = bestOverlap;
    }
    if (report) {
        reportText("        proximity {");
        for (const Candidate& c : candidates) {
            std::ostringstream after;
            if (c.relation == 2) {
                after << " - focus item ancestor";
            } else {
                after << " { distance: ";
                if (c.distance == Largest)
                    after << ".Max";
                else
                    after << c.distance;
                after << ", overlap: " << c.overlap << " }";
            }
            reportLine("            " + std::to_string(c.index) + ": ", c.item, after.str());
        }
        reportText("        }");
    }

    // best must see only real targets: this removes candidates with no strip in the direction, and
    // the focus item's ancestors.
    candidates.erase(
        std::remove_if(candidates.begin(), candidates.end(),
            [](const Candidate& c) { return !(c.distance < Largest && c.overlap > 0 && c.relation == 0); }),
        candidates.end());
    const Candidate* chosen = best(candidates);
    Item* target = chosen ? chosen->item : nullptr;
    if (report) {
        // A copy is sorted because chosen points into candidates.
        std::vector<Candidate> sorted = candidates;
        sortForReport(sorted);
        reportText("        sorted {");
        for (const Candidate& c : sorted)
            reportLine("            " + std::to_string(c.index) + ": ", c.item);
        reportText("        }");
        reportLine("        Target item: ", target);
    }
    return target;
}

Item* KeyNavigation::findFocusable(Item* focus, int direction)
{
    const bool report = Input::isShiftDown();
    if (report) {
        reportText("Key navigation report {");
        reportLine("    Focus item:", focus);
        reportText(std::string("    Direction: ") + directionName(direction));
    }
    for (Item* p = focus ? focus->container() : nullptr; p; p = p->container()) {
        Attached* a = attached(p);
        // Searches only containers marked treatAsGroup and the outermost one, which needs no mark.
        // With the focus in a plain row inside a marked panel, the row is passed over, the panel
        // is searched, and the root is tried only if the panel has no target.
        if (p->container() && !(a && a->treatAsGroup()))
            continue;
        if (report) {
            if (!p->container())
                reportText("    root {");
            else
                reportLine("    ", p, "{");
        }
        Item* result = findFocusableInGroup(p, focus, direction);
        if (report)
            reportText("    }");
        if (result)
            return result;
    }
    if (report)
        reportText("}");
    return nullptr;
}

bool KeyNavigation::navigate(CanvasRoot* root, int direction)
{
    if (!root)
        return false;
    // Without a focus item there is neither a target nor a chain to ask, and the move ends as
    // false.
    GC::Root<Item> focus(root->focusItem());
    // Held by handle: a handler may destroy or move it before focus is given.
    GC::Root<Item> target(findFocusable(focus.get(), direction));
    bool commit = false;
    for (GC::Root<Item> r(focus.get()); r && !commit; r = r->container()) {
        // Built anew for each item, since a handler that ran before may have changed what the
        // handles give; a target lost on the way turns the scope into NavigateFailed.
        NavigateEvent event;
        event.direction = direction;
        event.focusItem = focus.get();
        event.navigationTargetItem = target.get();
        if (!target)
            event.scope = NavigateEvent::NavigateFailed;
        else if (r->isAncestorOf(target.get(), false))
            event.scope = NavigateEvent::NavigateWithin;
        else
            event.scope = NavigateEvent::NavigateOut;
        if (Attached* a = attached(r.get())) {
            // Script code runs in the next call, and the attached object is used again after it
            // for the direction handler.
            GC::Root<Object> hold(a);
            const int32_t response = a->callNavigateEvent(event);
            if (response == Accept)
                return true;
            // Skips the remaining handlers of this item and of all its containers. The target
            // tests after the loop still apply, so committing without a target gives false.
            if (response == CommitTarget) {
                commit = true;
                break;
            }
            // The direction handlers have their say when the move would leave this item or has no
            // target, not when it stays inside. The item's native navigateEvent comes last.
            if (event.scope != NavigateEvent::NavigateWithin && a->callDirectionHandler(direction))
                return true;
        }
        if (r->navigateEvent(event))
            return true;
    }
    if (!target)
        return false;
    // Only an item still shown by this root takes the focus.
    Item* content = root->contentItem();
    if (!content || !content->isAncestorOf(target.get(), false))
        return false;
    target->takeFocus();
    return true;
}

// --- Input.KeyNavigation.$Attached ---

MetaObject* KeyNavigation::Attached::classMetaObject() const
{
    return staticMetaObject();
}

MetaObject* KeyNavigation::Attached::staticMetaObject()
{
    return rowMetaObject<KeyNavigation::Attached>(&KeyNavigationMembers::buildAttached);
}

int32_t KeyNavigation::Attached::callNavigateEvent(const NavigateEvent& event)
{
    // Ignore lets navigate go on to the direction handler and then outwards.
    if (!InputLanguage::hasHandlers(m_navigateEvent))
        return Ignore;
    // The handler gets its own copy; the record keeps both items alive for
    // as long as a script holds the value.
    Ruda::VM::NavigateEvent value =
        Ruda::VM::makeNavigateEvent(event.scope, event.direction, event.focusItem, event.navigationTargetItem);
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    // The argument word is the address of the local value, which therefore has to live until
    // notify returns.
    uint64_t argument = reinterpret_cast<uintptr_t>(&value);
    // Starts as 0, which is Ignore, so a handler that writes no result does not stop the move.
    uint64_t result = 0;
    call.context = context();
    call.self = this;
    call.arguments = &argument;
    call.argumentCount = 1;
    call.result = &result;
    HandleState::notify(m_navigateEvent, context(), this, &call, nullptr, false);
    return int32_t(uint32_t(result));
}

bool KeyNavigation::Attached::callDirectionHandler(int direction)
{
    uint64_t handler = 0;
    switch (direction) {
    case NavigateEvent::Up:
        handler = m_navigateUp;
        break;
    case NavigateEvent::Down:
        handler = m_navigateDown;
        break;
    case NavigateEvent::Left:
        handler = m_navigateLeft;
        break;
    case NavigateEvent::Right:
        handler = m_navigateRight;
        break;
    // Unlike the search, which takes an unknown direction as Up, no handler runs for one.
    default:
        return false;
    }
    if (!InputLanguage::hasHandlers(handler))
        return false;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::current());
    uint64_t result = 0;
    call.context = context();
    call.self = this;
    call.arguments = nullptr;
    call.argumentCount = 0;
    call.result = &result;
    HandleState::notify(handler, context(), this, &call, nullptr, false);
    // A bool result occupies the low byte, so the rest of the word is masked off. The word starts
    // at 0, so a handler that writes nothing counts as false and the walk goes on.
    return (result & 0xFF) != 0;
}

// --- the item layer's default ---

bool Item::navigateEvent(const NavigateEvent&)
{
    // False passes the question on to the container; true would end navigate's walk with the key
    // consumed and the target left without focus.
    return false;
}
