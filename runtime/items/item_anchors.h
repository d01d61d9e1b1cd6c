#pragma once

// The anchors of one item on one axis: two constraints tying the item's
// edges to edges of its container or of a sibling, as the component compiler
// lays them out in module data (the layout is fixed) and as the designer
// builds them in memory. evaluate turns a spec into the item's leading
// coordinate or its extent, recording what it reads as dependencies of the
// binding under evaluation.

#include <cstddef>
#include <cstdint>

class Context;
class Item;
struct BindingInstance;

struct ItemAnchorSpec {
    enum Edge : uint8_t {
        None = 0,
        Leading = 1,
        Center = 2,
        Trailing = 4,
        Size = 8
    };
    enum Axis : uint8_t {
        Horizontal = 0,
        Vertical = 1
    };
    enum Value : uint8_t {
        LeadingValue = 0,
        SizeValue = 1
    };

    // The binding that collects the dependencies of an evaluation (none:
    // nothing is recorded) and the context of its evaluation.
    struct BindingContext {
        BindingInstance* binding = nullptr;
        Context* context = nullptr;
    };

    struct Constraint {
        // Bits 0-7 own edge, 8-15 target edge, 16-17 mode (1: the target's
        // safe area), bit 18: the constant counts at both edges.
        uint32_t flags = 0;
        uint32_t padding = 0;
        // The target relative to the anchored item: 0 none; bit 0 set: at the
        // item's address plus the word without bit 0; otherwise the offset of
        // a link slot resolved through the item's context.
        uint64_t target = 0;
        double multiplier = 1;
        double constant = 0;

        static constexpr uint32_t SafeAreaMode = 1;
        static constexpr uint32_t ConstantAtBothEdges = 1u << 18;

        uint8_t ownEdge() const { return static_cast<uint8_t>(flags); }
        uint8_t targetEdge() const { return static_cast<uint8_t>(flags >> 8); }
        uint32_t mode() const { return (flags >> 16) & 3; }
        static uint32_t makeFlags(uint8_t own, uint8_t target, uint32_t mode = 0, bool bothEdges = false)
        {
            return own | (uint32_t(target) << 8) | ((mode & 3) << 16) | (bothEdges ? ConstantAtBothEdges : 0);
        }

        // The constraint's measure for the anchored item on an axis.
        double value(Item* anchored, int axis, const BindingContext& binding) const;
    };

    Constraint a;
    Constraint b;

    // The leading coordinate (LeadingValue) or the extent (SizeValue) of
    // the anchored item on the axis; 0 for any other value kind or axis.
    static double evaluate(
        const ItemAnchorSpec& spec, Item* anchored, int axis, int valueKind, const BindingContext& binding);

    // The constraint pass's tests, which read only the two own edges.
    bool determinesSize() const;
    bool determinesPosition() const;
    bool hasSizeEdge() const;
    bool hasSinglePositionEdge() const;

    // Text forms; "Unknown" for any other value.
    static const char* edgeName(int edge);
    static const char* axisName(int axis);
    static const char* valueName(int value);

    // Registers the evaluation behind the interpreter's LoadAnchor (done
    // when the first item is made; calling it again changes nothing).
    static void installInterpreterHook();

private:
    // Tracked reads of an item's quantities on an axis (0 for null).
    static float pos(Item* item, int axis, const BindingContext& binding);
    static float size(Item* item, int axis, const BindingContext& binding);
    // Its leading (left or top) or trailing (right or bottom) safe-area inset.
    static float inset(Item* item, int axis, bool trailing, const BindingContext& binding);
    static Item* resolveTarget(Item* anchored, uint64_t word);
};
static_assert(sizeof(ItemAnchorSpec::Constraint) == 32);
static_assert(offsetof(ItemAnchorSpec::Constraint, target) == 8);
static_assert(offsetof(ItemAnchorSpec::Constraint, multiplier) == 16);
static_assert(offsetof(ItemAnchorSpec::Constraint, constant) == 24);
static_assert(sizeof(ItemAnchorSpec) == 64);
static_assert(offsetof(ItemAnchorSpec, b) == 32);
