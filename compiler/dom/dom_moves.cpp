// Cutting members, statements and array elements out of a document into
// pieces, and inserting pieces at their category's place, re-indented.

#include "compiler/dom/dom.h"
#include "compiler/dom/dom_private.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/token_kind.h"
#include "vm/object/memory_pool.h"

#include <algorithm>
#include <type_traits>

namespace Silver {

using namespace DomPrivate;

namespace {

AST::Node* itemOf(AST::UiObjectMemberList* cell)
{
    return cell->member;
}

AST::Node* itemOf(AST::StatementList* cell)
{
    return cell->statement;
}

void setItem(AST::UiObjectMemberList* cell, AST::Node* node)
{
    cell->member = node ? node->asUiObjectMember() : nullptr;
}

void setItem(AST::StatementList* cell, AST::Node* node)
{
    cell->statement = node;
}

template <class Cell>
int32_t cellKind()
{
    return std::is_same_v<Cell, AST::UiObjectMemberList> ? AST::Node::Kind_UiObjectMemberList
                                                         : AST::Node::Kind_StatementList;
}

bool isTypeComponent(const KStringRef& name)
{
    if (name.isEmpty())
        return false;
    char16_t c = name.at(0).unicode();
    if (c == u'$' && name.length() > 1)
        c = name.at(1).unicode();
    return c >= u'A' && c <= u'Z';
}

std::vector<KStringRef> components(AST::UiQualifiedId* id)
{
    std::vector<KStringRef> parts;
    for (; id; id = id->next)
        parts.push_back(id->name);
    return parts;
}

// True when a comes strictly before b; geometry names first when asked.
bool namesBefore(const std::vector<KStringRef>& a, const std::vector<KStringRef>& b, bool geometry)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i])
            continue;
        if (geometry) {
            const int32_t ga = Dom::geometryNameIndex(a[i]);
            const int32_t gb = Dom::geometryNameIndex(b[i]);
            if (ga != gb)
                return ga < gb;
        }
        return a[i].toString() < b[i].toString();
    }
    return a.size() < b.size();
}

KStringRef anchorEdgeName(AST::Node* node, MemoryPool* pool)
{
    if (!node || node->kind != AST::Node::Kind_UiConstraintDeclaration)
        return KStringRef();
    auto* declaration = static_cast<AST::UiConstraintDeclaration*>(node);
    if (!declaration->expression || !declaration->expression->target)
        return KStringRef();
    AST::UiQualifiedId* target = declaration->expression->target;
    if (!target->next)
        return target->name;
    KString* joined = pool->make<KString>(target->toString());
    return KStringRef(joined, 0, joined->length());
}

// The ranges of the tokens of text that span a line break (block strings,
// strings with escaped line breaks): lines that start inside one belong to
// the token and are not re-indented.
std::vector<std::pair<int32_t, int32_t>> multiLineTokens(const KString& text, bool dollarIdentifiers)
{
    std::vector<std::pair<int32_t, int32_t>> ranges;
    if (text.indexOf(KChar('\n')) < 0 && text.indexOf(KChar('\r')) < 0)
        return ranges;
    Lexer lexer(nullptr);
    lexer.setDollarIdentifiers(dollarIdentifiers);
    lexer.setCode(text, 1);
    for (int32_t guard = text.length() + 2; guard > 0; --guard) {
        const int kind = lexer.lex();
        if (kind == T_EOF)
            break;
        const int32_t start = lexer.tokenOffset();
        const int32_t end = start + lexer.tokenLength();
        for (int32_t i = start; i < end && i < text.length(); ++i) {
            if (isLineBreak(text.at(i).unicode())) {
                ranges.emplace_back(start, end);
                break;
            }
        }
    }
    return ranges;
}

bool insideToken(const std::vector<std::pair<int32_t, int32_t>>& ranges, int32_t position)
{
    for (const auto& range : ranges) {
        if (position > range.first && position < range.second)
            return true;
    }
    return false;
}

} // namespace

int32_t Dom::anchorEdgeIndex(const KStringRef& name)
{
    static const char* const order[] = {"bounds", "center", "size", "boundsX", "left", "centerX", "right", "width",
        "boundsY", "top", "centerY", "bottom", "height"};
    for (int32_t i = 0; i < 13; ++i) {
        if (name.equalsLiteral(order[i]))
            return i;
    }
    return 13;
}

