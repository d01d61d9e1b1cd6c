// For-each object expressions: a child element repeated for each item of a
// range, an array or a model. The expression's value drives the repetition;
// its loop variable becomes the one formal of the repeated body.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/parser/lexer.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"

namespace Ruda {

namespace AST = Silver::AST;
using namespace IR;

namespace {

constexpr uint32_t RangeTypeId = idOf(ValueType::Range);
constexpr uint32_t ForEachExpressionTypeId = idOf(ValueType::ForEachExpression);
// Meta-property flag of a list property.
constexpr uint32_t ListPropertyFlag = 0x2;

bool derivesFromNamed(const MetaObject* meta, const char* name)
{
    const KString wanted = KString::fromCString(name);
    for (const MetaObject* at = meta; at; at = at->parent()) {
        if (at->name() == wanted)
            return true;
    }
    return false;
}

} // namespace

bool Codegen::visit(AST::ForEachObjectExpression* node)
{
    AST::VariableDeclaration* variable = node->declaration;
    if (variable && Silver::Lexer::isPlaceholder(variable->name))
        reportError(variable->identifierLocation, KString::fromLiteral("placeholder:Variable name required"));

    // The iterable and its kind.
    Expr* iterable = evaluate(node->expression);
    const Typed iterableType = iterable->type();
    const bool isRange = iterableType.kind == TypeKind::Value && iterableType.valueId() == RangeTypeId;
    const bool isArray = iterableType.kind == TypeKind::Array;
    const MetaObject* meta = iterableType.kind == TypeKind::Object ? iterableType.metaObject() : nullptr;
    const bool isNativeModel = meta && derivesFromNamed(meta, "Model.$Native");
    const bool isModel = meta && (isNativeModel || derivesFromNamed(meta, "System.Model"));
    if (!isRange && !isArray && !isModel) {
        reportTypeError(iterableType, rangeOf(node->expression), KString::fromLiteral("Iterable type expected"));
    }

    // A list property is followed through a reference to it, so that the
    // repetition sees the list change.
    Expr* operand = nullptr;
    Member* member = isArray ? iterable->asMember() : nullptr;
    const auto* property = member && member->isResolvedProperty()
        ? static_cast<const MetaObject::PropertyData*>(member->resolvedProperty())
        : nullptr;
    if (property && (property->flags & ListPropertyFlag)) {
        if (Expr* reference = makePropertyReference(member))
            operand = toTemp(reference);
    }
    if (!operand)
        operand = toTemp(iterable);
    const Typed resultType = Typed::value(ForEachExpressionTypeId);
    New* result = newBuiltin(BuiltinCode::ForEachExpression, resultType, operand, node->forLocation);

    // The loop variable's type.
    Typed variableType(TypeKind::Error);
    const SourceLocation typeAt = node->declarationKind ? rangeOf(node->declarationKind) : node->forLocation;
    KString typeError;
    const Typed written = node->declarationKind ? resolveTypeName(node->declarationKind, &typeError, *m_unit, true)
                                                : Typed(TypeKind::Var);
    if (written.kind == TypeKind::Undefined) {
        reportError(typeAt, typeError);
    } else if (written.kind != TypeKind::Var) {
        reportError(typeAt, KString::fromLiteral("var expected"));
    } else if (isRange) {
        variableType = Typed::value(ValueType::Int);
    } else if (isArray) {
        variableType = iterableType.elementType();
    } else if (isModel) {
        variableType = modelElementType(meta);
    }

    ComponentServices* services = m_unit ? m_unit->services : nullptr;
    if (services && variable)
        services->setForEachVariableType(variable, variableType);

    // The repeated body takes the variable as its one formal.
    std::vector<ComponentServices::FormalReservation>* formals = nullptr;
    const int32_t found = services ? services->forEachBodyFormals(node, formals) : int32_t(ComponentServices::NotFound);
    if (found == ComponentServices::Unsupported)
        return produce(componentServiceMissing(node->forLocation, "For-each object expressions"));
    if (found != ComponentServices::Found || !formals) {
        reportError(node->forLocation, KString::fromLiteral("Missing for body"));
        return produce(errorValue());
    }
    if (formals->size() != 1 || formals->front().type.kind != TypeKind::Undefined) {
        internalError(node, "Compound missing formal reservation");
        return produce(errorValue());
    }
    formals->front().type = variableType;
    formals->front().imageType = 0;
    if (FrozenImageWriter* image = m_unit ? m_unit->irContext.image : nullptr;
        image && variableType.kind == TypeKind::Object && variableType.metaObject()) {
        const char* at = reinterpret_cast<const char*>(variableType.metaObject());
        const char* base = image->dataPointer();
        if (base && at >= base && at < base + image->size())
            formals->front().imageType = uint64_t(at - base);
    }
    return produce(result);
}

} // namespace Ruda
