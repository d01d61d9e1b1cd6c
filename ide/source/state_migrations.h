#pragma once

// The visitors of the state-machine migrations.

#include "compiler/ast/visitor.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

// Every element of every conditional list ("@name"), in visiting order; the
// arguments of a condition count as elements too.
class FindUiConditionals : public Silver::AST::Visitor {
public:
    struct Element {
        KString name;
        uint32_t position = 0;
        uint32_t length = 0;
    };

    explicit FindUiConditionals(Silver::AST::Node* root);
    const std::vector<Element>& elements() const { return m_elements; }

    bool visit(Silver::AST::UiConditionalList* node) override;

private:
    std::vector<Element> m_elements;
};

// The states ("System.Vador.State"), the transitions ("System.Vador.Transition",
// each with the state visited last before it) and the behaviour definitions
// of a tree, in document order.
class FindStateObjects : public Silver::AST::Visitor {
public:
    struct Transition {
        Silver::AST::UiObjectDefinition* transition = nullptr;
        Silver::AST::UiObjectDefinition* state = nullptr;
    };

    explicit FindStateObjects(Silver::AST::Node* root);
    const std::vector<Silver::AST::UiObjectDefinition*>& states() const { return m_states; }
    const std::vector<Transition>& transitions() const { return m_transitions; }
    const std::vector<Silver::AST::UiBehaviorDefinition*>& behaviors() const { return m_behaviors; }

    bool visit(Silver::AST::UiObjectDefinition* node) override;
    bool visit(Silver::AST::UiBehaviorDefinition* node) override;

private:
    std::vector<Silver::AST::UiObjectDefinition*> m_states;
    std::vector<Transition> m_transitions;
    std::vector<Silver::AST::UiBehaviorDefinition*> m_behaviors;
    Silver::AST::UiObjectDefinition* m_lastState = nullptr;
};