int32_t Dom::geometryNameIndex(const KStringRef& name)
{
    static const char* const order[] = {"x", "y", "width", "height"};
    for (int32_t i = 0; i < 4; ++i) {
        if (name.equalsLiteral(order[i]))
            return i;
    }
    return 4;
}

int32_t Dom::memberCategory(AST::Node* node)
{
    if (!node)
        return 9;
    switch (node->kind) {
    case AST::Node::Kind_UiStaticConfigDeclaration:
        return 0;
    case AST::Node::Kind_UiEnumDeclaration:
        return 1;
    case AST::Node::Kind_UiPropertyDeclaration:
        return 2;
    case AST::Node::Kind_UiEventDeclaration:
        return 3;
    case AST::Node::Kind_UiConstraintDeclaration:
        return 4;
    case AST::Node::Kind_UiFunctionDeclaration:
        return 5;
    default:
        break;
    }
    if (node->asUiMemberBinding())
        return 6;
    switch (node->kind) {
    case AST::Node::Kind_UiBehaviorDefinition:
        return 7;
    case AST::Node::Kind_UiEventHandler:
        return 8;
    case AST::Node::Kind_UiObjectDefinition: {
        auto* object = static_cast<AST::UiObjectDefinition*>(node);
        if (object->withLocation().length != 0)
            return 10;
        for (AST::UiQualifiedId* part = object->typeName; part; part = part->next) {
            if (!isTypeComponent(part->name))
                return 11;
        }
        return 12;
    }
    case AST::Node::Kind_UiForEachStatement:
        return 12;
    default:
        return 9;
    }
}

bool Dom::isPlainObject(AST::Node* node)
{
    if (!node || node->kind != AST::Node::Kind_UiObjectDefinition)
        return false;
    auto* object = static_cast<AST::UiObjectDefinition*>(node);
    return object->form == 0 && object->withLocation().length == 0;
}

bool Dom::isTopLevelMember(AST::Node* node)
{
    if (!node)
        return false;
    switch (node->kind) {
    case AST::Node::Kind_UiObjectDefinition: {
        if (isPlainObject(node))
            return true;
        // Of the keyword forms only elements and attached objects are
        // members; for-each bodies and "new" wrappers are not.
        auto* object = static_cast<AST::UiObjectDefinition*>(node);
        return object->form == 1 && object->withLocation().length == 0 &&
            (object->isAttached || object->identifierLocation().length != 0);
    }
    case AST::Node::Kind_UiEventHandler:
    case AST::Node::Kind_UiBehaviorDefinition:
        return true;
    case AST::Node::Kind_UiObjectMemberCompletion:
        // One written after "with" stands only inside an object.
        return static_cast<AST::UiObjectMemberCompletion*>(node)->context != 2;
    default:
        return false;
    }
}

AST::UiObjectMember* Dom::findInsertAfter(AST::UiObjectDefinition* object, AST::Node* node, bool sorted)
{
    if (!object || !object->initializer)
        return nullptr;
    const int32_t category = memberCategory(node);
    MemoryPool scratch;
    AST::UiObjectMember* previous = nullptr;
    AST::UiObjectMember* candidate = nullptr;
    bool any = false;
    for (AST::UiObjectMemberList* cell = object->initializer->members; cell; cell = cell->next) {
        AST::UiObjectMember* member = cell->member;
        if (memberCategory(member) == category) {
            any = true;
            if (!sorted)
                return previous;
            bool before = false;
            if (category == 4) {
                before =
                    anchorEdgeIndex(anchorEdgeName(node, &scratch)) < anchorEdgeIndex(anchorEdgeName(member, &scratch));
            } else if (category == 6) {
                before = namesBefore(components(node->asUiMemberBinding()->qualifiedId),
                    components(member->asUiMemberBinding()->qualifiedId), true);
            } else if (category == 11) {
                before = namesBefore(components(static_cast<AST::UiObjectDefinition*>(node)->typeName),
                    components(static_cast<AST::UiObjectDefinition*>(member)->typeName), false);
            }
            if (before)
                return previous;
            candidate = member;
        }
        previous = member;
    }
    if (any)
        return candidate;
    previous = nullptr;
    for (AST::UiObjectMemberList* cell = object->initializer->members; cell; cell = cell->next) {
        if (memberCategory(cell->member) > category)
            return previous;
        previous = cell->member;
    }
    return previous;
}

