// The compiler's side of code suggestions: the cursor spans, when a symbol
// is reported, and the proposals made from meta-objects and scopes.

#include <algorithm>

#include "compiler/codegen/ir.h"
#include "compiler/codegen/type_words.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "vm/object/type_registry.h"

namespace Helium {

void SuggestionRequests::setCompletionSpan(const KString& path, int32_t start, int32_t length)
{
    for (auto& [known, span] : m_completionSpans) {
        if (known == path) {
            span = TextSpan{start, length};
            return;
        }
    }
    m_completionSpans.emplace_back(path, TextSpan{start, length});
}

const TextSpan* SuggestionRequests::completionSpan(const KString& path) const
{
    for (const auto& [known, span] : m_completionSpans) {
        if (known == path)
            return &span;
    }
    return nullptr;
}

bool Compiler::reportsSymbolAt(const TextSpan& span) const
{
    constexpr uint32_t both = SuggestionMode | SymbolInformation;
    return (m_options & both) == both && m_symbolInfo && isSymbolRequestUnit() && span.meets(m_symbolSpan);
}

std::vector<KString> Compiler::argumentNames(const MetaObject::PropertyData* method)
{
    std::vector<KString> names;
    if (!method || !(method->flags & MetaObject::PropertyData::Method) || method->typeWord < 4)
        return names;
    // A compiled record names its signature by a self-relative word with tag
    // bit 0; a native one holds the signature's address.
    const char* base = m_image.dataPointer();
    const char* record = reinterpret_cast<const char*>(method);
    const bool compiled = record >= base && record + sizeof *method <= base + m_image.size();
    if (compiled && !(method->typeWord & 1))
        return names;
    const auto* data = compiled
        ? reinterpret_cast<const MetaObject::MethodData*>(record + int64_t(method->typeWord & ~uint64_t(3)))
        : reinterpret_cast<const MetaObject::MethodData*>(method->typeWord);
    const char* at = reinterpret_cast<const char*>(data);
    if (compiled && (at < base || at + sizeof *data > base + m_image.size()))
        return names;
    for (uint32_t i = 0; i < data->parameterCount; ++i) {
        const char* parameter = reinterpret_cast<const char*>(data->parameters() + i);
        if (compiled && parameter + sizeof(MetaObject::MethodData::Parameter) > base + m_image.size())
            break;
        KString name = TypeRegistry::decodeTypeName(data->parameters()[i].name, base);
        if (name.isEmpty())
            name = KString("arg") + KString::number(int64_t(i + 1));
        names.push_back(name);
    }
    return names;
}

KString Compiler::resultTypeName(const MetaObject::PropertyData* method)
{
    // A signature that cannot be read, or one without a result, gives no
    // detail; the proposal itself still stands.
    const Ruda::IR::CompilerContext context{&m_image, nullptr, m_modelBase};
    const TypeWords::ImageView view{m_image.dataPointer(), m_image.size()};
    KResult<Ruda::IR::Typed> closure = TypeWords::closureType(&m_pool, context, view, method);
    if (!closure.ok() || closure.value().kind != Ruda::IR::TypeKind::Closure || !closure.value().signature())
        return KString();
    const Ruda::IR::Typed& result = closure.value().signature()->result;
    if (result.kind == Ruda::IR::TypeKind::Undefined || result.kind == Ruda::IR::TypeKind::Error)
        return KString();
    return result.text(&context);
}

void Compiler::suggestMembers(const MetaObject* meta, bool markItems)
{
    if (!meta)
        return;
    const MetaObject* item = MetaObject::itemClass();
    static const KString internalPrefix = KString::fromLiteral("__");
    const auto members = meta->properties();
    // A class may have thousands of members: the list grows once.
    suggestionList().reserve(suggestionList().size() + members.size());
    for (const auto& [name, property] : members) {
        if (!property || name.startsWith(KChar('$')) || name.startsWith(internalPrefix))
            continue;
        if (property->flags & MetaObject::PropertyData::Method) {
            Suggestion suggestion(3, name);
            suggestion.arguments = argumentNames(property);
            suggestion.detail = resultTypeName(property);
            addSuggestion(suggestion);
            continue;
        }
        Suggestion suggestion((property->flags & MetaObject::PropertyData::Event) ? 4 : 2, name);
        if (markItems && item && property->isPlainObject() && property->objectMetaObject() == item)
            suggestion.flags |= 2;
        addSuggestion(suggestion);
    }
}

void Compiler::suggestPropertyNames(const MetaObject* meta)
{
    if (!meta)
        return;
    for (const auto& [name, property] : meta->properties()) {
        if (!property || name.startsWith(KChar('$')))
            continue;
        if (property->isPlainObject()) {
            addSuggestion(Suggestion(2, name));
        } else if (property->flags & MetaObject::PropertyData::Event) {
            Suggestion suggestion(4, name);
            suggestion.arguments = argumentNames(property);
            addSuggestion(suggestion);
        }
    }
}

void Compiler::suggestScopeNames(const Ruda::IR::Environment* environment, uint32_t offset)
{
    for (const Ruda::IR::Environment* at = environment; at; at = at->parent) {
        for (const auto* list : {&at->formals, &at->locals}) {
            for (const Ruda::IR::Variable* variable : *list) {
                if (variable && variable->name && !variable->name->isEmpty() && variable->isVisibleAt(offset))
                    addSuggestion(Suggestion(8, *variable->name));
            }
        }
        if (at->flags & Ruda::IR::Environment::NoComponentContext)
            return;
    }
    // Then each compound from the current one outwards: the ids of its
    // root's scope; a component's declared members; an element compound
    // adds the element names of its scope and ends the walk.
    for (const CompoundUnit* compound = m_current; compound;) {
        const IR::Object* root = compound->roots.empty() ? nullptr : compound->roots.front();
        const IR::NameScope* scope = root ? root->nameScope() : nullptr;
        if (scope)
            scope->objectIds.forEach([this](const KString& name, IR::Object*) { addSuggestion(Suggestion(8, name)); });
        const ComponentCompoundUnit* component = compound->asComponent();
        if (!component) {
            if (scope)
                scope->elements.forEach(
                    [this](const KString& name, IR::Object*) { addSuggestion(Suggestion(8, name)); });
            break;
        }
        if (root) {
            for (const IR::PropertyDeclaration* declaration : root->propertyDeclarations)
                addSuggestion(Suggestion(8, declaration->name().toString()));
            for (const IR::SignalDeclaration* declaration : root->signals)
                addSuggestion(Suggestion(8, declaration->name().toString()));
            for (const IR::FunctionDeclaration* declaration : root->functions)
                addSuggestion(Suggestion(8, declaration->name().toString()));
        }
        // The members it declares for its code (element parameters, a
        // for-each variable), then its script declarations in reach.
        for (const ComponentCompoundUnit::Member& member : component->members) {
            if (!member.name.isEmpty())
                addSuggestion(Suggestion(8, member.name));
        }
        if (const Ruda::IR::Environment* script = component->scriptEnvironment) {
            for (const auto* list : {&script->formals, &script->locals}) {
                for (const Ruda::IR::Variable* variable : *list) {
                    if (variable && variable->name && !variable->name->isEmpty() && variable->isVisibleAt(offset))
                        addSuggestion(Suggestion(8, *variable->name));
                }
            }
        }
        compound = component->outer;
    }
}

namespace {

KString shortName(const KString& name)
{
    const int dot = name.lastIndexOf(KChar('.'));
    return dot >= 0 ? name.mid(dot + 1) : name;
}

} // namespace

void Compiler::suggestNestedNamesOfObject(const IR::Object* object, bool withEnums)
{
    if (!object)
        return;
    if (withEnums) {
        // Only enumerations that were built: a declaration with errors in its
        // names may have no record.
        for (const IR::DynamicEnum* declaration : object->enums) {
            if (declaration && enumRecord(declaration))
                addSuggestion(Suggestion(1, shortName(declaration->name)));
        }
    }
    // The components defined inside the compound rooted at the object.
    CompoundUnit* rooted = nullptr;
    auto consider = [&](CompoundUnit* compound) {
        if (!rooted && compound &&
            std::find(compound->roots.begin(), compound->roots.end(), object) != compound->roots.end())
            rooted = compound;
    };
    if (auto file = m_elementUnits.find(object->source); file != m_elementUnits.end())
        consider(file->second);
    for (CompoundUnit* compound : compoundsOfSource(object->source))
        consider(compound);
    if (!rooted)
        return;
    for (const CompoundUnit* child = rooted->firstChild(); child; child = child->nextSibling) {
        if (!child->name.isEmpty() && !(child->flags & CompoundUnit::HiddenFromNaming))
            addSuggestion(Suggestion(1, shortName(child->name)));
    }
}

void Compiler::suggestNestedNames(const MetaObject* meta, bool withEnums)
{
    if (!meta)
        return;
    const char* base = m_image.dataPointer();
    const char* at = reinterpret_cast<const char*>(meta);
    if (at >= base && at < base + m_image.size()) {
        // A compiled class: the object whose meta-object it is.
        for (const auto* table : {&m_laidOutMetaObjectData, &m_metaObjectData}) {
            for (const auto& [object, data] : *table) {
                if (data && !data->frozenMetaObject.isNull() && base + data->frozenMetaObject.offset() == at) {
                    suggestNestedNamesOfObject(object, withEnums);
                    return;
                }
            }
        }
        return;
    }
    // A built-in class: its nested names; without withEnums only those that
    // no member of the class shadows.
    for (const MetaObject::NameEntry& entry : meta->nestedNames()) {
        if (entry.name.isEmpty() || entry.name.startsWith(KString("$")) || entry.name.startsWith(KString("__")))
            continue;
        if (withEnums || !meta->findProperty(entry.name))
            addSuggestion(Suggestion(1, entry.name));
    }
}

void Compiler::suggestNestedNamesOfCompound(const CompoundUnit* compound, bool withEnums)
{
    // The same outward walk as the state names: a component leads to its
    // outer compound, an element compound ends the walk.
    while (compound) {
        if (!compound->roots.empty())
            suggestNestedNamesOfObject(compound->roots.front(), withEnums);
        const ComponentCompoundUnit* component = compound->asComponent();
        compound = component ? component->outer : nullptr;
    }
}

void Compiler::suggestTypeNames(const KString& qualifier)
{
    if (qualifier.isEmpty())
        suggestNestedNamesOfCompound(m_current, false);
    // A written name beneath the qualifier, the part after it when that
    // holds no further dot.
    const KString stem = qualifier.isEmpty() ? KString() : qualifier + KString(".");
    auto propose = [&](const KString& name) {
        if (name.length() <= stem.length() || !name.startsWith(stem))
            return;
        const KString rest = name.mid(stem.length());
        if (!rest.contains(KChar('.')))
            addSuggestion(Suggestion(1, rest));
    };
    const IR::Object* root = m_current && !m_current->roots.empty() ? m_current->roots.front() : nullptr;
    for (const IR::NameScope* scope = root ? root->nameScope() : nullptr; scope; scope = scope->parent)
        scope->elements.forEach([&](const KString& name, IR::Object*) { propose(name); });
    if (const SourceUnit* unit = m_current && m_current->source ? m_current->source : m_mainUnit)
        unit->imports.forEach([&](const KString& name, TypeReference*) { propose(name); });
}

void Compiler::suggestDelegateTypeNames(const KString& qualifier, const MetaObject* expected)
{
    CompletionInfoDelegate* delegate = completionInfoDelegate();
    if (!delegate)
        return;
    const SourceUnit* unit = m_current && m_current->source ? m_current->source : m_mainUnit;
    const std::vector<KString> parts = unit ? unit->componentName : std::vector<KString>();
    // From the whole name down to the empty stem; the typed qualifier
    // follows each stem.
    for (size_t count = parts.size() + 1; count-- > 0;) {
        KString prefix;
        for (size_t i = 0; i < count; ++i) {
            if (i)
                prefix += KString(".");
            prefix += parts[i];
        }
        if (!qualifier.isEmpty()) {
            if (count)
                prefix += KString(".");
            prefix += qualifier;
        }
        for (const KString& name : delegate->completionInfo(prefix, expected))
            addSuggestion(Suggestion(1, name));
    }
}

void Compiler::reportStringLiteral(int32_t start, int32_t length, const KString& text, const Ruda::IR::Typed& expected)
{
    const TextSpan span{start, length};
    if (reportsSymbolAt(span))
        symbolInfoCallback()->foundStringLiteral(span, text, expected);
}

void Compiler::reportDeclaration(
    int32_t start, int32_t length, const KString& name, int32_t declarationStart, int32_t declarationLength)
{
    const TextSpan span{start, length};
    if (!reportsSymbolAt(span))
        return;
    const SourceUnit* unit = m_current && m_current->source ? m_current->source : m_mainUnit;
    symbolInfoCallback()->foundDeclaration(
        span, name, unit ? unit->path : KString(), TextSpan{declarationStart, declarationLength});
}

} // namespace Helium
