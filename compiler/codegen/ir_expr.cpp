/*
 * Turns IR expression trees into text and answers a few questions about them: operator codes,
 * whether a subscript can be assigned, and which property a member refers to. A dump writes its
 * own punctuation and passes child expressions to dumpOperand or dumpArguments, so a tree prints
 * by recursion into one stream. The compiler context is only handed down, to the places that need
 * it to spell out a type. Operator and builtin texts come from tables expanded from the KIVO_IR
 * lists, and lookups check the code against the table size first. Nodes are read here, not
 * changed.
 */
#include "compiler/codegen/ir_expr.h"

#include "compiler/codegen/ir.h"
#include "vm/object/meta_object.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace Ruda::IR {

namespace {

// Indexed by binop code, with "?" holding place 0 for "no operator". The macro drops the code it
// is given, so an entry's position in KIVO_IR_BINOPS, counted from 1, has to equal its code.
const char* const g_binopNames[] = {"?",
#define KIVO_IR_BINOP_NAME(code, name) name,
    KIVO_IR_BINOPS(KIVO_IR_BINOP_NAME)
#undef KIVO_IR_BINOP_NAME
};
constexpr uint32_t BinopCount = sizeof(g_binopNames) / sizeof(g_binopNames[0]);

// Unlike the binop table this has no placeholder: the first entry of KIVO_IR_UNOPS answers to code
// 0.
const char* const g_unopNames[] = {
#define KIVO_IR_UNOP_NAME(code, name, text) text,
    KIVO_IR_UNOPS(KIVO_IR_UNOP_NAME)
#undef KIVO_IR_UNOP_NAME
};
constexpr uint32_t UnopCount = sizeof(g_unopNames) / sizeof(g_unopNames[0]);

// For builtins with operands these are only the opening part of the text; Builtin::dump adds the
// operand and the closing characters.
const char* const g_builtinTexts[] = {
#define KIVO_IR_BUILTIN_TEXT(code, name, text) text,
    KIVO_IR_BUILTINS(KIVO_IR_BUILTIN_TEXT)
#undef KIVO_IR_BUILTIN_TEXT
};
constexpr uint32_t BuiltinCount = sizeof(g_builtinTexts) / sizeof(g_builtinTexts[0]);

// Syntax-tree operator n of a two-operand expression gives IR code table[n].
const uint8_t g_syntaxOperators[34] = {
    5, 21, 0, 0, 1, 2, 3, 4, 0, 0, 8, 0, 19, 17, 15, 0, 18, 13, 0, 16, 10, 0, 7, 0, 20, 22, 0, 9, 0, 11, 12, 14, 0, 6};

// A null operand prints nothing, so a node with an unset child can still be dumped.
void dumpOperand(std::ostream& out, const Expr* e, const CompilerContext* context)
{
    if (e)
        e->dump(out, context);
}

void dumpArguments(std::ostream& out, const ArgumentList* list, const CompilerContext* context)
{
    for (const ArgumentList* a = list; a; a = a->next) {
        // The separator depends on the position in the list, not on what was printed, so an
        // argument with a null value still shows as an empty slot between commas.
        if (a != list)
            out << ", ";
        dumpOperand(out, a->value, context);
    }
}

void writeHex(std::ostream& out, uint32_t value, int minDigits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", minDigits, value);
    out << buffer;
}

void writePointer(std::ostream& out, const void* p)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%p", p);
    out << buffer;
}

} // namespace

const char* binopName(uint32_t code)
{
    return code < BinopCount ? g_binopNames[code] : "?";
}

const char* unopName(uint32_t code)
{
    return code < UnopCount ? g_unopNames[code] : "?";
}

// Code 0 means there is no IR operator, and binopName prints it as "?". For example, 0 gives 5 and
// 33 gives 6, while 2 and anything from 34 up give 0.
uint32_t binopCodeOfSyntaxOperator(uint32_t op)
{
    return op < 34 ? g_syntaxOperators[op] : 0;
}

// Compound assignment operators have a numbering of their own, so the two mappings can't be
// swapped: 9 is Sub here but gives 0 in binopCodeOfSyntaxOperator. Unlisted values, negative ones
// included, give 0.
uint32_t binopCodeOfCompoundOperator(int32_t op)
{
    switch (op) {
    case 2:
        return BinopCode::And;
    case 9:
        return BinopCode::Sub;
    case 11:
        return BinopCode::Div;
    case 15:
        return BinopCode::Add;
    case 18:
        return BinopCode::Shl;
    case 21:
        return BinopCode::Mod;
    case 23:
        return BinopCode::Mul;
    case 26:
        return BinopCode::Or;
    case 28:
        return BinopCode::Pow;
    case 32:
        return BinopCode::Shr;
    case 34:
        return BinopCode::Xor;
    case 35:
        return BinopCode::AndNot;
    default:
        return 0;
    }
}

