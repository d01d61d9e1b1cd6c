// The compiler's side of code suggestions: the cursor spans, when a symbol
// is reported, and the proposals made from meta-objects and scopes.

#include "compiler/codegen/ir.h"
#include "compiler/codegen/type_words.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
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

void Compiler::suggestMembers(const MetaObject* meta, bool markItems)
{
    if (!meta)
        return;
    const MetaObject* item = MetaObject::itemClass();
    for (const auto& [name, property] : meta->properties()) {
        if (!property || name.startsWith(KString("$")) || name.startsWith(KString("__")))
            continue;
        if (property->flags & MetaObject::PropertyData::Method) {
            Suggestion suggestion(3, name);
            suggestion.arguments = argumentNames(property);
            addSuggestion(suggestion);
            continue;
        }
        Suggestion suggestion((property->flags & MetaObject::PropertyData::Event) ? 4 : 2, name);
        if (markItems && item && property->isPlainObject() && property->objectMetaObject() == item)
            suggestion.flags |= 2;
        addSuggestion(suggestion);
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
        compound = component->outer;
    }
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
