/* Grammar of the component language: one LALR(1) grammar for whole files and
 * for the fifteen start symbols the editors and the compiler parse on their own.
 *
 * Only the tables are used: compiler/parser/parse_tables.cpp includes the
 * generated C and exports the lookups that the hand-written driver
 * (parser.cpp) and the code generator's recogniser run. Production k of the
 * driver is bison rule k + 1 (bison's rule 0 is the augmented start, the
 * driver's last production).
 *
 * Every rule is one line, "Lhs: symbols;", followed by a comment that tags it:
 *     @Name        the rule has an action, in its family's switch;
 *     @Name pass   no action: the entry of its first symbol stays;
 *     @Name twin   the T_AUTOMATIC_SEMICOLON twin of the rule ending in ';'.
 * A comment line "@family Name" starts the rules whose actions form one
 * family: one switch on the enum NameAction, in a parser_actions_*.cpp file.
 * productions.cmake reads the tags and bison's report and generates
 * kivo_productions.h: the Production enum (names to bison's numbers), the
 * family enums and the kind and family of each production.
 *
 * The tokens are the rows of tokens.def: tokens.cmake writes their %token
 * lines in place of the "@tokens" line below into <build>/compiler/
 * kivo_grammar.y, the file bison reads (its messages give that file's lines).
 *
 * Five conflicts in three states, resolved the default way (shift over
 * reduce, the earlier production on reduce/reduce):
 *   - '{' where a block and an object literal may both start, on '}': the
 *     empty statement list wins, so '{}' there is an empty block;
 *   - after a state-argument name, on either '(': shift (a nested list);
 *   - after a qualified name that may start an object definition, on 'as' and
 *     '{': shift (the object definition).
 * Bison 3.8 honours %expect-rr only with %glr-parser; the GLR skeleton is used
 * for that check alone and emits the same LALR tables as the yacc skeleton.
 */

%define lr.type lalr
%define api.prefix {kivo_yy}
%glr-parser
%expect 4
%expect-rr 1

%code {
/* The generated parse function is never called; these satisfy it. */
static int kivo_yylex(void) { return 0; }
static void kivo_yyerror(const char*) {}
}

/* @tokens: one %token line per row of tokens.def, written by tokens.cmake */

%start Start

%%

