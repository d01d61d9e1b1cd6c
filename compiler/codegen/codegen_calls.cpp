// Calls: type names used as conversions and constructors, the standard
// library's callables with their overloads and parameter classes, script
// function values with named optional parameters, and the write-back of a
// value-typed receiver after a method call.

#include "compiler/ast/ast.h"
#include "compiler/codegen/codegen.h"
#include "compiler/codegen/type_words.h"
#include "compiler/common/compile_options.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/enum_type.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/stdlib/stdlib_support.h"
#include "vm/stdlib/stdlib_tables.h"
#include "vm/types/type_descriptor.h"

#include <vector>

namespace Ruda {

using namespace IR;
using Silver::SourceLocation;
using VM::NativeMember;
using VM::NativeSignatureEntry;
namespace AST = Silver::AST;
namespace ArgumentFlags = VM::Stdlib::Argument;

namespace {

// These have to be compile-time constants, since JsonTypeId is used as a case label in
// translateTypeCall.
constexpr uint32_t JsonTypeId = idOf(ValueType::Json);
constexpr uint32_t DebuggerVariantTypeId = idOf(ValueType::DebuggerVariant);
// Parameter classes of library signatures: any number (passed as Float), any
// scalar (passed as String) and any value (passed as a debugger variant).
constexpr uint32_t NumberClass = ArgumentFlags::AnyNumber;
// What the flags mean here follows from the tests below: AnyValue parameters need a scalar
// argument and Printable ones any complete value.
constexpr uint32_t StringableClass = ArgumentFlags::AnyValue;
constexpr uint32_t ValueClass = ArgumentFlags::Printable;

bool isValueOf(const Typed& type, uint32_t id)
{
    return type.kind == TypeKind::Value && type.a == id;
}

// The parameters of a library signature, the result item not counted.
struct LibraryParameters {
    // count includes optional entries and a rest entry; required leaves out both. first stays null
    // when the entry has no signature.
    const NativeSignatureEntry* first = nullptr;
    uint32_t count = 0;
    uint32_t required = 0;
    bool variadic = false;
};

// Walks the signature up to its terminator. A result item followed by a String, an optional Int
// and the terminator gives count 2 and required 1.
LibraryParameters parametersOf(const NativeMember& entry)
{
    LibraryParameters p;
    if (!entry.signature)
        return p;
    p.first = entry.signature + 1;
    // Only an entry with both fields zero ends the list, because a parameter described by flags
    // alone may have a zero type word.
    for (const NativeSignatureEntry* e = p.first; e->typeWord != 0 || e->flags != 0; ++e) {
        ++p.count;
        if (e->flags & ArgumentFlags::Rest)
            p.variadic = true;
        else if (!(e->flags & ArgumentFlags::Optional))
            ++p.required;
    }
    return p;
}

// Entries are one group when they agree in receiver, owner and name. The candidate scan stops at
// the first entry that differs, so overloads have to stand next to each other in the table.
bool sameOverloadGroup(const NativeMember& a, const NativeMember& b)
{
    return a.receiverKind == b.receiverKind && a.receiverType == b.receiverType && a.owner == b.owner &&
        a.staticOwnerType == b.staticOwnerType && a.name == b.name;
}

// 0 when n arguments fit, 2 when too few, 3 when too many.
int arityScore(uint32_t n, uint32_t required, uint32_t total, bool variadic)
{
    if (n >= required && (variadic || n <= total))
        return 0;
    // With 2 required and 3 in total, one argument scores 2 and four score 3. The lowest score
    // wins, so an overload that lacks arguments is preferred over one that has too many.
    return n < total ? 2 : 3;
}

} // namespace

// Names the limit that was missed. For 2 to 3 arguments, giving 1 yields "Expected at least 2
// arguments, but 1 was provided" and giving 5 yields "Expected 3 arguments, but 5 were provided".
KString Codegen::argumentCountMessage(uint32_t provided, uint32_t minimum, uint32_t maximum, bool atLeast)
{
    KString text = KString::fromLiteral("Expected ");
    if (atLeast || (minimum != maximum && provided < minimum))
        text += KString::fromLiteral("at least ");
    const uint32_t shown = minimum == maximum || provided < minimum ? minimum : maximum;
    if (shown == 1)
        text += KString::fromLiteral("1 argument, but ");
    else
        text += KString::number(shown) + " arguments, but ";
    if (provided == 1)
        text += KString::fromLiteral("1 was provided");
    else
        text += KString::number(provided) + " were provided";
    return text;
}

// ---- Arguments ----

Expr* Codegen::PendingArgument::evaluated(Codegen& codegen, const Typed* expected)
{
    // The first call evaluates and later ones return the stored value, so an argument's code is
    // emitted once. It follows that expected matters on the first call only; whoever knows the
    // parameter's type has to ask first.
    if (!value)
        value = codegen.evaluate(expression, expected);
    return value;
}

// Used mainly where the call itself has failed, so that errors inside the arguments are still
// reported. Arguments already evaluated are left as they are.
void Codegen::evaluateAllArguments(std::vector<PendingArgument>& positional, std::vector<PendingArgument>& named)
{
    for (PendingArgument& a : positional)
        a.evaluated(*this, nullptr);
    for (PendingArgument& a : named)
        a.evaluated(*this, nullptr);
}

// For calls that take no named arguments: each is still evaluated, then reported at its name.
void Codegen::rejectNamedArguments(std::vector<PendingArgument>& named)
{
    for (PendingArgument& a : named) {
        a.evaluated(*this, nullptr);
        reportError(a.syntax->nameLocation, "Unknown parameter name");
    }
}

// Ties each named argument to an optional parameter by name and evaluates it with that parameter's
// type as hint. Conversion is left to convertNamedArguments, which relies on the optionalIndex set
// here.
void Codegen::matchNamedArguments(
    std::vector<PendingArgument>& named, const std::vector<FunctionSignature::Optional>& optionals)
{
    for (size_t i = 0; i < named.size(); ++i) {
        PendingArgument& a = named[i];
        const KString name = a.syntax->name.toString();
        int32_t found = -1;
        for (size_t k = 0; k < optionals.size(); ++k) {
            if (optionals[k].name == name) {
                found = int32_t(k);
                break;
            }
        }
        // An unknown name gets no index, and convertNamedArguments and argumentList pass over
        // arguments whose index is negative.
        if (found < 0) {
            a.evaluated(*this, nullptr);
            reportError(a.syntax->nameLocation, "Unknown parameter name");
            continue;
        }
        a.optionalIndex = found;
        a.formalIndex = int32_t(optionals[size_t(found)].word);
        a.evaluated(*this, &optionals[size_t(found)].type);
        // Looks only at earlier arguments, so of two equal names the second is reported, and the
        // break keeps it to one message per argument.
        for (size_t j = 0; j < i; ++j) {
            if (named[j].syntax->name == a.syntax->name) {
                reportError(a.syntax->nameLocation, "Duplicate parameter name");
                break;
            }
        }
    }
}

void Codegen::convertNamedArguments(
    std::vector<PendingArgument>& named, const std::vector<FunctionSignature::Optional>& optionals)
{
    for (PendingArgument& a : named) {
        if (a.optionalIndex < 0)
            continue;
        const Typed& type = optionals[size_t(a.optionalIndex)].type;
        convertArgument(a, type);
    }
}

// Checks and converts one argument and leaves its final value in a temp. After a mismatch is
// reported the conversion still runs, so a.value is a temp on both paths.
void Codegen::convertArgument(PendingArgument& a, const Typed& type)
{
    Expr* value = a.evaluated(*this, &type);
    if (!isAssignableFrom(type, value)) {
        reportTypeError(value->type(), a.expression ? a.expression->firstLocation() : SourceLocation(),
            "Expression has incompatible type '" + typeText(value->type()) + "'; expected '" + typeText(type) + "'");
    }
    a.value = toTemp(convert(value, type));
}

ArgumentList* Codegen::argumentList(std::vector<PendingArgument>& arguments, bool named)
{
    ArgumentList* list = nullptr;
    // Built from the back because each new node takes the rest of the list as its tail, which
    // leaves the arguments in source order. With nothing to pass the result is null.
    for (size_t i = arguments.size(); i-- > 0;) {
        const PendingArgument& a = arguments[i];
        // Named arguments that matched no parameter have been reported already and are left out of
        // the call.
        if (named && a.optionalIndex < 0)
            continue;
        list = m_function->argumentList(a.value, a.syntax, list);
        list->formalIndex = a.formalIndex;
        list->optionalIndex = a.optionalIndex;
    }
    return list;
}

Call* Codegen::emitCallWithArguments(
    Expr* callee, ArgumentList* positional, ArgumentList* named, SourceLocation location)
{
    // Members of library values, unresolved members and methods (dynamic
    // members) are called in place; a function value is called from a temp.
    bool direct;
    if (Member* m = callee->asMember()) {
        const auto* property = static_cast<const MetaObject::PropertyData*>(m->resolvedProperty());
        // The one member form that is not called in place is a resolved property that is no
        // method: it holds a function value, which has to be read before it can be called.
        direct = m->memberKind != MemberKind::MetaProperty || !property ||
            (property->flags & MetaObject::PropertyData::Method);
    } else
        direct = callee->asBuiltin() || callee->asTemp() || callee->asResolvedNameOfKind(Resolution::Callable);
    if (!direct)
        callee = toTemp(callee);
    return m_function->call(callee, positional, named, location);
}

// ---- The call visitor ----

bool Codegen::visit(AST::CallExpression* node)
{
    // Arguments are only sorted into two lists here and stay unevaluated, because the types
    // expected of them are known only after the callee has been translated.
    std::vector<PendingArgument> positional, named;
    for (AST::ArgumentList* it = node->arguments; it; it = it->next) {
        PendingArgument a;
        a.syntax = it;
        a.expression = it->expression;
        if (!it->name.isEmpty()) {
            named.push_back(a);
        } else {
            // A positional argument after a named one is an error, but it still joins the
            // positional list so that the count of arguments stays right.
            if (!named.empty())
                reportError(it->expression ? it->expression->firstLocation() : it->firstLocation(),
                    "Positional parameter must come before named optionals");
            positional.push_back(a);
        }
        // Ends the walk when the list is closed into a ring, where the last entry points back to
        // the first.
        if (it->next == node->arguments)
            break;
    }

    // The callee is translated as a target because a changing method on a value-typed receiver may
    // have to store that receiver back after the call; the write-back travels in this
    // ValueContext.
    const ValueContext callee = evaluateTarget(node->base, m_context.expectedType, 1);
    Expr* function = callee.result;
    const Typed type = function->type();
    // The callee's error is known already, so the arguments are evaluated only for errors of their
    // own.
    if (type.kind == TypeKind::Error) {
        m_failed = true;
        evaluateAllArguments(positional, named);
        return produce(errorValue());
    }
    // Type names are tested before the kind of the type, since calling one means conversion or
    // construction.
    if (Namespace* ns = function->asNamespace(); ns && ns->namespaceKind == NamespaceKind::Type)
        return translateTypeCall(node, ns, positional, named, callee);
    if (type.kind == TypeKind::Callable)
        return translateLibraryCall(node, function, positional, named, callee);
    if (type.kind == TypeKind::Closure)
        return translateScriptCall(node, function, positional, named);
    return translateNotCallable(node, function, positional, named);
}

// Evaluates the arguments for their own errors, then reports the callee. One positional argument
// on a type with a length, as in "list(0)", looks like an index and gets a suggested correction to
// "list[0]".
bool Codegen::translateNotCallable(AST::CallExpression* node, Expr* callee, std::vector<PendingArgument>& positional,
    std::vector<PendingArgument>& named)
{
    evaluateAllArguments(positional, named);
    const Typed& type = callee->type();
    if (named.empty() && positional.size() == 1 && type.hasLength()) {
        Helium::Error error =
            errorAt(unitPath(), rangeOf(node), "Type '" + typeText(type) + "' is not callable; did you mean []?");
        // The parentheses around the argument become brackets.
        error.addCorrection(node->lparenLocation.offset, node->lparenLocation.length, "[");
        error.addCorrection(node->rparenLocation.offset, node->rparenLocation.length, "]");
        m_diagnostics.push_back(error);
        // This diagnostic is added directly and not through reportError, so the failure flag is
        // set by hand.
        m_failed = true;
    } else {
        reportError(node, "Type '" + typeText(type) + "' is not callable");
    }
    return produce(errorValue());
}

// Tries three meanings in turn: no positional argument gives the type's default value, one
// argument to a basic type or an enumeration converts it, and anything else looks for a library
// constructor. If none applies, the type is reported as not callable.
bool Codegen::translateTypeCall(AST::CallExpression* node, Namespace* ns, std::vector<PendingArgument>& positional,
    std::vector<PendingArgument>& named, const ValueContext& callee)
{
    const Typed type = ns->namedType;
    const SourceLocation at = node->firstLocation();
    if (positional.empty() && type.valueTypeId() != 0) {
        rejectNamedArguments(named);
        return produce(defaultValue(type, nullptr, at));
    }
    // A Url with a positional argument and named ones is a constructor call, so it must not be
    // caught by the one-argument conversion below.
    const bool urlWithNamed = type.is(ValueType::Url) && !named.empty();
    const bool conversion = type.kind == TypeKind::Value && !urlWithNamed &&
        (type.is(ValueType::Bool) || type.is(ValueType::Int) || type.is(ValueType::UInt) ||
            type.is(ValueType::Double) || type.is(ValueType::String) || type.is(ValueType::Url) ||
            type.a == JsonTypeId);
    if (type.kind == TypeKind::Enum || conversion) {
        rejectNamedArguments(named);
        // rejectNamedArguments has evaluated the named ones already; the stored values make this
        // second visit to them harmless.
        evaluateAllArguments(positional, named);
        if (positional.size() != 1) {
            reportError(node, argumentCountMessage(uint32_t(positional.size()), 1, 1, false));
            return produce(errorValue());
        }
        Expr* a = positional[0].value;
        const Typed& from = a->type();
        const SourceLocation range = rangeOf(positional[0].expression);
        if (from.kind == TypeKind::Error) {
            m_failed = true;
            return produce(errorValue());
        }
        // Every refused conversion ends here and points at the whole argument. produce gives its
        // return value, so the cases below can return it directly.
        auto refuse = [&](const char* to) {
            reportError(range, "Cannot convert '" + typeText(from) + "' to " + to);
            return produce(errorValue());
        };
        // An enumeration is made from a String through defaultValue, or from an Int or UInt if the
        // unit's options allow it; other sources are refused.
        if (type.kind == TypeKind::Enum) {
            if (from.is(ValueType::String))
                return produce(toTemp(defaultValue(type, a, at)));
            if ((from.is(ValueType::Int) || from.is(ValueType::UInt)) && m_unit &&
                (m_unit->options & Helium::CompileOptionBits::EnumFromInteger)) {
                // The integer stays in its temp, and a second temp with the same number gives it
                // the enumeration's type. No instruction looks at the value, so a number outside
                // the enumeration is not noticed at this point.
                Expr* t = toTemp(a);
                Temp* retyped = scratchTemp(type);
                retyped->number = t->asTemp()->number;
                return produce(retyped);
            }
            return refuse("enum");
        }
        const SourceLocation argumentAt = range;
        // Bool and Json count as numeric sources next to the number types, so Int, UInt and Double
        // accept all three.
        const bool numeric = from.is(ValueType::Bool) || from.isNumberType() || isValueOf(from, JsonTypeId);
        switch (type.a) {
        case idOf(ValueType::Bool):
            // Bool has its own test, wider than numeric: whatever converts to Bool in a condition
            // converts here as well.
            return from.isConvertibleToBool() ? produce(toTemp(cast(UnaryOp::ToBool, a, argumentAt))) : refuse("bool");
        case idOf(ValueType::Int):
            return numeric ? produce(toTemp(cast(UnaryOp::ToInt, a, argumentAt))) : refuse("int");
        case idOf(ValueType::UInt):
            return numeric ? produce(toTemp(cast(UnaryOp::ToUInt, a, argumentAt))) : refuse("uint");
        case idOf(ValueType::Double):
            return numeric ? produce(toTemp(cast(UnaryOp::ToFloat, a, argumentAt))) : refuse("number");
        case idOf(ValueType::String):
            return from.isScalar() ? produce(toTemp(cast(UnaryOp::ToString, a, argumentAt))) : refuse("string");
        case idOf(ValueType::Url):
            return from.isStringOrUrl() ? produce(toTemp(cast(UnaryOp::ToUrl, a, argumentAt))) : refuse("url");
        case JsonTypeId:
            // Json goes through convert and not a cast. The type is set again afterwards so that
            // the temp is typed as Json whatever convert returned.
            if (from.kind == TypeKind::NullArray || from.kind == TypeKind::Null || from.isJsonMember()) {
                Expr* json = convert(a, Typed::value(JsonTypeId));
                json->setType(Typed::value(JsonTypeId));
                return produce(toTemp(json));
            }
            return refuse("Json");
        default:
            break;
        }
    }
    // Any other type: its standard-library constructor, when it has one.
    const uint32_t id = type.valueTypeId();
    VM::Runtime::instance(); // the library's tables are filled with the runtime record
    const auto& members = VM::nativeMemberTable();
    // A type without an id must not search, because a zero id would match entries whose
    // staticOwnerType is zero.
    for (uint32_t i = 0; id && i < members.size(); ++i) {
        const NativeMember& e = members[int32_t(i)];
        // A constructor is an entry with an empty name that belongs to this type. The first one
        // found starts its overload group, and translateLibraryCall picks among the group by the
        // arguments.
        if (!e.name.empty() || e.staticOwnerType != id || e.owner != VM::StdlibOwner::TypeMembers)
            continue;
        Expr* constructor = callableName(int32_t(i), KString(), ns->loc);
        return translateLibraryCall(node, constructor, positional, named, callee);
    }
    return translateNotCallable(node, ns, positional, named);
}

// Turns a signature item into a type. Flags that refer to the receiver come first, and the type
// word is read only when none of them is set. On an Array of String, ElementType gives String,
// KeyType Int and KeyArray an Array of Int. The result item is resolved by the same rules.
Typed Codegen::parameterType(uint64_t typeWord, uint32_t flags, const Typed& receiver)
{
    const bool container = receiver.kind == TypeKind::Array || receiver.kind == TypeKind::Dictionary;
    // A container with an unknown element type, or no receiver at all, gives an undefined type; an
    // enumeration is its own element.
    const Typed element =
        container && receiver.a ? receiver.elementType() : (receiver.kind == TypeKind::Enum ? receiver : Typed());
    // Whatever is not a Dictionary with a known key type is indexed by Int.
    const Typed key =
        receiver.kind == TypeKind::Dictionary && receiver.b ? receiver.keyType() : Typed::value(ValueType::Int);
    if (flags & ArgumentFlags::ElementType)
        return element;
    if (flags & ArgumentFlags::KeyType)
        return key;
    if (flags & ArgumentFlags::ElementArray)
        return Typed::array(pool(), element);
    if (flags & ArgumentFlags::KeyArray)
        return Typed::array(pool(), key);
    if (flags & ArgumentFlags::Comparator) {
        // A comparator is typed as a closure that takes two elements and returns Bool, so that a
        // function passed for it is checked against the receiver's element type.
        FunctionSignature* s = m_function->newSignature();
        s->result = Typed::value(ValueType::Bool);
        s->formals = {element, element};
        s->requiredCount = 2;
        return Typed::closure(s);
    }
    return nativeSignatureType(typeWord);
}

// Picks the overload, points the callee at it, converts the arguments by parameter class, emits
// the call, types its result and stores a changed receiver back. The choice comes first because
// the conversions, the named options and the result type all depend on the chosen entry.
bool Codegen::translateLibraryCall(AST::CallExpression* node, Expr* callee, std::vector<PendingArgument>& positional,
    std::vector<PendingArgument>& named, const ValueContext& target)
{
    const auto& members = VM::nativeMemberTable();
    const auto* record = reinterpret_cast<const LibraryRecord*>(callee->type().a);
    const int32_t first = record ? record->tableIndex : -1;
    if (first < 0 || uint32_t(first) >= members.size()) {
        internalError(node, "unknown library callable");
        return produce(errorValue());
    }
    Member* member = callee->asMember();
    // Stays undefined for functions that are not called on a value; parameterType copes with that.
    const Typed receiver = member && member->base ? member->base->type() : Typed();
    const uint32_t n = uint32_t(positional.size());

    // Candidates: the overload group from the callee's entry on.
    std::vector<int32_t> best;
    // Worse than any score arityScore returns, so the first candidate is always taken and
    // best.front() below is valid.
    int bestScore = 4;
    for (uint32_t i = uint32_t(first); i < members.size(); ++i) {
        // The scan runs forward only, so the callee's record has to name the first entry of its
        // group; overloads before it would not be considered.
        if (i != uint32_t(first) && !sameOverloadGroup(members[int32_t(i)], members[first]))
            break;
        const LibraryParameters p = parametersOf(members[int32_t(i)]);
        const int score = arityScore(n, p.required, p.count, p.variadic);
        // A better score replaces the list and an equal score of 0 extends it. Among overloads
        // that fit equally badly only the first is kept, for the error message.
        if (score < bestScore) {
            bestScore = score;
            best = {int32_t(i)};
        } else if (score == 0 && bestScore == 0) {
            best.push_back(int32_t(i));
        }
    }
    int32_t chosen = best.front();
    // Arguments beyond the last parameter are described by that last one, so with 2 parameters,
    // the second a rest, the fifth argument uses item 1. It is called only after the count was
    // found to fit, which means there is a parameter whenever there is an argument.
    auto itemAt = [](const LibraryParameters& p, uint32_t k) -> const NativeSignatureEntry& {
        return p.first[k < p.count ? k : p.count - 1];
    };
    // With one fitting overload the parameter types are known beforehand and serve as hints. Class
    // parameters take several types, so their arguments are evaluated without one.
    if (best.size() == 1 && bestScore == 0) {
        const LibraryParameters p = parametersOf(members[chosen]);
        for (uint32_t k = 0; k < n; ++k) {
            const NativeSignatureEntry& item = itemAt(p, k);
            if (item.flags & (NumberClass | StringableClass | ValueClass)) {
                positional[k].evaluated(*this, nullptr);
            } else {
                const Typed expected = parameterType(item.typeWord, item.flags, receiver);
                positional[k].evaluated(*this, &expected);
            }
        }
    } else {
        // With several overloads the choice depends on the arguments' own types, so they have to
        // be evaluated before any expected type exists.
        for (PendingArgument& a : positional)
            a.evaluated(*this, nullptr);
        if (bestScore == 0) {
            // The first overload in table order that accepts all the arguments wins. If none does,
            // chosen stays at the first fitting one, and the checks further down report the
            // mismatch against it.
            for (int32_t candidate : best) {
                const LibraryParameters p = parametersOf(members[candidate]);
                bool accepts = true;
                for (uint32_t k = 0; k < n && accepts; ++k) {
                    const NativeSignatureEntry& item = itemAt(p, k);
                    const Typed& t = positional[k].value->type();
                    if (item.flags & NumberClass)
                        accepts = t.isNumberType();
                    else if (item.flags & StringableClass)
                        accepts = t.isScalar();
                    else if (!(item.flags & ValueClass))
                        accepts =
                            isAssignableFrom(parameterType(item.typeWord, item.flags, receiver), positional[k].value);
                }
                if (accepts) {
                    chosen = candidate;
                    break;
                }
            }
        }
    }
    const NativeMember& entry = members[chosen];
    const LibraryRecord* chosenRecord = libraryRecord(chosen, VM::memberName(entry));
    // The callee was resolved to the first entry of the group. Its type and the record it holds
    // are moved to the chosen entry together, or the call would still go to the first.
    callee->setType(Typed::callable(chosenRecord));
    if (member)
        member->property = chosenRecord;
    if (ResolvedName* name = callee->asResolvedNameOfKind(Resolution::Callable)) {
        name->target = chosenRecord;
        name->index = chosen;
    }

    const LibraryParameters p = parametersOf(entry);
    // True when no overload fitted. It returns before the conversion loop, which relies on each
    // argument having a parameter.
    if (n < p.required || (!p.variadic && n > p.count)) {
        evaluateAllArguments(positional, named);
        if (!p.variadic)
            suggestNamedArguments(positional, named, libraryOptions(chosen), p.count);
        reportError(node->firstLocation(), argumentCountMessage(n, p.required, p.count, p.variadic));
        return produce(errorValue());
    }

    // Gathers the common type of the number arguments before they become Float, since that type is
    // lost afterwards and decides the result's type below.
    TypeAccumulator numbers;
    for (uint32_t k = 0; k < n; ++k) {
        PendingArgument& a = positional[k];
        const NativeSignatureEntry& item = itemAt(p, k);
        Expr* value = a.evaluated(*this, nullptr);
        const Typed t = value->type();
        const SourceLocation at = a.expression ? a.expression->firstLocation() : SourceLocation();
        // The checks in this loop report and carry on, so one call can show errors for several
        // arguments, and each still ends up as a temp.
        if (item.flags & NumberClass) {
            if (!t.isNumberType())
                reportTypeError(t, at, "Expression has incompatible type '" + typeText(t) + "'; expected number");
            numbers.add(*this, value);
            a.value = toTemp(cast(UnaryOp::ToFloat, value, at));
        } else if (item.flags & StringableClass) {
            if (!t.isScalar())
                reportTypeError(t, at, "Expression has incompatible type '" + typeText(t) + "'; expected stringable");
            a.value = toTemp(cast(UnaryOp::ToString, value, at));
        } else if (item.flags & ValueClass) {
            if (!t.isComplete())
                reportTypeError(t, at, "Expression has incompatible type '" + typeText(t) + "'; expected value");
            a.value = toTemp(cast(UnaryOp::ToDebuggerVariant, value, at));
        } else {
            convertArgument(a, parameterType(item.typeWord, item.flags, receiver));
        }
    }

    if (!named.empty()) {
        // The options are numbered in the order libraryOptions returns them, so matching and
        // conversion must use the same list.
        std::vector<FunctionSignature::Optional> options = libraryOptions(chosen);
        matchNamedArguments(named, options);
        convertNamedArguments(named, options);
    }
    ArgumentList* arguments = argumentList(positional, false);
    if (entry.flags & NativeMember::PassesEnumType) {
        // The hidden argument names the receiver's enumeration by its type
        // word: a registered enumeration's index, or the image reference of a
        // program's own enumeration record.
        const uint64_t typeWord = receiver.kind == TypeKind::Enum ? enumTypeWord(receiver) : 0;
        // Zero means that no type word could be made for the receiver, so the call is refused
        // instead of passing a word that names nothing.
        if (typeWord == 0)
            return produce(componentServiceMissing(node->firstLocation(), "This member on this enumeration"));
        Builtin* word = m_function->make<Builtin>();
        word->code = BuiltinCode::Word;
        word->word = typeWord;
        New* construction = m_function->make<New>();
        construction->target = word;
        construction->setType(Typed::value(DebuggerVariantTypeId));
        // The existing list becomes the tail, which makes the hidden argument the first one
        // passed.
        arguments = m_function->argumentList(toTemp(construction), nullptr, arguments);
    }
    Call* call = emitCallWithArguments(callee, arguments, argumentList(named, true), node->firstLocation());

    // The result type, from the result item.
    const NativeSignatureEntry& result = entry.signature[0];
    Expr* value = call;
    // A number result comes back as Double and is then cast to the common type of the arguments.
    // For two Int arguments the call works on Float values and its result is cast to Int; with
    // Double as the common type no cast is needed.
    if (result.flags & NumberClass) {
        call->setType(Typed::value(ValueType::Double));
        const Typed& common = numbers.type;
        if (common.is(ValueType::Int) || common.is(ValueType::UInt)) {
            value = toTemp(call);
            value = cast(common.is(ValueType::Int) ? 1 : 2, value, node->firstLocation());
        } else if (!common.is(ValueType::Double)) {
            reportTypeError(common, node->firstLocation(), "Cannot infer common numeric argument type");
        }
    } else if (result.flags & StringableClass) {
        call->setType(Typed::value(ValueType::String));
    } else if (result.flags & ValueClass) {
        call->setType(Typed::value(DebuggerVariantTypeId));
    } else {
        call->setType(parameterType(result.typeWord, result.flags, receiver));
    }

    const bool method = entry.receiverKind != TypeKind::Undefined || entry.receiverType != 0;
    // A member without the Const flag may change its receiver, so the receiver must be assignable
    // or of a type that is updated in place.
    if (member && !(entry.flags & NativeMember::Const) && member->base && !member->base->isAssignable() &&
        !updatedInPlaceType(member->base->type())) {
        reportError(node->firstLocation(), "Cannot call method on unmodifiable value");
    }
    if (!(entry.flags & NativeMember::Const) && method && target.writeBack && !target.writeBack->statements.empty()) {
        // The call runs first, then the changed receiver is stored back.
        if (m_context.mode == StatementMode || call->type().kind == TypeKind::Undefined) {
            // With no result to keep, the call is emitted as a statement of its own, so that it
            // runs before the write-back.
            m_block->exp(call);
            continueInWriteBack(target.writeBack);
            if (m_context.mode == StatementMode) {
                m_context.outcome = DoneOutcome;
                m_context.result = nullptr;
                return false;
            }
            return produce(undefinedConstant());
        }
        // The result goes into a temp first, which makes the call run before the store and keeps
        // its value apart from what the write-back does.
        Expr* stored = toTemp(value);
        continueInWriteBack(target.writeBack);
        return produce(stored);
    }
    // A cast result has been wrapped around the call and needs a temp; a bare call is handed on as
    // it is.
    if (value != call)
        return produce(toTemp(value));
    return produce(call);
}

// Decides by a flag in the type's descriptor. Types without an id, or with one past the descriptor
// table, answer false before the table is read.
bool Codegen::updatedInPlaceType(const Typed& type)
{
    const uint32_t id = type.valueTypeId();
    return id && id < uint32_t(VM::TypeDescriptor::Count) &&
        (VM::TypeDescriptor::at(id).flags & VM::TypeDescriptor::TypeCallOnValue);
}

bool Codegen::hasKnownElementType(const Typed& type)
{
    // type.a is tested before elementType is asked, so a container without a recorded element type
    // answers false.
    if (type.kind == TypeKind::Array || type.kind == TypeKind::Dictionary || type.kind == TypeKind::Task)
        return type.a && type.elementType().kind != TypeKind::Undefined;
    return false;
}

// True only for arrays whose element type is a value type marked as ordered in its descriptor.
bool Codegen::hasComparableElements(const Typed& type)
{
    if (type.kind != TypeKind::Array || !type.a)
        return false;
    const uint32_t id = type.elementType().valueTypeId();
    return id && id < uint32_t(VM::TypeDescriptor::Count) &&
        (VM::TypeDescriptor::at(id).flags & VM::TypeDescriptor::TypeOrdered);
}

// Decodes an entry's table of named options: the first word is the number of records, and the
// records begin after the second word. Positions in the returned list are what optionalIndex
// refers to.
std::vector<FunctionSignature::Optional> Codegen::libraryOptions(int32_t index)
{
    const NativeMember& entry = VM::nativeMemberTable()[index];
    std::vector<FunctionSignature::Optional> options;
    const auto* words = static_cast<const uint32_t*>(entry.namedArguments);
    if (!words)
        return options;
    const auto* records = reinterpret_cast<const MetaObject::MethodData::NamedOption*>(words + 2);
    for (uint32_t i = 0; i < words[0]; ++i) {
        options.push_back({TypeRegistry::decodeTypeName(records[i].name, nullptr),
            nativeSignatureType(records[i].typeWord), records[i].id});
    }
    return options;
}

// Gives the word that names an enumeration at run time, or 0 when there is none, which the caller
// reports.
uint64_t Codegen::enumTypeWord(const Typed& receiver)
{
    // A program's own enumeration: its record's offset in the image, which
    // the callee adds to the image base of the calling context.
    const auto* record = receiver.enumRecord();
    if (record && !record->isNative()) {
        if (!m_unit || !m_unit->compiler)
            return 0;
        const char* data = m_unit->compiler->image().dataPointer();
        const auto* at = reinterpret_cast<const char*>(record);
        const size_t size = m_unit->compiler->image().size();
        // The record must lie inside the image being built, because the offset has no meaning for
        // one stored elsewhere.
        if (at < data || at >= data + size)
            return 0;
        const auto offset = static_cast<uint64_t>(at - data);
        // An offset is used only if it is at least 4 and a multiple of 4: a record at 96 gives 96,
        // one at 98 gives 0.
        return offset >= 4 && (offset & 3) == 0 ? offset : 0;
    }
    const IR::CompilerContext context = m_unit ? m_unit->irContext : IR::CompilerContext();
    KResult<uint64_t> word = Helium::TypeWords::encodedPropertyType(
        context, receiver, nullptr, Helium::TypeWords::EncodedPropertyMode::Exact);
    return word.ok() ? word.value() : 0;
}

// Walks back from the member the name lookup found and returns each fitting overload with its
// closure type. The list is empty for members that are no overloaded method, and callers then
// leave the member as it is.
std::vector<std::pair<const void*, Typed>> Codegen::methodOverloads(Member* member, uint32_t argumentCount)
{
    // A method's name finds the last of its overloads; each overload names
    // the member before it as the previous one (flag 0x200). The overloads
    // whose parameter count fits the call, last first.
    std::vector<std::pair<const void*, Typed>> out;
    constexpr uint32_t OverloadFlag = 0x200;
    const MetaObject* owner = member ? member->ownerMetaObject() : nullptr;
    const auto* found = member ? static_cast<const MetaObject::PropertyData*>(member->property) : nullptr;
    if (!owner || !found || !(found->flags & MetaObject::PropertyData::Method) || !(found->flags & OverloadFlag))
        return out;
    const IR::CompilerContext context = m_unit ? m_unit->irContext : IR::CompilerContext();
    Helium::TypeWords::ImageView image;
    if (m_unit && m_unit->compiler) {
        image.data = m_unit->compiler->image().dataPointer();
        image.size = m_unit->compiler->image().size();
    }
    const MetaObject::PropertyData* at = found;
    // The count bounds the walk at 64 overloads, so a damaged chain of members cannot keep it
    // going.
    for (int guard = 0; at && guard < 64; ++guard) {
        KResult<Typed> closure = Helium::TypeWords::closureType(pool(), context, image, at);
        // An overload whose closure type cannot be built is passed over, but the walk still
        // continues to the ones before it.
        if (closure.ok() && closure.value().signature()) {
            const FunctionSignature* signature = closure.value().signature();
            if (argumentCount >= signature->requiredCount && argumentCount <= signature->formals.size())
                out.emplace_back(at, closure.value());
        }
        // The test comes after the overload was added, so the first one declared, which has no
        // flag of its own, is still included. Index 0 has nothing before it.
        if (!(at->flags & OverloadFlag) || at->index == 0)
            break;
        const MetaObject::PropertyData* previous = owner->property(int(at->index) - 1);
        if (!previous || !(previous->flags & MetaObject::PropertyData::Method))
            break;
        at = previous;
    }
    return out;
}

// Picks one overload and rebinds the member to it. Types are given only when several overloads
// fit, so otherwise the first in the list, which is the last one declared, is taken.
void Codegen::chooseMethodOverload(Member* member, uint32_t argumentCount, const std::vector<Typed>* argumentTypes)
{
    // The first overload whose parameter count fits is taken, the found one
    // when none fits. With the arguments' own types, the first fitting one
    // whose parameters have exactly those types, or else accept them, comes
    // before it.
    const std::vector<std::pair<const void*, Typed>> fitting = methodOverloads(member, argumentCount);
    if (fitting.empty())
        return;
    // Only value types are told apart by id; for the remaining kinds an equal kind is enough.
    auto same = [](const Typed& a, const Typed& b) {
        if (a.kind != b.kind)
            return false;
        return a.kind != Ruda::IR::TypeKind::Value || a.valueId() == b.valueId();
    };
    // A property-reference parameter of a known type is met by a property of
    // that type (the argument's own type is the property's).
    auto referenced = [](const Typed& formal) {
        return formal.kind == Ruda::IR::TypeKind::PropRef && formal.a &&
            formal.elementType().kind != Ruda::IR::TypeKind::Undefined;
    };
    auto fits = [&](const Typed& argument, const Typed& formal) {
        return same(argument, referenced(formal) ? formal.elementType() : formal);
    };
    // Exact types first; else the first whose referenced properties have the
    // arguments' types (the property decides, the other arguments convert);
    // else the first whose formals accept every argument.
    size_t chosen = 0;
    if (argumentTypes && fitting.size() > 1) {
        bool found = false;
        // Each pass goes through all overloads before the next, looser one starts. For f(Int) and
        // f(String) called with an Int, pass 0 picks f(Int) wherever it stands in the list.
        for (int pass = 0; pass < 3 && !found; ++pass) {
            for (size_t i = 0; i < fitting.size() && !found; ++i) {
                const std::vector<Typed>& formals = fitting[i].second.signature()->formals;
                bool all = argumentTypes->size() <= formals.size();
                bool anyReference = false;
                for (size_t k = 0; all && k < argumentTypes->size(); ++k) {
                    const Typed& argument = (*argumentTypes)[k];
                    // Noted for pass 1, which checks nothing but reference parameters. Without
                    // this note an overload that has none would pass there unchecked.
                    anyReference = anyReference || referenced(formals[k]);
                    // The last pass accepts whatever is assignable but requires a known argument
                    // type; references to a property of known type must still match exactly.
                    if (pass == 2)
                        all = argument.kind != Ruda::IR::TypeKind::Undefined &&
                            (referenced(formals[k]) ? fits(argument, formals[k]) : isAssignable(formals[k], argument));
                    else if (pass == 0 || referenced(formals[k]))
                        all = fits(argument, formals[k]);
                }
                if (all && (pass != 1 || anyReference)) {
                    chosen = i;
                    found = true;
                }
            }
        }
    }
    const auto* at = static_cast<const MetaObject::PropertyData*>(fitting[chosen].first);
    // Property, index and type change together, because translateScriptCall reads the signature
    // from the member's type right afterwards.
    if (at != member->property) {
        member->property = at;
        member->propertyIndex = int32_t(at->index);
        member->setType(fitting[chosen].second);
    }
}

// Settles the overload, evaluates the arguments against the signature, checks the count and emits
// the call with the signature's result type.
bool Codegen::translateScriptCall(AST::CallExpression* node, Expr* callee, std::vector<PendingArgument>& positional,
    std::vector<PendingArgument>& named)
{
    if (Member* member = callee->asMember(); member && member->isResolvedProperty()) {
        // Overloads of the same parameter count are told apart by the
        // arguments' own types.
        std::vector<Typed> types;
        // Only when several overloads fit are the arguments evaluated early and without a hint.
        // Otherwise they stay pending, so the loop below can give them their parameter's type.
        if (methodOverloads(member, uint32_t(positional.size())).size() > 1) {
            for (PendingArgument& argument : positional) {
                IR::Expr* value = argument.evaluated(*this, nullptr);
                types.push_back(value ? value->type() : Typed());
            }
        }
        chooseMethodOverload(member, uint32_t(positional.size()), types.empty() ? nullptr : &types);
    }
    // Read after the overload was chosen, since choosing may have replaced the callee's type.
    const FunctionSignature* signature = callee->type().signature();
    const uint32_t n = uint32_t(positional.size());
    // Stands in for a missing signature: with no formals and no optionals, the checks below need
    // no null test. It is declared at this level because signature may point to it until the end.
    FunctionSignature empty;
    if (!signature)
        signature = &empty;
    for (uint32_t k = 0; k < n; ++k) {
        // Surplus arguments have no parameter and are evaluated without a hint, so their own
        // errors show up before the count is reported.
        const Typed* expected = k < signature->formals.size() ? &signature->formals[k] : nullptr;
        positional[k].evaluated(*this, expected);
    }
    matchNamedArguments(named, signature->optionals);
    const uint32_t formals = uint32_t(signature->formals.size());
    suggestNamedArguments(positional, named, signature->optionals, formals);
    // A wrong count skips the conversions, which index the formals by argument, but does not
    // return.
    if (n < signature->requiredCount || n > formals) {
        reportError(node->firstLocation(), argumentCountMessage(n, signature->requiredCount, formals, false));
    } else {
        for (uint32_t k = 0; k < n; ++k)
            convertArgument(positional[k], signature->formals[k]);
        convertNamedArguments(named, signature->optionals);
    }
    // Also built after a wrong count, with the arguments as evaluated, so that the surrounding
    // expression still gets the declared result type and can be checked further.
    Call* call = emitCallWithArguments(
        callee, argumentList(positional, false), argumentList(named, true), node->firstLocation());
    call->setType(signature->result);
    return produce(call);
}

} // namespace Ruda
