/*
 * Decides whether a property's value expression is a literal of that property's type and, if so,
 * packs it into cell bits or text. literalStore picks a case by type id, checks the form of the
 * node and builds the store; colour literals take a detour through colorStore. ConstantRecord::of
 * later turns a finished store into a record. An empty optional is the ordinary answer for an
 * expression that does not fit, not an error, and no state is kept between calls.
 */
#include "compiler/components/literal_values.h"

#include "compiler/ast/ast.h"
#include "compiler/components/ir_queries.h"
#include "compiler/components/project_style.h"
#include "core/color/color.h"
#include "core/fs/kurl.h"

#include <cstring>

namespace Helium {

using Silver::AST::Node;

bool isBooleanLiteral(const Node* expression)
{
    return expression && (expression->kind == Node::Kind_TrueLiteral || expression->kind == Node::Kind_FalseLiteral);
}

bool isUnsignedLiteral(const Node* expression)
{
    return IR::isIntegerLiteral(expression) && IR::intValue(expression) >= 0;
}

static std::optional<LiteralStore> store(uint32_t typeId, uint64_t bits, int32_t constantKind)
{
    LiteralStore result;
    result.typeId = typeId;
    result.bits = bits;
    result.constantKind = constantKind;
    return result;
}

static std::optional<LiteralStore> colorStore(const Node* expression, const LiteralContext& context)
{
    const KString text = static_cast<const Silver::AST::ColorLiteral*>(expression)->value.toString();
    bool ok = false;
    // Parsing comes before the lookup by name, so a project colour whose name also parses as a
    // colour is not reached through this path.
    const Color parsed = Color::parse(text, nullptr, &ok);
    if (ok)
        return store(LiteralStore::Color, parsed.value(), LiteralStore::ColorConstant);
    if (!context.style)
        return std::nullopt;
    // "#name" names one of the project's colours.
    const KString name = text.mid(1);
    // With duplicate names the first entry in the list wins. The '#' is already cut off, so
    // "#accent" is compared as "accent".
    for (const ProjectStyle::Color& entry : context.style->colors) {
        if (entry.name == name)
            return store(LiteralStore::Color, entry.color, LiteralStore::ColorConstant);
    }
    return std::nullopt;
}

ConstantRecord ConstantRecord::of(const LiteralStore& store, uint32_t debugLocation, uint64_t textReference)
{
    ConstantRecord record;
    record.header = headerWord(debugLocation);
    // The text of a String or Url store is not read here: the caller interns it first and passes
    // the reference, which is otherwise 0.
    switch (store.typeId) {
    case LiteralStore::Bool:
        record.value = store.bits & 0xff;
        break;
    case LiteralStore::Int:
    case LiteralStore::UInt:
    case LiteralStore::Float:
        record.value = store.bits & 0xffffffffu;
        break;
    case LiteralStore::String:
    case LiteralStore::Url:
        record.value = textReference;
        break;
    default:
        record.value = store.bits;
        break;
    }
    return record;
}

std::optional<LiteralStore> literalStore(uint32_t typeId, const Node* expression, const LiteralContext& context)
{
    if (!expression)
        return std::nullopt;
    switch (typeId) {
    case LiteralStore::Bool:
        if (!isBooleanLiteral(expression))
            return std::nullopt;
        return store(typeId, expression->kind == Node::Kind_TrueLiteral ? 1 : 0, LiteralStore::BoolConstant);
    case LiteralStore::Int:
        if (!IR::isIntegerLiteral(expression))
            return std::nullopt;
        // The cast to 32 bits keeps the upper half of the cell word zero: -1 is stored as
        // 0x00000000ffffffff and not sign-extended to 64 bits.
        return store(typeId, uint32_t(IR::intValue(expression)), LiteralStore::IntConstant);
    case LiteralStore::UInt:
        // An enumeration property gets no store here even for a plain 3.
        if (context.enumerationType || !isUnsignedLiteral(expression))
            return std::nullopt;
        return store(typeId, uint32_t(IR::intValue(expression)), LiteralStore::UIntConstant);
    case LiteralStore::Float: {
        if (!IR::isNumberLiteral(expression))
            return std::nullopt;
        // The value is narrowed to float before its bits are taken, so 1.0 gives 0x3f800000.
        // Taking them from the double would give a pattern that a 32-bit cell cannot hold.
        const float value = float(IR::numberValue(expression));
        uint32_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return store(typeId, bits, LiteralStore::FloatConstant);
    }
    case LiteralStore::Double: {
        if (!IR::isNumberLiteral(expression))
            return std::nullopt;
        const double value = IR::numberValue(expression);
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return store(typeId, bits, LiteralStore::DoubleConstant);
    }
    case LiteralStore::String:
    case LiteralStore::Url: {
        if (expression->kind != Node::Kind_StringLiteral)
            return std::nullopt;
        // Built without store(), which carries no text; bits stays 0 and constantKind stays
        // NoConstant.
        LiteralStore result;
        result.typeId = typeId;
        result.text = static_cast<const Silver::AST::StringLiteral*>(expression)->value.toString();
        // An empty Url stays empty and is not resolved against the source path.
        if (typeId == LiteralStore::Url && !result.text.isEmpty())
            result.text = KUrl::resolvePath(context.sourcePath, result.text);
        return result;
    }
    case LiteralStore::Color:
        if (!context.allowColor || expression->kind != Node::Kind_ColorLiteral)
            return std::nullopt;
        return colorStore(expression, context);
    default:
        return std::nullopt;
    }
}

} // namespace Helium
