// The reduction actions of the grammar in kivo.y, one case per production
// number (production k is bison's rule k + 1). Productions without a case pass
// on the value, location and text of their first symbol; the marker twins
// ending in T_AUTOMATIC_SEMICOLON are never reduced.

#include "compiler/ast/ast.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/token_kind.h"

#include <atomic>

namespace Silver {

using namespace AST;

namespace {

template <class T>
T* closed(Node* last)
{
    return last ? static_cast<T*>(last)->finish() : nullptr;
}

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

#define SYM(k) (m_tos + (k) - 1)
#define NODE(k) m_values[SYM(k)].node
#define AS(T, k) static_cast<T*>(m_values[SYM(k)].node)
#define LOC(k) m_locations[SYM(k)]
#define TXT(k) m_texts[SYM(k)]
#define NUM(k) m_values[SYM(k)].number
#define CODE(k) m_values[SYM(k)].code
#define HEADER(k) m_values[SYM(k)].header
#define SET(v) (m_values[m_tos].node = (v))
#define SETCODE(v) (m_values[m_tos].code = (v))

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
        binding->qualifiedId = makeQualifiedId(declaration->name, declaration->identifierLocation);
        binding->colonLocation = declaration->colonLocation;
        declaration->binding = binding;
    } else {
        declaration->statement = value;
    }
}

bool Parser::chainedBindingHeader(int production)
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
    const bool completion = (previous->qualifiedId && previous->qualifiedId->containsCompletion) ||
                            hasCompletion(previous->conditions);
    if (completion)
        return true;
    BindingHeader* header = make<BindingHeader>();
    header->qualifiedId = qualifiedIdFromExpression(name);
    if (production == 106) {
        header->conditions = AS(UiConditionalList, 4);
        header->colonLocation = LOC(5);
    } else {
        header->colonLocation = LOC(3);
    }
    m_values[m_tos].header = header;
    return true;
}

bool Parser::foldSign(int signSymbol, NumericLiteral* literal, bool unary)
{
    const SourceLocation sign = m_locations[signSymbol];
    if (!literal || (unary && literal->hasSign) || sign.offset + sign.length != literal->literalLocation.offset)
        return false;
    literal->literalLocation.offset = sign.offset;
    literal->literalLocation.length += sign.length;
    literal->literalLocation.startLine = sign.startLine;
    literal->literalLocation.startColumn = sign.startColumn;
    if (unary)
        literal->hasSign = true;
    return true;
}

namespace {

// Productions that pass their first symbol on unchanged, learnt as they are
// met: the driver then skips them without touching the stacks.
std::atomic<uint8_t> passThrough[584];

} // namespace

bool Parser::passesThrough(int production)
{
    return passThrough[production].load(std::memory_order_relaxed) != 0;
}

bool Parser::noActionMark(int production)
{
    passThrough[production].store(1, std::memory_order_relaxed);
    return true;
}