KString Dom::reindentPiece(AST::Node* container, int32_t position, bool isInline, const KString& text,
    int32_t baseIndent, AST::Node* node, int32_t extraLevels) const
{
    int32_t target = container ? lineIndent(int32_t(startOf(container))) + 4 : 0;
    target += 4 * extraLevels;
    const char16_t before = unitAt(m_source, position - 1);
    const bool front = position != 0 && !isLineBreak(before) && !isInline;

    KString tail;
    if (!restOfLineBlank(position)) {
        int32_t count = 0;
        const int32_t length = m_source.length();
        while (position + count < length &&
            (isBlank(m_source.at(position + count).unicode()) || isLineBreak(m_source.at(position + count).unicode())))
            ++count;
        const int32_t wanted = unitAt(m_source, position + count) == u'}' ? std::max(target - 4, 0) : target;
        tail = KString("\n") + spaces(wanted - count);
    }

    KString out;
    const int32_t n = text.length();
    const std::vector<std::pair<int32_t, int32_t>> tokens = multiLineTokens(text, m_flags & DollarIdentifiers);
    int32_t i = 0;
    // Copies the rest of the line at i, its line break included.
    const auto copyLine = [&] {
        int32_t end = i;
        while (end < n && !isLineBreak(text.at(end).unicode()))
            ++end;
        if (end < n)
            end += (text.at(end) == KChar('\r') && end + 1 < n && text.at(end + 1) == KChar('\n')) ? 2 : 1;
        out += text.mid(i, end - i);
        i = end;
    };
    for (int32_t line = 0; i < n || line == 0; ++line) {
        if (line > 0 && insideToken(tokens, i)) {
            copyLine();
            if (i >= n)
                break;
            continue;
        }
        int32_t j = 0;
        while (j < baseIndent && i + j < n && text.at(i + j) == KChar(' '))
            ++j;
        int32_t wanted = target;
        if (line == 0 && isInline)
            wanted = position == 0 ? 1 : (isBlank(before) || isLineBreak(before) ? 0 : 1);
        if (node && j != wanted) {
            const uint32_t at = uint32_t(out.length());
            if (j > wanted)
                node->shiftLocations(SourceEdit{at, uint32_t(j - wanted), 0});
            else
                node->shiftLocations(SourceEdit{at, 0, uint32_t(wanted - j)});
        }
        out += spaces(wanted);
        i += j;
        copyLine();
        if (i >= n)
            break;
    }
    if (node)
        node->shiftLocations(SourceEdit{0, 0, uint32_t(position + (front ? 1 : 0))});
    return (front ? KString("\n") : KString()) + out + tail;
}

void Dom::unindentPiece(Piece& piece) const
{
    piece.text = reindentPiece(nullptr, 0, false, piece.text, piece.indent, nullptr, 0);
    piece.indent = 0;
}

template <class Cell>
Dom::Piece Dom::cutFromList(Cell** list, AST::Node* member)
{
    if (!m_root || !list || !member || !holds(member))
        return Piece{};
    EditScope scope(this);
    Cell* previous = nullptr;
    Cell* cell = *list;
    while (cell && itemOf(cell) != member) {
        previous = cell;
        cell = cell->next;
    }
    if (!cell)
        return Piece{};
    const int32_t start = int32_t(startOf(member));
    const int32_t end = int32_t(endOf(member));
    const int32_t length = m_source.length();
    int32_t removeStart = start;
    while (removeStart > 0 && isBlank(m_source.at(removeStart - 1).unicode()))
        --removeStart;
    const bool ownsLine = removeStart == 0 || isLineBreak(m_source.at(removeStart - 1).unicode());
    int32_t removeEnd = end;
    while (removeEnd < length && isBlank(m_source.at(removeEnd).unicode()))
        ++removeEnd;
    if (ownsLine && removeEnd < length && isLineBreak(m_source.at(removeEnd).unicode()))
        removeEnd += (unitAt(m_source, removeEnd) == u'\r' && unitAt(m_source, removeEnd + 1) == u'\n') ? 2 : 1;

    Piece piece;
    piece.indent = lineIndent(start);
    piece.text = spaces(piece.indent) + m_source.mid(start, end - start);
    piece.node = member;
    piece.cell = cell;
    if (previous)
        previous->next = cell->next;
    else
        *list = cell->next;
    cell->next = nullptr;
    member->shiftLocations(SourceEdit{0, uint32_t(start), uint32_t(piece.indent)});
    shiftTree(removeStart, removeEnd - removeStart, 0);
    replaceSource(removeStart, removeEnd - removeStart, KString());
    return piece;
}

