#include "ide/source/type_reference_rewrite.h"

#include "compiler/ast/visitor.h"
#include "compiler/codegen/script_globals.h"
#include "compiler/components/compiler.h"
#include "compiler/dom/dom.h"
#include "ide/source/source_files.h"

#include <algorithm>
#include <memory>
#include <optional>

using namespace Silver;

namespace {

bool isTypePart(const KStringRef& part)
{
    if (part.length() == 0)
        return false;
    const char16_t first = part.at(0).unicode();
    if (first >= 'A' && first <= 'Z')
        return true;
    return first == '$' && part.length() > 1 && part.at(1).unicode() >= 'A' && part.at(1).unicode() <= 'Z';
}

// The components a file declares, scope by scope.
struct Scope {
    Scope* parent = nullptr;
    AST::UiObjectDefinition* owner = nullptr;
    std::vector<std::pair<KString, AST::UiObjectDefinition*>> components;
    std::vector<Scope*> children;

    bool declaresHere(const KString& name) const
    {
        for (const auto& entry : components) {
            if (entry.first == name)
                return true;
        }
        // Unnamed component definitions (for-each bodies) hide nothing from
        // the scope around them.
        for (const Scope* child : children) {
            if (child->owner && child->owner->name().isEmpty() && child->declaresHere(name))
                return true;
        }
        return false;
    }
    bool declares(const KString& name) const
    {
        for (const Scope* scope = this; scope; scope = scope->parent) {
            if (scope->declaresHere(name))
                return true;
        }
        return false;
    }
};

struct Part {
    KString name;
    SourceLocation location;
};

struct Reference {
    std::vector<Part> parts;
    Scope* scope = nullptr;
};

bool isBuiltinName(const KString& name)
{
    return Ruda::isGlobalNamespace(name);
}

// Walks the program: scopes first, then every place a type name stands.
class TypeNameVisitor : public AST::Visitor {
public:
    std::vector<std::unique_ptr<Scope>> scopes;
    std::unordered_map<AST::UiObjectDefinition*, Scope*> opened;
    Scope* current = nullptr;
    bool collecting = false;
    std::vector<Reference> references;

    Scope* newScope(Scope* parent, AST::UiObjectDefinition* owner)
    {
        scopes.push_back(std::make_unique<Scope>());
        Scope* scope = scopes.back().get();
        scope->parent = parent;
        scope->owner = owner;
        if (parent)
            parent->children.push_back(scope);
        return scope;
    }

    void add(std::vector<Part> parts)
    {
        if (parts.empty())
            return;
        if (current && current->declares(parts[0].name))
            return;
        if (isBuiltinName(parts[0].name))
            return;
        references.push_back({std::move(parts), current});
    }

    // Every maximal run of type-name parts of a qualified name.
    void addRuns(AST::UiQualifiedId* id)
    {
        std::vector<Part> run;
        for (AST::UiQualifiedId* part = id; part; part = part->next) {
            if (isTypePart(part->name)) {
                run.push_back({part->name.toString(), part->identifierLocation});
                continue;
            }
            add(std::move(run));
            run.clear();
        }
        add(std::move(run));
    }

    void addWhole(AST::UiQualifiedId* id)
    {
        std::vector<Part> parts;
        for (AST::UiQualifiedId* part = id; part; part = part->next)
            parts.push_back({part->name.toString(), part->identifierLocation});
        add(std::move(parts));
    }

    bool visit(AST::UiObjectDefinition* node) override
    {
        if (!collecting) {
            if (node->form == 1) {
                if (!node->name().isEmpty())
                    current->components.push_back({node->name().toString(), node});
                Scope* saved = current;
                current = newScope(saved, node);
                opened[node] = current;
                node->visitChildren(this);
                current = saved;
                return false;
            }
            return true;
        }
        if (node->form == 1) {
            Scope* saved = current;
            auto found = opened.find(node);
            if (found != opened.end())
                current = found->second;
            node->visitChildren(this);
            current = saved;
            return false;
        }
        if (node->typeName && isTypePart(node->typeName->name))
            addWhole(node->typeName);
        return true;
    }
    bool visit(AST::UiImport* node) override
    {
        if (collecting && node->importUri)
            addWhole(node->importUri);
        return true;
    }
    bool visit(AST::UiScriptBinding* node) override
    {
        if (collecting)
            addRuns(node->qualifiedId);
        return true;
    }
    bool visit(AST::UiObjectBinding* node) override
    {
        if (collecting)
            addRuns(node->qualifiedId);
        return true;
    }
    bool visit(AST::UiArrayBinding* node) override
    {
        if (collecting)
            addRuns(node->qualifiedId);
        return true;
    }
    bool visit(AST::UiEventHandler* node) override
    {
        if (collecting && !node->isAtForm)
            addRuns(node->target);
        return true;
    }
    bool visit(AST::UiBehaviorOnList* node) override
    {
        if (collecting) {
            for (AST::UiBehaviorOnList* entry = node; entry; entry = entry->next)
                addRuns(entry->target);
        }
        return true;
    }
    bool visit(AST::IdentifierExpression* node) override
    {
        if (collecting && isTypePart(node->name))
            add({{node->name.toString(), node->identifierLocation}});
        return true;
    }
    bool visit(AST::FieldMemberExpression* node) override
    {
        if (!collecting || !isTypePart(node->name))
            return true;
        // The longest chain of type-name members over a type-name identifier.
        std::vector<Part> parts{{node->name.toString(), node->identifierLocation}};
        AST::Node* base = node->base;
        while (base && base->kind == AST::Node::Kind_FieldMemberExpression &&
            isTypePart(static_cast<AST::FieldMemberExpression*>(base)->name)) {
            auto* member = static_cast<AST::FieldMemberExpression*>(base);
            parts.insert(parts.begin(), {member->name.toString(), member->identifierLocation});
            base = member->base;
        }
        if (base && base->kind == AST::Node::Kind_IdentifierExpression &&
            isTypePart(static_cast<AST::IdentifierExpression*>(base)->name)) {
            auto* identifier = static_cast<AST::IdentifierExpression*>(base);
            parts.insert(parts.begin(), {identifier->name.toString(), identifier->identifierLocation});
            add(std::move(parts));
            return false;
        }
        if (base)
            base->accept(this);
        return false;
    }
    bool visit(AST::DeclarationKind* node) override
    {
        if (collecting && node->typeName && isTypePart(node->typeName->name))
            addWhole(node->typeName);
        return true;
    }
};

struct Resolution {
    int first = 0;
    int end = 0;
    int index = -1;
    bool operator==(const Resolution& other) const
    {
        return first == other.first && end == other.end && index == other.index;
    }
};

bool sameParts(
    const std::vector<KString>& entry, size_t from, const std::vector<KString>& parts, size_t start, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        if (entry[from + i] != parts[start + i])
            return false;
    }
    return true;
}

