// Prints every node of a tree with its class, kind, texts, flags, numbers and
// first and last location, for the parser fixtures. Generated once from the
// node table; kept by hand since.
#include "support/tree_printer.h"

#include "compiler/ast/visitor.h"

#include <ostream>
#include <set>

using namespace Silver::AST;

namespace {

class Printer : public Visitor {
public:
    Printer(std::ostream& out, std::set<std::string>* kinds) : out(out), kinds(kinds) {}
    void child(Node* node)
    {
        if (!node)
            return;
        ++depth;
        node->accept(this);
        --depth;
    }
    void signature(const FunctionSignature* s, bool asNode)
    {
        if (asNode) {
            ++depth;
            indent();
            out << "FunctionSignature first=" << location(s->firstLocation()) << " last=" << location(s->lastLocation());
        }
        if (s->isAsync)
            out << " isAsync=1";
        text("name", s->name);
        if (asNode)
            out << "\n";
    }
    void signatureChildren(FunctionSignature* s)
    {
        child(s->returnType);
        child(s->formals);
    }
    void indent()
    {
        for (int i = 0; i < depth; ++i)
            out << "  ";
    }
    void head(const char* name, Node* node)
    {
        kinds->insert(name);
        indent();
        out << name << " kind=" << node->kind << " first=" << location(node->firstLocation())
            << " last=" << location(node->lastLocation());
    }
    void text(const char* name, const KStringRef& value)
    {
        if (value.isEmpty())
            return;
        out << " " << name << "=\"" << printable(value) << "\"";
    }
    template <class T>
    void scalar(const char* name, T value, T fallback)
    {
        if (value != fallback)
            out << " " << name << "=" << int(value);
    }
    void number(const char* name, double value) { out << " " << name << "=" << numberText(value); }

