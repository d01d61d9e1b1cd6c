#pragma once

// The anchor declarations of a compound's elements turned into geometry: per
// element and axis the anchors are checked against each other and against
// the element's own x, y, width and height values, one 64-byte anchor record
// per state condition is written into the module data, and the generated
// position and size bindings that evaluate those records are installed.
// Afterwards anchors that depend on themselves are reported.
//
// Names: an anchor's "own edge" is the attribute of the anchored element
// written after the word anchor; its "target" is the item it is tied to, with
// the target's edge. The run-time record uses the same names.

#include "compiler/components/compiler.h"
#include "compiler/components/ir_visitor.h"
#include "compiler/passes/pass_scratch.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Silver::AST {
class UiQualifiedId;
}

namespace Helium {

class CompoundUnit;

// One name of the anchor attribute table: its axes (bit 0 horizontal, bit 1
// vertical), its edge (1 leading, 2 center, 4 trailing, 8 size, 16 bounds)
// and whether it measures the safe area. Unknown names have no axis and
// edge 0.
struct AnchorAttribute {
    static constexpr int32_t Horizontal = 1;
    static constexpr int32_t Vertical = 2;
    static constexpr int32_t Leading = 1;
    static constexpr int32_t Center = 2;
    static constexpr int32_t Trailing = 4;
    static constexpr int32_t Size = 8;
    static constexpr int32_t Bounds = 16;

    int32_t axes = 0;
    int32_t edge = 0;
    bool safeArea = false;

    bool isKnown() const { return edge != 0; }
    static AnchorAttribute lookup(KStringRef name);
    static AnchorAttribute lookup(const KString& name);
    // A name of more than one part is unknown.
    static AnchorAttribute lookup(const Silver::AST::UiQualifiedId* name);
    // The plain name of an edge on one axis (1 horizontal, 2 vertical):
    // "left", "centerX", "right", "width", "boundsX" or their vertical
    // forms; "none" for anything else.
    static const char* edgeName(int32_t axis, int32_t edge);
};

// The run-time anchor record of one axis, as the module data holds it: the
// first and the second constraint, 32 bytes each.
struct AnchorRecordHalf {
    // Bits 0-7 own edge, 8-15 target edge, 16-17 safe-area mode, bit 18 on
    // the size half made from a bounds anchor.
    uint32_t flags = 0;
    uint32_t padding = 0;
    // The target relative to the anchored instance (0: none).
    uint64_t target = 0;
    double multiplier = 1.0;
    double constant = 0.0;

    static constexpr uint32_t SizeFromBounds = 1u << 18;
    uint32_t ownEdge() const { return flags & 0xff; }
};
struct AnchorRecord {
    AnchorRecordHalf first;
    AnchorRecordHalf second;
};
static_assert(sizeof(AnchorRecordHalf) == 32);
static_assert(offsetof(AnchorRecordHalf, target) == 8);
static_assert(offsetof(AnchorRecordHalf, multiplier) == 16);
static_assert(offsetof(AnchorRecordHalf, constant) == 24);
static_assert(sizeof(AnchorRecord) == 64);

// Constructing the pass on a compound runs it: every root object is visited
// (definitions are their own compounds and are not entered), and when any
// anchor was recorded the records and bindings are built and anchor loops
// are looked for.
class ConstraintPass : public Visitor {
public:
    // One anchor: one declaration on one axis.
    struct Anchor {
        IR::Constraint* constraint = nullptr;
        const IR::StateCondition* condition = nullptr;
        int32_t axis = 0; // 1 horizontal, 2 vertical
        IR::Object* object = nullptr;
        int32_t ownEdge = 0;
        int32_t relation = 0; // 0 equal, 1 at most, 2 at least
        double multiplier = 1.0;
        IR::Object* target = nullptr;
        int32_t targetEdge = 0;
        int32_t targetSafeArea = 0;
        double constant = 0.0;
        int32_t visitMark = 0; // the loop check's walk number, 0 not visited
        uint8_t placement = 0; // bit 0 position, bit 1 size

        static constexpr uint8_t PlacedPosition = 1;
        static constexpr uint8_t PlacedSize = 2;
    };
    // A list of the run's anchors, in the run's scratch pool.
    using AnchorList = Ruda::IR::PoolVector<Anchor*>;
    // The anchors of one element, per axis in declaration order.
    struct ConstraintExtra {
        explicit ConstraintExtra(MemoryPool* pool)
            : horizontal(Ruda::IR::PoolAllocator<Anchor*>(pool)), vertical(Ruda::IR::PoolAllocator<Anchor*>(pool))
        {
        }
        AnchorList horizontal;
        AnchorList vertical;
    };
    using ExtrasMap = std::unordered_map<const IR::Object*, ConstraintExtra, std::hash<const IR::Object*>,
        std::equal_to<const IR::Object*>, Ruda::IR::PoolAllocator<std::pair<const IR::Object* const, ConstraintExtra>>>;