Dom::Piece Dom::cutFromMemberList(AST::UiObjectMemberList** list, AST::UiObjectMember* member)
{
    return cutFromList(list, member);
}

Dom::Piece Dom::cutFromStatementList(AST::StatementList** list, AST::Node* statement)
{
    return cutFromList(list, statement);
}

AST::UiObjectMemberList** Dom::memberListOf(AST::Node* holder)
{
    if (!holder)
        return nullptr;
    if (holder->kind == AST::Node::Kind_UiProgram)
        return &static_cast<AST::UiProgram*>(holder)->members;
    if (holder->kind == AST::Node::Kind_UiObjectInitializer)
        return &static_cast<AST::UiObjectInitializer*>(holder)->members;
    if (holder->kind == AST::Node::Kind_UiObjectDefinition &&
        static_cast<AST::UiObjectDefinition*>(holder)->initializer)
        return &static_cast<AST::UiObjectDefinition*>(holder)->initializer->members;
    return nullptr;
}

Dom::Piece Dom::cutMember(AST::UiObjectDefinition* object, AST::UiObjectMember* member)
{
    return cutFromList(memberListOf(object), member);
}

Dom::Piece Dom::cutListMember(AST::Node* holder, AST::UiObjectMember* member)
{
    return cutFromList(memberListOf(holder), member);
}

Dom::Piece Dom::cutObject(AST::UiObjectDefinition* object)
{
    if (!program() || !object)
        return Piece{};
    AST::UiObjectDefinition* outer = findOuterObject(m_root, object);
    if (outer)
        return cutMember(outer, object);
    return cutListMember(m_root, object);
}

Dom::Piece Dom::cutStatement(AST::Node* statement)
{
    if (!program())
        return Piece{};
    return cutFromList(findOuterStatementList(m_root, statement), statement);
}

Dom::Piece Dom::cutArrayMember(
    AST::UiObjectDefinition* object, AST::UiArrayBinding* array, AST::UiObjectMember* element)
{
    if (!m_root || !array || !element || !holds(element))
        return Piece{};
    EditScope scope(this);
    AST::UiArrayMemberList* previous = nullptr;
    AST::UiArrayMemberList* cell = array->members;
    while (cell && cell->member != element) {
        previous = cell;
        cell = cell->next;
    }
    if (!cell)
        return Piece{};
    AST::UiArrayMemberList* next = cell->next;
    const int32_t start = int32_t(startOf(element));
    const int32_t end = int32_t(endOf(element));
    int32_t removeStart = 0;
    int32_t removeEnd = 0;
    if (previous && next) {
        removeStart = int32_t(cell->commaLocation.offset);
        removeEnd = int32_t(next->commaLocation.offset);
    } else if (next) {
        removeStart = start;
        removeEnd = int32_t(startOf(next->member));
    } else if (previous) {
        removeStart = int32_t(endOf(previous->member));
        removeEnd = end;
    } else {
        removeStart = int32_t(array->lbracketLocation.offset + array->lbracketLocation.length);
        removeEnd = int32_t(array->rbracketLocation.offset);
    }

    Piece piece;
    piece.indent = lineIndent(start);
    piece.text = spaces(piece.indent) + m_source.mid(start, end - start);
    piece.node = element;
    if (previous)
        previous->next = next;
    else
        array->members = next;
    cell->next = nullptr;
    element->shiftLocations(SourceEdit{0, uint32_t(start), uint32_t(piece.indent)});
    shiftTree(removeStart, removeEnd - removeStart, 0);
    if (!previous && next)
        next->commaLocation = SourceLocation();
    replaceSource(removeStart, removeEnd - removeStart, KString());
    if (!array->members)
        (void)removeMember(object, array);
    return piece;
}

