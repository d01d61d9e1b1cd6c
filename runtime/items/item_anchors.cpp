/*
 * Turns a two-constraint anchor record into one number when a binding asks for it. The interpreter
 * enters through evaluateFromInterpreter, the function that installInterpreterHook registers; it
 * copies the raw record and passes it to evaluate. There the two own edges select a formula, and
 * Constraint::value supplies its terms by resolving a target and reading geometry through pos,
 * size and inset. Those three reads also register the cell they touched with the running binding,
 * so the dependencies follow the branches actually taken.
 */
#include "runtime/items/item_anchors.h"

#include "runtime/items/item.h"
#include "runtime/items/item_nested_types.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/anchor_hook.h"
#include "vm/interpreter/binding_instance.h"

// The interpreter hands the record over as untyped bytes, so a change of size here must be matched
// in the VM's constant.
static_assert(sizeof(ItemAnchorSpec) == Ruda::VM::AnchorRecordBytes);

namespace {

// Records a cell read as a dependency of the binding under evaluation.
void record(Item* item, uint64_t* dependents, const ItemAnchorSpec::BindingContext& binding)
{
    // Without a binding the geometry is still read and returned; only the subscription is left
    // out.
    if (!binding.binding)
        return;
    // addDependency fills word and its result decides whether that word is linked into the cell's
    // dependents. The context passed there is the one of the item that owns the cell, not the
    // binding's.
    uint64_t word = 0;
    if (BindingInstance::addDependency(&word, binding.binding, binding.context, item))
        HandleState::addDependent(dependents, word, item->context());
}

Item* topOf(Item* item)
{
    // The item must not be null; one without a container is its own top.
    while (Item* up = item->container())
        item = up;
    return item;
}

double evaluateFromInterpreter(
    const void* spec, Object* self, uint8_t axis, uint8_t valueKind, BindingInstance* binding, Context* context)
{
    // The flag test is what permits the cast to Item below.
    if (!spec || !self || !(self->flags & Object::IsItem))
        return 0;
    // Copying the bytes into a local lets the record sit at any alignment in module data.
    ItemAnchorSpec record;
    __builtin_memcpy(&record, spec, sizeof record);
    return ItemAnchorSpec::evaluate(record, static_cast<Item*>(self), axis, valueKind, {binding, context});
}

} // namespace

// An axis other than Horizontal is read as vertical here, which is enough because evaluate refuses
// unknown axes first. A null item gives 0 and leaves no dependency.
float ItemAnchorSpec::pos(Item* item, int axis, const BindingContext& binding)
{
    if (!item)
        return 0;
    if (axis == Horizontal) {
        const float value = item->m_x.read(item);
        record(item, &item->m_x.dependents, binding);
        return value;
    }
    const float value = item->m_y.read(item);
    record(item, &item->m_y.dependents, binding);
    return value;
}

float ItemAnchorSpec::size(Item* item, int axis, const BindingContext& binding)
{
    if (!item)
        return 0;
    if (axis == Horizontal) {
        const float value = item->m_width.read(item);
        record(item, &item->m_width.dependents, binding);
        return value;
    }
    const float value = item->m_height.read(item);
    record(item, &item->m_height.dependents, binding);
    return value;
}

float ItemAnchorSpec::inset(Item* item, int axis, bool trailing, const BindingContext& binding)
{
    if (!item)
        return 0;
    // No inset record counts as an inset of 0, again without a dependency.
    Item::SafeAreaInsets* insets = item->safeAreaRecord(true);
    if (!insets)
        return 0;
    // Cells: left, right, top, bottom.
    const int index = (axis == Horizontal ? 0 : 2) + (trailing ? 1 : 0);
    // A vertical trailing inset has index 2 + 1 = 3, the bottom cell.
    const float value = insets->peek(index);
    // The dependents word is expected 8 bytes into an inset cell, so this line depends on that
    // cell's layout.
    record(item, reinterpret_cast<uint64_t*>(insets->cells[index] + 8), binding);
    return value;
}

Item* ItemAnchorSpec::resolveTarget(Item* anchored, uint64_t word)
{
    Object* object = BindingInstance::resolvePath(anchored, word);
    if (!object || !(object->flags & Object::IsItem))
        return nullptr;
    auto* target = static_cast<Item*>(object);
    // Container and siblings are accepted without climbing the tree. The null test on container
    // keeps two parentless items from passing as siblings merely because both containers are null.
    Item* container = anchored->container();
    if (target == container || (container && target->container() == container))
        return target;
    // An item of another tree has no geometry here: the constant alone.
    return topOf(target) == topOf(anchored) ? target : nullptr;
}

