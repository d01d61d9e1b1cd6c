#pragma once

#include "compiler/ast/source_location.h"
#include "compiler/parser/parse_context.h"
#include "core/string/kstring_ref.h"
#include "vm/object/memory_pool.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace Silver {

namespace AST {
class Node;
class ExpressionNode;
class Statement;
class UiQualifiedId;
class DeclarationKind;
struct DeclarationArguments;
struct FunctionSignature;
class ExpressionStatement;
class Program;
class NewObjectExpression;
class UiObjectDefinition;
class UiObjectInitializer;
class FormalParameterList;
class UiPropertyDeclaration;
class NumericLiteral;
struct BindingHeader;
} // namespace AST

class ParseTables;

// Table-driven LALR(1) parser of the component language. Pulls tokens from the
// lexer of its context, builds the tree in the context's pool, inserts
// semicolons where a line break or a closing brace allows them, recovers from
// a syntax error by dropping or inserting one token, and records diagnostics.
// One parser performs one parse.
class Parser {
public:
    // Start tokens: what parse() accepts.
    enum StartToken {
        StartProgram = 141,
        StartQualifiedId = 142,
        StartConstraint = 143,
        StartEventHandler = 144,
        StartScriptBinding = 145,
        StartBindingStatement = 146,
        StartStaticConfig = 147,
        StartArrayBinding = 148,
        StartObjectBinding = 149,
        StartBehaviorOnList = 150,
        StartArgumentList = 151,
        StartStatement = 152,
        StartExpression = 153,
        StartStatementList = 154,
        StartTransitionTrigger = 155,
    };

    // Nesting deeper than this stops the parse: every walk over a tree
    // recurses with its depth.
    static constexpr int MaxNestingDepth = 1000;
    // The parser's stacks never grow beyond this many entries. An open rule
    // keeps at most eleven symbols on the stack (the longest has twelve) and
    // nests what follows one level deeper, so only text nested deeper than
    // the limit reaches the height.
    static constexpr int MaxStackHeight = 16 * 1024;

    explicit Parser(ParseContext* context);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // True when the input was accepted without recovery and without any
    // diagnostic (lexer errors and warnings included).
    bool parse(int startToken);
    AST::Node* ast() const { return m_result; }
    // How many new expressions (objects written inside script code) the
    // parse made: with none, script code holds no object definitions.
    int newObjectExpressions() const { return m_newObjectExpressions; }
    const std::vector<DiagnosticMessage>& diagnosticMessages() const { return m_diagnostics; }

    // Node-building routines, also used by the editable document and the
    // compiler. All allocate in the context's pool.
    AST::UiQualifiedId* qualifiedIdFromExpression(AST::Node* expression);
    AST::UiQualifiedId* makeQualifiedId(KStringRef text, SourceLocation location);
    AST::UiQualifiedId* copyQualifiedId(AST::UiQualifiedId* first, AST::UiQualifiedId* last);
    KStringRef qualifiedIdText(AST::UiQualifiedId* id);
    // A declared type named by typeName (its text kept only when dotted).
    AST::DeclarationKind* makeDeclarationKind(AST::UiQualifiedId* typeName,
        AST::DeclarationArguments* arguments = nullptr, AST::FunctionSignature* signature = nullptr);
    AST::ExpressionStatement* makeExpressionStatement(AST::Node* expression);
    AST::UiObjectDefinition* makeObjectDefinition(AST::UiQualifiedId* typeName, KStringRef typeNameText,
        KStringRef name, AST::UiObjectInitializer* initializer, AST::FormalParameterList* parameters = nullptr);
    AST::UiObjectDefinition* objectDefinitionOver(
        AST::Node* typeExpression, AST::UiQualifiedId* type, KStringRef name, AST::UiObjectInitializer* initializer);
    AST::Program* makeProgram(AST::Node* statement);
    AST::Program* makeExpressionProgram(AST::Node* expression);
    AST::NewObjectExpression* makeNewObjectExpression(AST::UiObjectDefinition* definition, SourceLocation newLocation);

