#include "compiler/dom/dom.h"

#include "compiler/ast/visitor.h"
#include "compiler/dom/dom_private.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parse_context.h"
#include "compiler/parser/parser.h"
#include "compiler/parser/token_kind.h"
#include "vm/object/memory_pool.h"

namespace Silver {

using namespace DomPrivate;

// A parse context over the document's pool with its lexer and parser, for
// one text. The nodes it makes stay in the pool after it is gone.
class Dom::ParseSetup {
public:
    ParseSetup(Dom* dom, const KString& text) : context(dom->m_pool.get()), lexer(&context), parser(&context)
    {
        lexer.setDollarIdentifiers(dom->m_flags & DollarIdentifiers);
        lexer.setCode(text, 1);
    }

    ParseContext context;
    Lexer lexer;
    Parser parser;
};

Dom::EditScope::EditScope(Dom* dom) : m_dom(dom)
{
    if (m_dom)
        m_dom->beginEdit();
}

Dom::EditScope::EditScope(const EditScope& other) : EditScope(other.m_dom)
{
}

Dom::EditScope& Dom::EditScope::operator=(const EditScope& other)
{
    if (this != &other)
        reset(other.m_dom);
    return *this;
}

Dom::EditScope::~EditScope()
{
    if (m_dom)
        m_dom->endEdit();
}

void Dom::EditScope::reset(Dom* dom)
{
    if (m_dom)
        m_dom->endEdit();
    m_dom = dom;
    if (m_dom)
        m_dom->beginEdit();
}

Dom::Dom(const KString& text, int32_t flags) : Dom(text, std::make_shared<MemoryPool>(), flags)
{
}

Dom::Dom(const KString& text, std::shared_ptr<MemoryPool> pool, int32_t flags)
    : m_source(text), m_flags(flags), m_pool(pool ? std::move(pool) : std::make_shared<MemoryPool>())
{
    ParseSetup setup(this, m_source);
    setup.parser.parse(Parser::StartProgram);
    if (!(m_flags & Strict) || setup.parser.diagnosticMessages().empty()) {
        AST::Node* result = setup.parser.ast();
        if (result && result->kind == AST::Node::Kind_UiProgram)
            m_root = result;
    }
}

Dom::Dom(const KString& text, int32_t startSymbol, int32_t flags)
    : m_source(text), m_flags(flags), m_pool(std::make_shared<MemoryPool>())
{
    ParseSetup setup(this, m_source);
    setup.parser.parse(startSymbol);
    m_root = setup.parser.ast();
}

Dom::~Dom() = default;

Dom::ObjectDocument Dom::createObjectDocument(Dom& share, const KString& typeName)
{
    ObjectDocument result;
    result.document = std::make_shared<Dom>(typeName + KString(" {}"), share.m_pool, 0);
    AST::UiProgram* program = result.document->program();
    if (program && program->members && program->members->member &&
        program->members->member->kind == AST::Node::Kind_UiObjectDefinition)
        result.object = static_cast<AST::UiObjectDefinition*>(program->members->member);
    return result;
}

AST::UiProgram* Dom::program() const
{
    return m_root && m_root->kind == AST::Node::Kind_UiProgram ? static_cast<AST::UiProgram*>(m_root) : nullptr;
}

AST::UiObjectMember* Dom::firstMember() const
{
    AST::UiProgram* p = program();
    return p && p->members ? p->members->member : nullptr;
}

AST::UiObjectMember* Dom::lastMember() const
{
    AST::UiProgram* p = program();
    if (!p || !p->members)
        return nullptr;
    AST::UiObjectMemberList* cell = p->members;
    while (cell->next)
        cell = cell->next;
    return cell->member;
}

void Dom::beginEdit()
{
    if (m_editDepth++ == 0)
        onEditBegin();
}

void Dom::endEdit()
{
    if (m_editDepth <= 0)
        return;
    if (--m_editDepth == 0)
        onEditEnd();
}

void Dom::replaceSource(int32_t position, int32_t length, const KString& text)
{
    m_source.remove(position, length);
    if (!text.isEmpty())
        m_source.insert(position, text);
    onTextReplaced(position, length, text);
}

namespace {

// Shifts a program or object for an edit, leaving out the members that end
// at or before the edit: the shift leaves every location before the edit as
// it is, and after the first edit line and column are 0 everywhere already.
void shiftPruned(AST::Node* node, const SourceEdit& edit)
{
    AST::UiObjectMemberList** slot = nullptr;
    if (node->kind == AST::Node::Kind_UiProgram)
        slot = &static_cast<AST::UiProgram*>(node)->members;
    else if (node->kind == AST::Node::Kind_UiObjectDefinition &&
        static_cast<AST::UiObjectDefinition*>(node)->initializer)
        slot = &static_cast<AST::UiObjectDefinition*>(node)->initializer->members;
    if (!slot) {
        node->shiftLocations(edit);
        return;
    }
    AST::UiObjectMemberList* list = *slot;
    *slot = nullptr;
    node->shiftLocations(edit);
    *slot = list;
    for (AST::UiObjectMemberList* cell = list; cell; cell = cell->next) {
        AST::UiObjectMember* member = cell->member;
        if (!member)
            continue;
        const uint32_t start = startOf(member);
        const uint32_t end = endOf(member);
        if (end > start && end <= edit.position)
            continue;
        if (start < edit.position && member->kind == AST::Node::Kind_UiObjectDefinition)
            shiftPruned(member, edit);
        else
            member->shiftLocations(edit);
    }
}

} // namespace

void Dom::shiftTree(int32_t position, int32_t removed, int32_t inserted)
{
    if (!m_root)
        return;
    const SourceEdit edit{uint32_t(position), uint32_t(removed), uint32_t(inserted)};
    if (!m_linesCleared || m_root->kind != AST::Node::Kind_UiProgram) {
        m_root->shiftLocations(edit);
        m_linesCleared = true;
        return;
    }
    shiftPruned(m_root, edit);
}

void Dom::replaceToken(SourceLocation& token, const KString& text)
{
    const SourceLocation old = token;
    shiftTree(int32_t(old.offset), int32_t(old.length), text.length());
    token = SourceLocation(old.offset, uint32_t(text.length()));
    replaceSource(int32_t(old.offset), int32_t(old.length), text);
}

Dom::Result Dom::noTree() const
{
    return KError(KErrorCode::InvalidArgument, KString("the document has no syntax tree"));
}

namespace {

// Looks for one node in a subtree, stopping at the first sight of it. An
// object definition holds only what lies in its text, so one whose text does
// not hold the target's first token is not entered (a target without text,
// as a removed node, is looked for everywhere).
class FindNode : public AST::Visitor {
public:
    explicit FindNode(AST::Node* target) : target(target)
    {
        const SourceLocation first = target->firstLocation();
        if (first.length != 0) {
            at = first.offset;
            located = true;
        }
    }
    bool enterNode(AST::Node* node) override
    {
        if (node == target)
            found = true;
        if (found)
            return false;
        if (located && node->kind == AST::Node::Kind_UiObjectDefinition) {
            const SourceLocation first = node->firstLocation();
            const SourceLocation last = node->lastLocation();
            if (first.length != 0 && last.length != 0 && (at < first.offset || at >= last.offset + last.length))
                return false;
        }
        return true;
    }
    AST::Node* target = nullptr;
    uint32_t at = 0;
    bool located = false;
    bool found = false;
};

} // namespace

bool Dom::contains(AST::Node* outer, AST::Node* inner)
{
    if (!outer || !inner)
        return false;
    if (outer == inner)
        return true;
    FindNode finder(inner);
    outer->accept(&finder);
    return finder.found;
}

bool Dom::holds(AST::Node* node) const
{
    return m_root && contains(m_root, node);
}

Dom::Result Dom::stale() const
{
    return refused("the node is not in the document");
}

bool Dom::endsInLineComment(const KString& text) const
{
    // The lexer skips comments; what follows the last token is blanks, line
    // breaks and comments only. A line comment there that no line break ends
    // would swallow the text after the fragment once it stands in the source.
    Lexer lexer(nullptr);
    lexer.setDollarIdentifiers(m_flags & DollarIdentifiers);
    lexer.setCode(text, 1);
    int32_t end = 0;
    for (int32_t guard = text.length() + 2; guard > 0; --guard) {
        if (lexer.lex() == T_EOF)
            break;
        end = lexer.tokenOffset() + lexer.tokenLength();
    }
    const int32_t n = text.length();
    int32_t i = end;
    while (i < n) {
        const char16_t c = text.at(i).unicode();
        if (isBlank(c) || isLineBreak(c)) {
            ++i;
        } else if (c == u'/' && unitAt(text, i + 1) == u'*') {
            const int32_t close = text.indexOf(KString("*/"), i + 2);
            if (close < 0)
                return true;
            i = close + 2;
        } else if (c == u'/' && unitAt(text, i + 1) == u'/') {
            while (i < n && !isLineBreak(text.at(i).unicode()))
                ++i;
            if (i >= n)
                return true;
        } else {
            ++i;
        }
    }
    return false;
}

AST::Node* Dom::parseFragment(const KString& text, int32_t startSymbol, int32_t offset)
{
    if (endsInLineComment(text))
        return nullptr;
    ParseSetup setup(this, text);
    setup.parser.parse(startSymbol);
    AST::Node* node = setup.parser.ast();
    if (!node)
        return nullptr;
    bool accepted = false;
    switch (startSymbol) {
    case Parser::StartQualifiedId:
        accepted = node->kind == AST::Node::Kind_UiQualifiedId;
        break;
    case Parser::StartConstraint:
        accepted = node->kind == AST::Node::Kind_UiConstraintDeclaration;
        break;
    case Parser::StartScriptBinding:
        accepted = node->kind == AST::Node::Kind_UiScriptBinding;
        break;
    case Parser::StartStaticConfig:
        accepted = node->kind == AST::Node::Kind_UiStaticConfigDeclaration;
        break;
    case Parser::StartArrayBinding:
        accepted = node->kind == AST::Node::Kind_UiArrayBinding;
        break;
    case Parser::StartObjectBinding:
        accepted = node->kind == AST::Node::Kind_UiObjectBinding;
        break;
    case Parser::StartBehaviorOnList:
        accepted = node->kind == AST::Node::Kind_UiBehaviorOnList;
        break;
    case Parser::StartArgumentList:
        accepted = node->kind == AST::Node::Kind_ArgumentList;
        break;
    case Parser::StartExpression:
        accepted = node->asExpression() != nullptr;
        break;
    default:
        accepted = true;
        break;
    }
    // A fragment with diagnostics would not read the same in the whole text.
    if (!accepted)
        return nullptr;
    for (const DiagnosticMessage& message : setup.parser.diagnosticMessages()) {
        if (message.kind == DiagnosticMessage::Error)
            return nullptr;
    }
    // Also with offset 0: the shift clears line and column, which mean
    // nothing once the node stands in the document.
    node->shiftLocations(SourceEdit{0, 0, uint32_t(offset)});
    return node;
}

AST::UiQualifiedId* Dom::parseQualifiedId(const KString& text, int32_t offset)
{
    return static_cast<AST::UiQualifiedId*>(parseFragment(text, Parser::StartQualifiedId, offset));
}

Dom::Piece Dom::parseConstraint(const KString& text)
{
    return Piece{text, parseFragment(text, Parser::StartConstraint, 0), nullptr, 0};
}

AST::UiScriptBinding* Dom::parseScriptBinding(const KString& text, int32_t offset)
{
    return static_cast<AST::UiScriptBinding*>(parseFragment(text, Parser::StartScriptBinding, offset));
}

Dom::Piece Dom::parseStaticConfig(const KString& text)
{
    return Piece{text, parseFragment(text, Parser::StartStaticConfig, 0), nullptr, 0};
}

Dom::Piece Dom::parseArrayBinding(const KString& text)
{
    return Piece{text, parseFragment(text, Parser::StartArrayBinding, 0), nullptr, 0};
}

Dom::Piece Dom::parseObjectBinding(const KString& text)
{
    return Piece{text, parseFragment(text, Parser::StartObjectBinding, 0), nullptr, 0};
}

AST::UiBehaviorOnList* Dom::parseBehaviorOnList(const KString& text, int32_t offset)
{
    return static_cast<AST::UiBehaviorOnList*>(parseFragment(text, Parser::StartBehaviorOnList, offset));
}

AST::ArgumentList* Dom::parseArgument(const KString& text, int32_t offset)
{
    return static_cast<AST::ArgumentList*>(parseFragment(text, Parser::StartArgumentList, offset));
}

AST::Node* Dom::parseExpression(const KString& text, int32_t offset)
{
    return parseFragment(text, Parser::StartExpression, offset);
}

KStringRef Dom::poolString(const KString& text)
{
    if (text.isEmpty())
        return KStringRef();
    KString* copy = m_pool->make<KString>(text);
    return KStringRef(copy, 0, copy->length());
}

KStringRef Dom::qualifiedIdString(AST::UiQualifiedId* id)
{
    if (!id)
        return KStringRef();
    if (!id->next)
        return id->name;
    KString joined;
    for (AST::UiQualifiedId* part = id; part; part = part->next) {
        if (!joined.isEmpty())
            joined += '.';
        joined.append(part->name);
    }
    return poolString(joined);
}

KString Dom::nodeText(AST::Node* node) const
{
    if (!node)
        return KString();
    const uint32_t start = startOf(node);
    const uint32_t end = endOf(node);
    return end > start ? m_source.mid(int(start), int(end - start)) : KString();
}

int32_t Dom::lineIndent(int32_t position) const
{
    position = std::min(std::max(position, 0), m_source.length());
    int32_t start = position;
    while (start > 0 && !isLineBreak(m_source.at(start - 1).unicode()))
        --start;
    int32_t count = 0;
    while (start + count < position && isBlank(m_source.at(start + count).unicode()))
        ++count;
    return count;
}

bool Dom::restOfLineBlank(int32_t position) const
{
    int32_t i = std::max(position, 0);
    const int32_t length = m_source.length();
    while (i < length && isBlank(m_source.at(i).unicode()))
        ++i;
    return i >= length || isLineBreak(m_source.at(i).unicode());
}

void Dom::discardPiece(Piece& piece)
{
    if (piece.node)
        piece.node->shiftLocations(SourceEdit{0, uint32_t(piece.text.length()), 0});
    piece.text = KString();
    piece.node = nullptr;
    piece.cell = nullptr;
    piece.indent = 0;
}

} // namespace Silver