bool Parser::reduce(int production)
{
    switch (production) {
    // Start symbols.
    case 0: case 1: case 2: case 3: case 4: case 5: case 9: case 10: case 12: case 13: case 15: case 16:
        m_result = NODE(2);
        break;
    case 7: {
        auto* binding = make<UiArrayBinding>(HEADER(2));
        binding->lbracketLocation = LOC(3);
        binding->rbracketLocation = LOC(4);
        binding->semicolonLocation = LOC(5);
        m_result = binding;
        break;
    }
    case 8: {
        BindingHeader header;
        header.qualifiedId = qualifiedIdFromExpression(NODE(2));
        header.colonLocation = LOC(3);
        m_result = make<UiObjectBinding>(&header);
        break;
    }
    case 11:
        m_result = qualifiedIdFromExpression(NODE(2));
        break;
    case 14:
        m_result = closed<UiBehaviorOnList>(NODE(2));
        break;

    // File structure.
    case 17: {
        auto* program = make<UiProgram>(closed<UiEditorDataList>(NODE(2)), AS(UiImportList, 3),
                                        AS(UiObjectMemberList, 4));
        program->endLocation = m_tokenLocation;
        SET(program);
        break;
    }
    case 18: {
        auto* program = make<UiProgram>(nullptr, AS(UiImportList, 2), AS(UiObjectMemberList, 3));
        program->endLocation = m_tokenLocation;
        SET(program);
        break;
    }
    case 19:
        SET(nullptr);
        break;
    case 21: {
        auto* data = make<UiEditorData>(TXT(2), TXT(3));
        data->keywordLocation = LOC(1);
        data->firstValueLocation = LOC(2);
        data->secondValueLocation = LOC(3);
        data->semicolonLocation = LOC(4);
        SET(data);
        break;
    }
    case 23: {
        UiQualifiedId* uri = qualifiedIdFromExpression(NODE(2));
        auto* import = make<UiImport>(uri, qualifiedIdText(uri), TXT(4));
        import->importLocation = LOC(1);
        import->importIdLocation = LOC(4);
        import->semicolonLocation = LOC(5);
        SET(import);
        break;
    }

    // Members that are only a keyword.
    case 45: case 46: case 47: case 48: case 49: case 50: case 51: case 52: case 53: case 54: {
        error(LOC(1), "Syntax error");
        auto* completion = make<UiObjectMemberCompletion>();
        completion->startLocation = LOC(1);
        completion->endLocation = LOC(1);
        SET(completion);
        break;
    }
    case 55: {
        auto* completion = AS(UiObjectMemberCompletion, 2);
        completion->context = 2;
        completion->flags = 2;
        SET(completion);
        break;
    }
    case 56: {
        auto* definition = AS(UiObjectDefinition, 2);
        definition->withLocation = LOC(1);
        SET(definition);
        break;
    }
    case 67:
        AS(UiObjectMemberCompletion, 1)->context &= 1;
        break;
    case 72: {
        Node* name = NODE(1);
        error(name ? name->firstLocation() : LOC(1), "Syntax error");
        auto* completion = make<UiObjectMemberCompletion>(qualifiedIdFromExpression(name));
        completion->startLocation = name ? name->firstLocation() : LOC(1);
        completion->endLocation = name ? name->lastLocation() : LOC(1);
        SET(completion);
        break;
    }
    case 74: {
        Node* name = NODE(1);
        error(m_tokenLocation, "Syntax error");
        auto* completion =
            make<UiObjectMemberCompletion>(qualifiedIdFromExpression(name), AS(UiConditionalList, 3));
        completion->startLocation = name ? name->firstLocation() : LOC(1);
        completion->endLocation = NODE(3) ? NODE(3)->lastLocation() : LOC(2);
        SET(completion);
        break;
    }

    // Named objects and member generators.
    case 75: {
        auto* initializer = make<UiObjectInitializer>(AS(UiObjectMemberList, 3));
        initializer->lbraceLocation = LOC(2);
        initializer->rbraceLocation = LOC(4);
        auto* definition = make<UiObjectDefinition>(nullptr, KStringRef(), KStringRef(), initializer);
        definition->form = 1;
        definition->isAttached = true;
        definition->keywordLocation = LOC(1);
        SET(definition);
        break;
    }
    case 76: {
        auto* initializer = make<UiObjectInitializer>(AS(UiObjectMemberList, 7));
        initializer->lbraceLocation = LOC(6);
        initializer->rbraceLocation = LOC(8);
        auto* definition = make<UiObjectDefinition>(nullptr, KStringRef(), TXT(2), initializer,
                                                    AS(FormalParameterList, 4));
        definition->form = 1;
        definition->keywordLocation = LOC(1);
        definition->identifierLocation = LOC(2);
        definition->lparenLocation = LOC(3);
        definition->rparenLocation = LOC(5);
        SET(definition);
        break;
    }
    case 77: {
        auto* initializer = make<UiObjectInitializer>(AS(UiObjectMemberList, 4));
        initializer->lbraceLocation = LOC(3);
        initializer->rbraceLocation = LOC(5);
        auto* definition = make<UiObjectDefinition>(nullptr, KStringRef(), TXT(2), initializer);
        definition->form = 1;
        definition->keywordLocation = LOC(1);
        definition->identifierLocation = LOC(2);
        SET(definition);
        break;
    }
    case 79: case 80: case 81: {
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
        if (production == 80) {
            members = AS(UiObjectMemberList, 9);
            loop->lbraceLocation = LOC(8);
            loop->rbraceLocation = LOC(10);
            if (members && !members->next && members->member &&
                members->member->kind == Node::Kind_UiObjectDefinition &&
                static_cast<UiObjectDefinition*>(members->member)->form == 1)
                body = static_cast<UiObjectDefinition*>(members->member);
        } else if (production == 81) {
            members = AS(UiObjectMemberList, 11);
            loop->lbraceLocation = LOC(10);
            loop->rbraceLocation = LOC(12);
        }
        if (!body) {
            auto* initializer = make<UiObjectInitializer>(members);
            initializer->lbraceLocation = loop->lbraceLocation;
            initializer->rbraceLocation = loop->rbraceLocation;
            body = make<UiObjectDefinition>(nullptr, KStringRef(), KStringRef(), initializer);
            body->form = 1;
            body->keywordLocation = LOC(1);
        }
        loop->object = body;
        auto* statement = make<UiForEachStatement>(production == 81 ? TXT(9) : KStringRef(), loop);
        if (production == 81)
            statement->identifierLocation = LOC(9);
        SET(statement);
        break;
    }
    case 82: {
        UiQualifiedId* type = qualifiedIdFromExpression(NODE(1));
        auto* definition = make<UiObjectDefinition>(type, qualifiedIdText(type), TXT(3), AS(UiObjectInitializer, 4));
        definition->asLocation = LOC(2);
        definition->identifierLocation = LOC(3);
        SET(definition);
        break;
    }
    case 83: {
        UiQualifiedId* type = qualifiedIdFromExpression(NODE(1));
        SET(make<UiObjectDefinition>(type, qualifiedIdText(type), KStringRef(), AS(UiObjectInitializer, 2)));
        break;
    }
    case 90: {
        error(LOC(1), "Syntax error; expression expected");
        auto* literal = make<ErrorLiteral>();
        literal->literalLocation = LOC(1);
        auto* statement = make<ExpressionStatement>(literal);
        statement->semicolonLocation = LOC(1);
        SET(statement);
        break;
    }

    // Handlers.
    case 91: case 92: case 93: case 97: case 98: {
        const int nameSymbol = (production == 91 || production == 97) ? 3 : 2;
        int bodySymbol = nameSymbol + 1;
        if (production == 92)
            bodySymbol = 6;
        else if (production == 97 || production == 98)
            bodySymbol = nameSymbol + 2;
        Node* target = NODE(nameSymbol);
        auto* handler = make<UiEventHandler>(qualifiedIdFromExpression(target),
                                             production == 92 ? AS(IdentifierList, 4) : nullptr, NODE(bodySymbol));
        handler->targetExpression = target;
        handler->onLocation = LOC(1);
        if (nameSymbol == 3) {
            handler->isAtForm = 1;
            handler->atLocation = LOC(2);
        }
        if (production == 92) {
            handler->lparenLocation = LOC(3);
            handler->rparenLocation = LOC(5);
        }
        if (production == 97 || production == 98) {
            handler->eventName = TXT(nameSymbol + 1);
            handler->eventNameLocation = LOC(nameSymbol + 1);
        }
        if (!handler->body)
            handler->bodyLocation = LOC(bodySymbol);
        SET(handler);
        break;
    }

    // Behaviours.
    case 99:
        SET(make<UiBehaviorOnList>(makeQualifiedId(staticText("*"), LOC(1)), nullptr));
        break;
    case 100:
        SET(make<UiBehaviorOnList>(qualifiedIdFromExpression(NODE(1)), nullptr));
        break;
    case 101: {
        auto* target = make<UiBehaviorOnList>(qualifiedIdFromExpression(NODE(1)), AS(UiConditionalList, 3));
        target->atLocation = LOC(2);
        SET(target);
        break;
    }
    case 103:
        SET(appendTo(AS(UiBehaviorOnList, 1), AS(UiBehaviorOnList, 3)));
        break;
    case 104: {
        auto* body = make<UiObjectDefinition>(nullptr, KStringRef(), KStringRef(), AS(UiObjectInitializer, 4));
        body->form = 2;
        body->keywordLocation = LOC(1);
        auto* behavior = make<UiBehaviorDefinition>(closed<UiBehaviorOnList>(NODE(3)), body);
        behavior->behaviorLocation = LOC(1);
        SET(behavior);
        break;
    }

    // Bindings.
    case 105: case 106:
        return chainedBindingHeader(production);
    case 107: case 108: {
        auto* header = make<BindingHeader>();
        header->qualifiedId = qualifiedIdFromExpression(NODE(1));
        if (production == 108) {
            header->conditions = AS(UiConditionalList, 3);
            header->colonLocation = LOC(4);
        } else {
            header->colonLocation = LOC(2);
        }
        m_values[m_tos].header = header;
        break;
    }
    case 109:
        SET(make<UiScriptBinding>(HEADER(1), NODE(2)));
        break;
    case 111: case 113: {
        auto* binding = make<UiArrayBinding>(HEADER(1), closed<UiArrayMemberList>(NODE(3)));
        binding->lbracketLocation = LOC(2);
        if (production == 111) {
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
    case 114:
        SET(make<UiObjectBinding>(HEADER(1), AS(UiObjectDefinition, 2)));
        break;

    // State arguments.
    case 115: case 116:
        SET(closed<UiConditionalList>(NODE(2)));
        break;
    case 117: case 118:
        SET(closed<UiConditionalList>(NODE(1)));
        break;
    case 119: {
        auto* condition = make<UiConditionalList>(TXT(1), closed<UiConditionalList>(NODE(3)));
        condition->identifierLocation = LOC(1);
        SET(condition);
        break;
    }
    case 120: {
        auto* condition = make<UiConditionalList>(KStringRef(), nullptr);
        condition->isCompletion = true;
        condition->identifierLocation = LOC(1);
        SET(condition);
        break;
    }
    case 121: case 122: {
        auto* condition = make<UiConditionalList>(TXT(1), nullptr);
        condition->isPlaceholder = production == 122;
        condition->identifierLocation = LOC(1);
        SET(condition);
        break;
    }
    case 124: case 125: case 126: {
        UiConditionalList* arguments = production == 126 ? closed<UiConditionalList>(NODE(5)) : nullptr;
        auto* condition = appendTo(AS(UiConditionalList, 1),
                                   make<UiConditionalList>(production == 124 ? KStringRef() : TXT(3), arguments));
        condition->isCompletion = production == 124;
        condition->commaLocation = LOC(2);
        condition->identifierLocation = LOC(3);
        SET(condition);
        break;
    }

    // Declarations.
    case 128: {
        auto* constraint = make<UiConstraintDeclaration>(AS(ConstraintExpression, 2));
        constraint->anchorLocation = LOC(1);
        constraint->semicolonLocation = LOC(3);
        SET(constraint);
        break;
    }
    case 129: {
        auto* declaration = make<UiEnumDeclaration>(TXT(2), AS(UiEnumClauseList, 4));
        declaration->enumLocation = LOC(1);
        declaration->identifierLocation = LOC(2);
        declaration->lbraceLocation = LOC(3);
        declaration->rbraceLocation = LOC(5);
        SET(declaration);
        break;
    }
    case 133: {
        auto* modifier = appendTo(AS(UiAccessModifierList, 1), make<UiAccessModifierList>(TXT(2)));
        modifier->modifierLocation = LOC(2);
        SET(modifier);
        break;
    }
    case 134: {
        auto* modifier = make<UiAccessModifierList>(TXT(1));
        modifier->modifierLocation = LOC(1);
        SET(modifier);
        break;
    }
    case 136:
        SET(make<UiObjectBinding>(nullptr, AS(UiObjectDefinition, 1)));
        break;
    case 138: case 140: {
        auto* binding = make<UiArrayBinding>(nullptr, closed<UiArrayMemberList>(NODE(2)));
        binding->lbracketLocation = LOC(1);
        if (production == 138) {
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
    case 142: case 144: case 145: case 146: {
        // [modifiers] property TypeName DeclaredName (';' | ':' value)
        const int p = (production == 142 || production == 145) ? 2 : 1;
        auto* declaration = make<UiPropertyDeclaration>(p == 2 ? closed<UiAccessModifierList>(NODE(1)) : nullptr,
                                                        AS(DeclarationKind, p + 1), TXT(p + 2));
        declaration->nameId = makeQualifiedId(TXT(p + 2), LOC(p + 2));
        declaration->propertyLocation = LOC(p);
        declaration->identifierLocation = LOC(p + 2);
        if (production == 142 || production == 144) {
            declaration->semicolonLocation = LOC(p + 3);
        } else {
            declaration->colonLocation = LOC(p + 3);
            propertyInitialiser(declaration, NODE(p + 4), SYM(p + 4));
        }
        SET(declaration);
        break;
    }
    case 148: case 150: case 151: case 152: {
        // [modifiers] alias MemberName (';' | ':' statement)
        const int p = (production == 148 || production == 151) ? 2 : 1;
        auto* type = make<DeclarationKind>(makeQualifiedId(TXT(p), LOC(p)), TXT(p));
        auto* declaration = make<UiPropertyDeclaration>(p == 2 ? closed<UiAccessModifierList>(NODE(1)) : nullptr,
                                                        type, TXT(p + 1));
        declaration->nameId = makeQualifiedId(TXT(p + 1), LOC(p + 1));
        declaration->propertyLocation = LOC(p);
        declaration->identifierLocation = LOC(p + 1);
        if (production == 148 || production == 150) {
            declaration->semicolonLocation = LOC(p + 2);
        } else {
            declaration->colonLocation = LOC(p + 2);
            declaration->statement = NODE(p + 3);
        }
        SET(declaration);
        break;
    }
    case 156: {
        auto* declaration = make<UiStaticConfigDeclaration>(TXT(2), TXT(3));
        declaration->keywordLocation = LOC(1);
        declaration->identifierLocation = LOC(2);
        declaration->textLocation = LOC(3);
        SET(declaration);
        break;
    }
    case 157: case 158: {
        auto* declaration = make<UiStaticConfigDeclaration>(KStringRef(), TXT(2));
        declaration->keywordLocation = LOC(1);
        declaration->textLocation = LOC(2);
        SET(declaration);
        break;
    }
    case 160: {
        auto* declaration = AS(UiEventDeclaration, 2);
        declaration->isAsync = true;
        declaration->asyncLocation = LOC(1);
        SET(declaration);
        break;
    }
    case 161: {
        auto* declaration = AS(UiEventDeclaration, 2);
        declaration->modifiers = closed<UiAccessModifierList>(NODE(1));
        SET(declaration);
        break;
    }
    case 162: {
        auto* declaration = AS(UiEventDeclaration, 3);
        declaration->modifiers = closed<UiAccessModifierList>(NODE(1));
        declaration->isAsync = true;
        declaration->asyncLocation = LOC(2);
        SET(declaration);
        break;
    }
    case 164: case 166: case 168: case 170: {
        const bool withParameters = production == 164 || production == 168;
        auto* declaration =
            make<UiEventDeclaration>(nullptr, TXT(2), withParameters ? AS(FormalParameterList, 4) : nullptr,
                                     withParameters ? AS(DeclarationKind, 6) : nullptr);
        declaration->isDelegate = production >= 168;
        declaration->eventLocation = LOC(1);
        declaration->identifierLocation = LOC(2);
        declaration->semicolonLocation = LOC(withParameters ? 7 : 3);
        SET(declaration);
        break;
    }
    case 171:
        SET(make<UiFunctionDeclaration>(closed<UiAccessModifierList>(NODE(1)), AS(FunctionDeclaration, 2)));
        break;
    case 172:
        SET(make<UiFunctionDeclaration>(nullptr, AS(FunctionDeclaration, 1)));
        break;
    case 174:
        SET(closed<UiEnumClauseList>(NODE(1)));
        break;
    case 176: {
        auto* clause = make<UiEnumClauseList>(TXT(2));
        clause->caseLocation = LOC(1);
        clause->identifierLocation = LOC(2);
        SET(clause);
        break;
    }
    case 178: {
        auto* clause = appendTo(AS(UiEnumClauseList, 1), make<UiEnumClauseList>(TXT(3)));
        clause->caseLocation = LOC(2);
        clause->identifierLocation = LOC(3);
        SET(clause);
        break;
    }
    case 180:
        SET(make<UiTransitionTrigger>(NODE(1)));
        break;
    case 182: {
        auto* trigger = make<UiTransitionTrigger>(NODE(1), AS(IdentifierList, 3));
        trigger->lparenLocation = LOC(2);
        trigger->rparenLocation = LOC(4);
        SET(trigger);
        break;
    }
    case 183:
        SETCODE(1);
        break;
    case 184:
        SETCODE(2);
        break;
    case 186:
        SETCODE(CODE(1) | CODE(2));
        break;
    case 187: case 188: case 189: case 190: case 191: case 192: {
        const bool annotated = production == 187 || production == 189;
        const int brace = annotated ? 2 : 1;
        const bool withMembers = production == 189 || production == 190 || production == 192;
        auto* initializer = make<UiObjectInitializer>(withMembers ? closed<UiObjectMemberList>(NODE(brace + 1)) : nullptr);
        initializer->annotations = annotated ? CODE(1) : 0;
        initializer->lbraceLocation = LOC(brace);
        initializer->rbraceLocation = LOC(withMembers ? brace + 2 : brace + 1);
        SET(initializer);
        break;
    }
    case 193:
        SETCODE(0);
        break;
    case 194:
        SETCODE(33);
        break;
    case 195:
        SET(qualifiedIdFromExpression(NODE(1)));
        break;
    case 197: case 198: {
        auto* literal = AS(NumericLiteral, 2);
        if (foldSign(SYM(1), literal, false)) {
            if (production == 197)
                literal->value = -literal->value;
        } else {
            error(LOC(1), production == 197 ? "Syntax error; unexpected '-'" : "Syntax error; unexpected '+'");
        }
        SET(literal);
        break;
    }
    case 199: case 200: case 201: case 202: case 203: case 204: case 205: {
        auto* side = make<ConstraintRightHandSide>();
        switch (production) {
        case 199:
            side->multiplier = AS(NumericLiteral, 1);
            side->reference = AS(UiQualifiedId, 3);
            break;
        case 200:
            side->reference = AS(UiQualifiedId, 1);
            break;
        case 201: case 202:
            side->multiplier = AS(NumericLiteral, 1);
            side->reference = AS(UiQualifiedId, 3);
            side->op = CODE(4);
            side->constant = NODE(5);
            break;
        case 203: case 204:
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
    case 206: case 207: case 208: case 209: {
        auto* constraint = make<ConstraintExpression>(AS(UiQualifiedId, 1));
        if (production == 207 || production == 209)
            constraint->conditions = AS(UiConditionalList, 3);
        if (production == 208) {
            constraint->value = AS(ConstraintRightHandSide, 3);
            constraint->equalsLocation = LOC(2);
        } else if (production == 209) {
            constraint->value = AS(ConstraintRightHandSide, 5);
            constraint->equalsLocation = LOC(4);
        }
        SET(constraint);
        break;
    }
    case 210:
        SET(nullptr);
        break;
    case 212: case 223: case 225:
        SET(make<UiObjectMemberList>(AS(UiObjectMember, 1)));
        break;
    case 213: case 224: case 226:
        SET(appendTo(AS(UiObjectMemberList, 1), make<UiObjectMemberList>(AS(UiObjectMember, 2))));
        break;
    case 215:
        SET(closed<UiObjectMemberList>(NODE(1)));
        break;
    case 217:
        SET(closed<UiImportList>(NODE(1)));
        break;
    case 218:
        SET(make<UiImportList>(AS(UiImport, 1)));
        break;
    case 219: {
        // These lists nest when visited: an element adds a level.
        Node* list = appendTo(AS(UiImportList, 1), make<UiImportList>(AS(UiImport, 2)));
        m_appended = false;
        SET(list);
        break;
    }
    case 220:
        SET(make<UiEditorDataList>(AS(UiEditorData, 1)));
        break;
    case 221: {
        Node* list = appendTo(AS(UiEditorDataList, 1), make<UiEditorDataList>(AS(UiEditorData, 2)));
        m_appended = false;
        SET(list);
        break;
    }
    case 222:
        break; // value null, empty location and text: set for every empty production
    case 227:
        SET(make<UiArrayMemberList>(AS(UiObjectMember, 1)));
        break;
    case 228: {
        auto* member = appendTo(AS(UiArrayMemberList, 1), make<UiArrayMemberList>(AS(UiObjectMember, 3)));
        member->commaLocation = LOC(2);
        SET(member);
        break;
    }

    // Primary expressions and literals.
    case 258: {
        auto* node = make<ThisExpression>();
        node->thisLocation = LOC(1);
        SET(node);
        break;
    }
    case 259: {
        auto* node = make<ParentExpression>();
        node->parentLocation = LOC(1);
        SET(node);
        break;
    }
    case 260: {
        auto* node = make<PlaceholderExpression>();
        node->placeholderLocation = LOC(1);
        SET(node);
        break;
    }
    case 261: {
        auto* node = make<ContextualIdentifierExpression>(TXT(2));
        node->dotLocation = LOC(1);
        node->identifierLocation = LOC(2);
        SET(node);
        break;
    }
    case 262: {
        auto* node = make<CompletionExpression>();
        node->contextDotLocation = LOC(1);
        node->completionLocation = LOC(2);
        SET(node);
        break;
    }
    case 263: {
        auto* node = make<NullExpression>();
        node->nullLocation = LOC(1);
        SET(node);
        break;
    }
    case 264: {
        auto* node = make<TrueLiteral>();
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    case 265: {
        auto* node = make<FalseLiteral>();
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    case 266: case 267: {
        auto* node = make<NumericLiteral>();
        node->value = NUM(1);
        node->isFloatingPoint = production == 266 ? 1 : 0;
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    case 269: {
        auto* node = make<ColorLiteral>(TXT(1));
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    case 270: {
        auto* node = make<StringLiteral>(TXT(1));
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    case 271: case 272: {
        Lexer* lexer = m_context->lexer();
        if (!lexer->scanRegExp(production == 271 ? 0 : 1)) {
            error(SourceLocation(lexer->tokenOffset(), lexer->tokenLength(), lexer->tokenStartLine(),
                                 lexer->tokenStartColumn()),
                  lexer->errorMessage());
            return false;
        }
        LOC(1).length = lexer->tokenLength();
        m_tokenLocation = LOC(1);
        auto* node = make<RegExpLiteral>(m_context->newStringRef(lexer->tokenText()));
        node->flags = lexer->patternFlags();
        node->literalLocation = LOC(1);
        SET(node);
        break;
    }
    case 273: {
        auto* node = make<ArrayLiteral>();
        node->lbracketLocation = LOC(1);
        node->rbracketLocation = LOC(2);
        SET(node);
        break;
    }
    case 274: case 277: {
        auto* node = make<ArrayLiteral>(closed<ElementList>(NODE(2)));
        node->lbracketLocation = LOC(1);
        if (production == 277) {
            node->commaLocation = LOC(3);
            node->rbracketLocation = LOC(4);
        } else {
            node->rbracketLocation = LOC(3);
        }
        SET(node);
        break;
    }
    case 275: case 276: {
        auto* node = make<DictionaryLiteral>(closed<DictionaryElementList>(NODE(2)));
        node->lbracketLocation = LOC(1);
        if (production == 276) {
            node->commaLocation = LOC(3);
            node->rbracketLocation = LOC(4);
        } else {
            node->rbracketLocation = LOC(3);
        }
        SET(node);
        break;
    }
    case 278: case 279: {
        auto* node = make<ObjectLiteral>(closed<PropertyNameAndValueList>(NODE(2)));
        node->lbraceLocation = LOC(1);
        node->rbraceLocation = LOC(production == 278 ? 3 : 4);
        SET(node);
        break;
    }
    case 280: {
        auto* node = make<NestedExpression>(NODE(2));
        node->lparenLocation = LOC(1);
        node->rparenLocation = LOC(3);
        SET(node);
        break;
    }
    case 281: {
        auto* node = make<StateExpression>(closed<UiConditionalList>(NODE(2)));
        node->atLocation = LOC(1);
        SET(node);
        break;
    }
    case 282: {
        auto* node = make<DictionaryElementList>(NODE(1), NODE(3));
        node->colonLocation = LOC(2);
        SET(node);
        break;
    }
    case 283: {
        auto* node = appendTo(AS(DictionaryElementList, 1), make<DictionaryElementList>(NODE(3), NODE(5)));
        node->commaLocation = LOC(2);
        node->colonLocation = LOC(4);
        SET(node);
        break;
    }
    case 284:
        SET(make<ElementList>(NODE(1)));
        break;
    case 285: {
        auto* node = appendTo(AS(ElementList, 1), make<ElementList>(NODE(3)));
        node->commaLocation = LOC(2);
        SET(node);
        break;
    }
    case 286: {
        auto* node = make<PropertyNameAndValueList>(AS(PropertyName, 1), NODE(3));
        node->colonLocation = LOC(2);
        SET(node);
        break;
    }
    case 287: {
        auto* node = appendTo(AS(PropertyNameAndValueList, 1),
                              make<PropertyNameAndValueList>(AS(PropertyName, 3), NODE(5)));
        node->commaLocation = LOC(2);
        node->colonLocation = LOC(4);
        SET(node);
        break;
    }
    case 288: case 289: {
        auto* node = make<IdentifierPropertyName>(TXT(1));
        node->propertyNameLocation = LOC(1);
        SET(node);
        break;
    }
    case 290: {
        auto* node = make<StringLiteralPropertyName>(TXT(1));
        node->propertyNameLocation = LOC(1);
        SET(node);
        break;
    }
    case 291: case 292: {
        auto* node = make<NumericLiteralPropertyName>();
        node->id = NUM(1);
        node->propertyNameLocation = LOC(1);
        SET(node);
        break;
    }

    // Names and member chains.
    case 329: {
        auto* node = make<IdentifierExpression>(TXT(1));
        node->identifierLocation = LOC(1);
        SET(node);
        break;
    }
    case 330: {
        auto* base = make<IdentifierExpression>(TXT(1));
        base->identifierLocation = LOC(1);
        auto* node = make<FieldMemberExpression>(base, TXT(3));
        node->flags = 1;
        node->dotLocation = LOC(2);
        node->identifierLocation = LOC(3);
        SET(node);
        break;
    }
    case 331: case 336: case 347: case 359: {
        auto* node = make<FieldMemberExpression>(NODE(1), TXT(3));
        node->flags = production == 331 ? 1 : production == 336 ? 3 : 0;
        node->dotLocation = LOC(2);
        node->identifierLocation = LOC(3);
        SET(node);
        break;
    }
    case 335: {
        auto* node = make<CompletionExpression>();
        node->flags = 6;
        node->completionLocation = LOC(1);
        SET(node);
        break;
    }
    case 337: case 343: case 344: case 345: {
        Node* base = NODE(1);
        if (production == 345) {
            auto* identifier = make<IdentifierExpression>(TXT(1));
            identifier->identifierLocation = LOC(1);
            base = identifier;
        }
        auto* node = make<CompletionExpression>(base);
        node->flags = (production == 337 || production == 345) ? 6 : 0;
        node->dotLocation = LOC(2);
        node->completionLocation = LOC(3);
        SET(node);
        break;
    }
    case 341: case 342: case 358: {
        auto* node = make<ArrayMemberExpression>(NODE(1), NODE(3));
        node->lbracketLocation = LOC(2);
        node->rbracketLocation = LOC(4);
        SET(node);
        break;
    }
    case 346: {
        Node* base = NODE(1);
        if (base && base->kind == Node::Kind_ColorLiteral) {
            auto* colour = static_cast<ColorLiteral*>(base);
            KString text = colour->value.toString();
            text.append(KChar('.'));
            text.append(TXT(3));
            auto* node = make<ColorLiteral>(m_context->newStringRef(text));
            const SourceLocation start = colour->literalLocation;
            const SourceLocation name = LOC(3);
            node->literalLocation =
                SourceLocation(start.offset, name.offset + name.length - start.offset, start.startLine, start.startColumn);
            SET(node);
        } else {
            auto* node = make<FieldMemberExpression>(base, TXT(3));
            node->dotLocation = LOC(2);
            node->identifierLocation = LOC(3);
            SET(node);
        }
        break;
    }
    case 348: {
        auto* node = make<NewMemberExpression>(NODE(2), AS(ArgumentList, 4));
        node->newLocation = LOC(1);
        node->lparenLocation = LOC(3);
        node->rparenLocation = LOC(5);
        SET(node);
        break;
    }
    case 351: case 352: {
        auto* node = make<StateMemberExpression>(NODE(1), closed<UiConditionalList>(NODE(3)));
        node->atLocation = LOC(2);
        SET(node);
        break;
    }
    case 354:
        SET(makeNewObjectExpression(AS(UiObjectDefinition, 2), LOC(1)));
        break;
    case 355: {
        auto* node = make<NewMemberExpression>(NODE(2));
        node->newLocation = LOC(1);
        SET(node);
        break;
    }
    case 356: case 357: {
        auto* node = make<CallExpression>(NODE(1), AS(ArgumentList, 3));
        node->lparenLocation = LOC(2);
        node->rparenLocation = LOC(4);
        SET(node);
        break;
    }
    case 360: case 364:
        SET(nullptr);
        break;
    case 361:
        SET(closed<IdentifierList>(NODE(1)));
        break;
    case 362: {
        auto* node = make<IdentifierList>(TXT(1));
        node->identifierLocation = LOC(1);
        SET(node);
        break;
    }
    case 363: {
        auto* node = appendTo(AS(IdentifierList, 1), make<IdentifierList>(TXT(3)));
        node->commaLocation = LOC(2);
        node->identifierLocation = LOC(3);
        SET(node);
        break;
    }
    case 365:
        SET(closed<ArgumentList>(NODE(1)));
        break;
    case 366: {
        auto* node = make<ArgumentList>(TXT(1), NODE(3));
        node->nameLocation = LOC(1);
        node->colonLocation = LOC(2);
        SET(node);
        break;
    }
    case 367:
        SET(make<ArgumentList>(KStringRef(), NODE(1)));
        break;
    case 368: {
        auto* node = appendTo(AS(ArgumentList, 1), make<ArgumentList>(KStringRef(), NODE(3)));
        node->commaLocation = LOC(2);
        SET(node);
        break;
    }
    case 369: {
        auto* node = appendTo(AS(ArgumentList, 1), make<ArgumentList>(TXT(3), NODE(5)));
        node->commaLocation = LOC(2);
        node->nameLocation = LOC(3);
        node->colonLocation = LOC(4);
        SET(node);
        break;
    }

    // Operators.
    case 373: {
        auto* node = make<PostIncrementExpression>(NODE(1));
        node->operatorLocation = LOC(2);
        SET(node);
        break;
    }
    case 374: {
        auto* node = make<PostDecrementExpression>(NODE(1));
        node->operatorLocation = LOC(2);
        SET(node);
        break;
    }
#define PREFIX(number, Class)                        \
    case number: {                                   \
        auto* node = make<Class>(NODE(2));           \
        node->operatorLocation = LOC(1);             \
        SET(node);                                   \
        break;                                       \
    }
    PREFIX(376, AwaitExpression)
    PREFIX(377, VoidExpression)
    PREFIX(378, PreIncrementExpression)
    PREFIX(379, PreDecrementExpression)
    PREFIX(382, TildeExpression)
    PREFIX(383, NotExpression)
#undef PREFIX
    case 380: case 381: {
        Node* operand = NODE(2);
        if (operand && operand->kind == Node::Kind_NumericLiteral &&
            foldSign(SYM(1), static_cast<NumericLiteral*>(operand), true)) {
            if (production == 381)
                static_cast<NumericLiteral*>(operand)->value = -static_cast<NumericLiteral*>(operand)->value;
            SET(operand);
            break;
        }
        if (production == 380) {
            auto* node = make<UnaryPlusExpression>(operand);
            node->operatorLocation = LOC(1);
            SET(node);
        } else {
            auto* node = make<UnaryMinusExpression>(operand);
            node->operatorLocation = LOC(1);
            SET(node);
        }
        break;
    }
#define BINARY(number, code)                                     \
    case number: {                                               \
        auto* node = make<BinaryExpression>(NODE(1), NODE(3));   \
        node->op = code;                                         \
        node->operatorLocation = LOC(2);                         \
        SET(node);                                               \
        break;                                                   \
    }
    BINARY(385, 27)
    BINARY(387, 22)
    BINARY(388, 10)
    BINARY(389, 20)
    BINARY(391, 0)
    BINARY(392, 33)
    BINARY(394, 30)
    BINARY(395, 29)
    BINARY(397, 17)
    BINARY(398, 31)
    BINARY(401, 8)
    BINARY(403, 19)
    BINARY(404, 14)
    BINARY(405, 16)
    BINARY(406, 13)
    BINARY(408, 12)
    BINARY(409, 24)
    BINARY(411, 4)
    BINARY(412, 7)
    BINARY(414, 6)
    BINARY(416, 5)
    BINARY(418, 1)
    BINARY(420, 25)
    BINARY(424, CODE(2))
#undef BINARY
    case 399: {
        auto* node = make<CompletionExpression>(NODE(1));
        node->flags = 1;
        node->completionLocation = LOC(2);
        SET(node);
        break;
    }
    case 422: {
        auto* node = make<ConditionalExpression>(NODE(1), NODE(3), NODE(5));
        node->questionLocation = LOC(2);
        node->colonLocation = LOC(4);
        SET(node);
        break;
    }
    case 425: SETCODE(3); break;
    case 426: SETCODE(23); break;
    case 427: SETCODE(11); break;
    case 428: SETCODE(21); break;
    case 429: SETCODE(28); break;
    case 430: SETCODE(15); break;
    case 431: SETCODE(9); break;
    case 432: SETCODE(18); break;
    case 433: SETCODE(32); break;
    case 434: SETCODE(2); break;
    case 435: SETCODE(35); break;
    case 436: SETCODE(34); break;
    case 437: SETCODE(26); break;
    case 440: {
        auto* node = make<Expression>(NODE(1), NODE(3));
        node->commaLocation = LOC(2);
        SET(node);
        break;
    }

    // Statements.
    case 445:
        error(LOC(1), "Syntax error; unexpected block statement");
        break;
    case 460:
        error(LOC(1), "Syntax error; expected block statement");
        SET(nullptr);
        break;
    case 461: {
        auto* node = make<Block>(AS(StatementList, 2));
        node->lbraceLocation = LOC(1);
        node->rbraceLocation = LOC(3);
        SET(node);
        break;
    }
    case 462:
        SET(make<StatementList>(NODE(1)));
        break;
    case 463:
        SET(appendTo(AS(StatementList, 1), make<StatementList>(NODE(2))));
        break;
    case 464:
        SET(nullptr);
        break;
    case 465:
        SET(closed<StatementList>(NODE(1)));
        break;
    case 467: {
        auto* node = make<VariableStatement>(AS(DeclarationKind, 1), closed<VariableDeclarationList>(NODE(2)));
        node->semicolonLocation = LOC(3);
        SET(node);
        break;
    }
    case 472: {
        Node* name = NODE(1);
        if (name && name->kind == Node::Kind_PlaceholderExpression)
            error(LOC(1), "Type name required", DiagnosticMessage::Warning);
        UiQualifiedId* id = qualifiedIdFromExpression(name);
        SET(make<DeclarationKind>(id, qualifiedIdText(id)));
        break;
    }
    case 473: case 481:
        SET(make<DeclarationKind>(makeQualifiedId(TXT(1), LOC(1)), TXT(1)));
        break;
    case 475: case 476: {
        DeclarationKind* element = nullptr;
        if (production == 475) {
            element = AS(DeclarationKind, 1);
        } else {
            UiQualifiedId* id = qualifiedIdFromExpression(NODE(1));
            element = make<DeclarationKind>(id, qualifiedIdText(id));
        }
        const KStringRef array = staticText("Array");
        auto* node = make<DeclarationKind>(makeQualifiedId(array, LOC(2)), array);
        node->firstArgument = element;
        node->openLocation = LOC(2);
        node->closeLocation = LOC(4);
        SET(node);
        break;
    }
    case 477: {
        UiQualifiedId* id = qualifiedIdFromExpression(NODE(5));
        auto* innermost = make<DeclarationKind>(id, qualifiedIdText(id));
        auto* inner = make<DeclarationKind>(makeQualifiedId(TXT(3), LOC(3)), TXT(3));
        inner->firstArgument = innermost;
        inner->openLocation = LOC(4);
        inner->closeLocation = LOC(6);
        auto* node = make<DeclarationKind>(makeQualifiedId(TXT(1), LOC(1)), TXT(1));
        node->firstArgument = inner;
        node->openLocation = LOC(2);
        node->closeLocation = LOC(6);
        SET(node);
        break;
    }
    case 478: case 479: {
        auto* node = make<DeclarationKind>(makeQualifiedId(TXT(1), LOC(1)), TXT(1));
        node->firstArgument = AS(DeclarationKind, 3);
        node->openLocation = LOC(2);
        if (production == 479) {
            node->secondArgument = AS(DeclarationKind, 5);
            node->commaLocation = LOC(4);
            node->closeLocation = LOC(6);
        } else {
            node->closeLocation = LOC(4);
        }
        SET(node);
        break;
    }
    case 482:
        SET(make<VariableDeclarationList>(AS(VariableDeclaration, 1)));
        break;
    case 483: {
        auto* node = appendTo(AS(VariableDeclarationList, 1), make<VariableDeclarationList>(AS(VariableDeclaration, 3)));
        node->commaLocation = LOC(2);
        SET(node);
        break;
    }
    case 484: case 485: case 486: case 487: {
        auto* node = make<VariableDeclaration>(TXT(1), NODE(3));
        node->identifierLocation = LOC(1);
        node->operatorLocation = LOC(2);
        SET(node);
        break;
    }
    case 488: case 489: case 490: case 491: {
        auto* node = make<VariableDeclaration>(TXT(1));
        node->identifierLocation = LOC(1);
        SET(node);
        break;
    }
    case 492: {
        auto* node = make<EmptyStatement>();
        node->semicolonLocation = LOC(1);
        SET(node);
        break;
    }
    case 494: {
        auto* literal = make<StringLiteral>(TXT(1));
        literal->literalLocation = LOC(1);
        auto* node = make<ExpressionStatement>(literal);
        node->semicolonLocation = LOC(2);
        SET(node);
        break;
    }
    case 496: {
        error(LOC(3), "'with' assignments not implemented");
        auto* node = make<ExpressionStatement>(NODE(1));
        node->semicolonLocation = LOC(4);
        SET(node);
        break;
    }
    case 498: {
        auto* node = make<ExpressionStatement>(NODE(1));
        node->semicolonLocation = LOC(2);
        SET(node);
        break;
    }
    case 499: case 500: case 501: case 503: {
        auto* declaration = make<VariableDeclaration>(TXT(3), NODE(5));
        declaration->identifierLocation = LOC(3);
        declaration->operatorLocation = LOC(4);
        auto* node = make<LocalIfStatement>(AS(DeclarationKind, 2), declaration);
        node->ifLocation = LOC(1);
        if (production == 503) {
            node->semicolonLocation = LOC(6);
        } else {
            node->ok = NODE(6);
            if (production != 501) {
                node->elseLocation = LOC(7);
                node->ko = NODE(8);
            }
        }
        SET(node);
        break;
    }
    case 504: case 505: case 507: case 508: {
        auto* node = make<IfStatement>(NODE(2));
        node->ifLocation = LOC(1);
        if (production == 507) {
            node->semicolonLocation = LOC(3);
        } else {
            node->ok = NODE(3);
            if (production != 508) {
                node->elseLocation = LOC(4);
                node->ko = NODE(5);
            }
        }
        SET(node);
        break;
    }
    case 510: {
        error(LOC(1), "Syntax error");
        auto* node = make<DoWhileStatement>(NODE(2), NODE(4));
        node->doLocation = LOC(1);
        node->whileLocation = LOC(3);
        node->semicolonLocation = LOC(5);
        SET(node);
        break;
    }
    case 512: case 513: {
        auto* node = make<WhileStatement>(NODE(2), production == 513 ? NODE(3) : nullptr);
        node->whileLocation = LOC(1);
        if (production == 512)
            node->semicolonLocation = LOC(3);
        SET(node);
        break;
    }
    case 514: case 515: {
        auto* node = make<ForStatement>(NODE(2), NODE(4), production == 515 ? NODE(6) : nullptr,
                                        NODE(production == 515 ? 7 : 6));
        node->forLocation = LOC(1);
        node->firstSemicolonLocation = LOC(3);
        node->secondSemicolonLocation = LOC(5);
        SET(node);
        break;
    }
    case 516: {
        auto* node = make<ForStatement>(NODE(3), NODE(5), NODE(7), NODE(9));
        node->forLocation = LOC(1);
        node->lparenLocation = LOC(2);
        node->firstSemicolonLocation = LOC(4);
        node->secondSemicolonLocation = LOC(6);
        node->rparenLocation = LOC(8);
        SET(node);
        break;
    }
    case 517: case 518: {
        auto* node = make<LocalForStatement>(AS(DeclarationKind, 2), closed<VariableDeclarationList>(NODE(3)),
                                             NODE(5), production == 518 ? NODE(7) : nullptr,
                                             NODE(production == 518 ? 8 : 7));
        node->forLocation = LOC(1);
        node->firstSemicolonLocation = LOC(4);
        node->secondSemicolonLocation = LOC(6);
        SET(node);
        break;
    }
    case 519: {
        auto* node = make<LocalForStatement>(AS(DeclarationKind, 3), closed<VariableDeclarationList>(NODE(4)),
                                             NODE(6), NODE(8), NODE(10));
        node->forLocation = LOC(1);
        node->lparenLocation = LOC(2);
        node->firstSemicolonLocation = LOC(5);
        node->secondSemicolonLocation = LOC(7);
        node->rparenLocation = LOC(9);
        SET(node);
        break;
    }
    case 520: {
        auto* node = make<ForEachStatement>(NODE(2), NODE(4), NODE(5));
        node->forLocation = LOC(1);
        node->inLocation = LOC(3);
        SET(node);
        break;
    }
    case 521: {
        auto* node = make<ForEachStatement>(NODE(3), NODE(5), NODE(7));
        node->forLocation = LOC(1);
        node->lparenLocation = LOC(2);
        node->inLocation = LOC(4);
        node->rparenLocation = LOC(6);
        SET(node);
        break;
    }
    case 522: case 523: {
        const int p = production == 523 ? 1 : 0;
        auto* declaration = make<VariableDeclaration>(TXT(3 + p));
        declaration->identifierLocation = LOC(3 + p);
        declaration->operatorLocation = LOC(4 + p);
        auto* node = make<LocalForEachStatement>(AS(DeclarationKind, 2 + p), declaration, NODE(5 + p),
                                                 NODE(production == 523 ? 8 : 6));
        node->forLocation = LOC(1);
        node->inLocation = LOC(4 + p);
        if (p) {
            node->lparenLocation = LOC(2);
            node->rparenLocation = LOC(7);
        }
        SET(node);
        break;
    }
    case 525: {
        auto* node = make<FallthroughStatement>();
        node->fallthroughLocation = LOC(1);
        node->semicolonLocation = LOC(2);
        SET(node);
        break;
    }
    case 527: case 529: {
        auto* node = make<ContinueStatement>(production == 529 ? TXT(2) : KStringRef());
        node->continueLocation = LOC(1);
        if (production == 529)
            node->identifierLocation = LOC(2);
        node->semicolonLocation = LOC(production == 529 ? 3 : 2);
        SET(node);
        break;
    }
    case 531: case 533: {
        auto* node = make<BreakStatement>(production == 533 ? TXT(2) : KStringRef());
        node->breakLocation = LOC(1);
        if (production == 533)
            node->identifierLocation = LOC(2);
        node->semicolonLocation = LOC(production == 533 ? 3 : 2);
        SET(node);
        break;
    }
    case 535: {
        auto* node = make<ReturnStatement>(NODE(2));
        node->returnLocation = LOC(1);
        node->semicolonLocation = LOC(3);
        SET(node);
        break;
    }
    case 536: {
        auto* node = make<SwitchStatement>(NODE(2), AS(CaseBlock, 3));
        node->switchLocation = LOC(1);
        SET(node);
        break;
    }
    case 537: {
        auto* node = make<CaseBlock>(AS(CaseClauses, 2));
        node->lbraceLocation = LOC(1);
        node->rbraceLocation = LOC(3);
        SET(node);
        break;
    }
    case 538: {
        auto* node = make<CaseBlock>(AS(CaseClauses, 2), AS(DefaultClause, 3), AS(CaseClauses, 4));
        node->lbraceLocation = LOC(1);
        node->rbraceLocation = LOC(5);
        SET(node);
        break;
    }
    case 539:
        SET(make<CaseClauses>(AS(CaseClause, 1)));
        break;
    case 540:
        SET(appendTo(AS(CaseClauses, 1), make<CaseClauses>(AS(CaseClause, 2))));
        break;
    case 541:
        SET(nullptr);
        break;
    case 542:
        SET(closed<CaseClauses>(NODE(1)));
        break;
    case 543: case 544: {
        auto* node = make<CaseClause>(NODE(2), AS(StatementList, 4));
        node->caseLocation = LOC(1);
        if (production == 544)
            node->colonLocation = LOC(3);
        SET(node);
        break;
    }
    case 545: case 546: {
        auto* node = make<DefaultClause>(AS(StatementList, 3));
        node->defaultLocation = LOC(1);
        if (production == 546)
            node->colonLocation = LOC(2);
        SET(node);
        break;
    }
    case 548: {
        auto* node = make<DebuggerStatement>();
        node->debuggerLocation = LOC(1);
        node->semicolonLocation = LOC(2);
        SET(node);
        break;
    }
    case 549:
        SET(nullptr);
        break;
    case 550:
        SET(NODE(2));
        break;

    // Functions.
    case 551: case 552: case 557: case 558: {
        const int a = (production == 551 || production == 557) ? 1 : 0;
        FunctionExpression* node;
        if (production == 551 || production == 552)
            node = make<FunctionDeclaration>();
        else
            node = make<FunctionExpression>();
        node->isAsync = a == 1;
        if (a)
            node->asyncLocation = LOC(1);
        node->functionLocation = LOC(1 + a);
        node->name = TXT(2 + a);
        node->identifierLocation = LOC(2 + a);
        node->lparenLocation = LOC(3 + a);
        node->formals = AS(FormalParameterList, 4 + a);
        node->rparenLocation = LOC(5 + a);
        node->returnType = AS(DeclarationKind, 6 + a);
        node->lbraceLocation = LOC(7 + a);
        node->body = AS(StatementList, 8 + a);
        node->rbraceLocation = LOC(9 + a);
        SET(node);
        break;
    }
    case 553: case 554: {
        const int a = production == 553 ? 1 : 0;
        auto* signature = make<FunctionSignature>();
        signature->isAsync = a == 1;
        if (a)
            signature->asyncLocation = LOC(1);
        signature->functionLocation = LOC(1 + a);
        signature->name = TXT(2 + a);
        signature->identifierLocation = LOC(2 + a);
        signature->lparenLocation = LOC(3 + a);
        signature->formals = AS(FormalParameterList, 4 + a);
        signature->rparenLocation = LOC(5 + a);
        signature->returnType = AS(DeclarationKind, 6 + a);
        const KStringRef function = staticText("function");
        auto* node = make<DeclarationKind>(makeQualifiedId(function, LOC(1 + a)), function);
        node->signature = signature;
        SET(node);
        break;
    }
    case 555: case 556: {
        auto* node = make<EventHandlerExpression>(NODE(2));
        node->onLocation = LOC(1);
        if (production == 555) {
            node->lparenLocation = LOC(3);
            node->formals = AS(FormalParameterList, 4);
            node->rparenLocation = LOC(5);
            node->lbraceLocation = LOC(6);
            node->body = AS(StatementList, 7);
            node->rbraceLocation = LOC(8);
        } else {
            node->lbraceLocation = LOC(3);
            node->body = AS(StatementList, 4);
            node->rbraceLocation = LOC(5);
        }
        SET(node);
        break;
    }
    case 559: case 560: {
        auto* node = make<FormalParameterList>(AS(DeclarationKind, 1), production == 559 ? TXT(2) : KStringRef(), nullptr);
        if (production == 559)
            node->identifierLocation = LOC(2);
        SET(node);
        break;
    }
    case 561: case 562: case 563: case 564: {
        const bool named = production == 561 || production == 562;
        Node* value = production == 562 ? NODE(5) : production == 564 ? NODE(4) : nullptr;
        auto* node = make<FormalParameterList>(AS(DeclarationKind, 2), named ? TXT(3) : KStringRef(), value);
        node->optionalLocation = LOC(1);
        if (named)
            node->identifierLocation = LOC(3);
        if (production == 562)
            node->equalsLocation = LOC(4);
        else if (production == 564)
            node->equalsLocation = LOC(3);
        SET(node);
        break;
    }
    case 565: case 566: {
        auto* node = appendTo(AS(FormalParameterList, 1),
                              make<FormalParameterList>(AS(DeclarationKind, 3), production == 565 ? TXT(4) : KStringRef(), nullptr));
        node->commaLocation = LOC(2);
        if (production == 565)
            node->identifierLocation = LOC(4);
        SET(node);
        break;
    }
    case 567: case 568: case 569: case 570: {
        const bool named = production == 567 || production == 568;
        Node* value = production == 568 ? NODE(7) : production == 570 ? NODE(6) : nullptr;
        auto* node = appendTo(AS(FormalParameterList, 1),
                              make<FormalParameterList>(AS(DeclarationKind, 4), named ? TXT(5) : KStringRef(), value));
        node->commaLocation = LOC(2);
        node->optionalLocation = LOC(3);
        if (named)
            node->identifierLocation = LOC(5);
        if (production == 568)
            node->equalsLocation = LOC(6);
        else if (production == 570)
            node->equalsLocation = LOC(5);
        SET(node);
        break;
    }
    case 571: case 575: case 581:
        SET(nullptr);
        break;
    case 572:
        SET(closed<FormalParameterList>(NODE(1)));
        break;
    case 573: {
        auto* node = make<FormalParameterList>(nullptr, TXT(1), nullptr);
        node->identifierLocation = LOC(1);
        SET(node);
        break;
    }
    case 574: {
        auto* node = appendTo(AS(FormalParameterList, 1), make<FormalParameterList>(nullptr, TXT(3), nullptr));
        node->commaLocation = LOC(2);
        node->identifierLocation = LOC(3);
        SET(node);
        break;
    }
    case 576:
        SET(closed<FormalParameterList>(NODE(1)));
        break;
    case 578:
        SET(make<Program>(closed<StatementList>(NODE(1))));
        break;
    case 579:
        break; // empty text: set for every empty production
    default:
        return noActionMark(production);
    }
    return true;
}

} // namespace Silver