/* @family Ui */
Start: T_START_PROGRAM UiProgram; /* @StartProgram */
Start: T_START_STATEMENT Statement; /* @StartStatement */
Start: T_START_EXPRESSION SingleExpression; /* @StartExpression */
Start: T_START_ARGUMENT_LIST ArgumentListOpt; /* @StartArgumentList */
Start: T_START_SCRIPT_BINDING UiScriptBinding; /* @StartScriptBinding */
Start: T_START_ARRAY_BINDING UiArrayBinding; /* @StartArrayBinding */
Start: T_START_ARRAY_BINDING UiBindingPrefix T_LBRACKET T_RBRACKET T_AUTOMATIC_SEMICOLON; /* @StartEmptyArrayBindingTwin twin */
Start: T_START_ARRAY_BINDING UiBindingPrefix T_LBRACKET T_RBRACKET T_SEMICOLON; /* @StartEmptyArrayBinding */
Start: T_START_OBJECT_BINDING QualifiedName T_COLON; /* @StartObjectBinding */
Start: T_START_TRANSITION_TRIGGER UiTransitionTrigger; /* @StartTransitionTrigger */
Start: T_START_BINDING_STATEMENT UiBindingStatement; /* @StartBindingStatement */
Start: T_START_QUALIFIED_ID QualifiedName; /* @StartQualifiedId */
Start: T_START_CONSTRAINT UiConstraintDeclaration; /* @StartConstraint */
Start: T_START_EVENT_HANDLER UiEventHandler; /* @StartEventHandler */
Start: T_START_BEHAVIOR_ON_LIST UiBehaviorOnList; /* @StartBehaviorOnList */
Start: T_START_STATIC_CONFIG UiStaticConfigDeclaration; /* @StartStaticConfig */
Start: T_START_STATEMENT_LIST StatementListOpt2; /* @StartStatementList */
UiProgram: UiEditorOpt UiEditorDataList UiImportListOpt UiRootMembersOpt; /* @ProgramWithEditorData */
UiProgram: UiEditorOpt UiImportListOpt UiRootMembersOpt; /* @Program */
UiEditor: T_EDITOR QualifiedName; /* @Editor */
UiEditorData: T_EDITOR_DATA T_STRING_LITERAL T_STRING_LITERAL T_AUTOMATIC_SEMICOLON; /* @EditorDataTwin twin */
UiEditorData: T_EDITOR_DATA T_STRING_LITERAL T_STRING_LITERAL T_SEMICOLON; /* @EditorData */
UiImport: T_IMPORT QualifiedName T_AS Name T_AUTOMATIC_SEMICOLON; /* @ImportTwin twin */
UiImport: T_IMPORT QualifiedName T_AS Name T_SEMICOLON; /* @Import */
UiRootMember: UiIncompleteMember; /* @RootIncompleteMember pass */
UiRootMember: UiObjectDefinition; /* @RootObjectDefinition pass */
UiRootMember: UiNamedObject; /* @RootNamedObject pass */
UiRootMember: UiEventHandler; /* @RootEventHandler pass */
UiRootMember: UiBehaviorDefinition; /* @RootBehaviorDefinition pass */
UiObjectMember: UiIncompleteMember; /* @MemberIncomplete pass */
UiObjectMember: UiStaticConfigDeclaration; /* @MemberStaticConfig pass */
UiObjectMember: UiForEachStatement; /* @MemberForEach pass */
UiObjectMember: UiArrayBinding; /* @MemberArrayBinding pass */
UiObjectMember: UiObjectBinding; /* @MemberObjectBinding pass */
UiObjectMember: UiScriptBinding; /* @MemberScriptBinding pass */
UiObjectMember: T_ALIAS T_AUTOMATIC_SEMICOLON; /* @MemberAliasOnlyTwin twin */
UiObjectMember: T_ELEMENT T_AUTOMATIC_SEMICOLON; /* @MemberElementOnlyTwin twin */
UiObjectMember: T_ENUM T_AUTOMATIC_SEMICOLON; /* @MemberEnumOnlyTwin twin */
UiObjectMember: T_EVENT T_AUTOMATIC_SEMICOLON; /* @MemberEventOnlyTwin twin */
UiObjectMember: T_DELEGATE T_AUTOMATIC_SEMICOLON; /* @MemberDelegateOnlyTwin twin */
UiObjectMember: T_FOR T_AUTOMATIC_SEMICOLON; /* @MemberForOnlyTwin twin */
UiObjectMember: T_FUNCTION T_AUTOMATIC_SEMICOLON; /* @MemberFunctionOnlyTwin twin */
UiObjectMember: T_ON T_AUTOMATIC_SEMICOLON; /* @MemberOnOnlyTwin twin */
UiObjectMember: T_PROPERTY T_AUTOMATIC_SEMICOLON; /* @MemberPropertyOnlyTwin twin */
UiObjectMember: T_WITH T_AUTOMATIC_SEMICOLON; /* @MemberWithOnlyTwin twin */
UiObjectMember: T_ALIAS T_SEMICOLON; /* @MemberAliasOnly */
UiObjectMember: T_ELEMENT T_SEMICOLON; /* @MemberElementOnly */
UiObjectMember: T_ENUM T_SEMICOLON; /* @MemberEnumOnly */
UiObjectMember: T_EVENT T_SEMICOLON; /* @MemberEventOnly */
UiObjectMember: T_DELEGATE T_SEMICOLON; /* @MemberDelegateOnly */
UiObjectMember: T_FOR T_SEMICOLON; /* @MemberForOnly */
UiObjectMember: T_FUNCTION T_SEMICOLON; /* @MemberFunctionOnly */
UiObjectMember: T_ON T_SEMICOLON; /* @MemberOnOnly */
UiObjectMember: T_PROPERTY T_SEMICOLON; /* @MemberPropertyOnly */
UiObjectMember: T_WITH T_SEMICOLON; /* @MemberWithOnly */
UiObjectMember: T_WITH UiIncompleteMember; /* @MemberWithIncomplete */
UiObjectMember: T_WITH UiObjectDefinition; /* @MemberWithObjectDefinition */
UiObjectMember: UiObjectDefinition; /* @MemberObjectDefinition pass */
UiObjectMember: UiNamedObject; /* @MemberNamedObject pass */
UiObjectMember: UiEventHandler; /* @MemberEventHandler pass */
UiObjectMember: UiBehaviorDefinition; /* @MemberBehaviorDefinition pass */
UiObjectMember: UiConstraintDeclaration; /* @MemberConstraint pass */
UiObjectMember: UiEnumDeclaration; /* @MemberEnum pass */
UiObjectMember: UiPropertyDeclaration; /* @MemberProperty pass */
UiObjectMember: UiAliasDeclaration; /* @MemberAlias pass */
UiObjectMember: UiFunctionMember; /* @MemberFunction pass */
UiObjectMember: UiEventMember; /* @MemberEvent pass */
UiBehaviorMember: UiIncompleteMember; /* @BehaviorMemberIncomplete */
UiBehaviorMember: UiArrayBinding; /* @BehaviorMemberArrayBinding pass */
UiBehaviorMember: UiObjectBinding; /* @BehaviorMemberObjectBinding pass */
UiBehaviorMember: UiScriptBinding; /* @BehaviorMemberScriptBinding pass */
UiIncompleteMember: QualifiedName T_AUTOMATIC_SEMICOLON; /* @IncompleteNameTwin twin */
UiIncompleteMember: QualifiedName T_SEMICOLON; /* @IncompleteName */
UiIncompleteMember: QualifiedName T_AT UiStateArguments T_AUTOMATIC_SEMICOLON; /* @IncompleteStateNameTwin twin */
UiIncompleteMember: QualifiedName T_AT UiStateArguments T_SEMICOLON; /* @IncompleteStateName */
UiNamedObject: T_ATTACHED T_LBRACE UiRootMembersOpt T_RBRACE; /* @AttachedObject */
UiNamedObject: T_ELEMENT AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN T_LBRACE UiRootMembersOpt T_RBRACE; /* @ElementWithParameters */
UiNamedObject: T_ELEMENT AnyIdentifier T_LBRACE UiRootMembersOpt T_RBRACE; /* @Element */
UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_AUTOMATIC_SEMICOLON; /* @ForEachObjectTwin twin */
UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_SEMICOLON; /* @ForEachObject */
UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_LBRACE UiRootMembersOpt T_RBRACE; /* @ForEachObjectBody */
UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_AS Name T_LBRACE UiRootMembersOpt T_RBRACE; /* @ForEachObjectNamedBody */
UiObjectDefinition: QualifiedName T_AS Name UiObjectInitializer; /* @ObjectDefinitionNamed */
UiObjectDefinition: QualifiedName UiObjectInitializer; /* @ObjectDefinition */
UiBindingStatement: Block; /* @BindingStatementBlock pass */
UiBindingStatement: ExpressionStatement; /* @BindingStatementExpression pass */
UiBindingStatement: IfStatement; /* @BindingStatementIf pass */
UiBindingStatement: SwitchStatement; /* @BindingStatementSwitch pass */
UiBindingStatement: BlockStringStatement; /* @BindingStatementBlockString pass */
UiBindingStatement: T_AUTOMATIC_SEMICOLON; /* @BindingStatementEmptyTwin twin */
UiBindingStatement: T_SEMICOLON; /* @BindingStatementEmpty */
UiEventHandler: T_ON T_AT QualifiedName HandlerBody; /* @HandlerAt */
UiEventHandler: T_ON QualifiedName LeftParen IdentifierListOpt T_RPAREN HandlerBody; /* @HandlerWithParameters */
UiEventHandler: T_ON QualifiedName HandlerBody; /* @Handler */
StateChange: T_ENTERED; /* @StateChangeEntered pass */
StateChange: T_EXITED; /* @StateChangeExited pass */
StateChange: T_CHANGED; /* @StateChangeChanged pass */
UiEventHandler: T_ON T_AT QualifiedName StateChange HandlerBody; /* @HandlerAtStateChange */
UiEventHandler: T_ON QualifiedName StateChange HandlerBody; /* @HandlerStateChange */
UiBehaviorOnTarget: T_STAR; /* @BehaviorTargetAll */
UiBehaviorOnTarget: QualifiedName; /* @BehaviorTarget */
UiBehaviorOnTarget: QualifiedName T_AT UiBehaviorStateArguments; /* @BehaviorTargetInState */
UiBehaviorOnList: UiBehaviorOnTarget; /* @BehaviorOnListFirst pass */
UiBehaviorOnList: UiBehaviorOnList T_COMMA UiBehaviorOnTarget; /* @BehaviorOnListNext */
UiBehaviorDefinition: T_BEHAVIOR T_ON UiBehaviorOnList UiBehaviorBody; /* @BehaviorDefinition */
UiBindingPrefix: UiBindingPrefix QualifiedName T_COLON; /* @BindingPrefixChained */
UiBindingPrefix: UiBindingPrefix QualifiedName T_AT UiStateArguments T_COLON; /* @BindingPrefixChainedInState */
UiBindingPrefix: QualifiedName T_COLON; /* @BindingPrefix */
UiBindingPrefix: QualifiedName T_AT UiStateArguments T_COLON; /* @BindingPrefixInState */
UiScriptBinding: UiBindingPrefix UiBindingStatement; /* @ScriptBinding */
UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_RBRACKET T_AUTOMATIC_SEMICOLON; /* @ArrayBindingTwin twin */
UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_RBRACKET T_SEMICOLON; /* @ArrayBinding */
UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_AUTOMATIC_SEMICOLON; /* @ArrayBindingTrailingCommaTwin twin */
UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_SEMICOLON; /* @ArrayBindingTrailingComma */
UiObjectBinding: UiBindingPrefix UiObjectDefinition; /* @ObjectBinding */
UiBehaviorStateArguments: LeftParen UiConditionalList T_RPAREN; /* @BehaviorStateArgumentsList */
UiStateArguments: LeftParen UiConditionalList T_RPAREN; /* @StateArgumentsParenthesised */
UiBehaviorStateArguments: UiConditional; /* @BehaviorStateArgumentsOne */
UiStateArguments: UiConditionalList; /* @StateArgumentsList */
UiConditional: Name LeftParen UiConditionalList T_RPAREN; /* @ConditionalWithArguments */
UiConditional: CompletionMarker; /* @ConditionalCompletion */
UiConditional: Name; /* @ConditionalName */
UiConditional: T_PLACEHOLDER; /* @ConditionalPlaceholder */
UiConditionalList: UiConditional; /* @ConditionalListFirst pass */
UiConditionalList: UiConditionalList T_COMMA CompletionMarker; /* @ConditionalListNextCompletion */
UiConditionalList: UiConditionalList T_COMMA Name; /* @ConditionalListNextName */
UiConditionalList: UiConditionalList T_COMMA Name LeftParen UiConditionalList T_RPAREN; /* @ConditionalListNextWithArguments */
UiConstraintDeclaration: T_ANCHOR ConstraintExpression T_AUTOMATIC_SEMICOLON; /* @ConstraintDeclarationTwin twin */
UiConstraintDeclaration: T_ANCHOR ConstraintExpression T_SEMICOLON; /* @ConstraintDeclaration */
UiEnumDeclaration: T_ENUM Name T_LBRACE UiEnumBody T_RBRACE; /* @EnumDeclaration */
AccessModifier: T_PRIVATE; /* @AccessModifierPrivate pass */
AccessModifier: T_READONLY; /* @AccessModifierReadonly pass */
AccessModifier: T_STATIC; /* @AccessModifierStatic pass */
UiAccessModifierList: UiAccessModifierList AccessModifier; /* @AccessModifierListNext */
UiAccessModifierList: AccessModifier; /* @AccessModifierListFirst */
UiPropertyValue: UiBindingStatement; /* @PropertyValueStatement pass */
UiPropertyValue: UiObjectDefinition; /* @PropertyValueObject */
UiPropertyValue: T_LBRACKET UiArrayMemberList T_RBRACKET T_AUTOMATIC_SEMICOLON; /* @PropertyValueArrayTwin twin */
UiPropertyValue: T_LBRACKET UiArrayMemberList T_RBRACKET T_SEMICOLON; /* @PropertyValueArray */
UiPropertyValue: T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_AUTOMATIC_SEMICOLON; /* @PropertyValueArrayTrailingCommaTwin twin */
UiPropertyValue: T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_SEMICOLON; /* @PropertyValueArrayTrailingComma */
UiPropertyDeclaration: UiAccessModifierList T_PROPERTY TypeName DeclaredName T_AUTOMATIC_SEMICOLON; /* @PropertyModifiedTwin twin */
UiPropertyDeclaration: UiAccessModifierList T_PROPERTY TypeName DeclaredName T_SEMICOLON; /* @PropertyModified */
UiPropertyDeclaration: T_PROPERTY TypeName DeclaredName T_AUTOMATIC_SEMICOLON; /* @PropertyTwin twin */
UiPropertyDeclaration: T_PROPERTY TypeName DeclaredName T_SEMICOLON; /* @Property */
UiPropertyDeclaration: UiAccessModifierList T_PROPERTY TypeName DeclaredName T_COLON UiPropertyValue; /* @PropertyModifiedWithValue */
UiPropertyDeclaration: T_PROPERTY TypeName DeclaredName T_COLON UiPropertyValue; /* @PropertyWithValue */
UiAliasDeclaration: UiAccessModifierList T_ALIAS MemberName T_AUTOMATIC_SEMICOLON; /* @AliasModifiedTwin twin */
UiAliasDeclaration: UiAccessModifierList T_ALIAS MemberName T_SEMICOLON; /* @AliasModified */
UiAliasDeclaration: T_ALIAS MemberName T_AUTOMATIC_SEMICOLON; /* @AliasTwin twin */
UiAliasDeclaration: T_ALIAS MemberName T_SEMICOLON; /* @Alias */
UiAliasDeclaration: UiAccessModifierList T_ALIAS MemberName T_COLON UiBindingStatement; /* @AliasModifiedWithValue */
UiAliasDeclaration: T_ALIAS MemberName T_COLON UiBindingStatement; /* @AliasWithValue */
UiStaticConfigDeclaration: T_STATIC_CONFIG StringToken T_AUTOMATIC_SEMICOLON; /* @StaticConfigTwin twin */
UiStaticConfigDeclaration: T_CONFIGURATION StringToken T_AUTOMATIC_SEMICOLON; /* @ConfigurationTwin twin */
UiStaticConfigDeclaration: T_CONFIGURATION Name StringToken T_AUTOMATIC_SEMICOLON; /* @NamedConfigurationTwin twin */
UiStaticConfigDeclaration: T_CONFIGURATION Name StringToken T_SEMICOLON; /* @NamedConfiguration */
UiStaticConfigDeclaration: T_CONFIGURATION StringToken T_SEMICOLON; /* @Configuration */
UiStaticConfigDeclaration: T_STATIC_CONFIG StringToken T_SEMICOLON; /* @StaticConfig */
UiEventMember: UiEventDeclaration; /* @EventMember pass */
UiEventMember: T_ASYNC UiEventDeclaration; /* @EventMemberAsync */
UiEventMember: UiAccessModifierList UiEventDeclaration; /* @EventMemberModified */
UiEventMember: UiAccessModifierList T_ASYNC UiEventDeclaration; /* @EventMemberModifiedAsync */
UiEventDeclaration: T_EVENT AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_AUTOMATIC_SEMICOLON; /* @EventWithParametersTwin twin */
UiEventDeclaration: T_EVENT AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_SEMICOLON; /* @EventWithParameters */
UiEventDeclaration: T_EVENT AnyIdentifier T_AUTOMATIC_SEMICOLON; /* @EventTwin twin */
UiEventDeclaration: T_EVENT AnyIdentifier T_SEMICOLON; /* @Event */
UiEventDeclaration: T_DELEGATE AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_AUTOMATIC_SEMICOLON; /* @DelegateWithParametersTwin twin */
UiEventDeclaration: T_DELEGATE AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_SEMICOLON; /* @DelegateWithParameters */
UiEventDeclaration: T_DELEGATE AnyIdentifier T_AUTOMATIC_SEMICOLON; /* @DelegateTwin twin */
UiEventDeclaration: T_DELEGATE AnyIdentifier T_SEMICOLON; /* @Delegate */
UiFunctionMember: UiAccessModifierList UiFunction; /* @FunctionMemberModified */
UiFunctionMember: UiFunction; /* @FunctionMember */
UiEnumBody: Empty; /* @EnumBodyEmpty pass */
UiEnumBody: UiEnumClauseList; /* @EnumBody */
UiEnumClauseList: T_CASE Name T_AUTOMATIC_SEMICOLON; /* @EnumClauseFirstTwin twin */
UiEnumClauseList: T_CASE Name T_SEMICOLON; /* @EnumClauseFirst */
UiEnumClauseList: UiEnumClauseList T_CASE Name T_AUTOMATIC_SEMICOLON; /* @EnumClauseNextTwin twin */
UiEnumClauseList: UiEnumClauseList T_CASE Name T_SEMICOLON; /* @EnumClauseNext */
UiTransitionTrigger: QualifiedName T_AUTOMATIC_SEMICOLON; /* @TransitionTriggerTwin twin */
UiTransitionTrigger: QualifiedName T_SEMICOLON; /* @TransitionTrigger */
UiTransitionTrigger: QualifiedName LeftParen IdentifierListOpt T_RPAREN T_AUTOMATIC_SEMICOLON; /* @TransitionTriggerWithArgumentsTwin twin */
UiTransitionTrigger: QualifiedName LeftParen IdentifierListOpt T_RPAREN T_SEMICOLON; /* @TransitionTriggerWithArguments */
UiAnnotation: T_DEBUG; /* @AnnotationDebug */
UiAnnotation: T_DESIGNER; /* @AnnotationDesigner */
UiAnnotationList: UiAnnotation; /* @AnnotationListLast pass */
UiAnnotationList: UiAnnotation UiAnnotationList; /* @AnnotationList */
UiObjectInitializer: UiAnnotationList T_LBRACE T_RBRACE; /* @InitializerAnnotatedEmpty */
UiObjectInitializer: T_LBRACE T_RBRACE; /* @InitializerEmpty */
UiObjectInitializer: UiAnnotationList T_LBRACE UiObjectMemberList T_RBRACE; /* @InitializerAnnotated */
UiObjectInitializer: T_LBRACE UiObjectMemberList T_RBRACE; /* @Initializer */
UiBehaviorBody: T_LBRACE T_RBRACE; /* @BehaviorBodyEmpty */
UiBehaviorBody: T_LBRACE UiBehaviorMemberList T_RBRACE; /* @BehaviorBody */
AddOperator: T_PLUS; /* @AddOperatorPlus */
AddOperator: T_MINUS; /* @AddOperatorMinus */
ConstraintTarget: QualifiedName; /* @ConstraintTarget */
SignedNumber: NumericLiteral; /* @SignedNumber pass */
SignedNumber: T_MINUS NumericLiteral; /* @SignedNumberMinus */
SignedNumber: T_PLUS NumericLiteral; /* @SignedNumberPlus */
ConstraintRightHandSide: SignedNumber T_STAR ConstraintTarget; /* @ConstraintScaled */
ConstraintRightHandSide: ConstraintTarget; /* @ConstraintReference */
ConstraintRightHandSide: SignedNumber T_STAR ConstraintTarget AddOperator QualifiedName; /* @ConstraintScaledOffsetName */
ConstraintRightHandSide: SignedNumber T_STAR ConstraintTarget AddOperator SignedNumber; /* @ConstraintScaledOffsetNumber */
ConstraintRightHandSide: ConstraintTarget AddOperator QualifiedName; /* @ConstraintOffsetName */
ConstraintRightHandSide: ConstraintTarget AddOperator SignedNumber; /* @ConstraintOffsetNumber */
ConstraintRightHandSide: SignedNumber; /* @ConstraintConstant */
ConstraintExpression: ConstraintTarget; /* @ConstraintExpression */
ConstraintExpression: ConstraintTarget T_AT UiStateArguments; /* @ConstraintExpressionInState */
ConstraintExpression: ConstraintTarget T_EQ ConstraintRightHandSide; /* @ConstraintExpressionValue */
ConstraintExpression: ConstraintTarget T_AT UiStateArguments T_EQ ConstraintRightHandSide; /* @ConstraintExpressionInStateValue */
UiEditorOpt: %empty; /* @EditorOptEmpty */
UiEditorOpt: UiEditor; /* @EditorOpt pass */
UiRootMemberList: UiRootMember; /* @RootMemberListFirst */
UiRootMemberList: UiRootMemberList UiRootMember; /* @RootMemberListNext */
UiRootMembersOpt: Empty; /* @RootMembersOptEmpty pass */
UiRootMembersOpt: UiRootMemberList; /* @RootMembersOpt */
UiImportListOpt: Empty; /* @ImportListOptEmpty pass */
UiImportListOpt: UiImportList; /* @ImportListOpt */
UiImportList: UiImport; /* @ImportListFirst */
UiImportList: UiImportList UiImport; /* @ImportListNext */
UiEditorDataList: UiEditorData; /* @EditorDataListFirst */
UiEditorDataList: UiEditorDataList UiEditorData; /* @EditorDataListNext */
Empty: %empty; /* @Empty */
UiObjectMemberList: UiObjectMember; /* @MemberListFirst */
UiObjectMemberList: UiObjectMemberList UiObjectMember; /* @MemberListNext */
UiBehaviorMemberList: UiBehaviorMember; /* @BehaviorMemberListFirst */
UiBehaviorMemberList: UiBehaviorMemberList UiBehaviorMember; /* @BehaviorMemberListNext */
UiArrayMemberList: UiObjectDefinition; /* @ArrayMemberListFirst */
UiArrayMemberList: UiArrayMemberList T_COMMA UiObjectDefinition; /* @ArrayMemberListNext */
LeftParen: T_LPAREN; /* @LeftParen pass */
LeftParen: T_LPAREN_NL; /* @LeftParenNewLine pass */
LeftParenOpt: LeftParen; /* @LeftParenOpt pass */
LeftParenOpt: Empty; /* @LeftParenOptEmpty pass */
RightParenOpt: T_RPAREN; /* @RightParenOpt pass */
RightParenOpt: Empty; /* @RightParenOptEmpty pass */
StringToken: T_MULTILINE_STRING_LITERAL; /* @StringTokenMultiline pass */
StringToken: T_DATA_STRING_LITERAL; /* @StringTokenData pass */
StringToken: T_STRING_LITERAL; /* @StringToken pass */
CompletionMarker: T_COMPLETION; /* @CompletionMarker pass */
CompletionMarker: T_COMPLETION_NL; /* @CompletionMarkerNewLine pass */
AnyIdentifier: T_IDENTIFIER_NL; /* @AnyIdentifierNewLine pass */
AnyIdentifier: T_UPPER_IDENTIFIER_NL; /* @AnyIdentifierUpperNewLine pass */
AnyIdentifier: Identifier; /* @AnyIdentifier pass */
AnyIdentifier: T_ENTERED; /* @AnyIdentifierEntered pass */
AnyIdentifier: T_EXITED; /* @AnyIdentifierExited pass */
Identifier: T_IDENTIFIER; /* @Identifier pass */
Identifier: T_UPPER_IDENTIFIER; /* @IdentifierUpper pass */
UpperIdentifier: T_UPPER_IDENTIFIER; /* @UpperIdentifier pass */
UpperIdentifier: T_UPPER_IDENTIFIER_NL; /* @UpperIdentifierNewLine pass */
LowerIdentifier: T_IDENTIFIER_NL; /* @LowerIdentifierNewLine pass */
LowerIdentifier: T_IDENTIFIER; /* @LowerIdentifier pass */
LowerIdentifier: T_ENTERED; /* @LowerIdentifierEntered pass */
LowerIdentifier: T_EXITED; /* @LowerIdentifierExited pass */
Name: AnyIdentifier; /* @Name pass */
MemberName: Name; /* @MemberName pass */
MemberName: T_PLACEHOLDER; /* @MemberNamePlaceholder pass */
DeclaredName: Identifier; /* @DeclaredName pass */
DeclaredName: T_PLACEHOLDER; /* @DeclaredNamePlaceholder pass */

