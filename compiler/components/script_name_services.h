#pragma once

#include "compiler/codegen/codegen_unit.h"

#include <cstdint>

namespace Helium {

class Compiler;
namespace IR {
class NameScope;
class Object;
} // namespace IR

// The component services of one script body compiled after the environment
// map: names the body does not declare are resolved from the compound it
// belongs to outwards (object ids, then properties of the body's object).
// The body is written in scope and runs on object, whose reference in the
// current compound's image is base (below 2: not laid out yet).
class ScriptNameServices final : public Ruda::ComponentServices {
public:
    ScriptNameServices(Compiler& compiler, const IR::NameScope* scope, IR::Object* object, uint64_t base)
        : m_compiler(compiler), m_scope(scope), m_object(object), m_base(base)
    {
    }

    bool resolveScriptName(
        const Silver::AST::IdentifierExpression* name, bool withThis, ScriptNameAnswer& answer) override;
    bool resolveScriptNameText(const Silver::AST::IdentifierExpression* name, const KString& text, bool withThis,
        ScriptNameAnswer& answer) override;
    bool answersAllScriptNames() const override { return true; }
    // A type reference the file's type names resolved for the node.
    bool resolveTypeName(const Silver::AST::Node* node, Ruda::IR::Typed& type) override;
    // "this" is the body's object; "parent" the object it is a child of.
    SelfAnswer resolveSelf(bool parent, ScriptNameAnswer& answer) override;
    // A body of static code (a static initialiser) has neither.
    void setStaticContext(bool on) { m_static = on; }

    // Type references of script code are resolved by the code generator's
    // own type names until the component's type scope answers them.
    bool resolveTypeReference(
        const Silver::AST::UiQualifiedId* name, bool elementTypesAllowed, Ruda::IR::Typed& type) override;
    // The scan's notes serve the environment map, which has run already.
    bool keepsScanNotes() const override { return false; }
    void noteTypeUse(const Silver::AST::Node*, KStringRef) override { }
    void noteNameUse(const Silver::AST::Node*, KStringRef) override { }
    void noteDeviceStateUse(const Silver::AST::Node*) override { }
    void setObjectEnvironment(const Silver::AST::UiObjectDefinition*, Ruda::IR::Environment*) override { }
    void noteNewObject(const Silver::AST::NewObjectExpression*) override { }
    void reserveForEachFormal(const Silver::AST::ForEachObjectExpression*, const FormalReservation&) override { }
    const MetaObject* commonBase(const MetaObject* a, const MetaObject* b) override;

    // State tests and for-each objects (script_name_services_states.cpp):
    // states of the machines around the body's compound.
    int32_t resolveStateName(KStringRef name, StateAnswer& answer) override;
    // For-each object expressions: the repeated body's compound and the
    // loop variable's type.
    void setForEachVariableType(const Silver::AST::VariableDeclaration* variable, const Ruda::IR::Typed& type) override;
    int32_t forEachBodyFormals(
        const Silver::AST::ForEachObjectExpression* expression, std::vector<FormalReservation>*& formals) override;

    // Element construction (script_name_services_new.cpp): the element
    // definition a `new` names, as a unit of its own or as the component
    // record in the objects around the body.
    int32_t resolveNewObject(const Silver::AST::NewObjectExpression* expression, ElementAnswer& answer) override;
    int32_t resolveElementType(const Silver::AST::Node* typeExpression, ElementAnswer& answer) override;
    // The attached component a type-like member names (a component file
    // with an attached-object definition).
    int32_t resolveAttachedComponent(const Silver::AST::Node* link, AttachedAnswer& answer) override;

private:
    Compiler& m_compiler;
    const IR::NameScope* m_scope;
    IR::Object* m_object;
    uint64_t m_base;
    bool m_static = false;
};

} // namespace Helium