Dom::Result Dom::removeMember(AST::UiObjectDefinition* object, AST::UiObjectMember* member)
{
    if (!m_root)
        return noTree();
    Piece piece = cutMember(object, member);
    if (!piece.node)
        return refused("the member is not in the object");
    discardPiece(piece);
    return {};
}

Dom::Result Dom::removeListMember(AST::Node* holder, AST::UiObjectMember* member)
{
    if (!m_root)
        return noTree();
    Piece piece = cutListMember(holder, member);
    if (!piece.node)
        return refused("the member is not in the list");
    discardPiece(piece);
    return {};
}

Dom::Result Dom::removeStatement(AST::Node* statement)
{
    if (!m_root)
        return noTree();
    Piece piece = cutStatement(statement);
    if (!piece.node)
        return refused("the statement is in no statement list");
    discardPiece(piece);
    return {};
}

template <class Cell>
Dom::Result Dom::insertIntoList(
    AST::Node* container, int32_t start, Cell** list, std::vector<Piece>& pieces, AST::Node* after)
{
    if (!m_root)
        return noTree();
    if (!list)
        return refused("no list to insert into");
    if (container && !holds(container))
        return stale();
    for (const Piece& piece : pieces) {
        if (!piece.node)
            return refused("the piece's text does not parse");
    }
    EditScope scope(this);
    Cell* previous = nullptr;
    int32_t position = start;
    if (after) {
        for (Cell* cell = *list; cell; cell = cell->next) {
            if (itemOf(cell) == after) {
                previous = cell;
                position = int32_t(endOf(after));
                break;
            }
        }
    }
    for (Piece& piece : pieces) {
        const KString text = reindentPiece(container, position, false, piece.text, piece.indent, piece.node, 0);
        shiftTree(position, 0, text.length());
        Cell* cell = nullptr;
        if (piece.cell && piece.cell->kind == cellKind<Cell>())
            cell = static_cast<Cell*>(piece.cell);
        else
            cell = m_pool->make<Cell>(nullptr);
        setItem(cell, piece.node);
        if (previous) {
            cell->next = previous->next;
            previous->next = cell;
        } else {
            cell->next = *list;
            *list = cell;
        }
        replaceSource(position, 0, text);
        position = int32_t(endOf(piece.node));
        previous = cell;
    }
    return {};
}

Dom::Result Dom::insertIntoMemberList(AST::Node* container, int32_t start, AST::UiObjectMemberList** list,
    std::vector<Piece> pieces, AST::UiObjectMember* after)
{
    return insertIntoList(container, start, list, pieces, after);
}

Dom::Result Dom::insertIntoStatementList(
    AST::Node* container, int32_t start, AST::StatementList** list, std::vector<Piece> pieces, AST::Node* after)
{
    return insertIntoList(container, start, list, pieces, after);
}

Dom::Result Dom::insertPiecesAfter(
    AST::UiObjectDefinition* object, std::vector<Piece> pieces, AST::UiObjectMember* after)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object to insert into");
    const SourceLocation brace = object->initializer->lbraceLocation;
    return insertIntoList(object, int32_t(brace.offset + brace.length), &object->initializer->members, pieces, after);
}

Dom::Result Dom::insertPieceAfter(AST::UiObjectDefinition* object, Piece piece, AST::UiObjectMember* after)
{
    if (!after)
        return insertPieces(object, {std::move(piece)}, false);
    return insertPiecesAfter(object, {std::move(piece)}, after);
}

Dom::Result Dom::insertPieces(AST::UiObjectDefinition* object, std::vector<Piece> pieces, bool sorted)
{
    if (!m_root)
        return noTree();
    if (!object || !object->initializer)
        return refused("no object to insert into");
    std::stable_sort(pieces.begin(), pieces.end(),
        [](const Piece& a, const Piece& b) { return memberCategory(a.node) < memberCategory(b.node); });
    EditScope scope(this);
    size_t first = 0;
    while (first < pieces.size()) {
        size_t last = first + 1;
        while (last < pieces.size() && memberCategory(pieces[last].node) == memberCategory(pieces[first].node))
            ++last;
        std::vector<Piece> group(pieces.begin() + long(first), pieces.begin() + long(last));
        AST::UiObjectMember* after = findInsertAfter(object, group.front().node, sorted);
        Result result = insertPiecesAfter(object, std::move(group), after);
        if (!result)
            return result;
        first = last;
    }
    return {};
}