/* @family Expression */
ThisExpression: T_THIS; /* @This */
ParentExpression: T_PARENT; /* @Parent */
PlaceholderExpression: T_PLACEHOLDER; /* @Placeholder */
PrimaryExpression: T_DOT PropertyIdentifier; /* @ContextualIdentifier */
PrimaryExpression: T_DOT CompletionMarker; /* @ContextualCompletion */
PrimaryExpression: T_NULL; /* @NullLiteral */
PrimaryExpression: T_TRUE; /* @TrueLiteral */
PrimaryExpression: T_FALSE; /* @FalseLiteral */
NumericLiteral: T_NUMBER; /* @Number */
NumericLiteral: T_INTEGER; /* @Integer */
PrimaryExpression: NumericLiteral; /* @PrimaryNumericLiteral pass */
PrimaryExpression: T_COLOR; /* @Color */
PrimaryExpression: StringToken; /* @String */
PrimaryExpression: T_DIVIDE; /* @RegExp */
PrimaryExpression: T_DIVIDE_EQ; /* @RegExpDivideEq */
PrimaryExpression: T_LBRACKET T_RBRACKET; /* @ArrayLiteralEmpty */
PrimaryExpression: T_LBRACKET ElementList T_RBRACKET; /* @ArrayLiteral */
PrimaryExpression: T_LBRACKET DictionaryElementList T_RBRACKET; /* @DictionaryLiteral */
PrimaryExpression: T_LBRACKET DictionaryElementList T_COMMA T_RBRACKET; /* @DictionaryLiteralTrailingComma */
PrimaryExpression: T_LBRACKET ElementList T_COMMA T_RBRACKET; /* @ArrayLiteralTrailingComma */
PrimaryExpression: T_LBRACE PropertyNameAndValueListOpt T_RBRACE; /* @ObjectLiteral */
PrimaryExpression: T_LBRACE PropertyNameAndValueList T_COMMA T_RBRACE; /* @ObjectLiteralTrailingComma */
PrimaryExpression: LeftParen SingleExpression T_RPAREN; /* @Nested */
PrimaryExpression: T_AT UiConditional; /* @State */
DictionaryElementList: AssignmentExpression T_COLON AssignmentExpression; /* @DictionaryElementFirst */
DictionaryElementList: DictionaryElementList T_COMMA AssignmentExpression T_COLON AssignmentExpression; /* @DictionaryElementNext */
ElementList: AssignmentExpression; /* @ElementFirst */
ElementList: ElementList T_COMMA AssignmentExpression; /* @ElementNext */
PropertyNameAndValueList: PropertyName T_COLON AssignmentExpression; /* @PropertyAssignmentFirst */
PropertyNameAndValueList: PropertyNameAndValueList T_COMMA PropertyName T_COLON AssignmentExpression; /* @PropertyAssignmentNext */
PropertyName: ReservedIdentifier; /* @PropertyNameReserved */
PropertyName: AnyIdentifier; /* @PropertyNameIdentifier */
PropertyName: T_STRING_LITERAL; /* @PropertyNameString */
PropertyName: T_INTEGER; /* @PropertyNameInteger */
PropertyName: T_NUMBER; /* @PropertyNameNumber */
ReservedIdentifier: T_BREAK; /* @ReservedBreak pass */
ReservedIdentifier: T_CASE; /* @ReservedCase pass */
ReservedIdentifier: T_CAST; /* @ReservedCast pass */
ReservedIdentifier: T_CATCH; /* @ReservedCatch pass */
ReservedIdentifier: T_CONTINUE; /* @ReservedContinue pass */
ReservedIdentifier: T_DEFAULT; /* @ReservedDefault pass */
ReservedIdentifier: T_DELETE; /* @ReservedDelete pass */
ReservedIdentifier: T_DO; /* @ReservedDo pass */
ReservedIdentifier: T_ELSE; /* @ReservedElse pass */
ReservedIdentifier: T_FALSE; /* @ReservedFalse pass */
ReservedIdentifier: T_FINALLY; /* @ReservedFinally pass */
ReservedIdentifier: T_FOR; /* @ReservedFor pass */
ReservedIdentifier: T_FUNCTION; /* @ReservedFunction pass */
ReservedIdentifier: T_IF; /* @ReservedIf pass */
ReservedIdentifier: T_IN; /* @ReservedIn pass */
ReservedIdentifier: T_NEW; /* @ReservedNew pass */
ReservedIdentifier: T_NULL; /* @ReservedNull pass */
ReservedIdentifier: T_RETURN; /* @ReservedReturn pass */
ReservedIdentifier: T_SWITCH; /* @ReservedSwitch pass */
ReservedIdentifier: T_THIS; /* @ReservedThis pass */
ReservedIdentifier: T_PARENT; /* @ReservedParent pass */
ReservedIdentifier: T_THROW; /* @ReservedThrow pass */
ReservedIdentifier: T_TRUE; /* @ReservedTrue pass */
ReservedIdentifier: T_TRY; /* @ReservedTry pass */
ReservedIdentifier: T_TYPEOF; /* @ReservedTypeof pass */
ReservedIdentifier: T_VAR; /* @ReservedVar pass */
ReservedIdentifier: T_VOID; /* @ReservedVoid pass */
ReservedIdentifier: T_WHILE; /* @ReservedWhile pass */
ReservedIdentifier: T_CONST; /* @ReservedConst pass */
ReservedIdentifier: T_DEBUGGER; /* @ReservedDebugger pass */
ReservedIdentifier: T_RESERVED_WORD; /* @ReservedWord pass */
ReservedIdentifier: T_WITH; /* @ReservedWith pass */
ReservedIdentifier: T_IMPORT; /* @ReservedImport pass */
PropertyIdentifier: Name; /* @PropertyIdentifier pass */
NameChain: ThisExpression; /* @NameChainThis pass */
NameChain: ParentExpression; /* @NameChainParent pass */
NameChain: Name; /* @NameChainName */
NameChain: BuiltinTypeName T_DOT PropertyIdentifier; /* @NameChainBuiltinField */
NameChain: NameChain T_DOT PropertyIdentifier; /* @NameChainField */
NameChain: PlaceholderExpression; /* @NameChainPlaceholder pass */
QualifiedName: NameChain; /* @QualifiedNameChain pass */
QualifiedName: CompletionChain; /* @QualifiedNameCompletion pass */
CompletionChain: CompletionMarker; /* @CompletionChainMarker */
CompletionChain: CompletionChain T_DOT PropertyIdentifier; /* @CompletionChainField */
CompletionChain: NameChain T_DOT CompletionMarker; /* @CompletionChainAfterName */
MemberExpression: PrimaryExpression; /* @MemberPrimary pass */
MemberExpression: FunctionExpression; /* @MemberFunctionExpression pass */
MemberExpression: EventHandlerExpression; /* @MemberEventHandlerExpression pass */
MemberExpression: MemberExpression T_LBRACKET SingleExpression T_RBRACKET; /* @MemberIndex */
MemberExpression: QualifiedName T_LBRACKET SingleExpression T_RBRACKET; /* @QualifiedNameIndex */
CallExpression: CallExpression T_DOT CompletionMarker; /* @CallCompletion */
MemberExpression: MemberExpression T_DOT CompletionMarker; /* @MemberCompletion */
CompletionChain: BuiltinTypeName T_DOT CompletionMarker; /* @CompletionChainAfterBuiltin */
MemberExpression: MemberExpression T_DOT UpperIdentifier; /* @MemberUpperField */
MemberExpression: MemberExpression T_DOT LowerIdentifier; /* @MemberLowerField */
MemberExpression: T_NEW StateMemberExpression T_LPAREN ArgumentListOpt T_RPAREN; /* @NewWithArguments */
StateMemberExpression: MemberExpression; /* @StateMemberMember pass */
StateMemberExpression: QualifiedName; /* @StateMemberQualifiedName pass */
StateMemberExpression: MemberExpression T_AT UiConditional; /* @StateMemberMemberInState */
StateMemberExpression: QualifiedName T_AT UiConditional; /* @StateMemberQualifiedNameInState */
NewExpression: StateMemberExpression; /* @NewExpressionStateMember pass */
NewExpression: T_NEW UiObjectDefinition; /* @NewObject */
NewExpression: T_NEW NewExpression; /* @NewWithoutArguments */
CallExpression: StateMemberExpression T_LPAREN ArgumentListOpt T_RPAREN; /* @Call */
CallExpression: CallExpression T_LPAREN ArgumentListOpt T_RPAREN; /* @CallResult */
CallExpression: CallExpression T_LBRACKET SingleExpression T_RBRACKET; /* @CallIndex */
CallExpression: CallExpression T_DOT PropertyIdentifier; /* @CallField */
IdentifierListOpt: %empty; /* @IdentifierListOptEmpty */
IdentifierListOpt: IdentifierList; /* @IdentifierListOpt */
IdentifierList: Name; /* @IdentifierListFirst */
IdentifierList: IdentifierList T_COMMA Name; /* @IdentifierListNext */
ArgumentListOpt: %empty; /* @ArgumentListOptEmpty */
ArgumentListOpt: ArgumentList; /* @ArgumentListOpt */
ArgumentList: Name T_COLON AssignmentExpression; /* @ArgumentNamedFirst */
ArgumentList: AssignmentExpression; /* @ArgumentFirst */
ArgumentList: ArgumentList T_COMMA AssignmentExpression; /* @ArgumentNext */
ArgumentList: ArgumentList T_COMMA Name T_COLON AssignmentExpression; /* @ArgumentNamedNext */
LeftHandSideExpression: NewExpression; /* @LeftHandSideNew pass */
LeftHandSideExpression: CallExpression; /* @LeftHandSideCall pass */
PostfixExpression: LeftHandSideExpression; /* @Postfix pass */
PostfixExpression: LeftHandSideExpression T_PLUS_PLUS; /* @PostIncrement */
PostfixExpression: LeftHandSideExpression T_MINUS_MINUS; /* @PostDecrement */
UnaryExpression: PostfixExpression; /* @UnaryPostfix pass */
UnaryExpression: T_AWAIT UnaryExpression; /* @Await */
UnaryExpression: T_VOID UnaryExpression; /* @Void */
UnaryExpression: T_PLUS_PLUS UnaryExpression; /* @PreIncrement */
UnaryExpression: T_MINUS_MINUS UnaryExpression; /* @PreDecrement */
UnaryExpression: T_PLUS UnaryExpression; /* @UnaryPlus */
UnaryExpression: T_MINUS UnaryExpression; /* @UnaryMinus */
UnaryExpression: T_TILDE UnaryExpression; /* @Tilde */
UnaryExpression: T_NOT UnaryExpression; /* @Not */
PowerExpression: ShiftExpression; /* @PowerShift pass */
PowerExpression: ShiftExpression T_XOR PowerExpression; /* @Power */
MultiplicativeExpression: PowerExpression; /* @MultiplicativePower pass */
MultiplicativeExpression: MultiplicativeExpression T_STAR PowerExpression; /* @Multiply */
MultiplicativeExpression: MultiplicativeExpression T_DIVIDE PowerExpression; /* @Divide */
MultiplicativeExpression: MultiplicativeExpression T_REMAINDER PowerExpression; /* @Remainder */
AdditiveExpression: MultiplicativeExpression; /* @AdditiveMultiplicative pass */
AdditiveExpression: AdditiveExpression T_PLUS MultiplicativeExpression; /* @Add */
AdditiveExpression: AdditiveExpression T_MINUS MultiplicativeExpression; /* @Subtract */
RangeExpression: AdditiveExpression; /* @RangeAdditive pass */
RangeExpression: RangeExpression T_DOT_DOT_LT AdditiveExpression; /* @RangeHalfOpen */
RangeExpression: RangeExpression T_ELLIPSIS AdditiveExpression; /* @RangeClosed */
ShiftExpression: UnaryExpression; /* @ShiftUnary pass */
ShiftExpression: ShiftExpression T_LT_LT UnaryExpression; /* @ShiftLeft */
ShiftExpression: ShiftExpression T_GT_GT UnaryExpression; /* @ShiftRight */
CastExpression: CastExpression T_COMPLETION; /* @CastCompletion */
CastExpression: RangeExpression; /* @CastRange pass */
CastExpression: CastExpression T_CAST RangeExpression; /* @Cast */
RelationalExpression: CastExpression; /* @RelationalCast pass */
RelationalExpression: RelationalExpression T_LT CastExpression; /* @Less */
RelationalExpression: RelationalExpression T_GT CastExpression; /* @Greater */
RelationalExpression: RelationalExpression T_LE CastExpression; /* @LessEqual */
RelationalExpression: RelationalExpression T_GE CastExpression; /* @GreaterEqual */
EqualityExpression: RelationalExpression; /* @EqualityRelational pass */
EqualityExpression: EqualityExpression T_EQ_EQ RelationalExpression; /* @Equal */
EqualityExpression: EqualityExpression T_NOT_EQ RelationalExpression; /* @NotEqual */
BitwiseAndExpression: EqualityExpression; /* @BitwiseAndEquality pass */
BitwiseAndExpression: BitwiseAndExpression T_AND EqualityExpression; /* @BitwiseAnd */
BitwiseAndExpression: BitwiseAndExpression T_AND_XOR EqualityExpression; /* @BitwiseAndXor */
BitwiseXorExpression: BitwiseAndExpression; /* @BitwiseXorAnd pass */
BitwiseXorExpression: BitwiseXorExpression T_OR_XOR BitwiseAndExpression; /* @BitwiseOrXor */
BitwiseOrExpression: BitwiseXorExpression; /* @BitwiseOrXorLevel pass */
BitwiseOrExpression: BitwiseOrExpression T_OR BitwiseXorExpression; /* @BitwiseOr */
LogicalAndExpression: BitwiseOrExpression; /* @LogicalAndBitwiseOr pass */
LogicalAndExpression: LogicalAndExpression T_AND_AND BitwiseOrExpression; /* @LogicalAnd */
LogicalOrExpression: LogicalAndExpression; /* @LogicalOrAnd pass */
LogicalOrExpression: LogicalOrExpression T_OR_OR LogicalAndExpression; /* @LogicalOr */
ConditionalExpression: LogicalOrExpression; /* @ConditionalLogicalOr pass */
ConditionalExpression: LogicalOrExpression T_QUESTION AssignmentExpression T_COLON AssignmentExpression; /* @Conditional */
AssignmentExpression: ConditionalExpression; /* @AssignmentConditional pass */
AssignmentExpression: LeftHandSideExpression AssignmentOperator AssignmentExpression; /* @Assignment */
AssignmentOperator: T_EQ; /* @AssignEq */
AssignmentOperator: T_STAR_EQ; /* @AssignStar */
AssignmentOperator: T_DIVIDE_EQ; /* @AssignDivide */
AssignmentOperator: T_REMAINDER_EQ; /* @AssignRemainder */
AssignmentOperator: T_XOR_EQ; /* @AssignXor */
AssignmentOperator: T_PLUS_EQ; /* @AssignPlus */
AssignmentOperator: T_MINUS_EQ; /* @AssignMinus */
AssignmentOperator: T_LT_LT_EQ; /* @AssignShiftLeft */
AssignmentOperator: T_GT_GT_EQ; /* @AssignShiftRight */
AssignmentOperator: T_AND_EQ; /* @AssignAnd */
AssignmentOperator: T_AND_XOR_EQ; /* @AssignAndXor */
AssignmentOperator: T_OR_XOR_EQ; /* @AssignOrXor */
AssignmentOperator: T_OR_EQ; /* @AssignOr */
SingleExpression: AssignmentExpression; /* @SingleExpression pass */
Expression: SingleExpression; /* @ExpressionSingle pass */
Expression: Expression T_COMMA SingleExpression; /* @ExpressionComma */
ExpressionOpt: Empty; /* @ExpressionOptEmpty pass */
ExpressionOpt: Expression; /* @ExpressionOpt pass */
SingleExpressionOpt: Empty; /* @SingleExpressionOptEmpty pass */
SingleExpressionOpt: SingleExpression; /* @SingleExpressionOpt pass */