// The measure is in the coordinates of the anchored item's container, so a target that is this
// container contributes no position of its own. Trailing edge, constant 5, multiplier 1: a sibling
// at 30 with extent 100 gives 30 + 100 + 5 = 135, while a container of extent 100 gives 105.
double ItemAnchorSpec::Constraint::value(Item* anchored, int axis, const BindingContext& binding) const
{
    if (ownEdge() == None || !anchored)
        return 0;
    // A target that fails to resolve is no error: the reads below answer 0 for null and the
    // constant remains.
    Item* target = resolveTarget(anchored, this->target);
    const bool safe = mode() == SafeAreaMode;
    const bool attached = target && target == anchored->container();
    double m = 0;
    switch (targetEdge()) {
    case Leading:
        m = attached ? 0 : pos(target, axis, binding);
        if (safe)
            m += inset(target, axis, false, binding);
        break;
    case Center: {
        const double s = size(target, axis, binding);
        double h = s * 0.5;
        if (safe) {
            // With extent 400 and insets 20 and 40 the centre is 20 + (400 - 60) * 0.5 = 190, not
            // 200.
            const double left = inset(target, axis, false, binding);
            const double right = inset(target, axis, true, binding);
            h = left + (s - (left + right)) * 0.5;
        }
        m = attached ? h : h + pos(target, axis, binding);
        break;
    }
    case Trailing: {
        double s = size(target, axis, binding);
        // Only the trailing inset counts, since the leading one does not move this edge.
        if (safe)
            s -= inset(target, axis, true, binding);
        m = attached ? s : s + pos(target, axis, binding);
        break;
    }
    case Size: {
        m = size(target, axis, binding);
        if (safe) {
            // Reading the left inset into a local fixes the order of the two tracked reads; C++
            // sets no order for the operands of +.
            const double left = inset(target, axis, false, binding);
            m -= left + inset(target, axis, true, binding);
        }
        break;
    }
    default:
        m = 0;
        break;
    }
    // With multiplier 1, a constant of -10 that counts at both edges turns an extent of 200 into
    // 180.
    const double c = (flags & ConstantAtBothEdges) ? constant * 2 : constant;
    return m * multiplier + c;
}

// Pairs are expected with a's edge before b's in the order Leading, Center, Trailing, Size. A
// second edge that has no branch of its own is taken as an extent.
double ItemAnchorSpec::evaluate(
    const ItemAnchorSpec& spec, Item* anchored, int axis, int valueKind, const BindingContext& binding)
{
    if (!anchored || (axis != Horizontal && axis != Vertical) || (valueKind != LeadingValue && valueKind != SizeValue))
        return 0;
    const bool leading = valueKind == LeadingValue;
    // The lambdas delay the reads, so a measure the chosen formula does not use adds no
    // dependency.
    auto va = [&] { return spec.a.value(anchored, axis, binding); };
    auto vb = [&] { return spec.b.value(anchored, axis, binding); };
    auto own = [&] { return double(size(anchored, axis, binding)); };
    const uint8_t second = spec.b.ownEdge();
    switch (spec.a.ownEdge()) {
    case None:
        return 0;
    case Leading:
        if (leading)
            return va();
        if (second == None)
            return 0;
        // Leading 20 and trailing 120 give an extent of 100.
        if (second == Trailing) {
            const double a = va();
            return vb() - a;
        }
        // The centre lies half an extent past the leading edge: 20 and 70 give 2 * 50 = 100.
        if (second == Center) {
            const double a = va();
            return 2 * (vb() - a);
        }
        return vb();
    case Center: {
        // One position edge says nothing about the extent, so the item's current size is used:
        // centre 100 and size 40 put the leading edge at 80. The position then depends on the size
        // cell too.
        if (second == None)
            return leading ? va() - 0.5 * own() : 0;
        const double a = va();
        const double b = vb();
        // Centre 100 and trailing 130 give an extent of 60 and a leading edge of 200 - 130 = 70.
        if (second == Trailing)
            return leading ? 2 * a - b : 2 * (b - a);
        return leading ? a - 0.5 * b : b;
    }
    case Trailing: {
        if (second == None)
            return leading ? va() - own() : 0;
        const double a = va();
        const double b = vb();
        return leading ? a - b : b;
    }
    default:
        // A size edge in a fixes the extent only; b is not consulted.
        return leading ? 0 : va();
    }
}

bool ItemAnchorSpec::determinesSize() const
{
    // Two edges of any kind yield an extent, so a used second constraint is enough.
    return (a.ownEdge() & Size) || b.ownEdge() != None;
}

bool ItemAnchorSpec::determinesPosition() const
{
    return a.ownEdge() != None && !(a.ownEdge() & Size);
}

bool ItemAnchorSpec::hasSizeEdge() const
{
    return a.ownEdge() == Size || b.ownEdge() == Size;
}

bool ItemAnchorSpec::hasSinglePositionEdge() const
{
    // True where evaluate takes the extent from the item itself or from a size edge, not from the
    // distance between two edges.
    return determinesPosition() && (b.ownEdge() == None || b.ownEdge() == Size);
}

const char* ItemAnchorSpec::edgeName(int edge)
{
    switch (edge) {
    case None:
        return "None";
    case Leading:
        return "Leading";
    case Center:
        return "Center";
    case Trailing:
        return "Trailing";
    case Size:
        return "Size";
    default:
        return "Unknown";
    }
}

const char* ItemAnchorSpec::axisName(int axis)
{
    return axis == Horizontal ? "Horizontal" : axis == Vertical ? "Vertical" : "Unknown";
}

const char* ItemAnchorSpec::valueName(int value)
{
    return value == LeadingValue ? "LeadingValue" : value == SizeValue ? "SizeValue" : "Unknown";
}

void ItemAnchorSpec::installInterpreterHook()
{
    Ruda::VM::setAnchorEvaluator(&evaluateFromInterpreter);
}

MemberReference Item::geometryMember(int which)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
    switch (which) {
    case 0:
        return {offsetof(Item, m_x), decltype(m_x)::dispatcherId(), 0};
    case 1:
        return {offsetof(Item, m_y), decltype(m_y)::dispatcherId(), 0};
    case 2:
        return {offsetof(Item, m_width), decltype(m_width)::dispatcherId(), 0};
    case 3:
        return {offsetof(Item, m_height), decltype(m_height)::dispatcherId(), 0};
    default:
        return {};
    }
#pragma GCC diagnostic pop
}