    ConstraintPass(CompoundUnit* compound, Compiler* compiler);
    // A pass that does not run: only for lookupTarget (code suggestions).
    struct LookupOnly { };
    ConstraintPass(CompoundUnit* compound, Compiler* compiler, LookupOnly) : m_compiler(compiler), m_compound(compound)
    {
    }
    // The pass's entry point (see compound_pass.h).
    static void run(Compiler* compiler, CompoundUnit* compound);
    ConstraintPass(const ConstraintPass&) = delete;
    ConstraintPass& operator=(const ConstraintPass&) = delete;

    bool visit(IR::Object* object) override;
    using Visitor::endVisit;
    using Visitor::visit;

    // The anchors recorded per element (after the run: the anchors kept).
    const ExtrasMap& anchors() const { return m_extras; }

    // "constraint e.width == 0.5 * other.width - 10": the anchored element's
    // id (or description), its own edge, the relation, then the target side.
    static KString text(const Anchor& anchor);
    // The item an anchor's word names for object: "parent", "previous" and
    // "next" (a missing sibling falls back to the parent), else an object id
    // of the unit's root scope. Null when there is none. throughDefinition
    // is set when a definition between the element and its parent was
    // skipped to reach the parent.
    IR::Object* lookupTarget(IR::Object* object, KStringRef word, bool* throughDefinition = nullptr) const;

private:
    void decode(IR::Object* object, IR::Constraint* constraint);
    void buildAnchors();
    void buildAxis(IR::Object* object, int32_t axis, AnchorList& anchors);
    ConstraintExtra& extrasOf(const IR::Object* object);
    void checkLoops();
    // The target's reference from the anchored instance: self-relative with
    // bit 0 inside the compound, else the offset of its environment slot.
    uint64_t targetReference(IR::Object* target, uint64_t instance);
    // Appends the record to the module data: its offset.
    uint64_t writeRecord(const AnchorRecord& record, uint64_t instance);
    // The entry words (code positions) of a generated anchor function and of
    // the element's own value; 0 when nothing was compiled.
    uint64_t compileAnchor(IR::Object* object, uint64_t instance, int32_t axis, uint32_t valueKind,
        uint64_t recordOffset, const IR::Constraint* declaration);
    // property: the index of the owner's property the value is for.
    uint64_t compileOwnValue(IR::Object* object, uint64_t instance, int32_t property, IR::Value* value);
    uint64_t functionWord(uint64_t cell);
    void error(IR::Object* object, const IR::SourceRange& at, const char* message);

    // The children of a parent in order, with each one's position, made on
    // first use: thousands of siblings must not each scan the list.
    struct Children {
        explicit Children(MemoryPool* pool)
            : list(Ruda::IR::PoolAllocator<IR::Object*>(pool)),
              index(Ruda::IR::PoolAllocator<std::pair<const IR::Object* const, size_t>>(pool))
        {
        }
        Ruda::IR::PoolVector<IR::Object*> list;
        std::unordered_map<const IR::Object*, size_t, std::hash<const IR::Object*>, std::equal_to<const IR::Object*>,
            Ruda::IR::PoolAllocator<std::pair<const IR::Object* const, size_t>>>
            index;
    };
    const Children& childrenOf(const IR::Object* parent) const;
    bool isChildOf(const IR::Object* parent, const IR::Object* child) const;
    IR::Object* sibling(const IR::Object* object, bool previous) const;

    // The run's anchors, tables and lists: first, so that they go before it.
    PassScratch<ConstraintPass> m_scratch;
    Compiler* m_compiler;
    CompoundUnit* m_compound;
    mutable std::unordered_map<const IR::Object*, Children, std::hash<const IR::Object*>,
        std::equal_to<const IR::Object*>, Ruda::IR::PoolAllocator<std::pair<const IR::Object* const, Children>>>
        m_children{m_scratch.allocator()};
    ExtrasMap m_extras{m_scratch.allocator()};
    Ruda::IR::PoolVector<IR::Object*> m_order{
        m_scratch.allocator<IR::Object*>()}; // anchored elements, first seen first
};

} // namespace Helium