/* @family Statement */
Statement: Block; /* @StatementBlock */
Statement: VariableStatement; /* @StatementVariable pass */
Statement: EmptyStatement; /* @StatementEmpty pass */
Statement: ExpressionStatement; /* @StatementExpression pass */
Statement: WithAssignmentStatement; /* @StatementWithAssignment pass */
Statement: IfStatement; /* @StatementIf pass */
Statement: IterationStatement; /* @StatementIteration pass */
Statement: ContinueStatement; /* @StatementContinue pass */
Statement: FallthroughStatement; /* @StatementFallthrough pass */
Statement: BreakStatement; /* @StatementBreak pass */
Statement: ReturnStatement; /* @StatementReturn pass */
Statement: SwitchStatement; /* @StatementSwitch pass */
Statement: DebuggerStatement; /* @StatementDebugger pass */
HandlerBody: Block; /* @HandlerBodyBlock pass */
HandlerBody: T_AUTOMATIC_SEMICOLON; /* @HandlerBodyEmptyTwin twin */
HandlerBody: T_SEMICOLON; /* @HandlerBodyEmpty */
Block: T_LBRACE StatementListOpt T_RBRACE; /* @Block */
StatementList: Statement; /* @StatementListFirst */
StatementList: StatementList Statement; /* @StatementListNext */
StatementListOpt: %empty; /* @StatementListOptEmpty */
StatementListOpt: StatementList; /* @StatementListOpt */
VariableStatement: TypeOrVar VariableDeclarationList T_AUTOMATIC_SEMICOLON; /* @VariableStatementTwin twin */
VariableStatement: TypeOrVar VariableDeclarationList T_SEMICOLON; /* @VariableStatement */
BuiltinTypeName: T_ARRAY; /* @BuiltinArray pass */
BuiltinTypeName: T_DICTIONARY; /* @BuiltinDictionary pass */
BuiltinTypeName: T_TASK; /* @BuiltinTask pass */
TypeName: BuiltinTypeExpression; /* @TypeNameBuiltin pass */
TypeName: QualifiedName; /* @TypeNameQualified */
BuiltinTypeExpression: BuiltinTypeName; /* @BuiltinType */
EmptyIndex: Empty; /* @EmptyIndex pass */
BuiltinTypeExpression: BuiltinTypeExpression T_LBRACKET EmptyIndex T_RBRACKET; /* @BuiltinTypeArray */
BuiltinTypeExpression: QualifiedName T_LBRACKET EmptyIndex T_RBRACKET; /* @QualifiedTypeArray */
BuiltinTypeExpression: BuiltinTypeName T_LT OpenTypeArguments T_GT_GT; /* @BuiltinTypeNested */
BuiltinTypeExpression: BuiltinTypeName T_LT TypeName T_COMMA OpenTypeArguments T_GT_GT; /* @BuiltinTypeNestedPair */
OpenTypeArguments: BuiltinTypeName T_LT TypeName; /* @OpenTypeGeneric */
OpenTypeArguments: BuiltinTypeName T_LT TypeName T_COMMA TypeName; /* @OpenTypeGenericPair */
BuiltinTypeExpression: BuiltinTypeName T_LT TypeName T_GT; /* @BuiltinTypeGeneric */
BuiltinTypeExpression: BuiltinTypeName T_LT TypeName T_COMMA TypeName T_GT; /* @BuiltinTypeGenericPair */
TypeOrVar: TypeName; /* @TypeOrVarType pass */
TypeOrVar: T_VAR; /* @TypeOrVarVar */
VariableDeclarationList: VariableDeclaration; /* @VariableDeclarationListFirst */
VariableDeclarationList: VariableDeclarationList T_COMMA NextVariableDeclaration; /* @VariableDeclarationListNext */
VariableDeclaration: T_PLACEHOLDER T_EQ AssignmentExpression; /* @PlaceholderDeclarationInitialised */
VariableDeclaration: Identifier T_EQ AssignmentExpression; /* @VariableDeclarationInitialised */
NextVariableDeclaration: T_PLACEHOLDER T_EQ AssignmentExpression; /* @NextPlaceholderDeclarationInitialised */
NextVariableDeclaration: Name T_EQ AssignmentExpression; /* @NextVariableDeclarationInitialised */
VariableDeclaration: T_PLACEHOLDER; /* @PlaceholderDeclaration */
VariableDeclaration: Identifier; /* @VariableDeclaration */
NextVariableDeclaration: T_PLACEHOLDER; /* @NextPlaceholderDeclaration */
NextVariableDeclaration: Name; /* @NextVariableDeclaration */
EmptyStatement: T_SEMICOLON; /* @EmptyStatement */
BlockStringStatement: T_BLOCK_STRING_LITERAL T_AUTOMATIC_SEMICOLON; /* @BlockStringTwin twin */
BlockStringStatement: T_BLOCK_STRING_LITERAL T_SEMICOLON; /* @BlockString */
WithAssignmentStatement: SingleExpression T_WITH SingleExpression T_AUTOMATIC_SEMICOLON; /* @WithAssignmentTwin twin */
WithAssignmentStatement: SingleExpression T_WITH SingleExpression T_SEMICOLON; /* @WithAssignment */
ExpressionStatement: SingleExpression T_AUTOMATIC_SEMICOLON; /* @ExpressionStatementTwin twin */
ExpressionStatement: SingleExpression T_SEMICOLON; /* @ExpressionStatement */
IfStatement: IfLadder; /* @IfLadderEnd */
IfStatement: IfLadder T_ELSE Block; /* @IfLadderElse */
IfStatement: IfLadder T_ELSE T_IF TypeOrVar Identifier T_EQ AssignmentExpression T_AUTOMATIC_SEMICOLON; /* @IfLadderLocalWithoutBodyTwin twin */
IfStatement: IfLadder T_ELSE T_IF TypeOrVar Identifier T_EQ AssignmentExpression T_SEMICOLON; /* @IfLadderLocalWithoutBody */
IfStatement: IfLadder T_ELSE T_IF SingleExpression T_AUTOMATIC_SEMICOLON; /* @IfLadderWithoutBodyTwin twin */
IfStatement: IfLadder T_ELSE T_IF SingleExpression T_SEMICOLON; /* @IfLadderWithoutBody */
IfStatement: T_IF TypeOrVar Identifier T_EQ AssignmentExpression T_AUTOMATIC_SEMICOLON; /* @LocalIfWithoutBodyTwin twin */
IfStatement: T_IF TypeOrVar Identifier T_EQ AssignmentExpression T_SEMICOLON; /* @LocalIfWithoutBody */
IfStatement: T_IF SingleExpression T_AUTOMATIC_SEMICOLON; /* @IfWithoutBodyTwin twin */
IfStatement: T_IF SingleExpression T_SEMICOLON; /* @IfWithoutBody */
IfLadder: T_IF TypeOrVar Identifier T_EQ AssignmentExpression Block; /* @LocalIf */
IfLadder: T_IF SingleExpression Block; /* @If */
IfLadder: IfLadder T_ELSE T_IF TypeOrVar Identifier T_EQ AssignmentExpression Block; /* @IfLadderLocalArm */
IfLadder: IfLadder T_ELSE T_IF SingleExpression Block; /* @IfLadderArm */
IterationStatement: T_DO Block T_WHILE SingleExpression T_AUTOMATIC_SEMICOLON; /* @DoWhileTwin twin */
IterationStatement: T_DO Block T_WHILE SingleExpression T_SEMICOLON; /* @DoWhile */
IterationStatement: T_WHILE SingleExpression T_AUTOMATIC_SEMICOLON; /* @WhileWithoutBodyTwin twin */
IterationStatement: T_WHILE SingleExpression T_SEMICOLON; /* @WhileWithoutBody */
IterationStatement: T_WHILE SingleExpression Block; /* @While */
IterationStatement: T_FOR ExpressionOpt T_SEMICOLON SingleExpressionOpt T_SEMICOLON Block; /* @For */
IterationStatement: T_FOR ExpressionOpt T_SEMICOLON SingleExpressionOpt T_SEMICOLON Expression Block; /* @ForWithUpdate */
IterationStatement: T_FOR LeftParen ExpressionOpt T_SEMICOLON SingleExpressionOpt T_SEMICOLON ExpressionOpt T_RPAREN Block; /* @ForParenthesised */
IterationStatement: T_FOR TypeOrVar VariableDeclarationList T_SEMICOLON SingleExpressionOpt T_SEMICOLON Block; /* @LocalFor */
IterationStatement: T_FOR TypeOrVar VariableDeclarationList T_SEMICOLON SingleExpressionOpt T_SEMICOLON Expression Block; /* @LocalForWithUpdate */
IterationStatement: T_FOR LeftParen TypeOrVar VariableDeclarationList T_SEMICOLON SingleExpressionOpt T_SEMICOLON ExpressionOpt T_RPAREN Block; /* @LocalForParenthesised */
IterationStatement: T_FOR LeftHandSideExpression T_IN SingleExpression Block; /* @ForEach */
IterationStatement: T_FOR LeftParen LeftHandSideExpression T_IN SingleExpression T_RPAREN Block; /* @ForEachParenthesised */
IterationStatement: T_FOR TypeOrVar DeclaredName T_IN SingleExpression Block; /* @LocalForEach */
IterationStatement: T_FOR LeftParen TypeOrVar DeclaredName T_IN SingleExpression T_RPAREN Block; /* @LocalForEachParenthesised */
FallthroughStatement: T_FALLTHROUGH T_AUTOMATIC_SEMICOLON; /* @FallthroughTwin twin */
FallthroughStatement: T_FALLTHROUGH T_SEMICOLON; /* @Fallthrough */
ContinueStatement: T_CONTINUE T_AUTOMATIC_SEMICOLON; /* @ContinueTwin twin */
ContinueStatement: T_CONTINUE T_SEMICOLON; /* @Continue */
ContinueStatement: T_CONTINUE Name T_AUTOMATIC_SEMICOLON; /* @ContinueLabelTwin twin */
ContinueStatement: T_CONTINUE Name T_SEMICOLON; /* @ContinueLabel */
BreakStatement: T_BREAK T_AUTOMATIC_SEMICOLON; /* @BreakTwin twin */
BreakStatement: T_BREAK T_SEMICOLON; /* @Break */
BreakStatement: T_BREAK Name T_AUTOMATIC_SEMICOLON; /* @BreakLabelTwin twin */
BreakStatement: T_BREAK Name T_SEMICOLON; /* @BreakLabel */
ReturnStatement: T_RETURN SingleExpressionOpt T_AUTOMATIC_SEMICOLON; /* @ReturnTwin twin */
ReturnStatement: T_RETURN SingleExpressionOpt T_SEMICOLON; /* @Return */
SwitchStatement: T_SWITCH SingleExpression CaseBlock; /* @Switch */
CaseBlock: T_LBRACE CaseClausesOpt T_RBRACE; /* @CaseBlock */
CaseBlock: T_LBRACE CaseClausesOpt DefaultClause CaseClausesOpt T_RBRACE; /* @CaseBlockWithDefault */
CaseClauses: CaseClause; /* @CaseClausesFirst */
CaseClauses: CaseClauses CaseClause; /* @CaseClausesNext */
CaseClausesOpt: %empty; /* @CaseClausesOptEmpty */
CaseClausesOpt: CaseClauses; /* @CaseClausesOpt */
CaseClause: T_CASE Expression T_LBRACE StatementListOpt T_RBRACE; /* @CaseClauseBraces */
CaseClause: T_CASE Expression T_COLON StatementListOpt; /* @CaseClause */
DefaultClause: T_DEFAULT T_LBRACE StatementListOpt T_RBRACE; /* @DefaultClauseBraces */
DefaultClause: T_DEFAULT T_COLON StatementListOpt; /* @DefaultClause */
DebuggerStatement: T_DEBUGGER T_AUTOMATIC_SEMICOLON; /* @DebuggerTwin twin */
DebuggerStatement: T_DEBUGGER T_SEMICOLON; /* @Debugger */

