// The actions of the declaration productions (the start symbols, the file
// structure, objects, members, bindings, handlers, behaviours, state
// arguments, constraints and their lists): the Ui family of kivo.y.
// Each case label is one production, its rule written above it as in the
// grammar; productions that build alike share a body.

#include "compiler/parser/parser_actions.h"

namespace Silver {

using namespace AST;

namespace {

bool hasCompletion(const UiConditionalList* list)
{
    for (const UiConditionalList* element = list; element; element = element->next) {
        if (element->isCompletion)
            return true;
        if (element->arguments && hasCompletion(element->arguments))
            return true;
    }
    return false;
}

} // namespace

void Parser::propertyInitialiser(UiPropertyDeclaration* declaration, Node* value, int valueSymbol)
{
    const bool isStatic = declaration->modifiers && declaration->findModifier(staticText("static").toString());
    if (isStatic && value && value->kind == Node::Kind_UiArrayBinding) {
        auto* array = static_cast<UiArrayBinding*>(value);
        ElementList* elements = nullptr;
        for (UiArrayMemberList* member = array->members; member; member = member->next) {
            auto* definition = static_cast<UiObjectDefinition*>(member->member);
            NewObjectExpression* object =
                makeNewObjectExpression(definition, definition ? definition->firstLocation() : SourceLocation());
            elements = elements ? appendTo(elements, make<ElementList>(object)) : make<ElementList>(object);
            elements->commaLocation = member->commaLocation;
        }
        ArrayLiteral* literal = make<ArrayLiteral>(closed<ElementList>(elements));
        literal->lbracketLocation = array->lbracketLocation;
        literal->commaLocation = array->commaLocation;
        literal->rbracketLocation = array->rbracketLocation;
        declaration->statement = makeExpressionStatement(literal);
        return;
    }
    if (isStatic && value && value->kind == Node::Kind_UiObjectBinding) {
        auto* binding = static_cast<UiObjectBinding*>(value);
        declaration->statement =
            makeExpressionStatement(makeNewObjectExpression(binding->object, m_locations[valueSymbol]));
        return;
    }
    if (UiMemberBinding* binding = value ? value->asUiMemberBinding() : nullptr) {
        binding->qualifiedId = makeQualifiedId(declaration->name(), declaration->identifierLocation());
        binding->colonLocation = declaration->colonLocation;
        declaration->binding = binding;
    } else {
        declaration->statement = value;
    }
}

bool Parser::chainedBindingHeader(bool withStateArguments)
{
    // A binding header directly followed by another name and colon: the
    // first binding has no value.
    BindingHeader* previous = HEADER(1);
    const SourceLocation colon = previous->colonLocation;
    Node* name = NODE(2);
    const SourceLocation nameLocation = name ? name->firstLocation() : LOC(2);
    if (colon.startLine == nameLocation.startLine)
        error(nameLocation, "Syntax error");
    else
        error(SourceLocation(colon.offset + 1, 0, colon.startLine, colon.startColumn + 1),
            "Syntax error; expression expected");
    const bool completion =
        (previous->qualifiedId && previous->qualifiedId->containsCompletion) || hasCompletion(previous->conditions);
    if (completion)
        return true;
    // The name first: it may take the place of the dropped expression.
    UiQualifiedId* id = qualifiedIdInPlaceOf(name);
    BindingHeader* header = make<BindingHeader>();
    header->qualifiedId = id;
    if (withStateArguments) {
        header->conditions = AS(UiConditionalList, 4);
        header->colonLocation = LOC(5);
    } else {
        header->colonLocation = LOC(3);
    }
    m_values[m_tos].header = header;
    return true;
}

bool Parser::reduceUi(int number)
{
    using A = UiAction;
    const A production = A(number);
    switch (production) {
    // Start symbols.
    // Start: T_START_PROGRAM UiProgram
    case A::StartProgram:
    // Start: T_START_STATEMENT Statement
    case A::StartStatement:
    // Start: T_START_EXPRESSION SingleExpression
    case A::StartExpression:
    // Start: T_START_ARGUMENT_LIST ArgumentListOpt
    case A::StartArgumentList:
    // Start: T_START_SCRIPT_BINDING UiScriptBinding
    case A::StartScriptBinding:
    // Start: T_START_ARRAY_BINDING UiArrayBinding
    case A::StartArrayBinding:
    // Start: T_START_TRANSITION_TRIGGER UiTransitionTrigger
    case A::StartTransitionTrigger:
    // Start: T_START_BINDING_STATEMENT UiBindingStatement
    case A::StartBindingStatement:
    // Start: T_START_CONSTRAINT UiConstraintDeclaration
    case A::StartConstraint:
    // Start: T_START_EVENT_HANDLER UiEventHandler
    case A::StartEventHandler:
    // Start: T_START_STATIC_CONFIG UiStaticConfigDeclaration
    case A::StartStaticConfig:
    // Start: T_START_STATEMENT_LIST StatementListOpt2
    case A::StartStatementList:
        m_result = NODE(2);
        break;
    // Start: T_START_ARRAY_BINDING UiBindingPrefix T_LBRACKET T_RBRACKET T_SEMICOLON
    case A::StartEmptyArrayBinding: {
        auto* binding = make<UiArrayBinding>(HEADER(2));
        binding->lbracketLocation = LOC(3);
        binding->rbracketLocation = LOC(4);
        binding->semicolonLocation = LOC(5);
        m_result = binding;
        break;
    }
    // Start: T_START_OBJECT_BINDING QualifiedName T_COLON
    case A::StartObjectBinding: {
        BindingHeader header;
        header.qualifiedId = qualifiedIdInPlaceOf(NODE(2));
        header.colonLocation = LOC(3);
        m_result = make<UiObjectBinding>(&header);
        break;
    }
    // Start: T_START_QUALIFIED_ID QualifiedName
    case A::StartQualifiedId:
        m_result = qualifiedIdInPlaceOf(NODE(2));
        break;
    // Start: T_START_BEHAVIOR_ON_LIST UiBehaviorOnList
    case A::StartBehaviorOnList:
        m_result = closed<UiBehaviorOnList>(NODE(2));
        break;

    // File structure.
    // UiProgram: UiEditorOpt UiEditorDataList UiImportListOpt UiRootMembersOpt
    case A::ProgramWithEditorData: {
        auto* program =
            make<UiProgram>(closed<UiEditorDataList>(NODE(2)), AS(UiImportList, 3), AS(UiObjectMemberList, 4));
        program->endLocation = m_tokenLocation;
        SET(program);
        break;
    }
    // UiProgram: UiEditorOpt UiImportListOpt UiRootMembersOpt
    case A::Program: {
        auto* program = make<UiProgram>(nullptr, AS(UiImportList, 2), AS(UiObjectMemberList, 3));
        program->endLocation = m_tokenLocation;
        SET(program);
        break;
    }
    // UiEditor: T_EDITOR QualifiedName
    case A::Editor:
        SET(nullptr);
        break;
    // UiEditorData: T_EDITOR_DATA T_STRING_LITERAL T_STRING_LITERAL T_SEMICOLON
    case A::EditorData: {
        auto* data = make<UiEditorData>(TXT(2), TXT(3));
        data->keywordLocation = LOC(1);
        data->firstValueLocation = LOC(2);
        data->secondValueLocation = LOC(3);
        data->semicolonLocation = LOC(4);
        SET(data);
        break;
    }
    // UiImport: T_IMPORT QualifiedName T_AS Name T_SEMICOLON
    case A::Import: {
        UiQualifiedId* uri = qualifiedIdInPlaceOf(NODE(2));
        auto* import = make<UiImport>(uri, qualifiedIdText(uri), TXT(4));
        import->importLocation = LOC(1);
        import->importIdLocation = LOC(4);
        import->semicolonLocation = LOC(5);
        SET(import);
        break;
    }

    // Members that are only a keyword.
    // UiObjectMember: T_ALIAS T_SEMICOLON
    case A::MemberAliasOnly:
    // UiObjectMember: T_ELEMENT T_SEMICOLON
    case A::MemberElementOnly:
    // UiObjectMember: T_ENUM T_SEMICOLON
    case A::MemberEnumOnly:
    // UiObjectMember: T_EVENT T_SEMICOLON
    case A::MemberEventOnly:
    // UiObjectMember: T_DELEGATE T_SEMICOLON
    case A::MemberDelegateOnly:
    // UiObjectMember: T_FOR T_SEMICOLON
    case A::MemberForOnly:
    // UiObjectMember: T_FUNCTION T_SEMICOLON
    case A::MemberFunctionOnly:
    // UiObjectMember: T_ON T_SEMICOLON
    case A::MemberOnOnly:
    // UiObjectMember: T_PROPERTY T_SEMICOLON
    case A::MemberPropertyOnly:
    // UiObjectMember: T_WITH T_SEMICOLON
    case A::MemberWithOnly: {
        error(LOC(1), "Syntax error");
        auto* completion = make<UiObjectMemberCompletion>();
        completion->startLocation = LOC(1);
        completion->endLocation = LOC(1);
        SET(completion);
        break;
    }
    // UiObjectMember: T_WITH UiIncompleteMember
    case A::MemberWithIncomplete: {
        auto* completion = AS(UiObjectMemberCompletion, 2);
        completion->context = 2;
        completion->flags = 2;
        SET(completion);
        break;
    }
    // UiObjectMember: T_WITH UiObjectDefinition
    case A::MemberWithObjectDefinition: {
        auto* definition = AS(UiObjectDefinition, 2);
        definition->detailIn(m_pool).withLocation = LOC(1);
        SET(definition);
        break;
    }
    // UiBehaviorMember: UiIncompleteMember
    case A::BehaviorMemberIncomplete:
        AS(UiObjectMemberCompletion, 1)->context &= 1;
        break;
    // UiIncompleteMember: QualifiedName T_SEMICOLON
    case A::IncompleteName: {
        Node* name = NODE(1);
        error(name ? name->firstLocation() : LOC(1), "Syntax error");
        auto* completion = make<UiObjectMemberCompletion>(qualifiedIdFromExpression(name));
        completion->startLocation = name ? name->firstLocation() : LOC(1);
        completion->endLocation = name ? name->lastLocation() : LOC(1);
        SET(completion);
        break;
    }
    // UiIncompleteMember: QualifiedName T_AT UiStateArguments T_SEMICOLON
    case A::IncompleteStateName: {
        Node* name = NODE(1);
        error(m_tokenLocation, "Syntax error");
        auto* completion = make<UiObjectMemberCompletion>(qualifiedIdFromExpression(name), AS(UiConditionalList, 3));
        completion->startLocation = name ? name->firstLocation() : LOC(1);
        completion->endLocation = NODE(3) ? NODE(3)->lastLocation() : LOC(2);
        SET(completion);
        break;
    }

    // Named objects and member generators.
    // UiNamedObject: T_ATTACHED T_LBRACE UiRootMembersOpt T_RBRACE
    case A::AttachedObject: {
        auto* initializer = make<UiObjectInitializer>(AS(UiObjectMemberList, 3));
        initializer->lbraceLocation = LOC(2);
        initializer->rbraceLocation = LOC(4);
        auto* definition = make<UiObjectDefinition>(nullptr, initializer);
        definition->form = 1;
        definition->isAttached = true;
        definition->detailIn(m_pool).keywordLocation = LOC(1);
        SET(definition);
        break;
    }
    // UiNamedObject: T_ELEMENT AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN T_LBRACE UiRootMembersOpt T_RBRACE
    case A::ElementWithParameters: {
        auto* initializer = make<UiObjectInitializer>(AS(UiObjectMemberList, 7));
        initializer->lbraceLocation = LOC(6);
        initializer->rbraceLocation = LOC(8);
        auto* definition = makeObjectDefinition(nullptr, KStringRef(), TXT(2), initializer, AS(FormalParameterList, 4));
        definition->form = 1;
        UiObjectDefinitionDetail& detail = definition->detailIn(m_pool);
        detail.keywordLocation = LOC(1);
        detail.identifierLocation = LOC(2);
        detail.lparenLocation = LOC(3);
        detail.rparenLocation = LOC(5);
        SET(definition);
        break;
    }
    // UiNamedObject: T_ELEMENT AnyIdentifier T_LBRACE UiRootMembersOpt T_RBRACE
    case A::Element: {
        auto* initializer = make<UiObjectInitializer>(AS(UiObjectMemberList, 4));
        initializer->lbraceLocation = LOC(3);
        initializer->rbraceLocation = LOC(5);
        auto* definition = makeObjectDefinition(nullptr, KStringRef(), TXT(2), initializer);
        definition->form = 1;
        UiObjectDefinitionDetail& detail = definition->detailIn(m_pool);
        detail.keywordLocation = LOC(1);
        detail.identifierLocation = LOC(2);
        SET(definition);
        break;
    }
    // UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_SEMICOLON
    case A::ForEachObject:
    // UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_LBRACE UiRootMembersOpt T_RBRACE
    case A::ForEachObjectBody:
    // UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_AS Name T_LBRACE UiRootMembersOpt T_RBRACE
    case A::ForEachObjectNamedBody: {
        auto* declaration = make<VariableDeclaration>(TXT(4));
        declaration->identifierLocation = LOC(4);
        declaration->operatorLocation = LOC(5);
        UiObjectDefinition* body = nullptr;
        auto* loop = make<ForEachObjectExpression>(AS(DeclarationKind, 3), nullptr, NODE(6), declaration);
        loop->forLocation = LOC(1);
        loop->lparenLocation = LOC(2);
        loop->inLocation = LOC(5);
        loop->rparenLocation = LOC(7);
        UiObjectMemberList* members = nullptr;
        if (production == A::ForEachObjectBody) {
            members = AS(UiObjectMemberList, 9);
            loop->lbraceLocation = LOC(8);
            loop->rbraceLocation = LOC(10);
            if (members && !members->next && members->member &&
                members->member->kind == Node::Kind_UiObjectDefinition &&
                static_cast<UiObjectDefinition*>(members->member)->form == 1)
                body = static_cast<UiObjectDefinition*>(members->member);
        } else if (production == A::ForEachObjectNamedBody) {
            members = AS(UiObjectMemberList, 11);
            loop->lbraceLocation = LOC(10);
            loop->rbraceLocation = LOC(12);
        }
        if (!body) {
            auto* initializer = make<UiObjectInitializer>(members);
            initializer->lbraceLocation = loop->lbraceLocation;
            initializer->rbraceLocation = loop->rbraceLocation;
            body = make<UiObjectDefinition>(nullptr, initializer);
            body->form = 1;
            body->detailIn(m_pool).keywordLocation = LOC(1);
        }
        loop->object = body;
        auto* statement =
            make<UiForEachStatement>(production == A::ForEachObjectNamedBody ? TXT(9) : KStringRef(), loop);
        if (production == A::ForEachObjectNamedBody)
            statement->identifierLocation = LOC(9);
        SET(statement);
        break;
    }
    // UiObjectDefinition: QualifiedName T_AS Name UiObjectInitializer
    case A::ObjectDefinitionNamed: {
        UiQualifiedId* type = qualifiedIdInPlaceOf(NODE(1));
        auto* definition = objectDefinitionOver(NODE(1), type, TXT(3), AS(UiObjectInitializer, 4));
        UiObjectDefinitionDetail& detail = definition->detailIn(m_pool);
        detail.asLocation = LOC(2);
        detail.identifierLocation = LOC(3);
        SET(definition);
        break;
    }
    // UiObjectDefinition: QualifiedName UiObjectInitializer
    case A::ObjectDefinition: {
        UiQualifiedId* type = qualifiedIdInPlaceOf(NODE(1));
        SET(objectDefinitionOver(NODE(1), type, KStringRef(), AS(UiObjectInitializer, 2)));
        break;
    }
    // UiBindingStatement: T_SEMICOLON
    case A::BindingStatementEmpty: {
        error(LOC(1), "Syntax error; expression expected");
        auto* literal = make<ErrorLiteral>();
        literal->literalLocation = LOC(1);
        auto* statement = make<ExpressionStatement>(literal);
        statement->semicolonLocation = LOC(1);
        SET(statement);
        break;
    }

    // Handlers.
    // UiEventHandler: T_ON T_AT QualifiedName HandlerBody
    case A::HandlerAt:
    // UiEventHandler: T_ON QualifiedName LeftParen IdentifierListOpt T_RPAREN HandlerBody
    case A::HandlerWithParameters:
    // UiEventHandler: T_ON QualifiedName HandlerBody
    case A::Handler:
    // UiEventHandler: T_ON T_AT QualifiedName StateChange HandlerBody
    case A::HandlerAtStateChange:
    // UiEventHandler: T_ON QualifiedName StateChange HandlerBody
    case A::HandlerStateChange: {
        const int nameSymbol = (production == A::HandlerAt || production == A::HandlerAtStateChange) ? 3 : 2;
        int bodySymbol = nameSymbol + 1;
        if (production == A::HandlerWithParameters)
            bodySymbol = 6;
        else if (production == A::HandlerAtStateChange || production == A::HandlerStateChange)
            bodySymbol = nameSymbol + 2;
        Node* target = NODE(nameSymbol);
        auto* handler = make<UiEventHandler>(qualifiedIdFromExpression(target),
            production == A::HandlerWithParameters ? AS(IdentifierList, 4) : nullptr, NODE(bodySymbol));
        handler->targetExpression = target;
        handler->onLocation = LOC(1);
        if (nameSymbol == 3) {
            handler->isAtForm = 1;
            handler->atLocation = LOC(2);
        }
        if (production == A::HandlerWithParameters) {
            handler->lparenLocation = LOC(3);
            handler->rparenLocation = LOC(5);
        }
        if (production == A::HandlerAtStateChange || production == A::HandlerStateChange) {
            handler->eventName = TXT(nameSymbol + 1);
            handler->eventNameLocation = LOC(nameSymbol + 1);
        }
        if (!handler->body)
            handler->bodyLocation = LOC(bodySymbol);
        SET(handler);
        break;
    }

    // Behaviours.
    // UiBehaviorOnTarget: T_STAR
    case A::BehaviorTargetAll:
        SET(make<UiBehaviorOnList>(makeQualifiedId(staticText("*"), LOC(1)), nullptr));
        break;
    // UiBehaviorOnTarget: QualifiedName
    case A::BehaviorTarget:
        SET(make<UiBehaviorOnList>(qualifiedIdInPlaceOf(NODE(1)), nullptr));
        break;
    // UiBehaviorOnTarget: QualifiedName T_AT UiBehaviorStateArguments
    case A::BehaviorTargetInState: {
        auto* target = make<UiBehaviorOnList>(qualifiedIdInPlaceOf(NODE(1)), AS(UiConditionalList, 3));
        target->atLocation = LOC(2);
        SET(target);
        break;
    }
    // UiBehaviorOnList: UiBehaviorOnList T_COMMA UiBehaviorOnTarget
    case A::BehaviorOnListNext:
        SET(appendTo(AS(UiBehaviorOnList, 1), AS(UiBehaviorOnList, 3)));
        break;
    // UiBehaviorDefinition: T_BEHAVIOR T_ON UiBehaviorOnList UiBehaviorBody
    case A::BehaviorDefinition: {
        auto* body = make<UiObjectDefinition>(nullptr, AS(UiObjectInitializer, 4));
        body->form = 2;
        body->detailIn(m_pool).keywordLocation = LOC(1);
        auto* behavior = make<UiBehaviorDefinition>(closed<UiBehaviorOnList>(NODE(3)), body);
        behavior->behaviorLocation = LOC(1);
        SET(behavior);
        break;
    }

    // Bindings.
    // UiBindingPrefix: UiBindingPrefix QualifiedName T_COLON
    case A::BindingPrefixChained:
    // UiBindingPrefix: UiBindingPrefix QualifiedName T_AT UiStateArguments T_COLON
    case A::BindingPrefixChainedInState:
        return chainedBindingHeader(production == A::BindingPrefixChainedInState);
    // UiBindingPrefix: QualifiedName T_COLON
    case A::BindingPrefix:
    // UiBindingPrefix: QualifiedName T_AT UiStateArguments T_COLON
    case A::BindingPrefixInState: {
        // The name first: it may take the place of the dropped expression.
        UiQualifiedId* id = qualifiedIdInPlaceOf(NODE(1));
        auto* header = make<BindingHeader>();
        header->qualifiedId = id;
        if (production == A::BindingPrefixInState) {
            header->conditions = AS(UiConditionalList, 3);
            header->colonLocation = LOC(4);
        } else {
            header->colonLocation = LOC(2);
        }
        m_values[m_tos].header = header;
        break;
    }
    // UiScriptBinding: UiBindingPrefix UiBindingStatement
    case A::ScriptBinding:
        SET(make<UiScriptBinding>(HEADER(1), NODE(2)));
        break;
    // UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_RBRACKET T_SEMICOLON
    case A::ArrayBinding:
    // UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_SEMICOLON
    case A::ArrayBindingTrailingComma: {
        auto* binding = make<UiArrayBinding>(HEADER(1), closed<UiArrayMemberList>(NODE(3)));
        binding->lbracketLocation = LOC(2);
        if (production == A::ArrayBinding) {
            binding->rbracketLocation = LOC(4);
            binding->semicolonLocation = LOC(5);
        } else {
            binding->commaLocation = LOC(4);
            binding->rbracketLocation = LOC(5);
            binding->semicolonLocation = LOC(6);
        }
        SET(binding);
        break;
    }
    // UiObjectBinding: UiBindingPrefix UiObjectDefinition
    case A::ObjectBinding:
        SET(make<UiObjectBinding>(HEADER(1), AS(UiObjectDefinition, 2)));
        break;

    // State arguments.
    // UiBehaviorStateArguments: LeftParen UiConditionalList T_RPAREN
    case A::BehaviorStateArgumentsList:
    // UiStateArguments: LeftParen UiConditionalList T_RPAREN
    case A::StateArgumentsParenthesised:
        SET(closed<UiConditionalList>(NODE(2)));
        break;
    // UiBehaviorStateArguments: UiConditional
    case A::BehaviorStateArgumentsOne:
    // UiStateArguments: UiConditionalList
    case A::StateArgumentsList:
        SET(closed<UiConditionalList>(NODE(1)));
        break;
    // UiConditional: Name LeftParen UiConditionalList T_RPAREN
    case A::ConditionalWithArguments: {
        auto* condition = make<UiConditionalList>(TXT(1), closed<UiConditionalList>(NODE(3)));
        condition->identifierLocation = LOC(1);
        SET(condition);
        break;
    }
    // UiConditional: CompletionMarker
    case A::ConditionalCompletion: {
        auto* condition = make<UiConditionalList>(KStringRef(), nullptr);
        condition->isCompletion = true;
        condition->identifierLocation = LOC(1);
        SET(condition);
        break;
    }
    // UiConditional: Name
    case A::ConditionalName:
    // UiConditional: T_PLACEHOLDER
    case A::ConditionalPlaceholder: {
        auto* condition = make<UiConditionalList>(TXT(1), nullptr);
        condition->isPlaceholder = production == A::ConditionalPlaceholder;
        condition->identifierLocation = LOC(1);
        SET(condition);
        break;
    }
    // UiConditionalList: UiConditionalList T_COMMA CompletionMarker
    case A::ConditionalListNextCompletion:
    // UiConditionalList: UiConditionalList T_COMMA Name
    case A::ConditionalListNextName:
    // UiConditionalList: UiConditionalList T_COMMA Name LeftParen UiConditionalList T_RPAREN
    case A::ConditionalListNextWithArguments: {
        UiConditionalList* arguments =
            production == A::ConditionalListNextWithArguments ? closed<UiConditionalList>(NODE(5)) : nullptr;
        auto* condition = appendTo(AS(UiConditionalList, 1),
            make<UiConditionalList>(production == A::ConditionalListNextCompletion ? KStringRef() : TXT(3), arguments));
        condition->isCompletion = production == A::ConditionalListNextCompletion;
        condition->commaLocation = LOC(2);
        condition->identifierLocation = LOC(3);
        SET(condition);
        break;
    }

    // Declarations.
    // UiConstraintDeclaration: T_ANCHOR ConstraintExpression T_SEMICOLON
    case A::ConstraintDeclaration: {
        auto* constraint = make<UiConstraintDeclaration>(AS(ConstraintExpression, 2));
        constraint->anchorLocation = LOC(1);
        constraint->semicolonLocation = LOC(3);
        SET(constraint);
        break;
    }
    // UiEnumDeclaration: T_ENUM Name T_LBRACE UiEnumBody T_RBRACE
    case A::EnumDeclaration: {
        auto* declaration = make<UiEnumDeclaration>(TXT(2), AS(UiEnumClauseList, 4));
        declaration->enumLocation = LOC(1);
        declaration->identifierLocation = LOC(2);
        declaration->lbraceLocation = LOC(3);
        declaration->rbraceLocation = LOC(5);
        SET(declaration);
        break;
    }
    // UiAccessModifierList: UiAccessModifierList AccessModifier
    case A::AccessModifierListNext: {
        auto* modifier = appendTo(AS(UiAccessModifierList, 1), make<UiAccessModifierList>(TXT(2)));
        modifier->modifierLocation = LOC(2);
        SET(modifier);
        break;
    }
    // UiAccessModifierList: AccessModifier
    case A::AccessModifierListFirst: {
        auto* modifier = make<UiAccessModifierList>(TXT(1));
        modifier->modifierLocation = LOC(1);
        SET(modifier);
        break;
    }
    // UiPropertyValue: UiObjectDefinition
    case A::PropertyValueObject:
        SET(make<UiObjectBinding>(nullptr, AS(UiObjectDefinition, 1)));
        break;
    // UiPropertyValue: T_LBRACKET UiArrayMemberList T_RBRACKET T_SEMICOLON
    case A::PropertyValueArray:
    // UiPropertyValue: T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_SEMICOLON
    case A::PropertyValueArrayTrailingComma: {
        auto* binding = make<UiArrayBinding>(nullptr, closed<UiArrayMemberList>(NODE(2)));
        binding->lbracketLocation = LOC(1);
        if (production == A::PropertyValueArray) {
            binding->rbracketLocation = LOC(3);
            binding->semicolonLocation = LOC(4);
        } else {
            binding->commaLocation = LOC(3);
            binding->rbracketLocation = LOC(4);
            binding->semicolonLocation = LOC(5);
        }
        SET(binding);
        break;
    }
    // UiPropertyDeclaration: UiAccessModifierList T_PROPERTY TypeName DeclaredName T_SEMICOLON
    case A::PropertyModified:
    // UiPropertyDeclaration: T_PROPERTY TypeName DeclaredName T_SEMICOLON
    case A::Property:
    // UiPropertyDeclaration: UiAccessModifierList T_PROPERTY TypeName DeclaredName T_COLON UiPropertyValue
    case A::PropertyModifiedWithValue:
    // UiPropertyDeclaration: T_PROPERTY TypeName DeclaredName T_COLON UiPropertyValue
    case A::PropertyWithValue: {
        // [modifiers] property TypeName DeclaredName (';' | ':' value)
        const int p = (production == A::PropertyModified || production == A::PropertyModifiedWithValue) ? 2 : 1;
        auto* declaration = make<UiPropertyDeclaration>(p == 2 ? closed<UiAccessModifierList>(NODE(1)) : nullptr,
            AS(DeclarationKind, p + 1), makeQualifiedId(TXT(p + 2), LOC(p + 2)));
        declaration->propertyLocation = LOC(p);
        if (production == A::PropertyModified || production == A::Property) {
            declaration->semicolonLocation = LOC(p + 3);
        } else {
            declaration->colonLocation = LOC(p + 3);
            propertyInitialiser(declaration, NODE(p + 4), SYM(p + 4));
        }
        SET(declaration);
        break;
    }
    // UiAliasDeclaration: UiAccessModifierList T_ALIAS MemberName T_SEMICOLON
    case A::AliasModified:
    // UiAliasDeclaration: T_ALIAS MemberName T_SEMICOLON
    case A::Alias:
    // UiAliasDeclaration: UiAccessModifierList T_ALIAS MemberName T_COLON UiBindingStatement
    case A::AliasModifiedWithValue:
    // UiAliasDeclaration: T_ALIAS MemberName T_COLON UiBindingStatement
    case A::AliasWithValue: {
        // [modifiers] alias MemberName (';' | ':' statement)
        const int p = (production == A::AliasModified || production == A::AliasModifiedWithValue) ? 2 : 1;
        auto* type = makeDeclarationKind(makeQualifiedId(TXT(p), LOC(p)));
        auto* declaration = make<UiPropertyDeclaration>(
            p == 2 ? closed<UiAccessModifierList>(NODE(1)) : nullptr, type, makeQualifiedId(TXT(p + 1), LOC(p + 1)));
        declaration->propertyLocation = LOC(p);
        if (production == A::AliasModified || production == A::Alias) {
            declaration->semicolonLocation = LOC(p + 2);
        } else {
            declaration->colonLocation = LOC(p + 2);
            declaration->statement = NODE(p + 3);
        }
        SET(declaration);
        break;
    }
    // UiStaticConfigDeclaration: T_CONFIGURATION Name StringToken T_SEMICOLON
    case A::NamedConfiguration: {
        auto* declaration = make<UiStaticConfigDeclaration>(TXT(2), TXT(3));
        declaration->keywordLocation = LOC(1);
        declaration->identifierLocation = LOC(2);
        declaration->textLocation = LOC(3);
        SET(declaration);
        break;
    }
    // UiStaticConfigDeclaration: T_CONFIGURATION StringToken T_SEMICOLON
    case A::Configuration:
    // UiStaticConfigDeclaration: T_STATIC_CONFIG StringToken T_SEMICOLON
    case A::StaticConfig: {
        auto* declaration = make<UiStaticConfigDeclaration>(KStringRef(), TXT(2));
        declaration->keywordLocation = LOC(1);
        declaration->textLocation = LOC(2);
        SET(declaration);
        break;
    }
    // UiEventMember: T_ASYNC UiEventDeclaration
    case A::EventMemberAsync: {
        auto* declaration = AS(UiEventDeclaration, 2);
        declaration->isAsync = true;
        declaration->asyncLocation = LOC(1);
        SET(declaration);
        break;
    }
    // UiEventMember: UiAccessModifierList UiEventDeclaration
    case A::EventMemberModified: {
        auto* declaration = AS(UiEventDeclaration, 2);
        declaration->modifiers = closed<UiAccessModifierList>(NODE(1));
        SET(declaration);
        break;
    }
    // UiEventMember: UiAccessModifierList T_ASYNC UiEventDeclaration
    case A::EventMemberModifiedAsync: {
        auto* declaration = AS(UiEventDeclaration, 3);
        declaration->modifiers = closed<UiAccessModifierList>(NODE(1));
        declaration->isAsync = true;
        declaration->asyncLocation = LOC(2);
        SET(declaration);
        break;
    }
    // UiEventDeclaration: T_EVENT AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_SEMICOLON
    case A::EventWithParameters:
    // UiEventDeclaration: T_EVENT AnyIdentifier T_SEMICOLON
    case A::Event:
    // UiEventDeclaration: T_DELEGATE AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_SEMICOLON
    case A::DelegateWithParameters:
    // UiEventDeclaration: T_DELEGATE AnyIdentifier T_SEMICOLON
    case A::Delegate: {
        const bool withParameters = production == A::EventWithParameters || production == A::DelegateWithParameters;
        auto* declaration = make<UiEventDeclaration>(nullptr, TXT(2),
            withParameters ? AS(FormalParameterList, 4) : nullptr, withParameters ? AS(DeclarationKind, 6) : nullptr);
        declaration->isDelegate = production == A::DelegateWithParameters || production == A::Delegate;
        declaration->eventLocation = LOC(1);
        declaration->identifierLocation = LOC(2);
        declaration->semicolonLocation = LOC(withParameters ? 7 : 3);
        SET(declaration);
        break;
    }
    // UiFunctionMember: UiAccessModifierList UiFunction
    case A::FunctionMemberModified:
        SET(make<UiFunctionDeclaration>(closed<UiAccessModifierList>(NODE(1)), AS(FunctionDeclaration, 2)));
        break;
    // UiFunctionMember: UiFunction
    case A::FunctionMember:
        SET(make<UiFunctionDeclaration>(nullptr, AS(FunctionDeclaration, 1)));
        break;
    // UiEnumBody: UiEnumClauseList
    case A::EnumBody:
        SET(closed<UiEnumClauseList>(NODE(1)));
        break;
    // UiEnumClauseList: T_CASE Name T_SEMICOLON
    case A::EnumClauseFirst: {
        auto* clause = make<UiEnumClauseList>(TXT(2));
        clause->caseLocation = LOC(1);
        clause->identifierLocation = LOC(2);
        SET(clause);
        break;
    }
    // UiEnumClauseList: UiEnumClauseList T_CASE Name T_SEMICOLON
    case A::EnumClauseNext: {
        auto* clause = appendTo(AS(UiEnumClauseList, 1), make<UiEnumClauseList>(TXT(3)));
        clause->caseLocation = LOC(2);
        clause->identifierLocation = LOC(3);
        SET(clause);
        break;
    }
    // UiTransitionTrigger: QualifiedName T_SEMICOLON
    case A::TransitionTrigger:
        SET(make<UiTransitionTrigger>(NODE(1)));
        break;
    // UiTransitionTrigger: QualifiedName LeftParen IdentifierListOpt T_RPAREN T_SEMICOLON
    case A::TransitionTriggerWithArguments: {
        auto* trigger = make<UiTransitionTrigger>(NODE(1), AS(IdentifierList, 3));
        trigger->lparenLocation = LOC(2);
        trigger->rparenLocation = LOC(4);
        SET(trigger);
        break;
    }
    // UiAnnotation: T_DEBUG
    case A::AnnotationDebug:
        SETCODE(1);
        break;
    // UiAnnotation: T_DESIGNER
    case A::AnnotationDesigner:
        SETCODE(2);
        break;
    // UiAnnotationList: UiAnnotation UiAnnotationList
    case A::AnnotationList:
        SETCODE(CODE(1) | CODE(2));
        break;
    // UiObjectInitializer: UiAnnotationList T_LBRACE T_RBRACE
    case A::InitializerAnnotatedEmpty:
    // UiObjectInitializer: T_LBRACE T_RBRACE
    case A::InitializerEmpty:
    // UiObjectInitializer: UiAnnotationList T_LBRACE UiObjectMemberList T_RBRACE
    case A::InitializerAnnotated:
    // UiObjectInitializer: T_LBRACE UiObjectMemberList T_RBRACE
    case A::Initializer:
    // UiBehaviorBody: T_LBRACE T_RBRACE
    case A::BehaviorBodyEmpty:
    // UiBehaviorBody: T_LBRACE UiBehaviorMemberList T_RBRACE
    case A::BehaviorBody: {
        const bool annotated = production == A::InitializerAnnotatedEmpty || production == A::InitializerAnnotated;
        const int brace = annotated ? 2 : 1;
        const bool withMembers =
            production == A::InitializerAnnotated || production == A::Initializer || production == A::BehaviorBody;
        auto* initializer =
            make<UiObjectInitializer>(withMembers ? closed<UiObjectMemberList>(NODE(brace + 1)) : nullptr);
        initializer->annotations = annotated ? CODE(1) : 0;
        initializer->lbraceLocation = LOC(brace);
        initializer->rbraceLocation = LOC(withMembers ? brace + 2 : brace + 1);
        SET(initializer);
        break;
    }
    // AddOperator: T_PLUS
    case A::AddOperatorPlus:
        SETCODE(0);
        break;
    // AddOperator: T_MINUS
    case A::AddOperatorMinus:
        SETCODE(33);
        break;
    // ConstraintTarget: QualifiedName
    case A::ConstraintTarget:
        SET(qualifiedIdInPlaceOf(NODE(1)));
        break;
    // SignedNumber: T_MINUS NumericLiteral
    case A::SignedNumberMinus:
    // SignedNumber: T_PLUS NumericLiteral
    case A::SignedNumberPlus: {
        auto* literal = AS(NumericLiteral, 2);
        if (foldSign(SYM(1), literal, false)) {
            if (production == A::SignedNumberMinus)
                literal->value = -literal->value;
        } else {
            error(LOC(1),
                production == A::SignedNumberMinus ? "Syntax error; unexpected '-'" : "Syntax error; unexpected '+'");
        }
        SET(literal);
        break;
    }
    // ConstraintRightHandSide: SignedNumber T_STAR ConstraintTarget
    case A::ConstraintScaled:
    // ConstraintRightHandSide: ConstraintTarget
    case A::ConstraintReference:
    // ConstraintRightHandSide: SignedNumber T_STAR ConstraintTarget AddOperator QualifiedName
    case A::ConstraintScaledOffsetName:
    // ConstraintRightHandSide: SignedNumber T_STAR ConstraintTarget AddOperator SignedNumber
    case A::ConstraintScaledOffsetNumber:
    // ConstraintRightHandSide: ConstraintTarget AddOperator QualifiedName
    case A::ConstraintOffsetName:
    // ConstraintRightHandSide: ConstraintTarget AddOperator SignedNumber
    case A::ConstraintOffsetNumber:
    // ConstraintRightHandSide: SignedNumber
    case A::ConstraintConstant: {
        auto* side = make<ConstraintRightHandSide>();
        switch (production) {
        case A::ConstraintScaled:
            side->multiplier = AS(NumericLiteral, 1);
            side->reference = AS(UiQualifiedId, 3);
            break;
        case A::ConstraintReference:
            side->reference = AS(UiQualifiedId, 1);
            break;
        case A::ConstraintScaledOffsetName:
        case A::ConstraintScaledOffsetNumber:
            side->multiplier = AS(NumericLiteral, 1);
            side->reference = AS(UiQualifiedId, 3);
            side->op = CODE(4);
            side->constant = NODE(5);
            break;
        case A::ConstraintOffsetName:
        case A::ConstraintOffsetNumber:
            side->reference = AS(UiQualifiedId, 1);
            side->op = CODE(2);
            side->constant = NODE(3);
            break;
        default:
            side->constant = NODE(1);
            break;
        }
        SET(side);
        break;
    }
    // ConstraintExpression: ConstraintTarget
    case A::ConstraintExpression:
    // ConstraintExpression: ConstraintTarget T_AT UiStateArguments
    case A::ConstraintExpressionInState:
    // ConstraintExpression: ConstraintTarget T_EQ ConstraintRightHandSide
    case A::ConstraintExpressionValue:
    // ConstraintExpression: ConstraintTarget T_AT UiStateArguments T_EQ ConstraintRightHandSide
    case A::ConstraintExpressionInStateValue: {
        auto* constraint = make<ConstraintExpression>(AS(UiQualifiedId, 1));
        if (production == A::ConstraintExpressionInState || production == A::ConstraintExpressionInStateValue)
            constraint->conditions = AS(UiConditionalList, 3);
        if (production == A::ConstraintExpressionValue) {
            constraint->value = AS(ConstraintRightHandSide, 3);
            constraint->equalsLocation = LOC(2);
        } else if (production == A::ConstraintExpressionInStateValue) {
            constraint->value = AS(ConstraintRightHandSide, 5);
            constraint->equalsLocation = LOC(4);
        }
        SET(constraint);
        break;
    }
    // UiEditorOpt: %empty
    case A::EditorOptEmpty:
        SET(nullptr);
        break;
    // UiRootMemberList: UiRootMember
    case A::RootMemberListFirst:
    // UiObjectMemberList: UiObjectMember
    case A::MemberListFirst:
    // UiBehaviorMemberList: UiBehaviorMember
    case A::BehaviorMemberListFirst:
        SET(make<UiObjectMemberList>(AS(UiObjectMember, 1)));
        break;
    // UiRootMemberList: UiRootMemberList UiRootMember
    case A::RootMemberListNext:
    // UiObjectMemberList: UiObjectMemberList UiObjectMember
    case A::MemberListNext:
    // UiBehaviorMemberList: UiBehaviorMemberList UiBehaviorMember
    case A::BehaviorMemberListNext:
        SET(appendTo(AS(UiObjectMemberList, 1), make<UiObjectMemberList>(AS(UiObjectMember, 2))));
        break;
    // UiRootMembersOpt: UiRootMemberList
    case A::RootMembersOpt:
        SET(closed<UiObjectMemberList>(NODE(1)));
        break;
    // UiImportListOpt: UiImportList
    case A::ImportListOpt:
        SET(closed<UiImportList>(NODE(1)));
        break;
    // UiImportList: UiImport
    case A::ImportListFirst:
        SET(make<UiImportList>(AS(UiImport, 1)));
        break;
    // UiImportList: UiImportList UiImport
    case A::ImportListNext: {
        SET(appendTo(AS(UiImportList, 1), make<UiImportList>(AS(UiImport, 2))));
        break;
    }
    // UiEditorDataList: UiEditorData
    case A::EditorDataListFirst:
        SET(make<UiEditorDataList>(AS(UiEditorData, 1)));
        break;
    // UiEditorDataList: UiEditorDataList UiEditorData
    case A::EditorDataListNext: {
        SET(appendTo(AS(UiEditorDataList, 1), make<UiEditorDataList>(AS(UiEditorData, 2))));
        break;
    }
    // Empty: %empty
    case A::Empty:
        break; // value null, empty location and text: set for every empty production
    // UiArrayMemberList: UiObjectDefinition
    case A::ArrayMemberListFirst:
        SET(make<UiArrayMemberList>(AS(UiObjectMember, 1)));
        break;
    // UiArrayMemberList: UiArrayMemberList T_COMMA UiObjectDefinition
    case A::ArrayMemberListNext: {
        auto* member = appendTo(AS(UiArrayMemberList, 1), make<UiArrayMemberList>(AS(UiObjectMember, 3)));
        member->commaLocation = LOC(2);
        SET(member);
        break;
    }
    }
    return true;
}

} // namespace Silver
