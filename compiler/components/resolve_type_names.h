#pragma once

#include "compiler/ast/visitor.h"
#include "compiler/components/ir_visitor.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class MemoryPool;

namespace Helium {

class IrProgramBuilder;
struct TypeReference;

// The syntax-tree half of type-name resolution: type names used in script
// code (identifiers, member chains of type names, declared types). T gives
// reference(parts, count, key) and option().
template <class T>
class ResolveSilverTypeNames : public Silver::AST::Visitor {
public:
    bool visit(Silver::AST::UiEventHandler* node) override;
    bool visit(Silver::AST::IdentifierExpression* node) override;
    bool visit(Silver::AST::FieldMemberExpression* node) override;
    bool visit(Silver::AST::DeclarationKind* node) override;
    using Silver::AST::Visitor::visit;

    void scan(Silver::AST::Node* node)
    {
        if (node)
            node->accept(this);
    }

private:
    T* self() { return static_cast<T*>(this); }
    // Whether a declared type's first part names a global namespace or a
    // value type. Declared types repeat (most name a few value types): the
    // last short name asked and its answer are kept, as a copy, since a
    // resolver may outlive the text it read.
    bool globalNamespace(KStringRef name);

    static constexpr int KeptNameLength = 16;
    char16_t m_keptName[KeptNameLength] = {};
    int m_keptLength = -1;
    bool m_keptGlobal = false;
};

// Collects every type name a unit writes into the program's type
// references, one root per (first part, component visible there), and
// checks the written types of elements.
class ResolveTypeNames : public ResolveSilverTypeNames<ResolveTypeNames>, public Helium::Visitor {
public:
    explicit ResolveTypeNames(IrProgramBuilder* unit);

    bool visit(IR::Program* program) override;
    bool visit(IR::Object* object) override;
    bool visit(IR::PropertyDeclaration* declaration) override;
    bool visit(IR::SignalDeclaration* declaration) override;
    bool visit(IR::FunctionDeclaration* declaration) override;
    bool visit(IR::PropertyValue* value) override;
    bool visit(IR::GroupProperty* group) override;
    bool visit(IR::Behavior* behavior) override;
    bool visit(IR::EventHandler* handler) override;
    bool visit(IR::ScriptValue* value) override;
    using Helium::Visitor::visit;
    using ResolveSilverTypeNames<ResolveTypeNames>::visit;
    // A statement list whose text holds no identifier spelled as a type name
    // is passed over.
    bool enterNode(Silver::AST::Node* node) override;

    // The reference of the run of parts, found or made from the scope; the
    // key node (when given) is mapped to it.
    TypeReference* reference(const KStringRef* parts, int count, const Silver::AST::Node* key);
    int32_t option() const;

    // The reference of a whole qualified name from a scope (null: the file's
    // root scope), found or made in the program.
    static TypeReference* referenceFor(IR::Program* program, MemoryPool* pool, IR::NameScope* scope,
        Silver::AST::UiQualifiedId* name, Silver::AST::UiQualifiedId* last = nullptr);
    TypeReference* referenceFor(Silver::AST::UiQualifiedId* name, Silver::AST::UiQualifiedId* last = nullptr);

    // Root references by (scope, first part): the component a name finds
    // depends on both, so a hit is the root the full search would give.
    struct RootKey {
        const IR::NameScope* scope;
        KStringRef name;
        bool operator==(const RootKey& other) const { return scope == other.scope && name == other.name; }
    };
    struct RootKeyHash {
        size_t operator()(const RootKey& key) const { return std::hash<const void*>()(key.scope) ^ key.name.hash(); }
    };
    using RootMemo = std::unordered_map<RootKey, TypeReference*, RootKeyHash>;

    static TypeReference* findOrMake(IR::Program* program, MemoryPool* pool, IR::NameScope* scope,
        const KStringRef* parts, int count, RootMemo* memo = nullptr);

private:
    void scanName(const IR::NamedBase& name);
    // Whether the text of node's locations holds an identifier spelled as a
    // type name (true where the parse gave no offsets).
    bool mayNameTypes(const Silver::AST::Node* node) const;
    // scan, passing over script code that names no type.
    void scanScript(Silver::AST::Node* node);
    void mapNode(const Silver::AST::Node* node, TypeReference* reference);

    IrProgramBuilder* m_unit;
    const std::vector<uint32_t>* m_typeNameOffsets = nullptr;
    IR::NameScope* m_scope = nullptr;
    RootMemo m_roots;
};

class Compiler;
struct SourceUnit;

// The compiler's own instance of the syntax half. Two uses:
// - over a unit's program (run with a unit and a pool): the type names of a
//   syntax node looked up in that program from its root scope, as the
//   unit's own resolution would make them;
// - over a completion target (run with a scope owner): every type name the
//   target writes becomes a record of the resolver's own tree of first parts
//   (made in the compiler's pool), so that the loader can load those types
//   with the main unit.
// Either way each naming node is mapped to its record.
class ResolveCompilerTypeNames : public ResolveSilverTypeNames<ResolveCompilerTypeNames> {
public:
    explicit ResolveCompilerTypeNames(Compiler* compiler = nullptr);
    // Without a compiler, with the options its would give: over a unit's
    // program only, on any thread.
    explicit ResolveCompilerTypeNames(uint32_t options);
    ~ResolveCompilerTypeNames() override;
    ResolveCompilerTypeNames(const ResolveCompilerTypeNames&) = delete;
    ResolveCompilerTypeNames& operator=(const ResolveCompilerTypeNames&) = delete;

    // Walks node with unit (its program and pool) as the context.
    void run(Silver::AST::Node* node, SourceUnit* unit, MemoryPool* pool);
    // Walks a completion target: new records are owned by scopeOwner (the
    // main unit); the previous owner is restored afterwards.
    void run(Silver::AST::Node* node, SourceUnit* scopeOwner);

    // The record chain of a qualified name in the tree of first parts, found
    // or made; the name is recorded as a use site of the last record, which
    // is returned. Needs a compiler (its pool holds the records).
    TypeReference* recordFor(Silver::AST::UiQualifiedId* name);
    const std::vector<TypeReference*>& firstParts() const { return m_firstParts; }

    bool visit(Silver::AST::IdentifierExpression* node) override;
    bool visit(Silver::AST::FieldMemberExpression* node) override;
    bool visit(Silver::AST::DeclarationKind* node) override;
    using ResolveSilverTypeNames<ResolveCompilerTypeNames>::visit;

    TypeReference* reference(const KStringRef* parts, int count, const Silver::AST::Node* key);
    int32_t option() const;
    TypeReference* referenceOf(const Silver::AST::Node* node) const;
    const std::unordered_map<const Silver::AST::Node*, TypeReference*>& references() const { return m_nodeTypes; }

private:
    bool completionMode() const { return m_scopeOwner != nullptr; }
    Silver::AST::UiQualifiedId* qualifiedName(const std::vector<KStringRef>& parts);

    Compiler* m_compiler;
    uint32_t m_options = 0; // without a compiler
    SourceUnit* m_scopeOwner = nullptr;
    std::vector<TypeReference*> m_firstParts;
    std::unordered_map<const Silver::AST::Node*, TypeReference*> m_nodeTypes;
    IR::Program* m_program = nullptr;
    MemoryPool* m_pool = nullptr;
    ResolveTypeNames::RootMemo m_roots;
};

} // namespace Helium