    // The texts of nodes that stand for keywords or shorthands.
    static KStringRef staticText(const char* which);

private:
    union Value {
        AST::Node* node;
        AST::BindingHeader* header;
        double number;
        int32_t code;
    };

    struct SavedToken {
        int32_t kind = 0;
        double value = 0;
        SourceLocation location;
        KStringRef text;
    };

    void growStacks();
    // The states where a default reduction may hide the place of an automatic
    // semicolon, and whether the lookahead is shifted after the reductions the
    // tables would make on it.
    static const std::vector<uint8_t>& markerOrReduceStates();
    bool shiftsAfterReductions(int lookahead) const;
    // The action of a production, in the switch of its family (the
    // parser_actions_*.cpp files); false stops the parse.
    bool reduce(int production);
    bool reduceUi(int production);
    bool reduceExpression(int production);
    bool reduceStatement(int production);
    bool reduceFunction(int production);
    void finish();
    void error(const SourceLocation& location, const char* message, int kind = 1);
    void error(const SourceLocation& location, const KString& message, int kind = 1);

    template <class T, class... Args>
    T* make(Args&&... args)
    {
        m_madeNode = true;
        T* made = MemoryPool::NewImpl<false, T>::New(m_pool, static_cast<Args&&>(args)...);
        if constexpr (std::is_base_of_v<AST::Node, T>) {
            // A left chain grows when its left operand is the rule's first
            // symbol, still the value at the bottom of the reduced entries.
            if constexpr (T::IsLeftChain) {
                AST::Node* const left = made->T::leftOperandImpl();
                m_lastLeftChain = left && left == m_values[m_tos].node ? made : nullptr;
            }
        }
        return made;
    }
    // Links a new element behind the last one of a list being built.
    template <class T>
    T* appendTo(T* last, T* element)
    {
        element->next = last->next;
        last->next = element;
        m_appended = true;
        return element;
    }
    // qualifiedIdFromExpression for a name the reduction drops: when the
    // name's nodes are the pool's newest allocations, the qualified id is made
    // in their place instead of beside them.
    AST::UiQualifiedId* qualifiedIdInPlaceOf(AST::Node* expression);
    AST::UiQualifiedId* qualifiedIdOf(AST::Node* expression, bool inPlace);
    void propertyInitialiser(AST::UiPropertyDeclaration* declaration, AST::Node* value, int valueSymbol);
    bool chainedBindingHeader(bool withStateArguments);
    bool foldSign(int signSymbol, AST::NumericLiteral* literal, bool unary);

    ParseContext* m_context = nullptr;
    int m_newObjectExpressions = 0;
    MemoryPool* m_pool = nullptr;
    const ParseTables* m_tables = nullptr;
    int32_t m_tos = -1;
    int32_t m_stackSize = 0;
    // The five stacks in one zeroed block, grown together (see growStacks).
    std::unique_ptr<std::byte[]> m_stackMemory;
    Value* m_values = nullptr;
    int32_t* m_states = nullptr;
    SourceLocation* m_locations = nullptr;
    KStringRef* m_texts = nullptr;
    int32_t* m_depths = nullptr;
    AST::Node* m_result = nullptr;

    double m_tokenValue = 0;
    KStringRef m_tokenText;
    SourceLocation m_tokenLocation;
    SourceLocation m_previousLocation;

    SavedToken m_buffer[3];
    int m_firstToken = 0;
    int m_lastToken = 0;
    int m_tokensRead = 0;
    int m_semicolonInsertedAt = -1;

    bool m_madeNode = false;
    // The last left-associative node (BinaryExpression, a member access, a
    // call, ...) the reduction made with the rule's first symbol as its left
    // operand; reset after each reduction that made a node.
    AST::Node* m_lastLeftChain = nullptr;
    bool m_appended = false;
    std::vector<DiagnosticMessage> m_diagnostics;
};

} // namespace Silver
