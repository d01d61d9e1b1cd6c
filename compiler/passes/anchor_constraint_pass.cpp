// The anchor constraint pass: anchor declarations checked, written as anchor
// records and compiled into position and size bindings, then searched for
// anchors that depend on themselves.

#include "compiler/passes/anchor_constraint_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/compile_driver.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/script_name_services.h"
#include "compiler/components/source_unit.h"
#include "compiler/passes/environment_map_pass.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/object.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_set>

namespace Helium {

namespace {

using Silver::AST::ConstraintExpression;
using Silver::AST::ConstraintRightHandSide;
using Silver::AST::Node;
using Silver::AST::NumericLiteral;
using Silver::AST::UiQualifiedId;

// One attribute name and what it stands for. axes is a bit set: 1 horizontal, 2 vertical, 3 both,
// so center yields an anchor on each axis. edge is 1 for left and top, 2 for the centres, 4 for
// right and bottom, 8 for sizes and 16 for bounds; buildAxis sorts by this number and relies on
// positions coming before sizes and sizes before bounds.
struct AttributeRow {
    const char* name;
    int32_t axes;
    int32_t edge;
    bool safeArea;
};

constexpr AttributeRow attributeRows[] = {
    {"left", 1, 1, false},
    {"safeAreaLeft", 1, 1, true},
    {"right", 1, 4, false},
    {"safeAreaRight", 1, 4, true},
    {"centerX", 1, 2, false},
    {"safeAreaCenterX", 1, 2, true},
    {"width", 1, 8, false},
    {"safeAreaWidth", 1, 8, true},
    {"boundsX", 1, 16, false},
    {"safeAreaBoundsX", 1, 16, true},
    {"top", 2, 1, false},
    {"safeAreaTop", 2, 1, true},
    {"bottom", 2, 4, false},
    {"safeAreaBottom", 2, 4, true},
    {"centerY", 2, 2, false},
    {"safeAreaCenterY", 2, 2, true},
    {"height", 2, 8, false},
    {"safeAreaHeight", 2, 8, true},
    {"boundsY", 2, 16, false},
    {"safeAreaBoundsY", 2, 16, true},
    {"center", 3, 2, false},
    {"safeAreaCenter", 3, 2, true},
    {"size", 3, 8, false},
    {"safeAreaSize", 3, 8, true},
    {"bounds", 3, 16, false},
    {"safeAreaBounds", 3, 16, true},
};

// The rows by their name's length: a name is compared only with the rows of
// its length (at most four), in the table's order.
constexpr size_t LongestAttribute = 15;
struct AttributesOfLength {
    uint8_t count = 0;
    std::array<uint8_t, 4> rows{};
};
// Filled at compile time from the rows above. A fifth name of one length, or a name longer than
// LongestAttribute, would index past an array here, which a constant expression does not allow, so
// the build stops; raise the bounds together with the table.
constexpr auto attributesByLength = [] {
    std::array<AttributesOfLength, LongestAttribute + 1> table{};
    for (size_t i = 0; i < std::size(attributeRows); ++i) {
        AttributesOfLength& rows = table[std::char_traits<char>::length(attributeRows[i].name)];
        rows.rows[rows.count++] = uint8_t(i);
    }
    return table;
}();
static_assert([] {
    size_t rows = 0;
    for (const AttributesOfLength& length : attributesByLength)
        rows += length.count;
    return rows == std::size(attributeRows);
}());

constexpr int32_t MinusOperator = 33;
// The 64-bit flags word of an instance record.
constexpr uint64_t InstanceFlagsOffset = 24;

IR::SourceRange rangeOf(const Node* node)
{
    return IR::SourceRange::of(node);
}

// The n-th part (0-based) of a dotted name, null when it has fewer.
const UiQualifiedId* partAt(const UiQualifiedId* name, int n)
{
    for (; name && n > 0; --n)
        name = name->next;
    return name;
}

int partCount(const UiQualifiedId* name)
{
    int count = 0;
    for (; name; name = name->next)
        ++count;
    return count;
}

bool isSizeEdge(int32_t edge)
{
    return edge == AnchorAttribute::Size;
}

// Bounds and the unknown edge 0 are in neither this group nor the size group, so code that handles
// bounds has to test for it apart.
bool isPositionEdge(int32_t edge)
{
    return edge == AnchorAttribute::Leading || edge == AnchorAttribute::Center || edge == AnchorAttribute::Trailing;
}

KString numberText(double value)
{
    return KString::number(value, 'g', 6);
}

// The parent an anchor's "parent" stands for: a definition between the
// element and its parent is skipped when it is a for-each delegate or a
// named definition made inside another object.
IR::Object* anchorParent(IR::Object* object, bool* throughDefinition)
{
    IR::Object* parent = object ? object->enclosing : nullptr;
    if (throughDefinition)
        *throughDefinition = false;
    if (!parent)
        return nullptr;
    if (!parent->isComponentDefinition())
        return parent;
    if ((parent->kind == IR::Object::ForEachDelegate || parent->kind == IR::Object::Element) && parent->enclosing) {
        if (throughDefinition) {
            // A named definition among its parent's children, or a for-each
            // delegate, places the element where the container check cannot
            // see it.
            *throughDefinition = parent->kind == IR::Object::ForEachDelegate || parent->enclosing->hasChild(parent);
        }
        return parent->enclosing;
    }
    // Other definitions, and those with nothing around them, give no parent; decode then reports
    // that the anchored item has none.
    return nullptr;
}

} // namespace

// ---- Attribute table ----

AnchorAttribute AnchorAttribute::lookup(KStringRef name)
{
    // An empty or overlong name is turned away before its length is used as an index. The name
    // width, of length 5, is compared with right and then with width, the two rows in that bucket.
    const int length = name.length();
    if (length <= 0 || size_t(length) > LongestAttribute)
        return {};
    const AttributesOfLength& candidates = attributesByLength[size_t(length)];
    for (size_t i = 0; i < candidates.count; ++i) {
        const AttributeRow& row = attributeRows[candidates.rows[i]];
        if (name == row.name)
            return AnchorAttribute{row.axes, row.edge, row.safeArea};
    }
    return {};
}

AnchorAttribute AnchorAttribute::lookup(const KString& name)
{
    return lookup(KStringRef(name));
}

AnchorAttribute AnchorAttribute::lookup(const UiQualifiedId* name)
{
    // An element's own edge is a single word, so a dotted name such as a.left comes back unknown
    // and decode reports it.
    if (!name || name->next)
        return {};
    return lookup(name->name);
}

// Any axis other than Vertical is named as horizontal, so callers pass one axis at a time and not
// the combined value 3. The safe-area variants have no names of their own here.
const char* AnchorAttribute::edgeName(int32_t axis, int32_t edge)
{
    const bool vertical = axis == Vertical;
    switch (edge) {
    case Leading:
        return vertical ? "top" : "left";
    case Center:
        return vertical ? "centerY" : "centerX";
    case Trailing:
        return vertical ? "bottom" : "right";
    case Size:
        return vertical ? "height" : "width";
    case Bounds:
        return vertical ? "boundsY" : "boundsX";
    default:
        return "none";
    }
}

// ---- The pass ----

void ConstraintPass::run(Compiler* compiler, CompoundUnit* compound)
{
    ConstraintPass pass(compound, compiler);
}

ConstraintPass::ConstraintPass(CompoundUnit* compound, Compiler* compiler)
    : Visitor(Reach::Objects), m_compiler(compiler), m_compound(compound)
{
    if (!compound || !compiler)
        return;
    // The compiler's current compound is switched for the length of the pass and put back at the
    // end. The early return above comes before the switch, so it has nothing to restore.
    CompoundUnit* const saved = compiler->currentCompound();
    compiler->setCurrentCompound(compound);
    for (IR::Object* root : compound->roots) {
        if (root)
            root->accept(this);
    }
    // The phases depend on their order. Building sorts the objects by source position, so all of
    // them must be decoded first, and the loop search needs both the complete lists and the
    // placement bits that buildAxis sets.
    if (!m_order.empty()) {
        buildAnchors();
        checkLoops();
    }
    compiler->setCurrentCompound(saved);
}

void ConstraintPass::error(IR::Object* object, const IR::SourceRange& at, const char* message)
{
    // A report goes to the source the object was written in, which can differ from the compound's;
    // without an object the compound's own source stands in. Errors are collected in the unit
    // record, and the pass carries on after them.
    const SourceUnit* source = object ? object->source : m_compound->source;
    Error report(source ? source->path : KString(), at, KString(message));
    report.setSeverity(0);
    m_compiler->unitRecord(source).errors.push_back(report);
}

bool ConstraintPass::visit(IR::Object* object)
{
    // Definitions are compounds of their own, compiled by their own run.
    const bool ownRoot =
        std::find(m_compound->roots.begin(), m_compound->roots.end(), object) != m_compound->roots.end();
    if (object->isComponentDefinition() && !ownRoot)
        return false;
    if (object->constraints.empty())
        return true;
    const auto slot = m_compound->instances.find(object);
    // Instance offsets below 4 count as no instance throughout this pass. Such an object has no
    // flags to read, so its anchors are left alone, while the walk goes on to what lies inside it.
    if (slot == m_compound->instances.end() || slot->second < 4)
        return true;
    const uint64_t flags = m_compound->readInstanceWord(slot->second + InstanceFlagsOffset);
    if (flags & Object::IsItem) {
        for (IR::Constraint* constraint : object->constraints)
            decode(object, constraint);
        return true;
    }
    // An object whose type did not resolve was reported where it failed.
    if (!MetaObjectTypePass::objectMetaObject(*m_compiler, object))
        return true;
    for (IR::Constraint* constraint : object->constraints)
        error(object, rangeOf(constraint->node), "Anchors can only be applied to Items");
    return true;
}

IR::Object* ConstraintPass::lookupTarget(IR::Object* object, KStringRef word, bool* throughDefinition) const
{
    if (throughDefinition)
        *throughDefinition = false;
    if (!object)
        return nullptr;
    // The three words are matched before the ids, so an object whose id is parent, previous or
    // next cannot be reached by that id here.
    if (word == "parent")
        return anchorParent(object, throughDefinition);
    if (word == "previous" || word == "next") {
        if (!object->enclosing)
            return nullptr;
        IR::Object* found = sibling(object, word == "previous");
        // A first child has no previous and a last child no next; both fall back to the parent, as
        // does an object missing from its parent's child list. With children a, b and c, previous
        // from b is a, and previous from a is their parent.
        return found ? found : anchorParent(object, throughDefinition);
    }
    // The scope of the unit's first root: a definition's own, else the
    // file's root scope.
    const IR::Object* root = m_compound->roots.empty() ? nullptr : m_compound->roots.front();
    const IR::NameScope* scope = root ? root->nameScope() : nullptr;
    if (!scope && root && root->source && root->source->program)
        scope = root->source->program->rootScope;
    return IR::findObjectById(scope, word.toString(), 0);
}

const ConstraintPass::Children& ConstraintPass::childrenOf(const IR::Object* parent) const
{
    // The list and index are made at the first question about a parent and kept for the rest of
    // the pass, so the child links must not change while it runs. The index gives a child's place,
    // the list gives the neighbour from a place.
    const auto found = m_children.find(parent);
    if (found != m_children.end())
        return found->second;
    Children& made = m_children.try_emplace(parent, m_scratch.pool()).first->second;
    for (IR::Object* child = parent->firstChild; child; child = child->nextSibling) {
        made.index.emplace(child, made.list.size());
        made.list.push_back(child);
    }
    return made;
}

bool ConstraintPass::isChildOf(const IR::Object* parent, const IR::Object* child) const
{
    // The enclosing link alone is not enough: an object can be enclosed without standing in the
    // child list, and siblings are defined by that list.
    if (!parent || !child || child->enclosing != parent)
        return false;
    // A short list is scanned; a long one is indexed once for all its
    // children's questions.
    constexpr size_t ScannedChildren = 16;
    size_t scanned = 0;
    for (const IR::Object* at = parent->firstChild; at && scanned < ScannedChildren; at = at->nextSibling, ++scanned) {
        if (at == child)
            return true;
    }
    // Reaching the limit means children may remain, so the index decides. With 10 children the
    // scan sees them all and answers no without an index; with 40 it looks at 16 first. With
    // exactly 16 the index is asked as well and gives the same no.
    return scanned == ScannedChildren && childrenOf(parent).index.count(child);
}

IR::Object* ConstraintPass::sibling(const IR::Object* object, bool previous) const
{
    const IR::Object* parent = object->enclosing;
    // This check also guards the at call below, which throws for an object that is not in the
    // index.
    if (!isChildOf(parent, object))
        return nullptr;
    const Children& children = childrenOf(parent);
    const size_t at = children.index.at(object);
    if (previous)
        return at > 0 ? children.list[at - 1] : nullptr;
    return at + 1 < children.list.size() ? children.list[at + 1] : nullptr;
}

// Checks one declaration and, if it holds, turns it into an Anchor per axis in the object's lists;
// nothing is written to the image yet. Errors in the names and numbers are gathered first, so one
// declaration can yield several, while the later checks on target and edges stop at the first.
void ConstraintPass::decode(IR::Object* object, IR::Constraint* constraint)
{
    const ConstraintExpression* expression = constraint->node ? constraint->node->expression : nullptr;
    if (!expression || !expression->target)
        return;
    bool failed = false;

    // The element's own edge: one plain name of the table.
    const AnchorAttribute own = AnchorAttribute::lookup(expression->target);
    // Safe-area edges can be named on the right-hand side but not as the edge being anchored, so
    // safeAreaLeft fails here just like an unknown word.
    if (!own.isKnown() || own.safeArea) {
        error(object, rangeOf(expression->target), "Unknown attribute identifier");
        failed = true;
    }

    // The right-hand side: multiplier, added number, target and its edge.
    const ConstraintRightHandSide* value = expression->value;
    double multiplier = 1.0;
    double constant = 0.0;
    AnchorAttribute targetEdge;
    const UiQualifiedId* reference = value ? value->reference : nullptr;
    if (value) {
        if (value->multiplier)
            multiplier = value->multiplier->value;
        if (value->constant) {
            // Just a number literal is taken, since the value is stored as a fixed double in the
            // anchor record. With the minus operator the sign moves into it: parent.right - 8
            // gives the constant -8.
            if (value->constant->kind == Node::Kind_NumericLiteral) {
                constant = static_cast<const NumericLiteral*>(value->constant)->value;
                if (value->op == MinusOperator)
                    constant = -constant;
            } else {
                error(object, rangeOf(value->constant), "Not permitted");
                failed = true;
            }
        }
        if (reference) {
            // A reference is a target and an edge, as in parent.left. One part or three is an
            // error, and a value without any reference is a plain number, which leaves the target
            // null and the target edge 0.
            if (partCount(reference) != 2) {
                error(object, rangeOf(reference), "Illegal source attribute");
                failed = true;
            } else {
                const UiQualifiedId* edgePart = partAt(reference, 1);
                targetEdge = AnchorAttribute::lookup(edgePart->name);
                if (!targetEdge.isKnown()) {
                    error(object, IR::SourceRange::at(edgePart->identifierLocation), "Unknown attribute identifier");
                    failed = true;
                }
            }
        }
    }
    if (failed)
        return;

    // The target item.
    IR::Object* target = nullptr;
    bool throughDefinition = false;
    // Where a target error is reported: found only for a report.
    const auto targetAt = [&]() { return reference ? rangeOf(reference) : rangeOf(expression->target); };
    // A declaration without a right-hand side is tied to the same edge of the parent, with
    // multiplier 1 and constant 0, so a bare left means parent.left. The word parent is handled
    // here and not by lookupTarget, which gives a missing parent its own message.
    if (!value || (reference && reference->name == "parent")) {
        target = anchorParent(object, &throughDefinition);
        if (!target) {
            error(object, rangeOf(expression->target), "Anchored Item has no parent");
            return;
        }
        if (!value)
            targetEdge = own;
    } else if (reference) {
        target = lookupTarget(object, reference->name, &throughDefinition);
        if (!target) {
            error(object, targetAt(), "Unknown source item");
            return;
        }
    }

    if (target) {
        const MetaObject* meta = MetaObjectTypePass::objectMetaObject(*m_compiler, target);
        const MetaObject* item = MetaObject::itemClass();
        if (!meta)
            return; // its type failed and was reported there
        if (!item || !meta->inherits(item)) {
            error(object, targetAt(), "Anchor source must be an Item");
            return;
        }
        // Past a definition, the target is not the object's direct container, so the child-list
        // check would refuse it; the flag from anchorParent lets it through. Targets found by id
        // leave the flag false and must pass the check.
        if (!throughDefinition) {
            IR::Object* parent = object->enclosing;
            const bool inParent = parent && isChildOf(parent, object);
            const bool container = target == parent && inParent;
            const bool besides = inParent && target->enclosing == parent && isChildOf(parent, target);
            if (!container && !besides) {
                error(object, targetAt(), "Anchor source must be a sibling or container");
                return;
            }
        }
    }

    // Which edges may be tied to which.
    if (value) {
        // Edge 0 is a right-hand side that is a plain number. Positions and sizes may take one,
        // bounds may not. Otherwise kind and axes must agree: left to b.right is fine, both being
        // positions on axis 1, while left to b.top, or center (axes 3) to b.left, is a mismatch.
        const int32_t other = targetEdge.edge;
        const bool sameAxes = targetEdge.axes == own.axes;
        bool compatible = true;
        if (isPositionEdge(own.edge))
            compatible = other == 0 || (isPositionEdge(other) && sameAxes);
        else if (own.edge == AnchorAttribute::Size)
            compatible = other == 0 || (other == AnchorAttribute::Size && sameAxes);
        else if (own.edge == AnchorAttribute::Bounds)
            compatible = other == AnchorAttribute::Bounds && sameAxes;
        if (!compatible) {
            const UiQualifiedId* edgePart = partAt(reference, 1);
            error(object, edgePart ? IR::SourceRange::at(edgePart->identifierLocation) : rangeOf(expression->target),
                "Mismatched attribute");
            return;
        }
    }

    // Both lists empty means that this is the object's first accepted anchor, so it enters m_order
    // once. The test has to come before the loop below adds to the lists.
    ConstraintExtra& extra = extrasOf(object);
    if (extra.horizontal.empty() && extra.vertical.empty())
        m_order.push_back(object);
    for (const int32_t axis : {AnchorAttribute::Horizontal, AnchorAttribute::Vertical}) {
        if (!(own.axes & axis))
            continue;
        // center, size and bounds have both axis bits and become two anchors that share one
        // constraint; checkLoops relies on that shared pointer to report a declaration once. The
        // anchors live in the scratch pool and point into the constraint, which has to stay in
        // place until the pass ends.
        Anchor* anchor = m_scratch.pool()->make<Anchor>();
        anchor->constraint = constraint;
        anchor->condition = &constraint->condition;
        anchor->axis = axis;
        anchor->object = object;
        anchor->ownEdge = own.edge;
        anchor->multiplier = multiplier;
        anchor->target = target;
        anchor->targetEdge = target ? targetEdge.edge : 0;
        anchor->targetSafeArea = target && targetEdge.safeArea ? 1 : 0;
        anchor->constant = constant;
        (axis == AnchorAttribute::Horizontal ? extra.horizontal : extra.vertical).push_back(anchor);
    }
}

// ---- Building ----

namespace {

// The anchors and own values of one element on one axis under one
// condition.
struct AnchorGroup {
    const IR::StateCondition* condition = nullptr;
    ConstraintPass::AnchorList anchors;
    IR::Value* position = nullptr;
    IR::Value* size = nullptr;
    // Set by any conflict in the group; buildAxis then writes no record and no value for it, while
    // the other groups go on.
    bool failed = false;
    // The devices the group's entries apply on; -1: those of its condition.
    int64_t deviceMask = -1;
};

IR::PropertyValue* ownValue(const IR::Object* object, const char* name)
{
    for (IR::PropertyValue* value : object->propertyValues) {
        if (value && value->name.count == 1 && value->name.equals(KStringRef(name)))
            return value;
    }
    return nullptr;
}

IR::SourceRange valueRange(const IR::Value* value)
{
    return value->bindingRange().isSet() ? value->bindingRange() : value->valueRange();
}

} // namespace

void ConstraintPass::buildAnchors()
{
    // Source order, so that records, code and errors come out in the order the elements are
    // written, and checkLoops walks them in the same order. Objects at the same offset keep the
    // order they were decoded in.
    std::stable_sort(m_order.begin(), m_order.end(),
        [](const IR::Object* a, const IR::Object* b) { return a->range.offset < b->range.offset; });
    for (IR::Object* object : m_order) {
        ConstraintExtra& extra = extrasOf(object);
        buildAxis(object, AnchorAttribute::Horizontal, extra.horizontal);
        buildAxis(object, AnchorAttribute::Vertical, extra.vertical);
    }
}

ConstraintPass::ConstraintExtra& ConstraintPass::extrasOf(const IR::Object* object)
{
    return m_extras.try_emplace(object, m_scratch.pool()).first->second;
}

// Builds one axis of one element. Anchors and own values are grouped by condition, groups that
// name the same states are merged, and each merged group is checked for conflicts. A group without
// errors gets one anchor record, if it has anchors, and up to two entries, position and size; the
// entries of all groups are stored together at the end. An axis without anchors is built too: with
// a left anchor and a written y, the y comes here as an own value.
void ConstraintPass::buildAxis(IR::Object* object, int32_t axis, AnchorList& anchors)
{
    const bool vertical = axis == AnchorAttribute::Vertical;
    const Ruda::IR::PoolAllocator<Anchor*> inScratch = m_scratch.allocator<Anchor*>();

    // Groups of equal conditions in order of first appearance.
    Ruda::IR::PoolVector<AnchorGroup> groups{m_scratch.allocator<AnchorGroup>()};
    // Conditions are compared by value, so two declarations under equal conditions meet in one
    // group even if each has its own condition object. The returned reference is good until the
    // next call, since push_back can move the groups.
    auto groupOf = [&groups, &inScratch](const IR::StateCondition* condition) -> AnchorGroup& {
        for (AnchorGroup& group : groups) {
            if (*group.condition == *condition)
                return group;
        }
        groups.push_back(AnchorGroup{condition, AnchorList(inScratch), nullptr, nullptr, false, -1});
        return groups.back();
    };
    for (Anchor* anchor : anchors)
        groupOf(anchor->condition).anchors.push_back(anchor);
    auto addValues = [&](const char* name, bool size) {
        IR::PropertyValue* property = ownValue(object, name);
        if (!property)
            return;
        // The plain value first, then the conditional ones.
        auto take = [&](IR::Value* value) {
            AnchorGroup& group = groupOf(&value->condition());
            IR::Value*& slot = size ? group.size : group.position;
            if (!slot)
                slot = value;
        };
        if (property->value)
            take(property->value);
        for (IR::Value* value : property->conditionalValues)
            take(value);
    };
    // Own values join the groups because they share the properties the anchors bind: an x under
    // one state and a left anchor under another end up as two entries for the same property.
    addValues(vertical ? "y" : "x", false);
    addValues(vertical ? "height" : "width", true);
    if (groups.empty())
        return;

    // Groups whose conditions name the same states become one. A single
    // group without states or devices (most axes) is its own run, as the
    // grouping would give it.
    Ruda::IR::PoolVector<AnchorGroup> merged{m_scratch.allocator<AnchorGroup>()};
    const IR::StateCondition* only = groups.size() == 1 ? groups.front().condition : nullptr;
    // After this move groups may not be read again; conditions stays empty, so groupByStates is
    // asked about no groups at all.
    if (groups.size() == 1 && (!only || (only->stateCount == 0 && only->deviceCount == 0)))
        merged = std::move(groups);
    std::vector<const IR::StateCondition*> conditions;
    if (merged.empty()) {
        conditions.reserve(groups.size());
        for (const AnchorGroup& group : groups)
            conditions.push_back(group.condition);
    }
    for (const std::vector<size_t>& run : m_compiler->groupByStates(object, conditions)) {
        AnchorGroup combined{.anchors = AnchorList(inScratch)};
        // Merged parts apply on the devices of any of them; a part without
        // device conditions applies on every device.
        uint32_t devices = 0;
        bool everyDevice = false;
        for (size_t index : run) {
            AnchorGroup& part = groups[index];
            // The first part leads: its condition stands for the run, and its own values win over
            // later ones. Anchors are appended in part order, so after the stable sort below a
            // duplicate is reported at the later part.
            if (!combined.condition)
                combined.condition = part.condition;
            combined.anchors.insert(combined.anchors.end(), part.anchors.begin(), part.anchors.end());
            if (!combined.position)
                combined.position = part.position;
            if (!combined.size)
                combined.size = part.size;
            // Masks 1 and 4 join to 5. One part without devices makes the result 0 whatever the
            // others hold, and a run of a single part keeps -1, so its own condition still
            // decides.
            if (part.condition->deviceCount == 0)
                everyDevice = true;
            else
                devices |= m_compiler->conditionSetRecord(part.condition).effectiveDeviceMask;
        }
        if (run.size() > 1)
            combined.deviceMask = everyDevice ? 0 : int64_t(devices);
        merged.push_back(std::move(combined));
    }

    const auto instanceFound = m_compound->instances.find(object);
    const uint64_t instance = instanceFound == m_compound->instances.end() ? 0 : instanceFound->second;
    // Indices, not pointers: the meta-object lives in the module image, which
    // the records and code compiled below grow (and may move).
    const MetaObject* meta = MetaObjectTypePass::objectMetaObject(*m_compiler, object);
    const MetaObject::PropertyData* positionData =
        meta ? meta->findProperty(KString::fromLiteral(vertical ? "y" : "x")) : nullptr;
    const MetaObject::PropertyData* sizeData =
        meta ? meta->findProperty(KString::fromLiteral(vertical ? "height" : "width")) : nullptr;
    // Minus one where the type has no such property. No entries are stored then, and
    // compileOwnValue reports an error instead of compiling.
    const int32_t positionProperty = positionData ? int32_t(positionData->index) : -1;
    const int32_t sizeProperty = sizeData ? int32_t(sizeData->index) : -1;

    std::vector<Compiler::StateValue> positionValues;
    std::vector<Compiler::StateValue> sizeValues;
    for (AnchorGroup& group : merged) {
        AnchorList& list = group.anchors;
        // After the sort a position edge stands before a size, and bounds last: width and left,
        // written in that order, become left (1), width (8). The code below reads the first anchor
        // as the position whenever there is one. Being stable, the sort keeps equal edges in list
        // order, so the later one is the duplicate.
        std::stable_sort(
            list.begin(), list.end(), [](const Anchor* a, const Anchor* b) { return a->ownEdge < b->ownEdge; });
        auto reportAt = [&](const Anchor* anchor, const char* message) {
            error(object, rangeOf(anchor->constraint->node), message);
        };
        for (size_t i = 1; i < list.size();) {
            if (list[i]->ownEdge == list[i - 1]->ownEdge) {
                reportAt(list[i], "Duplicate anchor");
                list.erase(list.begin() + std::ptrdiff_t(i));
                group.failed = true;
            } else {
                ++i;
            }
        }
        // Two anchors settle an axis, so a third has nothing left to decide. Of left, right and
        // width the width is reported, as it sorts last.
        while (list.size() > 2) {
            reportAt(list[2], "Conflicting anchor");
            list.erase(list.begin() + 2);
            group.failed = true;
        }
        // Bounds sets position and size by itself, so it cannot share an axis. It sorts last, so
        // looking at the second place is enough.
        if (list.size() == 2 && list[1]->ownEdge == AnchorAttribute::Bounds) {
            reportAt(list[1], "Conflicting anchor");
            list.pop_back();
            group.failed = true;
        }
        bool sizeReported = false;
        // With two anchors the size is either anchored or follows from two positions, which leaves
        // no room for a written width or height. A single anchor clashes with it in the later test
        // if it is a size or bounds; sizeReported keeps the same value from being reported twice.
        if (group.size && list.size() >= 2) {
            error(object, valueRange(group.size), "Conflicts with anchors");
            sizeReported = true;
            group.failed = true;
        }
        if (group.position) {
            for (const Anchor* anchor : list) {
                if (!isSizeEdge(anchor->ownEdge)) {
                    error(object, valueRange(group.position), "Conflicts with anchors");
                    group.failed = true;
                    break;
                }
            }
        }
        if (group.size && !sizeReported) {
            for (const Anchor* anchor : list) {
                if (isSizeEdge(anchor->ownEdge) || anchor->ownEdge == AnchorAttribute::Bounds) {
                    error(object, valueRange(group.size), "Conflicts with anchors");
                    group.failed = true;
                    break;
                }
            }
        }
        // A root has nothing around it to be placed in. The first anchor suffices for the test,
        // since a position would have sorted before a size.
        if (!object->enclosing && !list.empty() && !isSizeEdge(list.front()->ownEdge)) {
            reportAt(list.front(), "Only the size can be anchored on a root element");
            group.failed = true;
        }
        if (group.failed)
            continue;

        // The entry: its two halves, and the values the group keeps.
        AnchorRecord record;
        auto fill = [&](AnchorRecordHalf& half, const Anchor* anchor, int32_t ownEdge, int32_t targetEdge,
                        double multiplier, double constant, uint32_t extraBits) {
            // Bits 0 to 7 hold the own edge, 8 to 15 the target's edge, 16 and 17 the safe-area
            // mark, and extraBits must stay clear of these. left (1) to a target's right (4) gives
            // 0x0401, and 0x10401 for its safe area.
            half.flags = uint32_t(ownEdge & 0xff) | (uint32_t(targetEdge & 0xff) << 8) |
                (uint32_t(anchor->targetSafeArea & 3) << 16) | extraBits;
            half.target = targetReference(anchor->target, instance);
            half.multiplier = multiplier;
            half.constant = constant;
        };
        // Bounds is written as two halves: centre on centre, and size from size. The multiplier
        // and constant go to the size alone, so bounds tied to parent.bounds - 20 on a parent 100
        // wide gives a width of 80, centred.
        if (!list.empty() && list.front()->ownEdge == AnchorAttribute::Bounds) {
            Anchor* bounds = list.front();
            fill(record.first, bounds, AnchorAttribute::Center, AnchorAttribute::Center, 1.0, 0.0, 0);
            fill(record.second, bounds, AnchorAttribute::Size, AnchorAttribute::Size, bounds->multiplier,
                bounds->constant, AnchorRecordHalf::SizeFromBounds);
            bounds->placement = Anchor::PlacedPosition | Anchor::PlacedSize;
        } else if (!list.empty()) {
            Anchor* first = list.front();
            fill(record.first, first, first->ownEdge, first->targetEdge, first->multiplier, first->constant, 0);
            first->placement |= Anchor::PlacedPosition;
            if (list.size() == 2) {
                Anchor* second = list[1];
                fill(record.second, second, second->ownEdge, second->targetEdge, second->multiplier, second->constant,
                    0);
                second->placement |= Anchor::PlacedSize;
                if (!isSizeEdge(second->ownEdge))
                    second->placement |= Anchor::PlacedPosition;
            }
        }
        const uint32_t firstEdge = record.first.ownEdge();
        const uint32_t secondEdge = record.second.ownEdge();
        if (firstEdge == 0 && !group.position && !group.size)
            continue;

        // left alone gives a position, width alone a size, left with right or left with width
        // both. Bounds counts as both too, as its halves read Center and Size.
        const bool positionAnchor = firstEdge != 0 && !isSizeEdge(int32_t(firstEdge));
        const bool sizeAnchor = isSizeEdge(int32_t(firstEdge)) || secondEdge != 0;
        const IR::Constraint* anchorDeclaration = list.empty() ? nullptr : list.front()->constraint;
        uint64_t recordOffset = 0;
        // One record serves both functions, position and size, which are told apart by the value
        // kind passed to compileAnchor. Own values need no record.
        if (positionAnchor || sizeAnchor)
            recordOffset = writeRecord(record, instance);

        if (positionAnchor || group.position) {
            Compiler::StateValue entry;
            entry.condition = group.condition;
            entry.deviceMask = group.deviceMask;
            entry.binding = positionAnchor ? compileAnchor(object, instance, axis, 0, recordOffset, anchorDeclaration)
                                           : compileOwnValue(object, instance, positionProperty, group.position);
            // False in one case: the position comes from two position edges, such as left and
            // right. An own value, a lone position anchor or one paired with a size, bounds
            // included, sets it.
            entry.flag = group.position || (positionAnchor && (secondEdge == 0 || isSizeEdge(int32_t(secondEdge))));
            positionValues.push_back(entry);
        }
        if (sizeAnchor || group.size) {
            Compiler::StateValue entry;
            entry.condition = group.condition;
            entry.deviceMask = group.deviceMask;
            // The size function is tied to the second anchor's source range when there is one, as
            // that anchor completes the size; bounds or a lone size edge uses the first.
            const IR::Constraint* declaration = list.size() == 2 ? list[1]->constraint : anchorDeclaration;
            entry.binding = sizeAnchor ? compileAnchor(object, instance, axis, 1, recordOffset, declaration)
                                       : compileOwnValue(object, instance, sizeProperty, group.size);
            entry.flag = group.size || isSizeEdge(int32_t(firstEdge)) || isSizeEdge(int32_t(secondEdge));
            sizeValues.push_back(entry);
        }
    }
    if (!positionValues.empty() && positionProperty >= 0)
        m_compiler->storeStateValues(instance, uint32_t(positionProperty), object, std::move(positionValues));
    if (!sizeValues.empty() && sizeProperty >= 0)
        m_compiler->storeStateValues(instance, uint32_t(sizeProperty), object, std::move(sizeValues));
}

// Returns the target as a distance from the instance, with bit 0 telling the two forms apart: set
// for an object of this compound, clear for a link slot. From instance 0x100, an object at 0x140
// gives 0x41 and a slot at 0x180 gives 0x80. Zero means no target. The subtraction is unsigned, so
// a target that lies before the instance wraps around.
uint64_t ConstraintPass::targetReference(IR::Object* target, uint64_t instance)
{
    if (!target || instance < 4)
        return 0;
    const auto found = m_compound->objectSlots.find(uint64_t(reinterpret_cast<uintptr_t>(target)));
    if (found != m_compound->objectSlots.end())
        return ((found->second - instance) & ~uint64_t(1)) | 1;
    // An item of an enclosing compound is reached through its environment
    // slot, a link word the run time resolves.
    const uint64_t slot = EnvironmentMapPass::environmentSlot(*m_compiler, m_compound, target);
    return slot ? (slot - instance) & ~uint64_t(1) : 0;
}

uint64_t ConstraintPass::writeRecord(const AnchorRecord& record, uint64_t instance)
{
    FrozenImageWriter& image = m_compiler->image();
    char* at = image.allocate(sizeof(AnchorRecord));
    std::memcpy(at, &record, sizeof record);
    // Taken after allocate, which may have moved the image, and returned as an offset and not a
    // pointer because the functions compiled next can move it again.
    const uint64_t offset = uint64_t(at - image.dataPointer());
    // Context creation checks the record's target references against the
    // item's context before anything runs.
    if (m_compound->instanceImage && offset <= UINT32_MAX)
        m_compound->instanceImage->addAnchorRecord(instance, uint32_t(offset));
    return offset;
}

// Compiles the function for one half of the axis: valueKind 0 is the position, 1 the size. Without
// a record or an instance the result is 0, which stands for no function. Errors land in a local
// list and are copied afterwards, so no reference to the unit's record is held while compiling.
uint64_t ConstraintPass::compileAnchor(IR::Object* object, uint64_t instance, int32_t axis, uint32_t valueKind,
    uint64_t recordOffset, const IR::Constraint* declaration)
{
    if (!recordOffset || instance < 4)
        return 0;
    const SourceUnit* source = object->source;
    Ruda::CompileContext context(m_compiler);
    context.sourcePath = source ? source->path : KString();
    context.sourceFileId = m_compiler->unitRecord(source).sourceFileId;
    Ruda::AnchorRequest request;
    request.scopeObject = instance;
    request.axis = axis == AnchorAttribute::Vertical ? 1 : 0;
    request.valueKind = valueKind;
    request.specOffset = recordOffset;
    request.range = declaration ? rangeOf(declaration->node) : IR::SourceRange();
    ErrorList errors;
    const uint64_t cell = Ruda::compileAnchorFunction(context, request, errors);
    ErrorList& target = m_compiler->unitRecord(source).errors;
    target.insert(target.end(), errors.begin(), errors.end());
    return functionWord(cell);
}

uint64_t ConstraintPass::compileOwnValue(IR::Object* object, uint64_t instance, int32_t property, IR::Value* value)
{
    IR::ScriptValue* script = value ? value->asScriptValue() : nullptr;
    ContextImageWriter* image = m_compound->instanceImage;
    // A value may bring a source of its own; the path, file id and compile errors then follow it
    // rather than the object.
    const SourceUnit* source = value && value->source() ? value->source() : object->source;
    if (!script || property < 0 || instance < 4 || !image) {
        // An object written as the value of a geometry property.
        error(object, value ? valueRange(value) : object->range,
            "Internal error: this value of an anchored property cannot be compiled");
        return 0;
    }
    // The program the parser made for the value, else the binding's statement.
    Silver::AST::Node* body = script->program();
    if (!body && script->binding && script->binding->kind == Node::Kind_UiScriptBinding)
        body = static_cast<Silver::AST::UiScriptBinding*>(script->binding)->statement;
    if (!body)
        body = script->expression;
    ScriptNameServices services(*m_compiler, object->nameScope(), object, instance);
    Ruda::CompileContext context(m_compiler);
    context.sourcePath = source ? source->path : KString();
    context.sourceFileId = m_compiler->unitRecord(source).sourceFileId;
    context.services = &services;
    ErrorList errors;
    // Room first, so that neither the function's cell nor its compilation
    // moves the module image (the anchor records written before may have used
    // the room the last compile left); then the image pointers the owner's
    // class is read through.
    m_compiler->image().reserve(2 * Ruda::CompileHeadroom);
    image->basePointers();
    // A raw address, so it is formed after the reserve above, and nothing between here and the
    // compile may move the instance image.
    const uint64_t owner = uint64_t(reinterpret_cast<uintptr_t>(image->data() + instance));
    const uint64_t cell =
        Ruda::compileBinding(context, owner, uint32_t(property), 0, 0, body, Silver::SourceLocation(), errors);
    ErrorList& target = m_compiler->unitRecord(source).errors;
    target.insert(target.end(), errors.begin(), errors.end());
    return functionWord(cell);
}

uint64_t ConstraintPass::functionWord(uint64_t cell)
{
    FrozenImageWriter& image = m_compiler->image();
    // Cell 0 is taken as no function, and a cell whose 8 bytes would run past the image is refused
    // as well; both come back as 0. Otherwise the two low bits are dropped, so a stored 0x1003
    // becomes 0x1000.
    if (!cell || cell + 8 > image.size())
        return 0;
    // The cell holds the function's code position (tag bits cleared).
    uint64_t word = 0;
    std::memcpy(&word, image.dataPointer() + cell, 8);
    return word & ~uint64_t(3);
}

// ---- Loops ----

void ConstraintPass::checkLoops()
{
    // Depth-first search over a stack of anchors, one numbered walk for each object. An anchor's
    // visitMark is the number of the walk that first reached it: met again in that walk, it is
    // reported; marked by an earlier walk, it is passed over, as its targets were followed then.
    // Zero means not yet reached, so walks count from 1.
    std::unordered_set<const IR::Constraint*> reported;
    AnchorList stack{m_scratch.allocator<Anchor*>()};
    int32_t walk = 0;
    for (IR::Object* object : m_order) {
        ++walk;
        const ConstraintExtra& extra = extrasOf(object);
        for (const AnchorList* list : {&extra.horizontal, &extra.vertical}) {
            for (Anchor* start : *list) {
                if (start->visitMark != 0)
                    continue;
                stack.push_back(start);
                while (!stack.empty()) {
                    Anchor* anchor = stack.back();
                    stack.pop_back();
                    if (anchor->visitMark == walk) {
                        // center and its like put two anchors on one constraint; the set keeps the
                        // message to one for each declaration.
                        if (reported.insert(anchor->constraint).second)
                            error(anchor->object, rangeOf(anchor->constraint->node), "Anchor causes a loop");
                        continue;
                    }
                    if (anchor->visitMark != 0)
                        continue;
                    anchor->visitMark = walk;
                    if (!anchor->target)
                        continue;
                    const auto found = m_extras.find(anchor->target);
                    // A target without anchors of its own ends the path. find is used because
                    // extrasOf would add an entry for it.
                    if (found == m_extras.end())
                        continue;
                    const AnchorList& next =
                        anchor->axis == AnchorAttribute::Horizontal ? found->second.horizontal : found->second.vertical;
                    // For the parent, its own position is left out and just its size is followed:
                    // right tied to parent.right follows what sizes the parent, left tied to
                    // parent.left follows nothing. On a sibling, its left edge follows the
                    // position, and its right edge both position and size.
                    const bool parent = anchor->target == anchor->object->enclosing;
                    bool positioned = false;
                    bool sized = false;
                    switch (anchor->targetEdge) {
                    case AnchorAttribute::Leading:
                        positioned = !parent;
                        break;
                    case AnchorAttribute::Center:
                    case AnchorAttribute::Trailing:
                    case AnchorAttribute::Bounds:
                        positioned = !parent;
                        sized = true;
                        break;
                    case AnchorAttribute::Size:
                        sized = true;
                        break;
                    default:
                        break;
                    }
                    // Pushed in reverse so that they are visited in order.
                    for (auto it = next.rbegin(); it != next.rend(); ++it) {
                        Anchor* candidate = *it;
                        // placement comes from buildAxis. Anchors of a group that failed there
                        // have no bits set, so they are not followed from others.
                        if ((positioned && (candidate->placement & Anchor::PlacedPosition)) ||
                            (sized && (candidate->placement & Anchor::PlacedSize)))
                            stack.push_back(candidate);
                    }
                }
            }
        }
    }
}

// ---- Text ----

KString ConstraintPass::text(const Anchor& anchor)
{
    // Gives forms such as "constraint a.left == 2 * b.right - 8". A multiplier of 1 and a constant
    // of 0 are left out, and the constant's sign becomes the operator, hence the fabs below.
    // Without a target just the number follows, as in "constraint a.width == 100".
    auto nameOf = [](const IR::Object* object) {
        if (!object)
            return KString("<none>");
        return object->objectId.isEmpty() ? object->description() : object->objectId;
    };
    KString out("constraint ");
    out += nameOf(anchor.object);
    out += KString(".") + KString(AnchorAttribute::edgeName(anchor.axis, anchor.ownEdge));
    out += KString(anchor.relation == 1 ? " <= " : anchor.relation == 2 ? " >= " : " == ");
    if (!anchor.target)
        return out + numberText(anchor.constant);
    if (anchor.multiplier != 1.0)
        out += numberText(anchor.multiplier) + KString(" * ");
    out += nameOf(anchor.target);
    out += KString(".") + KString(AnchorAttribute::edgeName(anchor.axis, anchor.targetEdge));
    if (anchor.constant != 0.0)
        out += KString(anchor.constant < 0 ? " - " : " + ") + numberText(std::fabs(anchor.constant));
    return out;
}

} // namespace Helium