Dom::Result Dom::insertPiece(AST::UiObjectDefinition* object, Piece piece, bool sorted)
{
    return insertPieces(object, {std::move(piece)}, sorted);
}

Dom::Result Dom::insertTopLevel(Piece piece, bool atEnd)
{
    AST::UiProgram* p = program();
    if (!p)
        return noTree();
    if (!isTopLevelMember(piece.node))
        return refused("the file level takes objects, elements, handlers and behaviours only");
    int32_t start = 0;
    if (p->imports)
        start = int32_t(endOf(p->imports));
    else if (p->editorData)
        start = int32_t(endOf(p->editorData));
    std::vector<Piece> pieces{std::move(piece)};
    return insertIntoList<AST::UiObjectMemberList>(nullptr, start, &p->members, pieces, atEnd ? lastMember() : nullptr);
}

Dom::Result Dom::insertStatement(AST::Block* block, Piece piece, bool atEnd)
{
    if (!m_root)
        return noTree();
    if (!block)
        return refused("no block to insert into");
    AST::Node* last = nullptr;
    for (AST::StatementList* cell = block->statements; cell && atEnd; cell = cell->next)
        last = cell->statement;
    std::vector<Piece> pieces{std::move(piece)};
    return insertIntoList<AST::StatementList>(
        block, int32_t(block->lbraceLocation.offset + block->lbraceLocation.length), &block->statements, pieces, last);
}

Dom::Result Dom::appendArrayMember(AST::UiObjectDefinition* object, AST::UiArrayBinding* array, Piece piece)
{
    if (!m_root)
        return noTree();
    if (!array || !object)
        return refused("no array binding to append to");
    // An element is an object written with its type name only: "with" and
    // the keyword forms do not parse inside the brackets.
    if (!isPlainObject(piece.node))
        return refused("an array element must be an object written with its type name");
    if (!holds(array))
        return stale();
    EditScope scope(this);
    AST::UiArrayMemberList* last = array->members;
    while (last && last->next)
        last = last->next;
    if (last && !last->member)
        return refused("the array's last element has no node");
    int32_t position =
        last ? int32_t(endOf(last->member)) : int32_t(array->lbracketLocation.offset + array->lbracketLocation.length);
    auto* cell = m_pool->make<AST::UiArrayMemberList>(static_cast<AST::UiObjectMember*>(piece.node));
    cell->next = nullptr;
    if (last) {
        shiftTree(position, 0, 1);
        cell->commaLocation = SourceLocation(uint32_t(position), 1);
        replaceSource(position, 0, KString(","));
        ++position;
    }
    const KString text = reindentPiece(object, position, false, piece.text, piece.indent, piece.node, 1);
    shiftTree(position, 0, text.length());
    if (last)
        last->next = cell;
    else
        array->members = cell;
    replaceSource(position, 0, text);
    return {};
}

Dom::Result Dom::moveObject(AST::UiObjectDefinition* object, Dom& from, AST::UiObjectDefinition* target)
{
    if (!m_root || !from.m_root)
        return noTree();
    if (from.m_pool != m_pool)
        return refused("the documents do not share a pool");
    if (!object || !target || !target->initializer)
        return refused("no object to move or no target");
    if (!from.holds(object) || !holds(target))
        return stale();
    if (&from == this && contains(object, target))
        return refused("the target lies inside the moved object");
    EditScope scope(this);
    Piece piece = from.cutObject(object);
    if (!piece.node)
        return refused("the object is not in its document");
    return insertPiece(target, std::move(piece), true);
}

Dom::Result Dom::moveMember(
    AST::UiObjectDefinition* holder, AST::UiObjectMember* member, Dom& from, AST::UiObjectDefinition* target)
{
    if (!m_root || !from.m_root)
        return noTree();
    if (from.m_pool != m_pool)
        return refused("the documents do not share a pool");
    if (!target || !target->initializer)
        return refused("no target object");
    if (!member || !from.holds(member) || !holds(target))
        return stale();
    if (&from == this && contains(member, target))
        return refused("the target lies inside the moved member");
    EditScope scope(this);
    Piece piece = from.cutMember(holder, member);
    if (!piece.node)
        return refused("the member is not in its object");
    return insertPiece(target, std::move(piece), false);
}

} // namespace Silver