/* @family Function */
ReturnTypeOpt: %empty; /* @ReturnTypeOptEmpty */
ReturnTypeOpt: T_ARROW TypeName; /* @ReturnTypeOpt */
UiFunction: T_ASYNC T_FUNCTION MemberName LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE; /* @FunctionAsync */
UiFunction: T_FUNCTION MemberName LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE; /* @Function */
TypeName: T_ASYNC T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt; /* @FunctionTypeAsync */
TypeName: T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt; /* @FunctionType */
EventHandlerExpression: T_ON StateMemberExpression LeftParen HandlerParameterListOpt T_RPAREN T_LBRACE StatementListOpt T_RBRACE; /* @EventHandlerWithParameters */
EventHandlerExpression: T_ON StateMemberExpression T_LBRACE StatementListOpt T_RBRACE; /* @EventHandler */
FunctionExpression: T_ASYNC T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE; /* @FunctionExpressionAsync */
FunctionExpression: T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE; /* @FunctionExpression */
FormalParameterList: TypeOrVar Identifier; /* @ParameterFirst */
FormalParameterList: TypeOrVar; /* @ParameterFirstUnnamed */
FormalParameterList: T_OPTIONAL TypeOrVar Identifier; /* @ParameterFirstOptional */
FormalParameterList: T_OPTIONAL TypeOrVar Identifier T_EQ AssignmentExpression; /* @ParameterFirstOptionalDefault */
FormalParameterList: T_OPTIONAL TypeOrVar; /* @ParameterFirstOptionalUnnamed */
FormalParameterList: T_OPTIONAL TypeOrVar T_EQ AssignmentExpression; /* @ParameterFirstOptionalUnnamedDefault */
FormalParameterList: FormalParameterList T_COMMA TypeOrVar Identifier; /* @ParameterNext */
FormalParameterList: FormalParameterList T_COMMA TypeOrVar; /* @ParameterNextUnnamed */
FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar Identifier; /* @ParameterNextOptional */
FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar Identifier T_EQ AssignmentExpression; /* @ParameterNextOptionalDefault */
FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar; /* @ParameterNextOptionalUnnamed */
FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar T_EQ AssignmentExpression; /* @ParameterNextOptionalUnnamedDefault */
FormalParameterListOpt: %empty; /* @ParameterListOptEmpty */
FormalParameterListOpt: FormalParameterList; /* @ParameterListOpt */
HandlerParameterList: Name; /* @HandlerParameterFirst */
HandlerParameterList: HandlerParameterList T_COMMA Name; /* @HandlerParameterNext */
HandlerParameterListOpt: %empty; /* @HandlerParameterListOptEmpty */
HandlerParameterListOpt: HandlerParameterList; /* @HandlerParameterListOpt */
StatementListOpt2: Empty; /* @StatementListOpt2Empty pass */
StatementListOpt2: StatementList; /* @StatementListOpt2 */
FunctionNameOpt: %empty; /* @FunctionNameOptEmpty */
FunctionNameOpt: MemberName; /* @FunctionNameOpt pass */
PropertyNameAndValueListOpt: %empty; /* @PropertyAssignmentsOptEmpty */
PropertyNameAndValueListOpt: PropertyNameAndValueList; /* @PropertyAssignmentsOpt pass */