void writeNumber(std::ostream& out, double value)
{
    if (std::isnan(value)) {
        out << "NaN";
        return;
    }
    if (std::isinf(value)) {
        out << (value < 0 ? "-Infinity" : "Infinity");
        return;
    }
    // Negative zero compares equal to zero, so it also prints as "0", without its sign.
    if (value == 0) {
        out << "0";
        return;
    }
    char buffer[40];
    // Sixteen significant digits keep the text short but do not tell all doubles apart: the sum
    // 0.1 + 0.2 prints as 0.3.
    std::snprintf(buffer, sizeof buffer, "%.16g", value);
    out << buffer;
}

// Writes the text in quotes using printable ASCII only. In the switch, continue moves on to the
// next character of the loop, while break leads to the general cases below it.
void writeQuoted(std::ostream& out, const KString& text)
{
    out << '"';
    const int n = text.length();
    for (int i = 0; i < n; ++i) {
        const uint16_t u = text.at(i).ucs;
        switch (u) {
        case '\b':
            out << "\\b";
            continue;
        case '\t':
            out << "\\t";
            continue;
        case '\n':
            out << "\\n";
            continue;
        case '\f':
            out << "\\f";
            continue;
        case '\r':
            out << "\\r";
            continue;
        case '"':
            out << "\\\"";
            continue;
        case '\\':
            out << "\\\\";
            continue;
        default:
            break;
        }
        if (u >= 32 && u <= 126) {
            out << char(u);
            continue;
        }
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const uint16_t low = text.at(i + 1).ucs;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                const uint32_t codePoint = 0x10000 + ((uint32_t(u) - 0xD800) << 10) + (low - 0xDC00);
                out << "\\u{";
                writeHex(out, codePoint, 1);
                out << '}';
                ++i;
                continue;
            }
        }
        out << "\\u";
        writeHex(out, u, 4);
    }
    out << '"';
}