// The first j parts of the reference (longest first) against the entries
// that extend the own name's first k parts (longest k first; only k = 0 for
// an absolute reference).
Resolution resolve(const std::vector<KString>& own, const std::vector<std::vector<KString>>& names,
    const std::vector<KString>& ref, bool fullOnly = false)
{
    const bool absolute = !ref.empty() && ref[0] == KString::fromLiteral("Project");
    const size_t start = absolute ? 1 : 0;
    const size_t count = ref.size() - start;
    for (size_t j = count; j >= 1; --j) {
        for (long kk = absolute ? 0 : long(own.size()); kk >= 0; --kk) {
            const size_t k = size_t(kk);
            for (size_t i = 0; i < names.size(); ++i) {
                const std::vector<KString>& entry = names[i];
                if (entry.size() != k + j)
                    continue;
                if (!sameParts(entry, 0, own, 0, k) || !sameParts(entry, k, ref, start, j))
                    continue;
                return {0, int(start + j), int(i)};
            }
        }
        if (fullOnly)
            break;
    }
    return {};
}

KString joined(const std::vector<KString>& parts)
{
    return KString::join(parts, KString("."));
}

} // namespace

bool rewriteTypeReferences(const KString& filePath, const std::vector<KString>& oldName,
    const std::vector<KString>& newName, const std::vector<std::vector<KString>>& allNames)
{
    if (oldName.empty() || newName.empty())
        return false;
    const std::vector<KString> own = Helium::Compiler::componentNameForFile(filePath);
    const std::vector<KString> ownAfter = own == oldName ? newName : own;
    std::vector<std::vector<KString>> namesAfter = allNames;
    auto at = std::find(namesAfter.begin(), namesAfter.end(), oldName);
    if (at != namesAfter.end())
        *at = newName;
    else
        namesAfter.push_back(newName);

    const std::optional<KString> read = SourceFiles::read(filePath);
    if (!read || read->isEmpty())
        return true;
    const KString text = *read;
    Dom tree(text);
    if (!tree.root())
        return true;
    TypeNameVisitor visitor;
    visitor.current = visitor.newScope(nullptr, nullptr);
    Scope* root = visitor.current;
    tree.root()->accept(&visitor);
    visitor.current = root;
    visitor.collecting = true;
    tree.root()->accept(&visitor);

    std::vector<Reference>& references = visitor.references;
    std::sort(references.begin(), references.end(),
        [](const Reference& a, const Reference& b) { return a.parts[0].location.offset > b.parts[0].location.offset; });
    KString result = text;
    for (const Reference& reference : references) {
        std::vector<KString> parts;
        for (const Part& part : reference.parts)
            parts.push_back(part.name);
        const Resolution before = resolve(own, allNames, parts);
        if (before.index < 0)
            continue;
        const Resolution after = resolve(ownAfter, namesAfter, parts);
        if (after == before)
            continue;
        const std::vector<KString>& renamed = namesAfter[size_t(before.index)];
        KString replacement;
        if (reference.scope && reference.scope->declares(renamed[0])) {
            replacement = KString("Project.") + joined(renamed);
        } else {
            const Resolution found = resolve(ownAfter, namesAfter, renamed, true);
            replacement = found.index == before.index ? joined(renamed) : KString("Project.") + joined(renamed);
        }
        const SourceLocation first = reference.parts[size_t(before.first)].location;
        const SourceLocation last = reference.parts[size_t(before.end - 1)].location;
        const int from = int(first.offset);
        const int to = int(last.offset + last.length);
        if (result.mid(from, to - from) != replacement)
            result.replace(from, to - from, replacement);
    }
    if (result == text)
        return true;
    return SourceFiles::write(filePath, result);
}
