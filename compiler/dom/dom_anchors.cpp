// Anchor declarations as records: reading, the shortest text for a record,
// and rewriting all anchors of an object in the fixed edge order.

#include "compiler/dom/dom.h"
#include "compiler/dom/dom_private.h"

#include <cmath>

namespace Silver {

using namespace DomPrivate;

namespace {

// One row ties an axis and an edge to the name used in source. The numbers are those of
// Anchor::axis and Anchor::Edge, so a row can be copied into a record as it stands.
struct EdgeName {
    int32_t axis;
    int32_t edge;
    const char* name;
};

// Reading and writing share this table; axis 3 has no name of its own for
// start and end (the writer falls back to the horizontal ones).
constexpr EdgeName edgeNames[] = {
    {1, 1, "left"},
    {1, 2, "centerX"},
    {1, 4, "right"},
    {1, 8, "width"},
    {1, 16, "boundsX"},
    {2, 1, "top"},
    {2, 2, "centerY"},
    {2, 4, "bottom"},
    {2, 8, "height"},
    {2, 16, "boundsY"},
    {3, 2, "center"},
    {3, 8, "size"},
    {3, 16, "bounds"},
};

// Looks a source name up in the table and fills all three outputs. "safeAreaLeft" loses its
// prefix, becomes "left" and gives axis 1, edge 1, safeArea 1. On an unknown name the outputs are
// zeroed and the result is false.
bool readEdge(const KString& name, int32_t& axis, int32_t& edge, int32_t& safeArea)
{
    KString plain = name;
    safeArea = 0;
    const KString prefix("safeArea");
    // The length test leaves a bare "safeArea" whole, so at(0) below has a character to read.
    if (name.startsWith(prefix) && name.length() > prefix.length()) {
        plain = name.mid(prefix.length());
        KString first;
        const char16_t c = plain.at(0).unicode();
        first.append(KChar(c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c));
        plain = first + plain.mid(1);
        safeArea = 1;
    }
    for (const EdgeName& row : edgeNames) {
        if (plain == KString::fromLiteral(row.name)) {
            axis = row.axis;
            edge = row.edge;
            return true;
        }
    }
    axis = 0;
    edge = 0;
    safeArea = 0;
    return false;
}

// Inverse of readEdge. A pair without a row, like edge 0, gives "none", a name readEdge does not
// accept.
KString edgeText(int32_t axis, int32_t edge, bool safeArea)
{
    if (edge == 0)
        return KString("none");
    // Axis 3 with edge 1 gives "left" and with edge 4 "right"; other edges keep their axis 3
    // names.
    const int32_t lookAxis = axis == 3 && (edge == 1 || edge == 4) ? 1 : axis;
    for (const EdgeName& row : edgeNames) {
        if (row.axis == lookAxis && row.edge == edge) {
            KString name = KString::fromLiteral(row.name);
            if (!safeArea)
                return name;
            KString first;
            const char16_t c = name.at(0).unicode();
            first.append(KChar(c >= u'a' && c <= u'z' ? char16_t(c - 32) : c));
            return KString("safeArea") + first + name.mid(1);
        }
    }
    return KString("none");
}

// Six significant digits, so 12.3456789 is written as 12.3457.
KString numberText(double value)
{
    return KString::number(value, 'g', 6);
}

} // namespace

bool Dom::Anchor::targetIsParent() const
{
    return target == KString::fromLiteral("parent");
}

bool Dom::Anchor::operator==(const Anchor& other) const
{
    // Axis, target and condition take no part: "left = a.left" and "top = b.top" compare equal.
    return edge == other.edge && multiplier == other.multiplier && targetEdge == other.targetEdge &&
        offset == other.offset;
}

std::vector<Dom::Anchor> Dom::readAnchors(AST::UiObjectDefinition* object) const
{
    std::vector<Anchor> anchors;
    if (!object || !object->initializer)
        return anchors;
    for (AST::UiObjectMemberList* cell = object->initializer->members; cell; cell = cell->next) {
        if (!cell->member || cell->member->kind != AST::Node::Kind_UiConstraintDeclaration)
            continue;
        Anchor anchor;
        // Declarations that do not fit a record are skipped, so the result can be shorter than the
        // object's list of constraints. The order is that of the source.
        if (anchorFromDeclaration(static_cast<AST::UiConstraintDeclaration*>(cell->member), anchor))
            anchors.push_back(anchor);
    }
    return anchors;
}

bool Dom::anchorFromDeclaration(AST::UiConstraintDeclaration* declaration, Anchor& anchor) const
{
    // The record is reset first and filled step by step, so after a false return it may be partly
    // filled and must not be used.
    anchor = Anchor();
    if (!declaration || !declaration->expression || !declaration->expression->target)
        return false;
    AST::ConstraintExpression* expression = declaration->expression;
    if (expression->conditions)
        anchor.condition = nodeText(expression->conditions);
    int32_t safe = 0;
    if (!readEdge(expression->target->toString(), anchor.axis, anchor.edge, safe) || anchor.axis == 0)
        return false;
    AST::ConstraintRightHandSide* value = expression->value;
    if (!value) {
        // A declaration without a value means the parent's same edge: "anchor left" reads as
        // parent.left with offset 0.
        anchor.target = KString("parent");
        anchor.targetEdge = anchor.edge;
    } else {
        if (value->multiplier)
            anchor.multiplier = value->multiplier->value;
        if (value->constant && value->constant->kind == AST::Node::Kind_NumericLiteral) {
            anchor.offset = static_cast<AST::NumericLiteral*>(value->constant)->value;
            // A record keeps the sign in the offset, while the tree keeps it in the operator.
            if (value->op == 33)
                anchor.offset = -anchor.offset;
        }
        if (value->reference) {
            AST::UiQualifiedId* first = value->reference;
            // The reference must have exactly two parts, target and edge; "left" and "a.b.left"
            // are both refused.
            if (!first->next || first->next->next)
                return false;
            anchor.target = first->name.toString();
            int32_t axis = 0;
            if (!readEdge(first->next->name.toString(), axis, anchor.targetEdge, anchor.targetSafeArea) ||
                axis != anchor.axis)
                return false;
        }
    }
    // Start, center and end may point at one another or at no edge. A size takes a size or a plain
    // constant, and bounds need bounds.
    switch (anchor.edge) {
    case 1:
    case 2:
    case 4:
        return anchor.targetEdge != 8 && anchor.targetEdge != 16;
    case 8:
        return anchor.targetEdge == 0 || anchor.targetEdge == 8;
    case 16:
        return anchor.targetEdge == 16;
    default:
        return true;
    }
}

// Tries the short forms first and falls through to the full one. Parent's left edge gives "anchor
// left" at offset 0, "anchor left = 16" at 16 and "anchor left = parent.left - 8" at -8.
KString Dom::anchorText(const Anchor& record)
{
    // Numbers that have no literal form are left out, so the text parses.
    const double multiplier = std::isfinite(record.multiplier) ? record.multiplier : 1.0;
    const double offset = std::isfinite(record.offset) ? record.offset : 0.0;
    KString text = KString("anchor ") + edgeText(record.axis, record.edge, false);
    if (!record.condition.isEmpty())
        text += KString("@") + record.condition;
    const bool parent = record.target == KString::fromLiteral("parent");
    if (multiplier == 1 && record.targetEdge == record.edge && !record.targetSafeArea && parent && offset == 0)
        return text;
    if (multiplier == 1 && record.edge == 1 && !record.targetSafeArea && record.target.isEmpty() && offset == 0)
        return text;
    text += KString(" =");
    if (record.edge == 1 && record.targetEdge == 1 && !record.targetSafeArea && multiplier == 1 && parent &&
        offset >= 0)
        return text + KString(" ") + numberText(offset);
    const bool hasTarget = !record.target.isEmpty();
    if (hasTarget) {
        // A multiplier is written only in front of a target, as in "anchor width = 0.5 *
        // parent.width + 10".
        if (multiplier != 1)
            text += KString(" ") + numberText(multiplier) + KString(" *");
        text += KString(" ") + record.target + KString(".") +
            edgeText(record.axis, record.targetEdge, record.targetSafeArea == 1);
    }
    if (offset != 0) {
        if (!hasTarget)
            text += KString(" ") + numberText(offset);
        else if (offset > 0)
            text += KString(" + ") + numberText(offset);
        else
            text += KString(" - ") + numberText(-offset);
    } else if (!hasTarget) {
        // Something has to follow the "=", so a record with neither target nor offset ends in 0.
        text += KString(" 0");
    }
    return text;
}

// Replaces the object's whole set of constraints; an empty vector removes them all.
Dom::Result Dom::setAnchors(AST::UiObjectDefinition* object, const std::vector<Anchor>& anchors)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object");
    if (!holds(object))
        return stale();
    // Every record is parsed before anything changes: one that does not parse
    // refuses the whole edit.
    std::vector<Piece> pieces;
    for (const Anchor& anchor : anchors) {
        pieces.push_back(parseConstraint(anchorText(anchor)));
        if (!pieces.back().node)
            return refused("an anchor does not parse");
    }
    // Opened after the checks, so a refused call reports no edit, and closed by its destructor on
    // every return below.
    EditScope scope(this);
    // Collected before the insertions, so the new declarations are not removed with the old. This
    // takes in every constraint declaration, also those readAnchors skips.
    std::vector<AST::UiObjectMember*> old;
    for (AST::UiObjectMemberList* cell = object->initializer->members; cell; cell = cell->next) {
        if (cell->member && cell->member->kind == AST::Node::Kind_UiConstraintDeclaration)
            old.push_back(cell->member);
    }
    for (Piece& piece : pieces) {
        Result inserted = insertPiece(object, std::move(piece), true);
        if (!inserted)
            return inserted;
    }
    for (AST::UiObjectMember* member : old) {
        Result removed = removeMember(object, member);
        if (!removed)
            return removed;
    }
    return {};
}

} // namespace Silver