// Reinterprets the stored bits as a double; memcpy does this without breaking the aliasing rules.
double Const::number() const
{
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

void Const::dump(std::ostream& out, const CompilerContext*) const
{
    switch (kind) {
    case TypeKind::Undefined:
        out << "undefined";
        return;
    case TypeKind::Null:
        out << "null";
        return;
    case TypeKind::NullArray:
        out << "null[]";
        return;
    // Every other kind is printed as a number from its bits.
    default:
        writeNumber(out, number());
    }
}

void String::dump(std::ostream& out, const CompilerContext*) const
{
    writeQuoted(out, text ? *text : KString());
}

void Builtin::dump(std::ostream& out, const CompilerContext* context) const
{
    // An out-of-range code gets an empty head and reaches the default case, so it prints nothing.
    const char* head = code < BuiltinCount ? g_builtinTexts[code] : "";
    switch (code) {
    case BuiltinCode::Construct:
        out << typeOperand.text(context);
        if (first) {
            out << '(';
            first->dump(out, context);
            out << ')';
        }
        return;
    case BuiltinCode::Word:
        out << word;
        return;
    case BuiltinCode::PropertyReference:
        out << head;
        if (first) {
            out << '(';
            first->dump(out, context);
            out << ')';
        }
        return;
    case BuiltinCode::DynamicColor:
    case BuiltinCode::DeviceTest:
    case BuiltinCode::OptionalTest:
        out << head << integer << ')';
        return;
    case BuiltinCode::Attached:
        dumpOperand(out, first, context);
        out << head << integer << ">()";
        return;
    case BuiltinCode::AttachedComponent:
        dumpOperand(out, first, context);
        out << head;
        writePointer(out, reference);
        out << ">()";
        return;
    case BuiltinCode::ElementClosure:
        out << head;
        writePointer(out, reference);
        out << ')';
        return;
    case BuiltinCode::ForEachExpression:
        out << head;
        dumpOperand(out, first, context);
        out << ')';
        return;
    default:
        out << head;
        return;
    }
}

KString Namespace::nameText(const CompilerContext* context) const
{
    if (namespaceKind == NamespaceKind::Library) {
        // The position in KIVO_IR_LIBRARY_NAMESPACES is the libraryIndex; the id in the list is
        // not used for the lookup.
        static const char* const names[] = {
#define KIVO_IR_NAMESPACE_NAME(id, kind, shortName, qualifiedName) qualifiedName,
            KIVO_IR_LIBRARY_NAMESPACES(KIVO_IR_NAMESPACE_NAME)
#undef KIVO_IR_NAMESPACE_NAME
        };
        constexpr uint32_t count = sizeof(names) / sizeof(names[0]);
        return KString::fromLiteral(libraryIndex < count ? names[libraryIndex] : "");
    }
    return namedType.text(context);
}

void Namespace::dump(std::ostream& out, const CompilerContext* context) const
{
    // Relies on the numeric order of NamespaceKind: kinds after Type print nothing, though
    // nameText would still return the text of their namedType.
    if (namespaceKind <= NamespaceKind::Type)
        out << nameText(context);
}

void ResolvedName::dump(std::ostream& out, const CompilerContext*) const
{
    // A named local, because n may refer to it until the function returns.
    const KString none;
    const KString& n = name ? *name : none;
    switch (resolution) {
    case 0:
        // For this resolution the type's word a is read as a LibraryRecord pointer, whereas
        // resolution 1 takes the record from target.
        out << "callable(" << (type().a ? reinterpret_cast<const LibraryRecord*>(type().a)->qualifiedName : none)
            << ')';
        return;
    case 1:
        out << "property(" << (target ? static_cast<const LibraryRecord*>(target)->qualifiedName : none) << ')';
        return;
    case 2:
        out << "kivo(" << n << ')';
        return;
    case 3:
        out << "state(" << n << ')';
        return;
    default:
        out << "component()";
        return;
    }
}

void Argument::dump(std::ostream& out, const CompilerContext*) const
{
    out << "%arg%" << index;
}

void Temp::dump(std::ostream& out, const CompilerContext*) const
{
    // Number 0 is the scratch temp. The others print their index, number - 1, as used in TempSet:
    // temp number 5 appears as %4.
    if (number == 0)
        out << "%scratch";
    else
        out << '%' << (number - 1);
}

// The depth is left out when it is 0: offset 16 prints as %frame+16, and at depth 2 as
// %frame^2+16.
void Loc::dump(std::ostream& out, const CompilerContext*) const
{
    out << "%frame";
    if (depth != 0)
        out << '^' << depth;
    out << '+' << frameOffset;
}

void Closure::dump(std::ostream& out, const CompilerContext*) const
{
    out << "closure(";
    // A function without a name is identified by its address, so that text can differ from run to
    // run.
    if (function && !function->name.isEmpty())
        out << function->name;
    else
        writePointer(out, function);
    out << ')';
}

void Unop::dump(std::ostream& out, const CompilerContext* context) const
{
    out << unopName(op);
    dumpOperand(out, operand, context);
}

// No parentheses are added around nested operands, so the text does not show how they are grouped.
void Binop::dump(std::ostream& out, const CompilerContext* context) const
{
    dumpOperand(out, left, context);
    out << ' ' << binopName(op) << ' ';
    dumpOperand(out, right, context);
}

void Call::dump(std::ostream& out, const CompilerContext* context) const
{
    dumpOperand(out, callee, context);
    out << '(';
    dumpArguments(out, arguments, context);
    out << ')';
}

void New::dump(std::ostream& out, const CompilerContext* context) const
{
    out << "new ";
    dumpOperand(out, target, context);
    out << '(';
    dumpArguments(out, arguments, context);
    out << ')';
}

// Assignability is inherited from the base: for a[i][j] the question passes to a[i] and then to a,
// and each subscripted base must also be an array, a dictionary or a Json value.
bool Subscript::isAssignable() const
{
    if (!base || !base->isAssignable())
        return false;
    const int32_t k = base->kind;
    return k == TypeKind::Array || k == TypeKind::Dictionary || base->is(ValueType::Json);
}

void Subscript::dump(std::ostream& out, const CompilerContext* context) const
{
    dumpOperand(out, base, context);
    out << '[';
    dumpOperand(out, index, context);
    out << ']';
}

const MetaObject* Member::ownerMetaObject() const
{
    if (!isResolvedProperty() || !base)
        return nullptr;
    // With static access the base names a type rather than holding a value, so the owner comes
    // from the namespace's namedType. Otherwise it comes from the base expression's own type. Both
    // must be of kind Object.
    if (staticAccess) {
        const Namespace* ns = base->asNamespace();
        return ns && ns->namedType.kind == TypeKind::Object ? ns->namedType.metaObject() : nullptr;
    }
    return base->kind == TypeKind::Object ? base->metaObject() : nullptr;
}

const void* Member::resolvedProperty() const
{
    const MetaObject* owner = ownerMetaObject();
    // propertyIndex has meaning only within the owner's meta object, so without an owner the
    // result is null.
    return owner ? owner->property(propertyIndex) : nullptr;
}

void Member::dump(std::ostream& out, const CompilerContext* context) const
{
    dumpOperand(out, base, context);
    out << '.';
    if (name)
        out << *name;
}

void Anchor::dump(std::ostream& out, const CompilerContext*) const
{
    out << "anchor";
}

} // namespace Ruda::IR