    bool visit(ThisExpression* node) override
    {
        ThisExpression* n = node;
        head("ThisExpression", n);
        out << "\n";
        return false;
    }
    bool visit(ParentExpression* node) override
    {
        ParentExpression* n = node;
        head("ParentExpression", n);
        out << "\n";
        return false;
    }
    bool visit(PlaceholderExpression* node) override
    {
        PlaceholderExpression* n = node;
        head("PlaceholderExpression", n);
        out << "\n";
        return false;
    }
    bool visit(IdentifierExpression* node) override
    {
        IdentifierExpression* n = node;
        head("IdentifierExpression", n);
        text("name", n->name);
        out << "\n";
        return false;
    }
    bool visit(ContextualIdentifierExpression* node) override
    {
        ContextualIdentifierExpression* n = node;
        head("ContextualIdentifierExpression", n);
        text("name", n->name);
        out << "\n";
        return false;
    }
    bool visit(NullExpression* node) override
    {
        NullExpression* n = node;
        head("NullExpression", n);
        out << "\n";
        return false;
    }
    bool visit(TrueLiteral* node) override
    {
        TrueLiteral* n = node;
        head("TrueLiteral", n);
        out << "\n";
        return false;
    }
    bool visit(FalseLiteral* node) override
    {
        FalseLiteral* n = node;
        head("FalseLiteral", n);
        out << "\n";
        return false;
    }
    bool visit(NumericLiteral* node) override
    {
        NumericLiteral* n = node;
        head("NumericLiteral", n);
        scalar<int32_t>("isFloatingPoint", n->isFloatingPoint, 1);
        number("value", n->value);
        scalar<bool>("hasSign", n->hasSign, false);
        out << "\n";
        return false;
    }
    bool visit(ColorLiteral* node) override
    {
        ColorLiteral* n = node;
        head("ColorLiteral", n);
        text("value", n->value);
        out << "\n";
        return false;
    }
    bool visit(ErrorLiteral* node) override
    {
        ErrorLiteral* n = node;
        head("ErrorLiteral", n);
        out << "\n";
        return false;
    }
    bool visit(StringLiteral* node) override
    {
        StringLiteral* n = node;
        head("StringLiteral", n);
        text("value", n->value);
        out << "\n";
        return false;
    }
    bool visit(RegExpLiteral* node) override
    {
        RegExpLiteral* n = node;
        head("RegExpLiteral", n);
        text("pattern", n->pattern);
        scalar<int32_t>("flags", n->flags, 0);
        out << "\n";
        return false;
    }
    bool visit(ArrayLiteral* node) override
    {
        ArrayLiteral* n = node;
        head("ArrayLiteral", n);
        out << "\n";
        child(n->elements);
        return false;
    }
    bool visit(DictionaryLiteral* node) override
    {
        DictionaryLiteral* n = node;
        head("DictionaryLiteral", n);
        out << "\n";
        child(n->elements);
        return false;
    }
    bool visit(ObjectLiteral* node) override
    {
        ObjectLiteral* n = node;
        head("ObjectLiteral", n);
        out << "\n";
        child(n->properties);
        return false;
    }
    bool visit(NestedExpression* node) override
    {
        NestedExpression* n = node;
        head("NestedExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(ArrayMemberExpression* node) override
    {
        ArrayMemberExpression* n = node;
        head("ArrayMemberExpression", n);
        out << "\n";
        child(n->base);
        child(n->expression);
        return false;
    }
    bool visit(FieldMemberExpression* node) override
    {
        FieldMemberExpression* n = node;
        head("FieldMemberExpression", n);
        text("name", n->name);
        scalar<uint8_t>("flags", n->flags, 0);
        out << "\n";
        child(n->base);
        return false;
    }
    bool visit(CompletionExpression* node) override
    {
        CompletionExpression* n = node;
        head("CompletionExpression", n);
        scalar<uint8_t>("flags", n->flags, 0);
        out << "\n";
        child(n->base);
        return false;
    }
    bool visit(UserExpression* node) override
    {
        UserExpression* n = node;
        head("UserExpression", n);
        out << "\n";
        return false;
    }
    bool visit(NewMemberExpression* node) override
    {
        NewMemberExpression* n = node;
        head("NewMemberExpression", n);
        out << "\n";
        child(n->base);
        child(n->arguments);
        return false;
    }
    bool visit(NewObjectExpression* node) override
    {
        NewObjectExpression* n = node;
        head("NewObjectExpression", n);
        out << "\n";
        child(n->object);
        return false;
    }
    bool visit(CallExpression* node) override
    {
        CallExpression* n = node;
        head("CallExpression", n);
        out << "\n";
        child(n->base);
        child(n->arguments);
        return false;
    }
    bool visit(PostIncrementExpression* node) override
    {
        PostIncrementExpression* n = node;
        head("PostIncrementExpression", n);
        out << "\n";
        child(n->base);
        return false;
    }
    bool visit(PostDecrementExpression* node) override
    {
        PostDecrementExpression* n = node;
        head("PostDecrementExpression", n);
        out << "\n";
        child(n->base);
        return false;
    }
    bool visit(AwaitExpression* node) override
    {
        AwaitExpression* n = node;
        head("AwaitExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(DeleteExpression* node) override
    {
        DeleteExpression* n = node;
        head("DeleteExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(VoidExpression* node) override
    {
        VoidExpression* n = node;
        head("VoidExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(TypeOfExpression* node) override
    {
        TypeOfExpression* n = node;
        head("TypeOfExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(PreIncrementExpression* node) override
    {
        PreIncrementExpression* n = node;
        head("PreIncrementExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(PreDecrementExpression* node) override
    {
        PreDecrementExpression* n = node;
        head("PreDecrementExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(UnaryPlusExpression* node) override
    {
        UnaryPlusExpression* n = node;
        head("UnaryPlusExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(UnaryMinusExpression* node) override
    {
        UnaryMinusExpression* n = node;
        head("UnaryMinusExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(TildeExpression* node) override
    {
        TildeExpression* n = node;
        head("TildeExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(NotExpression* node) override
    {
        NotExpression* n = node;
        head("NotExpression", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(BinaryExpression* node) override
    {
        BinaryExpression* n = node;
        head("BinaryExpression", n);
        out << " op=" << n->op;
        out << "\n";
        child(n->left);
        child(n->right);
        return false;
    }
    bool visit(ConditionalExpression* node) override
    {
        ConditionalExpression* n = node;
        head("ConditionalExpression", n);
        out << "\n";
        child(n->condition);
        child(n->trueExpression);
        child(n->falseExpression);
        return false;
    }
    bool visit(StateExpression* node) override
    {
        StateExpression* n = node;
        head("StateExpression", n);
        out << "\n";
        child(n->state);
        return false;
    }
    bool visit(StateMemberExpression* node) override
    {
        StateMemberExpression* n = node;
        head("StateMemberExpression", n);
        out << "\n";
        child(n->base);
        child(n->state);
        return false;
    }
    bool visit(Expression* node) override
    {
        Expression* n = node;
        head("Expression", n);
        out << "\n";
        child(n->left);
        child(n->right);
        return false;
    }
    bool visit(IdentifierPropertyName* node) override
    {
        IdentifierPropertyName* n = node;
        head("IdentifierPropertyName", n);
        text("id", n->id);
        out << "\n";
        return false;
    }
    bool visit(StringLiteralPropertyName* node) override
    {
        StringLiteralPropertyName* n = node;
        head("StringLiteralPropertyName", n);
        text("id", n->id);
        out << "\n";
        return false;
    }
    bool visit(NumericLiteralPropertyName* node) override
    {
        NumericLiteralPropertyName* n = node;
        head("NumericLiteralPropertyName", n);
        number("id", n->id);
        out << "\n";
        return false;
    }
    bool visit(ElementList* node) override
    {
        for (ElementList* n = node; n; n = n->next) {
            head("ElementList", n);
            out << "\n";
            child(n->expression);
        }
        return false;
    }
    bool visit(DictionaryElementList* node) override
    {
        for (DictionaryElementList* n = node; n; n = n->next) {
            head("DictionaryElementList", n);
            out << "\n";
            child(n->key);
            child(n->value);
        }
        return false;
    }
    bool visit(PropertyNameAndValueList* node) override
    {
        for (PropertyNameAndValueList* n = node; n; n = n->next) {
            head("PropertyNameAndValueList", n);
            out << "\n";
            child(n->name);
            child(n->value);
        }
        return false;
    }
    bool visit(ArgumentList* node) override
    {
        for (ArgumentList* n = node; n; n = n->next) {
            head("ArgumentList", n);
            text("name", n->name);
            out << "\n";
            child(n->expression);
        }
        return false;
    }
    bool visit(IdentifierList* node) override
    {
        for (IdentifierList* n = node; n; n = n->next) {
            head("IdentifierList", n);
            text("name", n->name);
            out << "\n";
        }
        return false;
    }
    bool visit(UiQualifiedId* node) override
    {
        for (UiQualifiedId* n = node; n; n = n->next) {
            head("UiQualifiedId", n);
            text("name", n->name);
            scalar<bool>("isCompletion", n->isCompletion, false);
            scalar<bool>("containsCompletion", n->containsCompletion, false);
            out << "\n";
        }
        return false;
    }
    bool visit(UiConditionalList* node) override
    {
        for (UiConditionalList* n = node; n; n = n->next) {
            head("UiConditionalList", n);
            text("name", n->name);
            scalar<bool>("isCompletion", n->isCompletion, false);
            scalar<bool>("isPlaceholder", n->isPlaceholder, false);
            out << "\n";
            child(n->arguments);
        }
        return false;
    }
    bool visit(UiProgram* node) override
    {
        UiProgram* n = node;
        head("UiProgram", n);
        out << "\n";
        child(n->editorData);
        child(n->imports);
        child(n->members);
        return false;
    }
    bool visit(UiImportList* node) override
    {
        for (UiImportList* n = node; n; n = n->next) {
            head("UiImportList", n);
            out << "\n";
            child(n->importItem);
        }
        return false;
    }
    bool visit(UiImport* node) override
    {
        UiImport* n = node;
        head("UiImport", n);
        text("importUriText", n->importUriText);
        text("importId", n->importId);
        out << "\n";
        child(n->importUri);
        return false;
    }
    bool visit(UiEditorDataList* node) override
    {
        for (UiEditorDataList* n = node; n; n = n->next) {
            head("UiEditorDataList", n);
            out << "\n";
            child(n->data);
        }
        return false;
    }
    bool visit(UiEditorData* node) override
    {
        UiEditorData* n = node;
        head("UiEditorData", n);
        text("firstValue", n->firstValue);
        text("secondValue", n->secondValue);
        out << "\n";
        return false;
    }
    bool visit(UiObjectMemberCompletion* node) override
    {
        UiObjectMemberCompletion* n = node;
        head("UiObjectMemberCompletion", n);
        scalar<int32_t>("context", n->context, -1);
        scalar<int32_t>("flags", n->flags, 0);
        out << "\n";
        child(n->qualifiedId);
        child(n->conditions);
        return false;
    }
    bool visit(UiAccessModifierList* node) override
    {
        for (UiAccessModifierList* n = node; n; n = n->next) {
            head("UiAccessModifierList", n);
            text("name", n->name);
            out << "\n";
        }
        return false;
    }
    bool visit(UiPropertyDeclaration* node) override
    {
        UiPropertyDeclaration* n = node;
        head("UiPropertyDeclaration", n);
        text("name", n->name);
        out << "\n";
        child(n->modifiers);
        child(n->memberType);
        child(n->nameId);
        child(n->statement);
        child(n->binding);
        return false;
    }
    bool visit(UiEnumDeclaration* node) override
    {
        UiEnumDeclaration* n = node;
        head("UiEnumDeclaration", n);
        text("name", n->name);
        out << "\n";
        child(n->clauses);
        return false;
    }
    bool visit(UiEnumClauseList* node) override
    {
        for (UiEnumClauseList* n = node; n; n = n->next) {
            head("UiEnumClauseList", n);
            text("name", n->name);
            out << "\n";
        }
        return false;
    }
    bool visit(UiEventDeclaration* node) override
    {
        UiEventDeclaration* n = node;
        head("UiEventDeclaration", n);
        text("name", n->name);
        scalar<bool>("isAsync", n->isAsync, false);
        scalar<bool>("isDelegate", n->isDelegate, false);
        out << "\n";
        child(n->modifiers);
        child(n->parameters);
        child(n->returnType);
        return false;
    }
    bool visit(UiFunctionDeclaration* node) override
    {
        UiFunctionDeclaration* n = node;
        head("UiFunctionDeclaration", n);
        out << "\n";
        child(n->modifiers);
        child(n->functionDeclaration);
        return false;
    }
    bool visit(UiEventHandler* node) override
    {
        UiEventHandler* n = node;
        head("UiEventHandler", n);
        scalar<int32_t>("isAtForm", n->isAtForm, 0);
        text("eventName", n->eventName);
        out << "\n";
        child(n->target);
        child(n->parameters);
        child(n->body);
        return false;
    }
    bool visit(UiObjectDefinition* node) override
    {
        UiObjectDefinition* n = node;
        head("UiObjectDefinition", n);
        text("typeNameText", n->typeNameText);
        text("name", n->name);
        scalar<int16_t>("form", n->form, 0);
        scalar<bool>("isAttached", n->isAttached, false);
        out << "\n";
        child(n->typeName);
        child(n->initializer);
        child(n->parameters);
        return false;
    }
    bool visit(UiObjectInitializer* node) override
    {
        UiObjectInitializer* n = node;
        head("UiObjectInitializer", n);
        scalar<int32_t>("annotations", n->annotations, 0);
        out << "\n";
        child(n->members);
        return false;
    }
    bool visit(UiForEachStatement* node) override
    {
        UiForEachStatement* n = node;
        head("UiForEachStatement", n);
        text("name", n->name);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(UiBehaviorDefinition* node) override
    {
        UiBehaviorDefinition* n = node;
        head("UiBehaviorDefinition", n);
        out << "\n";
        child(n->onList);
        child(n->object);
        return false;
    }
    bool visit(UiObjectBinding* node) override
    {
        UiObjectBinding* n = node;
        head("UiObjectBinding", n);
        out << "\n";
        child(n->qualifiedId);
        child(n->conditions);
        child(n->object);
        return false;
    }
    bool visit(UiScriptBinding* node) override
    {
        UiScriptBinding* n = node;
        head("UiScriptBinding", n);
        out << "\n";
        child(n->qualifiedId);
        child(n->conditions);
        child(n->statement);
        return false;
    }
    bool visit(UiArrayBinding* node) override
    {
        UiArrayBinding* n = node;
        head("UiArrayBinding", n);
        out << "\n";
        child(n->qualifiedId);
        child(n->conditions);
        child(n->members);
        return false;
    }
    bool visit(UiObjectMemberList* node) override
    {
        for (UiObjectMemberList* n = node; n; n = n->next) {
            head("UiObjectMemberList", n);
            out << "\n";
            child(n->member);
        }
        return false;
    }
    bool visit(UiArrayMemberList* node) override
    {
        for (UiArrayMemberList* n = node; n; n = n->next) {
            head("UiArrayMemberList", n);
            out << "\n";
            child(n->member);
        }
        return false;
    }
    bool visit(UiBehaviorOnList* node) override
    {
        for (UiBehaviorOnList* n = node; n; n = n->next) {
            head("UiBehaviorOnList", n);
            out << "\n";
            child(n->target);
            child(n->conditions);
        }
        return false;
    }
    bool visit(UiStaticConfigDeclaration* node) override
    {
        UiStaticConfigDeclaration* n = node;
        head("UiStaticConfigDeclaration", n);
        text("name", n->name);
        text("text", n->text);
        out << "\n";
        return false;
    }
    bool visit(UiConstraintDeclaration* node) override
    {
        UiConstraintDeclaration* n = node;
        head("UiConstraintDeclaration", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(ConstraintExpression* node) override
    {
        ConstraintExpression* n = node;
        head("ConstraintExpression", n);
        out << "\n";
        child(n->target);
        child(n->conditions);
        child(n->value);
        return false;
    }
    bool visit(ConstraintRightHandSide* node) override
    {
        ConstraintRightHandSide* n = node;
        head("ConstraintRightHandSide", n);
        out << " op=" << n->op;
        out << "\n";
        child(n->multiplier);
        child(n->reference);
        child(n->constant);
        return false;
    }
    bool visit(UiTransitionTrigger* node) override
    {
        UiTransitionTrigger* n = node;
        head("UiTransitionTrigger", n);
        out << "\n";
        child(n->target);
        child(n->parameters);
        return false;
    }
    bool visit(ForEachObjectExpression* node) override
    {
        ForEachObjectExpression* n = node;
        head("ForEachObjectExpression", n);
        out << "\n";
        child(n->declarationKind);
        child(n->object);
        child(n->expression);
        child(n->declaration);
        return false;
    }
    bool visit(DeclarationKind* node) override
    {
        DeclarationKind* n = node;
        head("DeclarationKind", n);
        text("typeNameText", n->typeNameText);
        out << "\n";
        child(n->typeName);
        if (n->signature) {
            signature(n->signature, true);
            signatureChildren(n->signature);
            --depth;
        }
        child(n->firstArgument);
        child(n->secondArgument);
        return false;
    }
    bool visit(VariableStatement* node) override
    {
        VariableStatement* n = node;
        head("VariableStatement", n);
        out << "\n";
        child(n->declarationKind);
        child(n->declarations);
        return false;
    }
    bool visit(VariableDeclarationList* node) override
    {
        for (VariableDeclarationList* n = node; n; n = n->next) {
            head("VariableDeclarationList", n);
            out << "\n";
            child(n->declaration);
        }
        return false;
    }
    bool visit(VariableDeclaration* node) override
    {
        VariableDeclaration* n = node;
        head("VariableDeclaration", n);
        text("name", n->name);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(FormalParameterList* node) override
    {
        for (FormalParameterList* n = node; n; n = n->next) {
            head("FormalParameterList", n);
            text("name", n->name);
            out << "\n";
            child(n->type);
            child(n->defaultValue);
        }
        return false;
    }
    bool visit(Block* node) override
    {
        Block* n = node;
        head("Block", n);
        out << "\n";
        child(n->statements);
        return false;
    }
    bool visit(StatementList* node) override
    {
        for (StatementList* n = node; n; n = n->next) {
            head("StatementList", n);
            out << "\n";
            child(n->statement);
        }
        return false;
    }
    bool visit(EmptyStatement* node) override
    {
        EmptyStatement* n = node;
        head("EmptyStatement", n);
        out << "\n";
        return false;
    }
    bool visit(ExpressionStatement* node) override
    {
        ExpressionStatement* n = node;
        head("ExpressionStatement", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(IfStatement* node) override
    {
        IfStatement* n = node;
        head("IfStatement", n);
        out << "\n";
        child(n->expression);
        child(n->ok);
        child(n->ko);
        return false;
    }
    bool visit(LocalIfStatement* node) override
    {
        LocalIfStatement* n = node;
        head("LocalIfStatement", n);
        out << "\n";
        child(n->declarationKind);
        child(n->declaration);
        child(n->ok);
        child(n->ko);
        return false;
    }
    bool visit(DoWhileStatement* node) override
    {
        DoWhileStatement* n = node;
        head("DoWhileStatement", n);
        out << "\n";
        child(n->statement);
        child(n->expression);
        return false;
    }
    bool visit(WhileStatement* node) override
    {
        WhileStatement* n = node;
        head("WhileStatement", n);
        out << "\n";
        child(n->expression);
        child(n->statement);
        return false;
    }
    bool visit(ForStatement* node) override
    {
        ForStatement* n = node;
        head("ForStatement", n);
        out << "\n";
        child(n->initialiser);
        child(n->condition);
        child(n->expression);
        child(n->statement);
        return false;
    }
    bool visit(LocalForStatement* node) override
    {
        LocalForStatement* n = node;
        head("LocalForStatement", n);
        out << "\n";
        child(n->declarationKind);
        child(n->declarations);
        child(n->condition);
        child(n->expression);
        child(n->statement);
        return false;
    }
    bool visit(ForEachStatement* node) override
    {
        ForEachStatement* n = node;
        head("ForEachStatement", n);
        out << "\n";
        child(n->initialiser);
        child(n->expression);
        child(n->statement);
        return false;
    }
    bool visit(LocalForEachStatement* node) override
    {
        LocalForEachStatement* n = node;
        head("LocalForEachStatement", n);
        out << "\n";
        child(n->declarationKind);
        child(n->declaration);
        child(n->expression);
        child(n->statement);
        return false;
    }
    bool visit(ContinueStatement* node) override
    {
        ContinueStatement* n = node;
        head("ContinueStatement", n);
        text("label", n->label);
        out << "\n";
        return false;
    }
    bool visit(BreakStatement* node) override
    {
        BreakStatement* n = node;
        head("BreakStatement", n);
        text("label", n->label);
        out << "\n";
        return false;
    }
    bool visit(FallthroughStatement* node) override
    {
        FallthroughStatement* n = node;
        head("FallthroughStatement", n);
        out << "\n";
        return false;
    }
    bool visit(ReturnStatement* node) override
    {
        ReturnStatement* n = node;
        head("ReturnStatement", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(SwitchStatement* node) override
    {
        SwitchStatement* n = node;
        head("SwitchStatement", n);
        out << "\n";
        child(n->expression);
        child(n->block);
        return false;
    }
    bool visit(CaseBlock* node) override
    {
        CaseBlock* n = node;
        head("CaseBlock", n);
        out << "\n";
        child(n->clauses);
        child(n->defaultClause);
        child(n->moreClauses);
        return false;
    }
    bool visit(CaseClauses* node) override
    {
        for (CaseClauses* n = node; n; n = n->next) {
            head("CaseClauses", n);
            out << "\n";
            child(n->clause);
        }
        return false;
    }
    bool visit(CaseClause* node) override
    {
        CaseClause* n = node;
        head("CaseClause", n);
        out << "\n";
        child(n->expression);
        child(n->statements);
        return false;
    }
    bool visit(DefaultClause* node) override
    {
        DefaultClause* n = node;
        head("DefaultClause", n);
        out << "\n";
        child(n->statements);
        return false;
    }
    bool visit(LabelledStatement* node) override
    {
        LabelledStatement* n = node;
        head("LabelledStatement", n);
        text("label", n->label);
        out << "\n";
        child(n->statement);
        return false;
    }
    bool visit(ThrowStatement* node) override
    {
        ThrowStatement* n = node;
        head("ThrowStatement", n);
        out << "\n";
        child(n->expression);
        return false;
    }
    bool visit(TryStatement* node) override
    {
        TryStatement* n = node;
        head("TryStatement", n);
        out << "\n";
        child(n->statement);
        child(n->catchExpression);
        child(n->finallyExpression);
        return false;
    }
    bool visit(Catch* node) override
    {
        Catch* n = node;
        head("Catch", n);
        text("name", n->name);
        out << "\n";
        child(n->statement);
        return false;
    }
    bool visit(Finally* node) override
    {
        Finally* n = node;
        head("Finally", n);
        out << "\n";
        child(n->statement);
        return false;
    }
    bool visit(DebuggerStatement* node) override
    {
        DebuggerStatement* n = node;
        head("DebuggerStatement", n);
        out << "\n";
        return false;
    }
    bool visit(Program* node) override
    {
        Program* n = node;
        head("Program", n);
        out << "\n";
        child(n->statements);
        return false;
    }
    bool visit(FunctionExpression* node) override
    {
        FunctionExpression* n = node;
        head("FunctionExpression", n);
        scalar<bool>("isAsync", n->isAsync, false);
        text("name", n->name);
        out << "\n";
        child(n->returnType);
        child(n->formals);
        child(n->body);
        return false;
    }
    bool visit(FunctionDeclaration* node) override
    {
        FunctionDeclaration* n = node;
        head("FunctionDeclaration", n);
        scalar<bool>("isAsync", n->isAsync, false);
        text("name", n->name);
        out << "\n";
        child(n->returnType);
        child(n->formals);
        child(n->body);
        return false;
    }
    bool visit(EventHandlerExpression* node) override
    {
        EventHandlerExpression* n = node;
        head("EventHandlerExpression", n);
        scalar<bool>("isAsync", n->isAsync, false);
        text("name", n->name);
        out << "\n";
        child(n->returnType);
        child(n->formals);
        child(n->body);
        child(n->target);
        return false;
    }

    std::ostream& out;
    std::set<std::string>* kinds;
    int depth = 0;
};

} // namespace

void printTree(std::ostream& out, Node* root, std::set<std::string>* kinds)
{
    std::set<std::string> ignored;
    Printer printer(out, kinds ? kinds : &ignored);
    if (root)
        root->accept(&printer);
}

std::vector<std::string> creatableKinds()
{
    return {
        "ThisExpression",
        "ParentExpression",
        "PlaceholderExpression",
        "IdentifierExpression",
        "ContextualIdentifierExpression",
        "NullExpression",
        "TrueLiteral",
        "FalseLiteral",
        "NumericLiteral",
        "ColorLiteral",
        "ErrorLiteral",
        "StringLiteral",
        "RegExpLiteral",
        "ArrayLiteral",
        "DictionaryLiteral",
        "ObjectLiteral",
        "NestedExpression",
        "ArrayMemberExpression",
        "FieldMemberExpression",
        "CompletionExpression",
        "NewMemberExpression",
        "NewObjectExpression",
        "CallExpression",
        "PostIncrementExpression",
        "PostDecrementExpression",
        "AwaitExpression",
        "VoidExpression",
        "PreIncrementExpression",
        "PreDecrementExpression",
        "UnaryPlusExpression",
        "UnaryMinusExpression",
        "TildeExpression",
        "NotExpression",
        "BinaryExpression",
        "ConditionalExpression",
        "StateExpression",
        "StateMemberExpression",
        "Expression",
        "IdentifierPropertyName",
        "StringLiteralPropertyName",
        "NumericLiteralPropertyName",
        "ElementList",
        "DictionaryElementList",
        "PropertyNameAndValueList",
        "ArgumentList",
        "IdentifierList",
        "UiQualifiedId",
        "UiConditionalList",
        "UiProgram",
        "UiImportList",
        "UiImport",
        "UiEditorDataList",
        "UiEditorData",
        "UiObjectMemberCompletion",
        "UiAccessModifierList",
        "UiPropertyDeclaration",
        "UiEnumDeclaration",
        "UiEnumClauseList",
        "UiEventDeclaration",
        "UiFunctionDeclaration",
        "UiEventHandler",
        "UiObjectDefinition",
        "UiObjectInitializer",
        "UiForEachStatement",
        "UiBehaviorDefinition",
        "UiObjectBinding",
        "UiScriptBinding",
        "UiArrayBinding",
        "UiObjectMemberList",
        "UiArrayMemberList",
        "UiBehaviorOnList",
        "UiStaticConfigDeclaration",
        "UiConstraintDeclaration",
        "ConstraintExpression",
        "ConstraintRightHandSide",
        "UiTransitionTrigger",
        "ForEachObjectExpression",
        "DeclarationKind",
        "VariableStatement",
        "VariableDeclarationList",
        "VariableDeclaration",
        "FormalParameterList",
        "Block",
        "StatementList",
        "EmptyStatement",
        "ExpressionStatement",
        "IfStatement",
        "LocalIfStatement",
        "DoWhileStatement",
        "WhileStatement",
        "ForStatement",
        "LocalForStatement",
        "ForEachStatement",
        "LocalForEachStatement",
        "ContinueStatement",
        "BreakStatement",
        "FallthroughStatement",
        "ReturnStatement",
        "SwitchStatement",
        "CaseBlock",
        "CaseClauses",
        "CaseClause",
        "DefaultClause",
        "DebuggerStatement",
        "Program",
        "FunctionExpression",
        "FunctionDeclaration",
        "EventHandlerExpression",
    };
}
