#include "compiler/parser/parser.h"

#include "compiler/ast/ast.h"
#include "compiler/parser/kivo_productions.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_tables.h"
#include "compiler/parser/token_kind.h"
#include "vm/object/memory_pool.h"

#include <algorithm>
#include <cstring>

namespace Silver {

using namespace AST;

namespace {

// Tokens tried, in order, when one inserted token may mend a syntax error.
const int recoveryTokens[] = {T_PLUS, T_EQ, T_COMMA, T_COLON, T_SEMICOLON, T_RPAREN, T_RBRACKET, T_RBRACE, T_NUMBER,
    T_IDENTIFIER_NL, T_UPPER_IDENTIFIER_NL, T_IDENTIFIER, T_UPPER_IDENTIFIER, T_LPAREN, T_LPAREN_NL, T_LBRACKET,
    T_LBRACE};

constexpr int UnitChainCacheBits = 12;
thread_local uint64_t unitChainCache[1 << UnitChainCacheBits];

// States that shift the automatic-semicolon marker but reduce something else
// by default: after '{' where a block and an object literal may both start,
// `debugger`, `break` and `continue` are statement keywords (followed by ';'
// or the marker) or object-literal keys (ReservedIdentifier, followed by ':');
// after a member's `for`, the marker ends a `for` member while an empty
// LeftParenOpt starts an object loop. The default reduction would be taken on
// any lookahead, hiding the error where the marker belongs.
std::vector<uint8_t> findMarkerOrReduceStates(const ParseTables& tables)
{
    std::vector<uint8_t> states(size_t(tables.stateCount()), 0);
    for (int state = 0; state < tables.stateCount(); ++state) {
        // A start token never follows anything: its action is the default.
        states[size_t(state)] = tables.terminalAction(state, T_AUTOMATIC_SEMICOLON) > 0 &&
            tables.terminalAction(state, T_START_PROGRAM) < 0;
    }
    return states;
}

// A production without an action (tagged "pass" in kivo.y): the entry of its
// first symbol stays, so the driver skips it without touching the stacks.
inline bool passesThrough(int production)
{
    return productionKinds[production] == ProductionKind::PassThrough;
}

// One part of a qualified id made from an expression: a name, a member or a
// completion marker.
struct IdPart {
    KStringRef name;
    SourceLocation location;
    bool isCompletion = false;
};

// The innermost part (the chain's base); false for a node that cannot start
// a qualified id.
bool firstIdPart(Node* node, IdPart* part)
{
    switch (node->kind) {
    case Node::Kind_IdentifierExpression: {
        auto* id = static_cast<IdentifierExpression*>(node);
        *part = {id->name, id->identifierLocation, false};
        return true;
    }
    case Node::Kind_ThisExpression:
        *part = {Parser::staticText("this"), static_cast<ThisExpression*>(node)->thisLocation, false};
        return true;
    case Node::Kind_ParentExpression:
        *part = {Parser::staticText("parent"), static_cast<ParentExpression*>(node)->parentLocation, false};
        return true;
    case Node::Kind_PlaceholderExpression:
        *part = {Parser::staticText("<<placeholder>>"), static_cast<PlaceholderExpression*>(node)->placeholderLocation,
            false};
        return true;
    case Node::Kind_CompletionExpression:
        *part = {KStringRef(), static_cast<CompletionExpression*>(node)->completionLocation, true};
        return true;
    default:
        return false;
    }
}

// A member or completion link of the chain.
IdPart linkIdPart(const Node* link)
{
    if (link->kind == Node::Kind_FieldMemberExpression) {
        auto* member = static_cast<const FieldMemberExpression*>(link);
        return {member->name, member->identifierLocation, false};
    }
    return {KStringRef(), static_cast<const CompletionExpression*>(link)->completionLocation, true};
}

// The bytes of a node a qualified id is made from.
size_t idNodeSize(const Node* node)
{
    switch (node->kind) {
    case Node::Kind_FieldMemberExpression:
        return sizeof(FieldMemberExpression);
    case Node::Kind_CompletionExpression:
        return sizeof(CompletionExpression);
    case Node::Kind_IdentifierExpression:
        return sizeof(IdentifierExpression);
    case Node::Kind_ThisExpression:
        return sizeof(ThisExpression);
    case Node::Kind_ParentExpression:
        return sizeof(ParentExpression);
    default:
        return sizeof(PlaceholderExpression);
    }
}

} // namespace

inline bool Parser::reduce(int production)
{
    switch (productionFamilies[production]) {
    case ActionFamily::Ui:
        return reduceUi(production);
    case ActionFamily::Expression:
        return reduceExpression(production);
    case ActionFamily::Statement:
        return reduceStatement(production);
    case ActionFamily::Function:
        return reduceFunction(production);
    case ActionFamily::None:
        break;
    }
    // A pass-through keeps the entry of its first symbol; twins and the
    // augmented start are never reduced.
    return true;
}

const std::vector<uint8_t>& Parser::markerOrReduceStates()
{
    static const std::vector<uint8_t> states = findMarkerOrReduceStates(ParseTables::instance());
    return states;
}

bool Parser::shiftsAfterReductions(int lookahead) const
{
    // The reductions the tables would make on this lookahead, on a copy of
    // the top of the state stack and without actions, up to the shift.
    const ParseTables& tables = *m_tables;
    constexpr int MaxPushed = 32;
    int pushed[MaxPushed];
    int count = 0;
    int top = m_tos;
    int state = m_states[m_tos];
    for (;;) {
        const int action = tables.terminalAction(state, lookahead);
        if (action > 0)
            return true;
        if (action == 0)
            return false;
        const int production = -action - 1;
        int length = tables.rhsLength(production);
        const int fromPushed = std::min(length, count);
        count -= fromPushed;
        length -= fromPushed;
        top -= length;
        if (top < 0)
            return false;
        const int below = count > 0 ? pushed[count - 1] : m_states[top];
        state = tables.gotoState(below, tables.lhs(production));
        if (state == 0)
            return false;
        if (count == MaxPushed)
            return true; // a long chain of reductions: as the tables say
        pushed[count++] = state;
    }
}

KStringRef Parser::staticText(const char* which)
{
    static const KString texts[] = {KString::fromLiteral("*"), KString::fromLiteral("this"),
        KString::fromLiteral("Array"), KString::fromLiteral("static"), KString::fromLiteral("parent"),
        KString::fromLiteral("function"), KString::fromLiteral("Dictionary"), KString::fromLiteral("<<placeholder>>")};
    for (const KString& text : texts) {
        if (text == which)
            return KStringRef(&text, 0, text.length());
    }
    return KStringRef();
}

Parser::Parser(ParseContext* context) : m_context(context), m_pool(context->pool()), m_tables(&ParseTables::instance())
{
}

Parser::~Parser() = default;

void Parser::error(const SourceLocation& location, const char* message, int kind)
{
    error(location, KString(message), kind);
}

void Parser::error(const SourceLocation& location, const KString& message, int kind)
{
    DiagnosticMessage diagnostic;
    diagnostic.kind = kind;
    diagnostic.location = location;
    diagnostic.message = message;
    m_diagnostics.push_back(diagnostic);
}

void Parser::growStacks()
{
    // One allocation for the five stacks: every parse makes them once, and
    // most never grow them. New entries are zeroed, as their defaults are,
    // each stack on its own: small clears run as a few vector stores.
    static_assert(std::is_trivially_copyable_v<Value> && std::is_trivially_copyable_v<SourceLocation> &&
        std::is_trivially_copyable_v<KStringRef>);
    static_assert(alignof(KStringRef) <= alignof(Value) && alignof(SourceLocation) <= alignof(Value));
    const size_t old = size_t(m_stackSize);
    const size_t size = old == 0 ? 64 : old * 2;
    std::unique_ptr<std::byte[]> memory(
        new std::byte[size * (sizeof(Value) + sizeof(KStringRef) + sizeof(SourceLocation) + 2 * sizeof(int32_t))]);
    auto* values = reinterpret_cast<Value*>(memory.get());
    auto* texts = reinterpret_cast<KStringRef*>(values + size);
    auto* locations = reinterpret_cast<SourceLocation*>(texts + size);
    auto* states = reinterpret_cast<int32_t*>(locations + size);
    auto* depths = states + size;
    auto move = [old, size](auto* to, const auto* from) {
        using Entry = std::remove_pointer_t<decltype(to)>;
        if (old > 0)
            std::memcpy(to, from, old * sizeof(Entry));
        std::memset(static_cast<void*>(to + old), 0, (size - old) * sizeof(Entry));
    };
    move(values, m_values);
    move(texts, m_texts);
    move(locations, m_locations);
    move(states, m_states);
    move(depths, m_depths);
    m_stackMemory = std::move(memory);
    m_stackSize = int32_t(size);
    m_values = values;
    m_states = states;
    m_locations = locations;
    m_texts = texts;
    m_depths = depths;
}

void Parser::finish()
{
    std::vector<DiagnosticMessage>& lexerDiagnostics = m_context->diagnostics();
    m_diagnostics.insert(m_diagnostics.end(), lexerDiagnostics.begin(), lexerDiagnostics.end());
    lexerDiagnostics.clear();
}

bool Parser::parse(int startToken)
{
    Lexer* lexer = m_context->lexer();
    const ParseTables& tables = *m_tables;
    const int acceptState = tables.acceptState();

    m_buffer[0] = SavedToken();
    m_buffer[0].kind = startToken;
    m_firstToken = 0;
    m_lastToken = 1;
    m_tos = -1;
    m_result = nullptr;
    m_tokensRead = 0;
    m_semicolonInsertedAt = -1;
    int lookahead = -1;
    int action = 0;
    bool hadErrors = false;
    const uint8_t* const markerOrReduce = markerOrReduceStates().data();
    int current = 0; // the state whose action is being taken

    for (;;) {
        // Push the state. The stack holds a few entries per open nesting
        // level at most, so its height is limited too: text that only opens
        // (a run of '(') would otherwise grow the stacks with the input.
        if (++m_tos == m_stackSize) {
            if (m_stackSize >= MaxStackHeight) {
                error(m_tokenLocation, "Syntax error; nesting too deep");
                finish();
                return false;
            }
            growStacks();
        }
        m_states[m_tos] = action;

        if (lookahead == -1 && tables.readsLookahead(action)) {
            m_previousLocation = m_tokenLocation;
            if (m_firstToken != m_lastToken) {
                const SavedToken& saved = m_buffer[m_firstToken++];
                lookahead = saved.kind;
                m_tokenValue = saved.value;
                m_tokenLocation = saved.location;
                m_tokenText = saved.text;
            } else {
                lookahead = lexer->lex();
                ++m_tokensRead;
                m_tokenValue = lexer->tokenValue();
                m_tokenText = lexer->tokenSpell();
                m_tokenLocation = SourceLocation(
                    lexer->tokenOffset(), lexer->tokenLength(), lexer->tokenStartLine(), lexer->tokenStartColumn());
            }
        }

    act:
        current = action;
        action = tables.terminalAction(current, lookahead);
        if (action > 0) {
            if (action == acceptState) {
                --m_tos;
                finish();
                return !hadErrors && m_diagnostics.empty();
            }
            m_values[m_tos].number = m_tokenValue;
            m_locations[m_tos] = m_tokenLocation;
            m_texts[m_tos] = m_tokenText;
            m_depths[m_tos] = 0;
            lookahead = -1;
            continue;
        }
        if (action < 0) {
            // Where the marker may end a statement, a default reduction that
            // the lookahead cannot follow gives way to the marker (below).
            if (markerOrReduce[current] && lookahead != -1 && m_semicolonInsertedAt != m_tokensRead &&
                lexer->canInsertAutomaticSemicolon(lookahead) && !shiftsAfterReductions(lookahead))
                goto error;
            const int production = -action - 1;
            const int length = tables.rhsLength(production);
            if (length == 1 && passesThrough(production)) {
                // A unit reduction without an action: the entry stays as it
                // is. A chain of them (an operand climbing the precedence
                // levels) runs without pushing the states it passes through.
                --m_tos;
                const int below = m_states[m_tos];
                const int symbol = tables.lhs(production);
                // The end of the chain depends only on the state below, the
                // symbol and the lookahead: remembered per thread.
                const uint32_t key = (uint32_t(below) << 17) | (uint32_t(symbol) << 9) | uint32_t(lookahead + 1);
                uint64_t& cached = unitChainCache[(key * 2654435761u) >> (32 - UnitChainCacheBits)];
                if ((cached >> 32) == key + 1) {
                    action = int(cached & 0xffffffff);
                } else {
                    int state = tables.gotoState(below, symbol);
                    while (state != 0 && (lookahead != -1 || !tables.readsLookahead(state))) {
                        const int next = tables.terminalAction(state, lookahead);
                        if (next >= 0)
                            break;
                        const int unit = -next - 1;
                        if (tables.rhsLength(unit) != 1 || !passesThrough(unit))
                            break;
                        state = tables.gotoState(below, tables.lhs(unit));
                    }
                    // Only once every unit reduction on the way is known to
                    // pass through is the end of the chain fixed.
                    if (state != 0)
                        cached = (uint64_t(key + 1) << 32) | uint32_t(state);
                    action = state;
                }
                if (action != 0)
                    continue;
                goto error;
            }
            m_tos -= length;
            if (length == 0) {
                m_values[m_tos].node = nullptr;
                m_locations[m_tos] = SourceLocation();
                m_texts[m_tos] = KStringRef();
                m_depths[m_tos] = 0;
            }
            m_madeNode = false;
            m_appended = false;
            if (!reduce(production))
                return false;
            if (m_madeNode) {
                // A node nests everything it holds one level deeper; a list
                // element appended to a list adds a level only to its item,
                // and a left-associative node (a + b, a.b, a(b): the walks
                // follow such left operands in a loop) only to the others.
                int depth = 0;
                const bool leftChain = m_lastLeftChain && m_values[m_tos].node == m_lastLeftChain;
                m_lastLeftChain = nullptr;
                if (m_appended || leftChain) {
                    depth = m_depths[m_tos];
                    for (int k = 1; k < length; ++k)
                        depth = std::max(depth, m_depths[m_tos + k] + 1);
                } else {
                    for (int k = 0; k < length; ++k)
                        depth = std::max(depth, m_depths[m_tos + k]);
                    ++depth;
                }
                m_depths[m_tos] = depth;
                if (depth > MaxNestingDepth) {
                    error(m_tokenLocation, "Syntax error; nesting too deep");
                    finish();
                    return false;
                }
            } else if (length > 1) {
                int depth = m_depths[m_tos];
                for (int k = 1; k < length; ++k)
                    depth = std::max(depth, m_depths[m_tos + k]);
                m_depths[m_tos] = depth;
            }
            action = tables.gotoState(m_states[m_tos], tables.lhs(production));
            if (action != 0)
                continue;
        }

    error:
        // A syntax error. First try an automatic semicolon.
        const int state = m_states[m_tos];
        if (lookahead != -1 && tables.terminalAction(state, T_AUTOMATIC_SEMICOLON) != 0 &&
            lexer->canInsertAutomaticSemicolon(lookahead) && m_semicolonInsertedAt != m_tokensRead) {
            // Once per token read: a second insertion before the next token
            // could only repeat itself.
            m_semicolonInsertedAt = m_tokensRead;
            SavedToken& saved = m_buffer[0];
            saved.kind = lookahead;
            saved.value = m_tokenValue;
            saved.location = m_tokenLocation;
            saved.text = m_tokenText;
            m_firstToken = 0;
            m_lastToken = 1;
            SourceLocation location = m_previousLocation;
            location.offset += location.length;
            location.startColumn += location.length;
            location.length = 0;
            m_tokenLocation = location;
            m_tokenValue = 0;
            m_tokenText = KStringRef();
            lookahead = T_SEMICOLON;
            action = state;
            goto act;
        }

        if (m_firstToken != m_lastToken) {
            // An error while tokens saved by an earlier recovery are replayed.
            finish();
            return false;
        }

        SavedToken& offending = m_buffer[0];
        offending.kind = lookahead;
        offending.value = m_tokenValue;
        offending.location = m_tokenLocation;
        offending.text = m_tokenText;
        SavedToken& next = m_buffer[1];
        next.kind = lexer->lex();
        ++m_tokensRead;
        next.value = lexer->tokenValue();
        next.text = lexer->tokenSpell();
        next.location = SourceLocation(
            lexer->tokenOffset(), lexer->tokenLength(), lexer->tokenStartLine(), lexer->tokenStartColumn());
        hadErrors = true;

        // Drop the offending token when the next one fits.
        if (tables.terminalAction(state, next.kind) != 0) {
            const char* display =
                offending.kind >= 0 && offending.kind < T_START_PROGRAM ? tokenDisplayText(offending.kind) : nullptr;
            if (offending.kind == T_DIRECTIONAL_QUOTE) {
                error(offending.location, "Syntax error; directional quotation mark, use the neutral \" instead");
            } else if (display) {
                KString message("Syntax error; unexpected '");
                message.append(KString(display));
                message.append(KChar('\''));
                error(offending.location, message);
            } else {
                error(offending.location, "Syntax error");
            }
            lookahead = next.kind;
            m_tokenValue = next.value;
            m_tokenLocation = next.location;
            m_tokenText = next.text;
            action = state;
            goto act;
        }

        // Insert a likely token before the offending one.
        if (offending.kind != T_COMPLETION && offending.kind != T_COMPLETION_NL) {
            for (int t : recoveryTokens) {
                const int a = tables.terminalAction(state, t);
                if (a > 0 && a != acceptState && tables.terminalAction(a, next.kind) != 0) {
                    if ((t == T_IDENTIFIER || t == T_UPPER_IDENTIFIER) && lexer->prevLineBreakBefore()) {
                        error(offending.location, "Syntax error");
                    } else {
                        KString message("Syntax error; did you mean '");
                        message.append(KString(tokenDisplayText(t)));
                        message.append(KString("'?"));
                        error(offending.location, message);
                    }
                    lookahead = t;
                    m_tokenValue = 0;
                    m_tokenText = KStringRef();
                    m_tokenLocation = offending.location;
                    m_tokenLocation.length = 0;
                    m_firstToken = 0;
                    m_lastToken = 2;
                    action = state;
                    goto act;
                }
            }
        }

        // Insert any token that fits; the offending and the next token go.
        for (int t = 1; t < T_START_PROGRAM || t <= T_UNUSED_157; ++t) {
            if (t == T_PRIVATE || t == T_AUTOMATIC_SEMICOLON || t == T_READONLY || t == T_STATIC ||
                (t >= T_START_PROGRAM && t <= T_START_TRANSITION_TRIGGER))
                continue;
            const int a = tables.terminalAction(state, t);
            if (a > 0 && a != acceptState && tables.terminalAction(a, next.kind) != 0) {
                error(offending.location, "Syntax error");
                lookahead = t;
                m_tokenValue = 0;
                m_tokenText = KStringRef();
                m_tokenLocation = offending.location;
                m_tokenLocation.length = 0;
                action = state;
                goto act;
            }
        }

        error(offending.location, "Syntax error");
        finish();
        return false;
    }
}

// ---- node-building routines

UiQualifiedId* Parser::qualifiedIdFromExpression(Node* expression)
{
    return qualifiedIdOf(expression, false);
}

UiQualifiedId* Parser::qualifiedIdInPlaceOf(Node* expression)
{
    return qualifiedIdOf(expression, true);
}

UiQualifiedId* Parser::qualifiedIdOf(Node* expression, bool inPlace)
{
    // A bare name, the common case (a declared type, most bindings).
    if (expression && expression->kind == Node::Kind_IdentifierExpression) {
        auto* identifier = static_cast<IdentifierExpression*>(expression);
        const KStringRef name = identifier->name;
        const SourceLocation location = identifier->identifierLocation;
        MemoryPool::Block* block = m_pool->current();
        char* at = reinterpret_cast<char*>(identifier);
        if (inPlace && block && at > reinterpret_cast<char*>(block) && at + sizeof(IdentifierExpression) == block->top)
            m_pool->rewindTo(MemoryPool::Mark{m_pool, block, at, m_pool->objects()});
        UiQualifiedId* id = make<UiQualifiedId>(name);
        id->identifierLocation = location;
        return id->finish();
    }
    // Walk down the bases, remembering the member and completion nodes.
    Node* inline_[16];
    std::vector<Node*> more;
    int count = 0;
    Node* node = expression;
    while (node) {
        Node* base = nullptr;
        if (node->kind == Node::Kind_FieldMemberExpression)
            base = static_cast<FieldMemberExpression*>(node)->base;
        else if (node->kind == Node::Kind_CompletionExpression)
            base = static_cast<CompletionExpression*>(node)->base;
        if (!base)
            break;
        if (count < 16)
            inline_[count] = node;
        else
            more.push_back(node);
        ++count;
        node = base;
    }
    if (!node)
        return nullptr;
    IdPart first;
    if (!firstIdPart(node, &first))
        return nullptr;
    auto link = [&](int i) { return i < 16 ? inline_[i] : more[size_t(i - 16)]; };
    // The links' parts, copied only when their nodes are given back.
    std::vector<IdPart> parts;
    if (inPlace) {
        // The reduction drops the expression: when its nodes are the pool's
        // newest allocations, filling its current block up to its top with
        // nothing else between them, the qualified id is made over them.
        const char* lowest = reinterpret_cast<const char*>(node);
        size_t bytes = idNodeSize(node);
        for (int i = 0; i < count; ++i) {
            lowest = std::min(lowest, reinterpret_cast<const char*>(link(i)));
            bytes += idNodeSize(link(i));
        }
        MemoryPool::Block* block = m_pool->current();
        if (block && lowest > reinterpret_cast<const char*>(block) && lowest < block->top &&
            size_t(block->top - lowest) == bytes) {
            parts.reserve(size_t(count));
            for (int i = count - 1; i >= 0; --i)
                parts.push_back(linkIdPart(link(i)));
            m_pool->rewindTo(MemoryPool::Mark{m_pool, block, block->top - bytes, m_pool->objects()});
        }
    }
    UiQualifiedId* last = make<UiQualifiedId>(first.name);
    last->identifierLocation = first.location;
    last->isCompletion = first.isCompletion;
    bool completion = first.isCompletion;
    for (int k = 0; k < count; ++k) {
        const IdPart part = parts.empty() ? linkIdPart(link(count - 1 - k)) : parts[size_t(k)];
        last = make<UiQualifiedId>(last, part.name);
        last->identifierLocation = part.location;
        last->isCompletion = part.isCompletion;
        completion = completion || part.isCompletion;
    }
    UiQualifiedId* head = last->finish();
    head->containsCompletion = completion;
    return head;
}

UiQualifiedId* Parser::makeQualifiedId(KStringRef text, SourceLocation location)
{
    UiQualifiedId* id = make<UiQualifiedId>(text);
    id->identifierLocation = location;
    return id->finish();
}

UiQualifiedId* Parser::copyQualifiedId(UiQualifiedId* first, UiQualifiedId* last)
{
    if (!first)
        return nullptr;
    UiQualifiedId* copy = nullptr;
    for (UiQualifiedId* part = first; part; part = part->next) {
        copy = copy ? make<UiQualifiedId>(copy, part->name) : make<UiQualifiedId>(part->name);
        copy->identifierLocation = part->identifierLocation;
        copy->isCompletion = part->isCompletion;
        if (part == last)
            break;
    }
    UiQualifiedId* head = copy->finish();
    head->containsCompletion = first->containsCompletion;
    return head;
}

KStringRef Parser::qualifiedIdText(UiQualifiedId* id)
{
    if (!id)
        return KStringRef();
    if (!id->next)
        return id->name;
    return m_context->newStringRef(id->toString());
}

DeclarationKind* Parser::makeDeclarationKind(
    UiQualifiedId* typeName, DeclarationArguments* arguments, FunctionSignature* signature)
{
    if ((!typeName || !typeName->next) && !arguments && !signature)
        return make<DeclarationKind>(typeName);
    m_madeNode = true;
    const KStringRef dotted = typeName && typeName->next ? qualifiedIdText(typeName) : KStringRef();
    return DeclarationKind::make(m_pool, typeName, dotted, arguments, signature);
}

UiObjectDefinition* Parser::makeObjectDefinition(UiQualifiedId* typeName, KStringRef typeNameText, KStringRef name,
    UiObjectInitializer* initializer, FormalParameterList* parameters)
{
    m_madeNode = true;
    return UiObjectDefinition::make(m_pool, typeName, typeNameText, name, initializer, parameters);
}

UiObjectDefinition* Parser::objectDefinitionOver(
    Node* typeExpression, UiQualifiedId* type, KStringRef name, UiObjectInitializer* initializer)
{
    // The initializer, parsed after the type's name, keeps the qualified id
    // from being made over the name's node; a bare name's node is as large
    // as the definition, which takes its place instead.
    static_assert(sizeof(UiObjectDefinition) == sizeof(IdentifierExpression));
    if (typeExpression && typeExpression->kind == Node::Kind_IdentifierExpression && type && !type->next &&
        static_cast<void*>(type) != static_cast<void*>(typeExpression)) {
        m_madeNode = true;
        auto* definition = new (static_cast<void*>(typeExpression)) UiObjectDefinition(type, initializer);
        if (!name.isNull())
            definition->detailIn(m_pool).name = name;
        return definition;
    }
    return makeObjectDefinition(type, qualifiedIdText(type), name, initializer);
}

ExpressionStatement* Parser::makeExpressionStatement(Node* expression)
{
    ExpressionStatement* statement = make<ExpressionStatement>(expression);
    if (expression) {
        const SourceLocation last = expression->lastLocation();
        statement->semicolonLocation =
            SourceLocation(last.offset + last.length, 0, last.startLine, last.startColumn + last.length);
    }
    return statement;
}

Program* Parser::makeProgram(Node* statement)
{
    StatementList* list = make<StatementList>(statement);
    return make<Program>(list->finish());
}

Program* Parser::makeExpressionProgram(Node* expression)
{
    return makeProgram(makeExpressionStatement(expression));
}

NewObjectExpression* Parser::makeNewObjectExpression(UiObjectDefinition* definition, SourceLocation newLocation)
{
    UiObjectMemberList* members = make<UiObjectMemberList>(definition)->finish();
    UiObjectInitializer* initializer = make<UiObjectInitializer>(members);
    if (definition && definition->initializer) {
        initializer->lbraceLocation = definition->initializer->lbraceLocation;
        initializer->rbraceLocation = definition->initializer->rbraceLocation;
    }
    UiObjectDefinition* wrapper = make<UiObjectDefinition>(nullptr, initializer);
    wrapper->form = 1;
    wrapper->detailIn(m_pool).keywordLocation = newLocation;
    NewObjectExpression* expression = make<NewObjectExpression>(wrapper);
    expression->newLocation = newLocation;
    ++m_newObjectExpressions;
    return expression;
}

} // namespace Silver
