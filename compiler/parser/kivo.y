/* Grammar of the component language: one LALR(1) grammar for whole files and
 * for the fifteen start symbols the editors and the compiler parse on their own.
 *
 * Only the tables are used: compiler/parser/parse_tables.cpp includes the
 * generated C and exports the lookups that the hand-written driver
 * (parser.cpp) and the code generator's recogniser run. The actions are the
 * driver's switch on the production number; production k of the driver is
 * bison rule k + 1 (bison's rule 0 is the augmented start, the driver's 583).
 *
 * Token numbers are the lexer's token kinds. A production that ends in ';' has
 * a twin that ends in T_AUTOMATIC_SEMICOLON, which the lexer never produces:
 * the twin makes the states where a ';' may end a construct accept the marker,
 * which is how the driver knows it may insert a semicolon.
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

%token T_ANCHOR 1
%token T_AND 2
%token T_AND_AND 3
%token T_AND_EQ 4
%token T_AND_XOR 5
%token T_AND_XOR_EQ 6
%token T_ALIAS 7
%token T_ARRAY 8
%token T_ASYNC 9
%token T_ATTACHED 10
%token T_AWAIT 11
%token T_BEHAVIOR 12
%token T_BREAK 13
%token T_CASE 14
%token T_CATCH 15
%token T_CAST 16
%token T_COLON 17
%token T_COLOR 18
%token T_COMMA 19
%token T_CONFIGURATION 20
%token T_CONSTRAINT 21
%token T_CONTINUE 22
%token T_LEFT_RIGHT_ARROW 23
%token T_DEBUG 24
%token T_DEFAULT 25
%token T_DELEGATE 26
%token T_DELETE 27
%token T_DESIGNER 28
%token T_DICTIONARY 29
%token T_DIVIDE 30
%token T_DIVIDE_EQ 31
%token T_DO 32
%token T_DOT 33
%token T_DOT_DOT 34
%token T_ELLIPSIS 35
%token T_DOT_DOT_LT 36
%token T_EDITOR 37
%token T_EDITOR_DATA 38
%token T_ELEMENT 39
%token T_ELSE 40
%token T_ENTERED 41
%token T_ENUM 42
%token T_EXITED 43
%token T_EQ 44
%token T_EQ_EQ 45
%token T_EVENT 46
%token T_FINALLY 47
%token T_FOR 48
%token T_FALLTHROUGH 49
%token T_FUNCTION 50
%token T_GE 51
%token T_GT 52
%token T_GT_GT 53
%token T_GT_GT_EQ 54
%token T_IDENTIFIER 55
%token T_IDENTIFIER_NL 56
%token T_UPPER_IDENTIFIER 57
%token T_UPPER_IDENTIFIER_NL 58
%token T_IF 59
%token T_IN 60
%token T_INTEGER 61
%token T_LEFT_ARROW 62
%token T_LBRACE 63
%token T_LBRACKET 64
%token T_LE 65
%token T_LPAREN 66
%token T_LPAREN_NL 67
%token T_LT 68
%token T_LT_LT 69
%token T_LT_LT_EQ 70
%token T_MINUS 71
%token T_MINUS_EQ 72
%token T_MINUS_MINUS 73
%token T_NEW 74
%token T_NOT 75
%token T_NOT_EQ 76
%token T_NUMBER 77
%token T_OPTIONAL 78
%token T_OR 79
%token T_OR_EQ 80
%token T_OR_OR 81
%token T_PLACEHOLDER 82
%token T_PLUS 83
%token T_PLUS_EQ 84
%token T_PLUS_PLUS 85
%token T_XOR 86
%token T_XOR_EQ 87
%token T_PRIVATE 88
%token T_QUESTION 89
%token T_ARROW 90
%token T_RBRACE 91
%token T_RBRACKET 92
%token T_REMAINDER 93
%token T_REMAINDER_EQ 94
%token T_RETURN 95
%token T_RPAREN 96
%token T_SEMICOLON 97
%token T_AUTOMATIC_SEMICOLON 98
%token T_STAR 99
%token T_STAR_EQ 100
%token T_STRING_LITERAL 101
%token T_PROPERTY 102
%token T_READONLY 103
%token T_SWITCH 104
%token T_STATIC 105
%token T_STATIC_CONFIG 106
%token T_TASK 107
%token T_THIS 108
%token T_THROW 109
%token T_TILDE 110
%token T_TRY 111
%token T_TYPEOF 112
%token T_DIRECTIONAL_QUOTE 113
%token T_VAR 114
%token T_VOID 115
%token T_WHILE 116
%token T_WITH 117
%token T_OR_XOR 118
%token T_OR_XOR_EQ 119
%token T_NULL 120
%token T_TRUE 121
%token T_FALSE 122
%token T_CONST 123
%token T_PARENT 124
%token T_DEBUGGER 125
%token T_RESERVED_WORD 126
%token T_MULTILINE_STRING_LITERAL 127
%token T_BLOCK_STRING_LITERAL 128
%token T_DATA_STRING_LITERAL 129
%token T_LINE_COMMENT 130
%token T_BLOCK_COMMENT 131
%token T_AT 132
%token T_PUBLIC 133
%token T_IMPORT 134
%token T_AS 135
%token T_ON 136
%token T_CHANGED 137
%token T_ERROR 138
%token T_COMPLETION 139
%token T_COMPLETION_NL 140
%token T_START_PROGRAM 141
%token T_START_QUALIFIED_ID 142
%token T_START_CONSTRAINT 143
%token T_START_EVENT_HANDLER 144
%token T_START_SCRIPT_BINDING 145
%token T_START_BINDING_STATEMENT 146
%token T_START_STATIC_CONFIG 147
%token T_START_ARRAY_BINDING 148
%token T_START_OBJECT_BINDING 149
%token T_START_BEHAVIOR_ON_LIST 150
%token T_START_ARGUMENT_LIST 151
%token T_START_STATEMENT 152
%token T_START_EXPRESSION 153
%token T_START_STATEMENT_LIST 154
%token T_START_TRANSITION_TRIGGER 155
%token T_UNUSED_156 156
%token T_UNUSED_157 157

%start Start

%%

Start: T_START_PROGRAM UiProgram; /* 0 */
Start: T_START_STATEMENT Statement; /* 1 */
Start: T_START_EXPRESSION SingleExpression; /* 2 */
Start: T_START_ARGUMENT_LIST ArgumentListOpt; /* 3 */
Start: T_START_SCRIPT_BINDING UiScriptBinding; /* 4 */
Start: T_START_ARRAY_BINDING UiArrayBinding; /* 5 */
Start: T_START_ARRAY_BINDING UiBindingPrefix T_LBRACKET T_RBRACKET T_AUTOMATIC_SEMICOLON; /* 6 */
Start: T_START_ARRAY_BINDING UiBindingPrefix T_LBRACKET T_RBRACKET T_SEMICOLON; /* 7 */
Start: T_START_OBJECT_BINDING QualifiedName T_COLON; /* 8 */
Start: T_START_TRANSITION_TRIGGER UiTransitionTrigger; /* 9 */
Start: T_START_BINDING_STATEMENT UiBindingStatement; /* 10 */
Start: T_START_QUALIFIED_ID QualifiedName; /* 11 */
Start: T_START_CONSTRAINT UiConstraintDeclaration; /* 12 */
Start: T_START_EVENT_HANDLER UiEventHandler; /* 13 */
Start: T_START_BEHAVIOR_ON_LIST UiBehaviorOnList; /* 14 */
Start: T_START_STATIC_CONFIG UiStaticConfigDeclaration; /* 15 */
Start: T_START_STATEMENT_LIST StatementListOpt2; /* 16 */
UiProgram: UiEditorOpt UiEditorDataList UiImportListOpt UiRootMembersOpt; /* 17 */
UiProgram: UiEditorOpt UiImportListOpt UiRootMembersOpt; /* 18 */
UiEditor: T_EDITOR QualifiedName; /* 19 */
UiEditorData: T_EDITOR_DATA T_STRING_LITERAL T_STRING_LITERAL T_AUTOMATIC_SEMICOLON; /* 20 */
UiEditorData: T_EDITOR_DATA T_STRING_LITERAL T_STRING_LITERAL T_SEMICOLON; /* 21 */
UiImport: T_IMPORT QualifiedName T_AS Name T_AUTOMATIC_SEMICOLON; /* 22 */
UiImport: T_IMPORT QualifiedName T_AS Name T_SEMICOLON; /* 23 */
UiRootMember: UiIncompleteMember; /* 24 */
UiRootMember: UiObjectDefinition; /* 25 */
UiRootMember: UiNamedObject; /* 26 */
UiRootMember: UiEventHandler; /* 27 */
UiRootMember: UiBehaviorDefinition; /* 28 */
UiObjectMember: UiIncompleteMember; /* 29 */
UiObjectMember: UiStaticConfigDeclaration; /* 30 */
UiObjectMember: UiForEachStatement; /* 31 */
UiObjectMember: UiArrayBinding; /* 32 */
UiObjectMember: UiObjectBinding; /* 33 */
UiObjectMember: UiScriptBinding; /* 34 */
UiObjectMember: T_ALIAS T_AUTOMATIC_SEMICOLON; /* 35 */
UiObjectMember: T_ELEMENT T_AUTOMATIC_SEMICOLON; /* 36 */
UiObjectMember: T_ENUM T_AUTOMATIC_SEMICOLON; /* 37 */
UiObjectMember: T_EVENT T_AUTOMATIC_SEMICOLON; /* 38 */
UiObjectMember: T_DELEGATE T_AUTOMATIC_SEMICOLON; /* 39 */
UiObjectMember: T_FOR T_AUTOMATIC_SEMICOLON; /* 40 */
UiObjectMember: T_FUNCTION T_AUTOMATIC_SEMICOLON; /* 41 */
UiObjectMember: T_ON T_AUTOMATIC_SEMICOLON; /* 42 */
UiObjectMember: T_PROPERTY T_AUTOMATIC_SEMICOLON; /* 43 */
UiObjectMember: T_WITH T_AUTOMATIC_SEMICOLON; /* 44 */
UiObjectMember: T_ALIAS T_SEMICOLON; /* 45 */
UiObjectMember: T_ELEMENT T_SEMICOLON; /* 46 */
UiObjectMember: T_ENUM T_SEMICOLON; /* 47 */
UiObjectMember: T_EVENT T_SEMICOLON; /* 48 */
UiObjectMember: T_DELEGATE T_SEMICOLON; /* 49 */
UiObjectMember: T_FOR T_SEMICOLON; /* 50 */
UiObjectMember: T_FUNCTION T_SEMICOLON; /* 51 */
UiObjectMember: T_ON T_SEMICOLON; /* 52 */
UiObjectMember: T_PROPERTY T_SEMICOLON; /* 53 */
UiObjectMember: T_WITH T_SEMICOLON; /* 54 */
UiObjectMember: T_WITH UiIncompleteMember; /* 55 */
UiObjectMember: T_WITH UiObjectDefinition; /* 56 */
UiObjectMember: UiObjectDefinition; /* 57 */
UiObjectMember: UiNamedObject; /* 58 */
UiObjectMember: UiEventHandler; /* 59 */
UiObjectMember: UiBehaviorDefinition; /* 60 */
UiObjectMember: UiConstraintDeclaration; /* 61 */
UiObjectMember: UiEnumDeclaration; /* 62 */
UiObjectMember: UiPropertyDeclaration; /* 63 */
UiObjectMember: UiAliasDeclaration; /* 64 */
UiObjectMember: UiFunctionMember; /* 65 */
UiObjectMember: UiEventMember; /* 66 */
UiBehaviorMember: UiIncompleteMember; /* 67 */
UiBehaviorMember: UiArrayBinding; /* 68 */
UiBehaviorMember: UiObjectBinding; /* 69 */
UiBehaviorMember: UiScriptBinding; /* 70 */
UiIncompleteMember: QualifiedName T_AUTOMATIC_SEMICOLON; /* 71 */
UiIncompleteMember: QualifiedName T_SEMICOLON; /* 72 */
UiIncompleteMember: QualifiedName T_AT UiStateArguments T_AUTOMATIC_SEMICOLON; /* 73 */
UiIncompleteMember: QualifiedName T_AT UiStateArguments T_SEMICOLON; /* 74 */
UiNamedObject: T_ATTACHED T_LBRACE UiRootMembersOpt T_RBRACE; /* 75 */
UiNamedObject: T_ELEMENT AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN T_LBRACE UiRootMembersOpt T_RBRACE; /* 76 */
UiNamedObject: T_ELEMENT AnyIdentifier T_LBRACE UiRootMembersOpt T_RBRACE; /* 77 */
UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_AUTOMATIC_SEMICOLON; /* 78 */
UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_SEMICOLON; /* 79 */
UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_LBRACE UiRootMembersOpt T_RBRACE; /* 80 */
UiForEachStatement: T_FOR LeftParenOpt TypeOrVar DeclaredName T_IN SingleExpression RightParenOpt T_AS Name T_LBRACE UiRootMembersOpt T_RBRACE; /* 81 */
UiObjectDefinition: QualifiedName T_AS Name UiObjectInitializer; /* 82 */
UiObjectDefinition: QualifiedName UiObjectInitializer; /* 83 */
UiBindingStatement: Block; /* 84 */
UiBindingStatement: ExpressionStatement; /* 85 */
UiBindingStatement: IfStatement; /* 86 */
UiBindingStatement: SwitchStatement; /* 87 */
UiBindingStatement: BlockStringStatement; /* 88 */
UiBindingStatement: T_AUTOMATIC_SEMICOLON; /* 89 */
UiBindingStatement: T_SEMICOLON; /* 90 */
UiEventHandler: T_ON T_AT QualifiedName HandlerBody; /* 91 */
UiEventHandler: T_ON QualifiedName LeftParen IdentifierListOpt T_RPAREN HandlerBody; /* 92 */
UiEventHandler: T_ON QualifiedName HandlerBody; /* 93 */
StateChange: T_ENTERED; /* 94 */
StateChange: T_EXITED; /* 95 */
StateChange: T_CHANGED; /* 96 */
UiEventHandler: T_ON T_AT QualifiedName StateChange HandlerBody; /* 97 */
UiEventHandler: T_ON QualifiedName StateChange HandlerBody; /* 98 */
UiBehaviorOnTarget: T_STAR; /* 99 */
UiBehaviorOnTarget: QualifiedName; /* 100 */
UiBehaviorOnTarget: QualifiedName T_AT UiBehaviorStateArguments; /* 101 */
UiBehaviorOnList: UiBehaviorOnTarget; /* 102 */
UiBehaviorOnList: UiBehaviorOnList T_COMMA UiBehaviorOnTarget; /* 103 */
UiBehaviorDefinition: T_BEHAVIOR T_ON UiBehaviorOnList UiBehaviorBody; /* 104 */
UiBindingPrefix: UiBindingPrefix QualifiedName T_COLON; /* 105 */
UiBindingPrefix: UiBindingPrefix QualifiedName T_AT UiStateArguments T_COLON; /* 106 */
UiBindingPrefix: QualifiedName T_COLON; /* 107 */
UiBindingPrefix: QualifiedName T_AT UiStateArguments T_COLON; /* 108 */
UiScriptBinding: UiBindingPrefix UiBindingStatement; /* 109 */
UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_RBRACKET T_AUTOMATIC_SEMICOLON; /* 110 */
UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_RBRACKET T_SEMICOLON; /* 111 */
UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_AUTOMATIC_SEMICOLON; /* 112 */
UiArrayBinding: UiBindingPrefix T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_SEMICOLON; /* 113 */
UiObjectBinding: UiBindingPrefix UiObjectDefinition; /* 114 */
UiBehaviorStateArguments: LeftParen UiConditionalList T_RPAREN; /* 115 */
UiStateArguments: LeftParen UiConditionalList T_RPAREN; /* 116 */
UiBehaviorStateArguments: UiConditional; /* 117 */
UiStateArguments: UiConditionalList; /* 118 */
UiConditional: Name LeftParen UiConditionalList T_RPAREN; /* 119 */
UiConditional: CompletionMarker; /* 120 */
UiConditional: Name; /* 121 */
UiConditional: T_PLACEHOLDER; /* 122 */
UiConditionalList: UiConditional; /* 123 */
UiConditionalList: UiConditionalList T_COMMA CompletionMarker; /* 124 */
UiConditionalList: UiConditionalList T_COMMA Name; /* 125 */
UiConditionalList: UiConditionalList T_COMMA Name LeftParen UiConditionalList T_RPAREN; /* 126 */
UiConstraintDeclaration: T_ANCHOR ConstraintExpression T_AUTOMATIC_SEMICOLON; /* 127 */
UiConstraintDeclaration: T_ANCHOR ConstraintExpression T_SEMICOLON; /* 128 */
UiEnumDeclaration: T_ENUM Name T_LBRACE UiEnumBody T_RBRACE; /* 129 */
AccessModifier: T_PRIVATE; /* 130 */
AccessModifier: T_READONLY; /* 131 */
AccessModifier: T_STATIC; /* 132 */
UiAccessModifierList: UiAccessModifierList AccessModifier; /* 133 */
UiAccessModifierList: AccessModifier; /* 134 */
UiPropertyValue: UiBindingStatement; /* 135 */
UiPropertyValue: UiObjectDefinition; /* 136 */
UiPropertyValue: T_LBRACKET UiArrayMemberList T_RBRACKET T_AUTOMATIC_SEMICOLON; /* 137 */
UiPropertyValue: T_LBRACKET UiArrayMemberList T_RBRACKET T_SEMICOLON; /* 138 */
UiPropertyValue: T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_AUTOMATIC_SEMICOLON; /* 139 */
UiPropertyValue: T_LBRACKET UiArrayMemberList T_COMMA T_RBRACKET T_SEMICOLON; /* 140 */
UiPropertyDeclaration: UiAccessModifierList T_PROPERTY TypeName DeclaredName T_AUTOMATIC_SEMICOLON; /* 141 */
UiPropertyDeclaration: UiAccessModifierList T_PROPERTY TypeName DeclaredName T_SEMICOLON; /* 142 */
UiPropertyDeclaration: T_PROPERTY TypeName DeclaredName T_AUTOMATIC_SEMICOLON; /* 143 */
UiPropertyDeclaration: T_PROPERTY TypeName DeclaredName T_SEMICOLON; /* 144 */
UiPropertyDeclaration: UiAccessModifierList T_PROPERTY TypeName DeclaredName T_COLON UiPropertyValue; /* 145 */
UiPropertyDeclaration: T_PROPERTY TypeName DeclaredName T_COLON UiPropertyValue; /* 146 */
UiAliasDeclaration: UiAccessModifierList T_ALIAS MemberName T_AUTOMATIC_SEMICOLON; /* 147 */
UiAliasDeclaration: UiAccessModifierList T_ALIAS MemberName T_SEMICOLON; /* 148 */
UiAliasDeclaration: T_ALIAS MemberName T_AUTOMATIC_SEMICOLON; /* 149 */
UiAliasDeclaration: T_ALIAS MemberName T_SEMICOLON; /* 150 */
UiAliasDeclaration: UiAccessModifierList T_ALIAS MemberName T_COLON UiBindingStatement; /* 151 */
UiAliasDeclaration: T_ALIAS MemberName T_COLON UiBindingStatement; /* 152 */
UiStaticConfigDeclaration: T_STATIC_CONFIG StringToken T_AUTOMATIC_SEMICOLON; /* 153 */
UiStaticConfigDeclaration: T_CONFIGURATION StringToken T_AUTOMATIC_SEMICOLON; /* 154 */
UiStaticConfigDeclaration: T_CONFIGURATION Name StringToken T_AUTOMATIC_SEMICOLON; /* 155 */
UiStaticConfigDeclaration: T_CONFIGURATION Name StringToken T_SEMICOLON; /* 156 */
UiStaticConfigDeclaration: T_CONFIGURATION StringToken T_SEMICOLON; /* 157 */
UiStaticConfigDeclaration: T_STATIC_CONFIG StringToken T_SEMICOLON; /* 158 */
UiEventMember: UiEventDeclaration; /* 159 */
UiEventMember: T_ASYNC UiEventDeclaration; /* 160 */
UiEventMember: UiAccessModifierList UiEventDeclaration; /* 161 */
UiEventMember: UiAccessModifierList T_ASYNC UiEventDeclaration; /* 162 */
UiEventDeclaration: T_EVENT AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_AUTOMATIC_SEMICOLON; /* 163 */
UiEventDeclaration: T_EVENT AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_SEMICOLON; /* 164 */
UiEventDeclaration: T_EVENT AnyIdentifier T_AUTOMATIC_SEMICOLON; /* 165 */
UiEventDeclaration: T_EVENT AnyIdentifier T_SEMICOLON; /* 166 */
UiEventDeclaration: T_DELEGATE AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_AUTOMATIC_SEMICOLON; /* 167 */
UiEventDeclaration: T_DELEGATE AnyIdentifier LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_SEMICOLON; /* 168 */
UiEventDeclaration: T_DELEGATE AnyIdentifier T_AUTOMATIC_SEMICOLON; /* 169 */
UiEventDeclaration: T_DELEGATE AnyIdentifier T_SEMICOLON; /* 170 */
UiFunctionMember: UiAccessModifierList UiFunction; /* 171 */
UiFunctionMember: UiFunction; /* 172 */
UiEnumBody: Empty; /* 173 */
UiEnumBody: UiEnumClauseList; /* 174 */
UiEnumClauseList: T_CASE Name T_AUTOMATIC_SEMICOLON; /* 175 */
UiEnumClauseList: T_CASE Name T_SEMICOLON; /* 176 */
UiEnumClauseList: UiEnumClauseList T_CASE Name T_AUTOMATIC_SEMICOLON; /* 177 */
UiEnumClauseList: UiEnumClauseList T_CASE Name T_SEMICOLON; /* 178 */
UiTransitionTrigger: QualifiedName T_AUTOMATIC_SEMICOLON; /* 179 */
UiTransitionTrigger: QualifiedName T_SEMICOLON; /* 180 */
UiTransitionTrigger: QualifiedName LeftParen IdentifierListOpt T_RPAREN T_AUTOMATIC_SEMICOLON; /* 181 */
UiTransitionTrigger: QualifiedName LeftParen IdentifierListOpt T_RPAREN T_SEMICOLON; /* 182 */
UiAnnotation: T_DEBUG; /* 183 */
UiAnnotation: T_DESIGNER; /* 184 */
UiAnnotationList: UiAnnotation; /* 185 */
UiAnnotationList: UiAnnotation UiAnnotationList; /* 186 */
UiObjectInitializer: UiAnnotationList T_LBRACE T_RBRACE; /* 187 */
UiObjectInitializer: T_LBRACE T_RBRACE; /* 188 */
UiObjectInitializer: UiAnnotationList T_LBRACE UiObjectMemberList T_RBRACE; /* 189 */
UiObjectInitializer: T_LBRACE UiObjectMemberList T_RBRACE; /* 190 */
UiBehaviorBody: T_LBRACE T_RBRACE; /* 191 */
UiBehaviorBody: T_LBRACE UiBehaviorMemberList T_RBRACE; /* 192 */
AddOperator: T_PLUS; /* 193 */
AddOperator: T_MINUS; /* 194 */
ConstraintTarget: QualifiedName; /* 195 */
SignedNumber: NumericLiteral; /* 196 */
SignedNumber: T_MINUS NumericLiteral; /* 197 */
SignedNumber: T_PLUS NumericLiteral; /* 198 */
ConstraintRightHandSide: SignedNumber T_STAR ConstraintTarget; /* 199 */
ConstraintRightHandSide: ConstraintTarget; /* 200 */
ConstraintRightHandSide: SignedNumber T_STAR ConstraintTarget AddOperator QualifiedName; /* 201 */
ConstraintRightHandSide: SignedNumber T_STAR ConstraintTarget AddOperator SignedNumber; /* 202 */
ConstraintRightHandSide: ConstraintTarget AddOperator QualifiedName; /* 203 */
ConstraintRightHandSide: ConstraintTarget AddOperator SignedNumber; /* 204 */
ConstraintRightHandSide: SignedNumber; /* 205 */
ConstraintExpression: ConstraintTarget; /* 206 */
ConstraintExpression: ConstraintTarget T_AT UiStateArguments; /* 207 */
ConstraintExpression: ConstraintTarget T_EQ ConstraintRightHandSide; /* 208 */
ConstraintExpression: ConstraintTarget T_AT UiStateArguments T_EQ ConstraintRightHandSide; /* 209 */
UiEditorOpt: %empty; /* 210 */
UiEditorOpt: UiEditor; /* 211 */
UiRootMemberList: UiRootMember; /* 212 */
UiRootMemberList: UiRootMemberList UiRootMember; /* 213 */
UiRootMembersOpt: Empty; /* 214 */
UiRootMembersOpt: UiRootMemberList; /* 215 */
UiImportListOpt: Empty; /* 216 */
UiImportListOpt: UiImportList; /* 217 */
UiImportList: UiImport; /* 218 */
UiImportList: UiImportList UiImport; /* 219 */
UiEditorDataList: UiEditorData; /* 220 */
UiEditorDataList: UiEditorDataList UiEditorData; /* 221 */
Empty: %empty; /* 222 */
UiObjectMemberList: UiObjectMember; /* 223 */
UiObjectMemberList: UiObjectMemberList UiObjectMember; /* 224 */
UiBehaviorMemberList: UiBehaviorMember; /* 225 */
UiBehaviorMemberList: UiBehaviorMemberList UiBehaviorMember; /* 226 */
UiArrayMemberList: UiObjectDefinition; /* 227 */
UiArrayMemberList: UiArrayMemberList T_COMMA UiObjectDefinition; /* 228 */
LeftParen: T_LPAREN; /* 229 */
LeftParen: T_LPAREN_NL; /* 230 */
LeftParenOpt: LeftParen; /* 231 */
LeftParenOpt: Empty; /* 232 */
RightParenOpt: T_RPAREN; /* 233 */
RightParenOpt: Empty; /* 234 */
StringToken: T_MULTILINE_STRING_LITERAL; /* 235 */
StringToken: T_DATA_STRING_LITERAL; /* 236 */
StringToken: T_STRING_LITERAL; /* 237 */
CompletionMarker: T_COMPLETION; /* 238 */
CompletionMarker: T_COMPLETION_NL; /* 239 */
AnyIdentifier: T_IDENTIFIER_NL; /* 240 */
AnyIdentifier: T_UPPER_IDENTIFIER_NL; /* 241 */
AnyIdentifier: Identifier; /* 242 */
AnyIdentifier: T_ENTERED; /* 243 */
AnyIdentifier: T_EXITED; /* 244 */
Identifier: T_IDENTIFIER; /* 245 */
Identifier: T_UPPER_IDENTIFIER; /* 246 */
UpperIdentifier: T_UPPER_IDENTIFIER; /* 247 */
UpperIdentifier: T_UPPER_IDENTIFIER_NL; /* 248 */
LowerIdentifier: T_IDENTIFIER_NL; /* 249 */
LowerIdentifier: T_IDENTIFIER; /* 250 */
LowerIdentifier: T_ENTERED; /* 251 */
LowerIdentifier: T_EXITED; /* 252 */
Name: AnyIdentifier; /* 253 */
MemberName: Name; /* 254 */
MemberName: T_PLACEHOLDER; /* 255 */
DeclaredName: Identifier; /* 256 */
DeclaredName: T_PLACEHOLDER; /* 257 */
ThisExpression: T_THIS; /* 258 */
ParentExpression: T_PARENT; /* 259 */
PlaceholderExpression: T_PLACEHOLDER; /* 260 */
PrimaryExpression: T_DOT PropertyIdentifier; /* 261 */
PrimaryExpression: T_DOT CompletionMarker; /* 262 */
PrimaryExpression: T_NULL; /* 263 */
PrimaryExpression: T_TRUE; /* 264 */
PrimaryExpression: T_FALSE; /* 265 */
NumericLiteral: T_NUMBER; /* 266 */
NumericLiteral: T_INTEGER; /* 267 */
PrimaryExpression: NumericLiteral; /* 268 */
PrimaryExpression: T_COLOR; /* 269 */
PrimaryExpression: StringToken; /* 270 */
PrimaryExpression: T_DIVIDE; /* 271 */
PrimaryExpression: T_DIVIDE_EQ; /* 272 */
PrimaryExpression: T_LBRACKET T_RBRACKET; /* 273 */
PrimaryExpression: T_LBRACKET ElementList T_RBRACKET; /* 274 */
PrimaryExpression: T_LBRACKET DictionaryElementList T_RBRACKET; /* 275 */
PrimaryExpression: T_LBRACKET DictionaryElementList T_COMMA T_RBRACKET; /* 276 */
PrimaryExpression: T_LBRACKET ElementList T_COMMA T_RBRACKET; /* 277 */
PrimaryExpression: T_LBRACE PropertyNameAndValueListOpt T_RBRACE; /* 278 */
PrimaryExpression: T_LBRACE PropertyNameAndValueList T_COMMA T_RBRACE; /* 279 */
PrimaryExpression: LeftParen SingleExpression T_RPAREN; /* 280 */
PrimaryExpression: T_AT UiConditional; /* 281 */
DictionaryElementList: AssignmentExpression T_COLON AssignmentExpression; /* 282 */
DictionaryElementList: DictionaryElementList T_COMMA AssignmentExpression T_COLON AssignmentExpression; /* 283 */
ElementList: AssignmentExpression; /* 284 */
ElementList: ElementList T_COMMA AssignmentExpression; /* 285 */
PropertyNameAndValueList: PropertyName T_COLON AssignmentExpression; /* 286 */
PropertyNameAndValueList: PropertyNameAndValueList T_COMMA PropertyName T_COLON AssignmentExpression; /* 287 */
PropertyName: ReservedIdentifier; /* 288 */
PropertyName: AnyIdentifier; /* 289 */
PropertyName: T_STRING_LITERAL; /* 290 */
PropertyName: T_INTEGER; /* 291 */
PropertyName: T_NUMBER; /* 292 */
ReservedIdentifier: T_BREAK; /* 293 */
ReservedIdentifier: T_CASE; /* 294 */
ReservedIdentifier: T_CAST; /* 295 */
ReservedIdentifier: T_CATCH; /* 296 */
ReservedIdentifier: T_CONTINUE; /* 297 */
ReservedIdentifier: T_DEFAULT; /* 298 */
ReservedIdentifier: T_DELETE; /* 299 */
ReservedIdentifier: T_DO; /* 300 */
ReservedIdentifier: T_ELSE; /* 301 */
ReservedIdentifier: T_FALSE; /* 302 */
ReservedIdentifier: T_FINALLY; /* 303 */
ReservedIdentifier: T_FOR; /* 304 */
ReservedIdentifier: T_FUNCTION; /* 305 */
ReservedIdentifier: T_IF; /* 306 */
ReservedIdentifier: T_IN; /* 307 */
ReservedIdentifier: T_NEW; /* 308 */
ReservedIdentifier: T_NULL; /* 309 */
ReservedIdentifier: T_RETURN; /* 310 */
ReservedIdentifier: T_SWITCH; /* 311 */
ReservedIdentifier: T_THIS; /* 312 */
ReservedIdentifier: T_PARENT; /* 313 */
ReservedIdentifier: T_THROW; /* 314 */
ReservedIdentifier: T_TRUE; /* 315 */
ReservedIdentifier: T_TRY; /* 316 */
ReservedIdentifier: T_TYPEOF; /* 317 */
ReservedIdentifier: T_VAR; /* 318 */
ReservedIdentifier: T_VOID; /* 319 */
ReservedIdentifier: T_WHILE; /* 320 */
ReservedIdentifier: T_CONST; /* 321 */
ReservedIdentifier: T_DEBUGGER; /* 322 */
ReservedIdentifier: T_RESERVED_WORD; /* 323 */
ReservedIdentifier: T_WITH; /* 324 */
ReservedIdentifier: T_IMPORT; /* 325 */
PropertyIdentifier: Name; /* 326 */
NameChain: ThisExpression; /* 327 */
NameChain: ParentExpression; /* 328 */
NameChain: Name; /* 329 */
NameChain: BuiltinTypeName T_DOT PropertyIdentifier; /* 330 */
NameChain: NameChain T_DOT PropertyIdentifier; /* 331 */
NameChain: PlaceholderExpression; /* 332 */
QualifiedName: NameChain; /* 333 */
QualifiedName: CompletionChain; /* 334 */
CompletionChain: CompletionMarker; /* 335 */
CompletionChain: CompletionChain T_DOT PropertyIdentifier; /* 336 */
CompletionChain: NameChain T_DOT CompletionMarker; /* 337 */
MemberExpression: PrimaryExpression; /* 338 */
MemberExpression: FunctionExpression; /* 339 */
MemberExpression: EventHandlerExpression; /* 340 */
MemberExpression: MemberExpression T_LBRACKET SingleExpression T_RBRACKET; /* 341 */
MemberExpression: QualifiedName T_LBRACKET SingleExpression T_RBRACKET; /* 342 */
CallExpression: CallExpression T_DOT CompletionMarker; /* 343 */
MemberExpression: MemberExpression T_DOT CompletionMarker; /* 344 */
CompletionChain: BuiltinTypeName T_DOT CompletionMarker; /* 345 */
MemberExpression: MemberExpression T_DOT UpperIdentifier; /* 346 */
MemberExpression: MemberExpression T_DOT LowerIdentifier; /* 347 */
MemberExpression: T_NEW StateMemberExpression T_LPAREN ArgumentListOpt T_RPAREN; /* 348 */
StateMemberExpression: MemberExpression; /* 349 */
StateMemberExpression: QualifiedName; /* 350 */
StateMemberExpression: MemberExpression T_AT UiConditional; /* 351 */
StateMemberExpression: QualifiedName T_AT UiConditional; /* 352 */
NewExpression: StateMemberExpression; /* 353 */
NewExpression: T_NEW UiObjectDefinition; /* 354 */
NewExpression: T_NEW NewExpression; /* 355 */
CallExpression: StateMemberExpression T_LPAREN ArgumentListOpt T_RPAREN; /* 356 */
CallExpression: CallExpression T_LPAREN ArgumentListOpt T_RPAREN; /* 357 */
CallExpression: CallExpression T_LBRACKET SingleExpression T_RBRACKET; /* 358 */
CallExpression: CallExpression T_DOT PropertyIdentifier; /* 359 */
IdentifierListOpt: %empty; /* 360 */
IdentifierListOpt: IdentifierList; /* 361 */
IdentifierList: Name; /* 362 */
IdentifierList: IdentifierList T_COMMA Name; /* 363 */
ArgumentListOpt: %empty; /* 364 */
ArgumentListOpt: ArgumentList; /* 365 */
ArgumentList: Name T_COLON AssignmentExpression; /* 366 */
ArgumentList: AssignmentExpression; /* 367 */
ArgumentList: ArgumentList T_COMMA AssignmentExpression; /* 368 */
ArgumentList: ArgumentList T_COMMA Name T_COLON AssignmentExpression; /* 369 */
LeftHandSideExpression: NewExpression; /* 370 */
LeftHandSideExpression: CallExpression; /* 371 */
PostfixExpression: LeftHandSideExpression; /* 372 */
PostfixExpression: LeftHandSideExpression T_PLUS_PLUS; /* 373 */
PostfixExpression: LeftHandSideExpression T_MINUS_MINUS; /* 374 */
UnaryExpression: PostfixExpression; /* 375 */
UnaryExpression: T_AWAIT UnaryExpression; /* 376 */
UnaryExpression: T_VOID UnaryExpression; /* 377 */
UnaryExpression: T_PLUS_PLUS UnaryExpression; /* 378 */
UnaryExpression: T_MINUS_MINUS UnaryExpression; /* 379 */
UnaryExpression: T_PLUS UnaryExpression; /* 380 */
UnaryExpression: T_MINUS UnaryExpression; /* 381 */
UnaryExpression: T_TILDE UnaryExpression; /* 382 */
UnaryExpression: T_NOT UnaryExpression; /* 383 */
PowerExpression: ShiftExpression; /* 384 */
PowerExpression: ShiftExpression T_XOR PowerExpression; /* 385 */
MultiplicativeExpression: PowerExpression; /* 386 */
MultiplicativeExpression: MultiplicativeExpression T_STAR PowerExpression; /* 387 */
MultiplicativeExpression: MultiplicativeExpression T_DIVIDE PowerExpression; /* 388 */
MultiplicativeExpression: MultiplicativeExpression T_REMAINDER PowerExpression; /* 389 */
AdditiveExpression: MultiplicativeExpression; /* 390 */
AdditiveExpression: AdditiveExpression T_PLUS MultiplicativeExpression; /* 391 */
AdditiveExpression: AdditiveExpression T_MINUS MultiplicativeExpression; /* 392 */
RangeExpression: AdditiveExpression; /* 393 */
RangeExpression: RangeExpression T_DOT_DOT_LT AdditiveExpression; /* 394 */
RangeExpression: RangeExpression T_ELLIPSIS AdditiveExpression; /* 395 */
ShiftExpression: UnaryExpression; /* 396 */
ShiftExpression: ShiftExpression T_LT_LT UnaryExpression; /* 397 */
ShiftExpression: ShiftExpression T_GT_GT UnaryExpression; /* 398 */
CastExpression: CastExpression T_COMPLETION; /* 399 */
CastExpression: RangeExpression; /* 400 */
CastExpression: CastExpression T_CAST RangeExpression; /* 401 */
RelationalExpression: CastExpression; /* 402 */
RelationalExpression: RelationalExpression T_LT CastExpression; /* 403 */
RelationalExpression: RelationalExpression T_GT CastExpression; /* 404 */
RelationalExpression: RelationalExpression T_LE CastExpression; /* 405 */
RelationalExpression: RelationalExpression T_GE CastExpression; /* 406 */
EqualityExpression: RelationalExpression; /* 407 */
EqualityExpression: EqualityExpression T_EQ_EQ RelationalExpression; /* 408 */
EqualityExpression: EqualityExpression T_NOT_EQ RelationalExpression; /* 409 */
BitwiseAndExpression: EqualityExpression; /* 410 */
BitwiseAndExpression: BitwiseAndExpression T_AND EqualityExpression; /* 411 */
BitwiseAndExpression: BitwiseAndExpression T_AND_XOR EqualityExpression; /* 412 */
BitwiseXorExpression: BitwiseAndExpression; /* 413 */
BitwiseXorExpression: BitwiseXorExpression T_OR_XOR BitwiseAndExpression; /* 414 */
BitwiseOrExpression: BitwiseXorExpression; /* 415 */
BitwiseOrExpression: BitwiseOrExpression T_OR BitwiseXorExpression; /* 416 */
LogicalAndExpression: BitwiseOrExpression; /* 417 */
LogicalAndExpression: LogicalAndExpression T_AND_AND BitwiseOrExpression; /* 418 */
LogicalOrExpression: LogicalAndExpression; /* 419 */
LogicalOrExpression: LogicalOrExpression T_OR_OR LogicalAndExpression; /* 420 */
ConditionalExpression: LogicalOrExpression; /* 421 */
ConditionalExpression: LogicalOrExpression T_QUESTION AssignmentExpression T_COLON AssignmentExpression; /* 422 */
AssignmentExpression: ConditionalExpression; /* 423 */
AssignmentExpression: LeftHandSideExpression AssignmentOperator AssignmentExpression; /* 424 */
AssignmentOperator: T_EQ; /* 425 */
AssignmentOperator: T_STAR_EQ; /* 426 */
AssignmentOperator: T_DIVIDE_EQ; /* 427 */
AssignmentOperator: T_REMAINDER_EQ; /* 428 */
AssignmentOperator: T_XOR_EQ; /* 429 */
AssignmentOperator: T_PLUS_EQ; /* 430 */
AssignmentOperator: T_MINUS_EQ; /* 431 */
AssignmentOperator: T_LT_LT_EQ; /* 432 */
AssignmentOperator: T_GT_GT_EQ; /* 433 */
AssignmentOperator: T_AND_EQ; /* 434 */
AssignmentOperator: T_AND_XOR_EQ; /* 435 */
AssignmentOperator: T_OR_XOR_EQ; /* 436 */
AssignmentOperator: T_OR_EQ; /* 437 */
SingleExpression: AssignmentExpression; /* 438 */
Expression: SingleExpression; /* 439 */
Expression: Expression T_COMMA SingleExpression; /* 440 */
ExpressionOpt: Empty; /* 441 */
ExpressionOpt: Expression; /* 442 */
SingleExpressionOpt: Empty; /* 443 */
SingleExpressionOpt: SingleExpression; /* 444 */
Statement: Block; /* 445 */
Statement: VariableStatement; /* 446 */
Statement: EmptyStatement; /* 447 */
Statement: ExpressionStatement; /* 448 */
Statement: WithAssignmentStatement; /* 449 */
Statement: IfStatement; /* 450 */
Statement: IterationStatement; /* 451 */
Statement: ContinueStatement; /* 452 */
Statement: FallthroughStatement; /* 453 */
Statement: BreakStatement; /* 454 */
Statement: ReturnStatement; /* 455 */
Statement: SwitchStatement; /* 456 */
Statement: DebuggerStatement; /* 457 */
HandlerBody: Block; /* 458 */
HandlerBody: T_AUTOMATIC_SEMICOLON; /* 459 */
HandlerBody: T_SEMICOLON; /* 460 */
Block: T_LBRACE StatementListOpt T_RBRACE; /* 461 */
StatementList: Statement; /* 462 */
StatementList: StatementList Statement; /* 463 */
StatementListOpt: %empty; /* 464 */
StatementListOpt: StatementList; /* 465 */
VariableStatement: TypeOrVar VariableDeclarationList T_AUTOMATIC_SEMICOLON; /* 466 */
VariableStatement: TypeOrVar VariableDeclarationList T_SEMICOLON; /* 467 */
BuiltinTypeName: T_ARRAY; /* 468 */
BuiltinTypeName: T_DICTIONARY; /* 469 */
BuiltinTypeName: T_TASK; /* 470 */
TypeName: BuiltinTypeExpression; /* 471 */
TypeName: QualifiedName; /* 472 */
BuiltinTypeExpression: BuiltinTypeName; /* 473 */
EmptyIndex: Empty; /* 474 */
BuiltinTypeExpression: BuiltinTypeExpression T_LBRACKET EmptyIndex T_RBRACKET; /* 475 */
BuiltinTypeExpression: QualifiedName T_LBRACKET EmptyIndex T_RBRACKET; /* 476 */
BuiltinTypeExpression: BuiltinTypeName T_LT BuiltinTypeName T_LT QualifiedName T_GT_GT; /* 477 */
BuiltinTypeExpression: BuiltinTypeName T_LT TypeName T_GT; /* 478 */
BuiltinTypeExpression: BuiltinTypeName T_LT TypeName T_COMMA TypeName T_GT; /* 479 */
TypeOrVar: TypeName; /* 480 */
TypeOrVar: T_VAR; /* 481 */
VariableDeclarationList: VariableDeclaration; /* 482 */
VariableDeclarationList: VariableDeclarationList T_COMMA NextVariableDeclaration; /* 483 */
VariableDeclaration: T_PLACEHOLDER T_EQ AssignmentExpression; /* 484 */
VariableDeclaration: Identifier T_EQ AssignmentExpression; /* 485 */
NextVariableDeclaration: T_PLACEHOLDER T_EQ AssignmentExpression; /* 486 */
NextVariableDeclaration: Name T_EQ AssignmentExpression; /* 487 */
VariableDeclaration: T_PLACEHOLDER; /* 488 */
VariableDeclaration: Identifier; /* 489 */
NextVariableDeclaration: T_PLACEHOLDER; /* 490 */
NextVariableDeclaration: Name; /* 491 */
EmptyStatement: T_SEMICOLON; /* 492 */
BlockStringStatement: T_BLOCK_STRING_LITERAL T_AUTOMATIC_SEMICOLON; /* 493 */
BlockStringStatement: T_BLOCK_STRING_LITERAL T_SEMICOLON; /* 494 */
WithAssignmentStatement: SingleExpression T_WITH SingleExpression T_AUTOMATIC_SEMICOLON; /* 495 */
WithAssignmentStatement: SingleExpression T_WITH SingleExpression T_SEMICOLON; /* 496 */
ExpressionStatement: SingleExpression T_AUTOMATIC_SEMICOLON; /* 497 */
ExpressionStatement: SingleExpression T_SEMICOLON; /* 498 */
IfStatement: T_IF TypeOrVar Identifier T_EQ AssignmentExpression Block T_ELSE IfStatement; /* 499 */
IfStatement: T_IF TypeOrVar Identifier T_EQ AssignmentExpression Block T_ELSE Block; /* 500 */
IfStatement: T_IF TypeOrVar Identifier T_EQ AssignmentExpression Block; /* 501 */
IfStatement: T_IF TypeOrVar Identifier T_EQ AssignmentExpression T_AUTOMATIC_SEMICOLON; /* 502 */
IfStatement: T_IF TypeOrVar Identifier T_EQ AssignmentExpression T_SEMICOLON; /* 503 */
IfStatement: T_IF SingleExpression Block T_ELSE IfStatement; /* 504 */
IfStatement: T_IF SingleExpression Block T_ELSE Block; /* 505 */
IfStatement: T_IF SingleExpression T_AUTOMATIC_SEMICOLON; /* 506 */
IfStatement: T_IF SingleExpression T_SEMICOLON; /* 507 */
IfStatement: T_IF SingleExpression Block; /* 508 */
IterationStatement: T_DO Block T_WHILE SingleExpression T_AUTOMATIC_SEMICOLON; /* 509 */
IterationStatement: T_DO Block T_WHILE SingleExpression T_SEMICOLON; /* 510 */
IterationStatement: T_WHILE SingleExpression T_AUTOMATIC_SEMICOLON; /* 511 */
IterationStatement: T_WHILE SingleExpression T_SEMICOLON; /* 512 */
IterationStatement: T_WHILE SingleExpression Block; /* 513 */
IterationStatement: T_FOR ExpressionOpt T_SEMICOLON SingleExpressionOpt T_SEMICOLON Block; /* 514 */
IterationStatement: T_FOR ExpressionOpt T_SEMICOLON SingleExpressionOpt T_SEMICOLON Expression Block; /* 515 */
IterationStatement: T_FOR LeftParen ExpressionOpt T_SEMICOLON SingleExpressionOpt T_SEMICOLON ExpressionOpt T_RPAREN Block; /* 516 */
IterationStatement: T_FOR TypeOrVar VariableDeclarationList T_SEMICOLON SingleExpressionOpt T_SEMICOLON Block; /* 517 */
IterationStatement: T_FOR TypeOrVar VariableDeclarationList T_SEMICOLON SingleExpressionOpt T_SEMICOLON Expression Block; /* 518 */
IterationStatement: T_FOR LeftParen TypeOrVar VariableDeclarationList T_SEMICOLON SingleExpressionOpt T_SEMICOLON ExpressionOpt T_RPAREN Block; /* 519 */
IterationStatement: T_FOR LeftHandSideExpression T_IN SingleExpression Block; /* 520 */
IterationStatement: T_FOR LeftParen LeftHandSideExpression T_IN SingleExpression T_RPAREN Block; /* 521 */
IterationStatement: T_FOR TypeOrVar DeclaredName T_IN SingleExpression Block; /* 522 */
IterationStatement: T_FOR LeftParen TypeOrVar DeclaredName T_IN SingleExpression T_RPAREN Block; /* 523 */
FallthroughStatement: T_FALLTHROUGH T_AUTOMATIC_SEMICOLON; /* 524 */
FallthroughStatement: T_FALLTHROUGH T_SEMICOLON; /* 525 */
ContinueStatement: T_CONTINUE T_AUTOMATIC_SEMICOLON; /* 526 */
ContinueStatement: T_CONTINUE T_SEMICOLON; /* 527 */
ContinueStatement: T_CONTINUE Name T_AUTOMATIC_SEMICOLON; /* 528 */
ContinueStatement: T_CONTINUE Name T_SEMICOLON; /* 529 */
BreakStatement: T_BREAK T_AUTOMATIC_SEMICOLON; /* 530 */
BreakStatement: T_BREAK T_SEMICOLON; /* 531 */
BreakStatement: T_BREAK Name T_AUTOMATIC_SEMICOLON; /* 532 */
BreakStatement: T_BREAK Name T_SEMICOLON; /* 533 */
ReturnStatement: T_RETURN SingleExpressionOpt T_AUTOMATIC_SEMICOLON; /* 534 */
ReturnStatement: T_RETURN SingleExpressionOpt T_SEMICOLON; /* 535 */
SwitchStatement: T_SWITCH SingleExpression CaseBlock; /* 536 */
CaseBlock: T_LBRACE CaseClausesOpt T_RBRACE; /* 537 */
CaseBlock: T_LBRACE CaseClausesOpt DefaultClause CaseClausesOpt T_RBRACE; /* 538 */
CaseClauses: CaseClause; /* 539 */
CaseClauses: CaseClauses CaseClause; /* 540 */
CaseClausesOpt: %empty; /* 541 */
CaseClausesOpt: CaseClauses; /* 542 */
CaseClause: T_CASE Expression T_LBRACE StatementListOpt T_RBRACE; /* 543 */
CaseClause: T_CASE Expression T_COLON StatementListOpt; /* 544 */
DefaultClause: T_DEFAULT T_LBRACE StatementListOpt T_RBRACE; /* 545 */
DefaultClause: T_DEFAULT T_COLON StatementListOpt; /* 546 */
DebuggerStatement: T_DEBUGGER T_AUTOMATIC_SEMICOLON; /* 547 */
DebuggerStatement: T_DEBUGGER T_SEMICOLON; /* 548 */
ReturnTypeOpt: %empty; /* 549 */
ReturnTypeOpt: T_ARROW TypeName; /* 550 */
UiFunction: T_ASYNC T_FUNCTION MemberName LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE; /* 551 */
UiFunction: T_FUNCTION MemberName LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE; /* 552 */
TypeName: T_ASYNC T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt; /* 553 */
TypeName: T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt; /* 554 */
EventHandlerExpression: T_ON StateMemberExpression LeftParen HandlerParameterListOpt T_RPAREN T_LBRACE StatementListOpt T_RBRACE; /* 555 */
EventHandlerExpression: T_ON StateMemberExpression T_LBRACE StatementListOpt T_RBRACE; /* 556 */
FunctionExpression: T_ASYNC T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE; /* 557 */
FunctionExpression: T_FUNCTION FunctionNameOpt LeftParen FormalParameterListOpt T_RPAREN ReturnTypeOpt T_LBRACE StatementListOpt T_RBRACE; /* 558 */
FormalParameterList: TypeOrVar Identifier; /* 559 */
FormalParameterList: TypeOrVar; /* 560 */
FormalParameterList: T_OPTIONAL TypeOrVar Identifier; /* 561 */
FormalParameterList: T_OPTIONAL TypeOrVar Identifier T_EQ AssignmentExpression; /* 562 */
FormalParameterList: T_OPTIONAL TypeOrVar; /* 563 */
FormalParameterList: T_OPTIONAL TypeOrVar T_EQ AssignmentExpression; /* 564 */
FormalParameterList: FormalParameterList T_COMMA TypeOrVar Identifier; /* 565 */
FormalParameterList: FormalParameterList T_COMMA TypeOrVar; /* 566 */
FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar Identifier; /* 567 */
FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar Identifier T_EQ AssignmentExpression; /* 568 */
FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar; /* 569 */
FormalParameterList: FormalParameterList T_COMMA T_OPTIONAL TypeOrVar T_EQ AssignmentExpression; /* 570 */
FormalParameterListOpt: %empty; /* 571 */
FormalParameterListOpt: FormalParameterList; /* 572 */
HandlerParameterList: Name; /* 573 */
HandlerParameterList: HandlerParameterList T_COMMA Name; /* 574 */
HandlerParameterListOpt: %empty; /* 575 */
HandlerParameterListOpt: HandlerParameterList; /* 576 */
StatementListOpt2: Empty; /* 577 */
StatementListOpt2: StatementList; /* 578 */
FunctionNameOpt: %empty; /* 579 */
FunctionNameOpt: MemberName; /* 580 */
PropertyNameAndValueListOpt: %empty; /* 581 */
PropertyNameAndValueListOpt: PropertyNameAndValueList; /* 582 */
