#pragma once

// The editable document: one source text, the pool and the syntax tree parsed
// from it, changed only through the operations below. Each operation rewrites
// exactly the text it concerns, shifts the locations of the existing tree past
// the change, parses only the new piece of text and links it in, and reports
// every replacement to a subclass through three hooks. The whole text is never
// parsed again after construction.
//
// Operations that change the document return a result: a failure (no tree,
// a fragment that does not parse where a child is mandatory, nodes from a
// document that does not share the pool) leaves text and tree untouched.

#include "compiler/ast/ast.h"
#include "core/result/kresult.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstdint>
#include <memory>
#include <vector>

class MemoryPool;

namespace Silver {

class Dom {
public:
    enum Flag : int32_t {
        Strict = 1,
        DollarIdentifiers = 2,
    };

    using Result = KResult<void>;

    // A fragment of source with the node parsed from it: what a cut returns
    // and an insert consumes. The node's locations are relative to text.
    struct Piece {
        KString text;
        AST::Node* node = nullptr;
        // The UiObjectMemberList or StatementList cell the node came from.
        AST::Node* cell = nullptr;
        // Leading spaces of the first line that are its base indentation.
        int32_t indent = 0;
    };

    struct ObjectDocument {
        std::shared_ptr<Dom> document;
        AST::UiObjectDefinition* object = nullptr;
    };

    // Brackets a group of edits: the subclass sees one onEditBegin and one
    // onEditEnd around all replacements made while any scope is open.
    class EditScope {
    public:
        explicit EditScope(Dom* dom = nullptr);
        EditScope(const EditScope& other);
        EditScope& operator=(const EditScope& other);
        ~EditScope();
        void reset(Dom* dom);

    private:
        Dom* m_dom = nullptr;
    };

    // One anchor declaration as a record.
    struct Anchor {
        enum Edge : int32_t {
            None = 0,
            Start = 1,
            Center = 2,
            End = 4,
            Size = 8,
            Bounds = 16,
        };
        KString condition;
        int32_t axis = 0; // 1 horizontal, 2 vertical, 3 both
        int32_t edge = 0;
        double multiplier = 1.0;
        KString target;
        int32_t targetEdge = 0;
        int32_t targetSafeArea = 0;
        double offset = 0;

        bool isNone() const { return edge == None; }
        bool isHorizontal() const { return axis & 1; }
        bool isVertical() const { return axis & 2; }
        bool isStart() const { return edge == Start; }
        bool isCenter() const { return edge == Center; }
        bool isEnd() const { return edge == End; }
        bool isSize() const { return edge == Size; }
        bool isBounds() const { return edge == Bounds; }
        bool targetIsNone() const { return targetEdge == None; }
        bool targetIsStart() const { return targetEdge == Start; }
        bool targetIsCenter() const { return targetEdge == Center; }
        bool targetIsEnd() const { return targetEdge == End; }
        bool targetIsSize() const { return targetEdge == Size; }
        bool targetIsBounds() const { return targetEdge == Bounds; }
        bool targetIsParent() const;
        bool targetIsSafeArea() const { return targetSafeArea == 1; }
        bool targetIsNotSafeArea() const { return targetSafeArea == 0; }
        // Edge, multiplier, target edge and offset only.
        bool operator==(const Anchor& other) const;
        bool operator!=(const Anchor& other) const { return !(*this == other); }
    };

    // Whole-file parse (start symbol 141) over a new pool or a shared one.
    explicit Dom(const KString& text, int32_t flags = 0);
    Dom(const KString& text, std::shared_ptr<MemoryPool> pool, int32_t flags = 0);
    // Parse of the whole text from startSymbol; the root is whatever the
    // parser returns, diagnostics are not looked at.
    Dom(const KString& text, int32_t startSymbol, int32_t flags);
    virtual ~Dom();
    Dom(const Dom&) = delete;
    Dom& operator=(const Dom&) = delete;

    static ObjectDocument createObjectDocument(Dom& share, const KString& typeName);

    AST::Node* root() const { return m_root; }
    AST::UiProgram* program() const;
    const KString& source() const { return m_source; }
    std::shared_ptr<MemoryPool>& pool() { return m_pool; }
    int32_t flags() const { return m_flags; }
    int32_t editDepth() const { return m_editDepth; }
    AST::UiObjectMember* firstMember() const;
    AST::UiObjectMember* lastMember() const;

    // Edit protocol.
    void beginEdit();
    void endEdit();
    void replaceSource(int32_t position, int32_t length, const KString& text);

    // Fragment parsers; offset moves the new nodes to where the text will
    // stand. Null when the text does not parse to the accepted kind.
    AST::UiQualifiedId* parseQualifiedId(const KString& text, int32_t offset);
    Piece parseConstraint(const KString& text);
    AST::UiScriptBinding* parseScriptBinding(const KString& text, int32_t offset);
    Piece parseStaticConfig(const KString& text);
    Piece parseArrayBinding(const KString& text);
    Piece parseObjectBinding(const KString& text);
    AST::UiBehaviorOnList* parseBehaviorOnList(const KString& text, int32_t offset);
    AST::ArgumentList* parseArgument(const KString& text, int32_t offset);
    AST::Node* parseExpression(const KString& text, int32_t offset);

    // Text queries.
    KStringRef poolString(const KString& text);
    KStringRef qualifiedIdString(AST::UiQualifiedId* id);
    KString nodeText(AST::Node* node) const;
    int32_t lineIndent(int32_t position) const;
    bool restOfLineBlank(int32_t position) const;
    void discardPiece(Piece& piece);

    // Queries and scans.
    static AST::UiObjectDefinition* findOuterObject(AST::Node* root, AST::Node* target);
    static AST::StatementList** findOuterStatementList(AST::Node* root, AST::Node* statement);
    static AST::UiEventHandler* findEventHandler(AST::UiObjectDefinition* object, const KString& name);
    static bool qualifiedIdEquals(AST::UiQualifiedId* id, const KString& name);
    // True when inner is outer or lies in outer's subtree.
    static bool contains(AST::Node* outer, AST::Node* inner);
    // True when the node is in this document's tree: a handle to a removed or
    // cut node is stale, and edits through it are refused.
    bool holds(AST::Node* node) const;
    // An id or a renamed identifier: one identifier token that is no keyword
    // and no reserved word.
    static bool isPlainName(const KString& text);
    // One colour literal token ("#" followed by letters, digits and "_").
    static bool isColorText(const KString& text);
    static AST::UiStaticConfigDeclaration* findStaticConfig(AST::UiObjectDefinition* object, const KString& name);

    // Names and values.
    Result setObjectId(AST::UiObjectDefinition* object, const KString& id);
    Result setTypeName(AST::UiObjectDefinition* object, const KString& typeName);
    Result replaceQualifiedId(AST::UiQualifiedId** slot, const KString& text);
    Result setMemberName(AST::UiObjectMember* member, const KString& text);
    Result setBehaviorOnList(AST::UiBehaviorDefinition* behavior, const KString& text);
    Result renameIdentifier(AST::IdentifierExpression* node, const KString& name);
    Result renameEnumValue(AST::ContextualIdentifierExpression* node, const KString& name);
    Result renameMember(AST::FieldMemberExpression* node, const KString& name);
    Result renameCondition(AST::UiConditionalList* node, const KString& name);

    Result setStaticConfig(AST::UiObjectDefinition* object, const KString& name, const KString& value, bool quoted);
    static KString quoteConfigValue(const KString& value, bool quoted);

    static AST::UiMemberBinding* findBinding(
        AST::UiObjectDefinition* object, const KString& name, const KString& condition, bool onlyIfUnique);
    Result removeBinding(AST::UiObjectDefinition* object, const KString& name, const KString& condition);
    Result setBindingText(
        AST::UiObjectDefinition* object, const KString& name, const KString& condition, const KString& valueText);
    Result setBool(AST::UiObjectDefinition* object, const KString& name, const KString& condition, bool value);
    Result setInt(AST::UiObjectDefinition* object, const KString& name, const KString& condition, int32_t value);
    Result setDouble(AST::UiObjectDefinition* object, const KString& name, const KString& condition, double value);
    Result setString(
        AST::UiObjectDefinition* object, const KString& name, const KString& condition, const KString& value, bool raw);
    // colorText: the colour's name text; empty stands for "#black".
    Result setColor(
        AST::UiObjectDefinition* object, const KString& name, const KString& condition, const KString& colorText);
    Result setBoolLiteral(AST::Node* literal, bool value);
    Result setIntLiteral(AST::NumericLiteral* literal, int32_t value);
    Result setDoubleLiteral(AST::NumericLiteral* literal, double value);
    Result setStringLiteral(AST::StringLiteral* literal, const KString& value, bool raw);
    Result setColorLiteral(AST::ColorLiteral* literal, const KString& colorText);
    AST::UiArrayBinding* ensureArrayBinding(
        AST::UiObjectDefinition* object, const KString& name, const KString& condition, bool create);
    Result setObjectBinding(AST::UiObjectDefinition* object, const KString& name, const KString& condition,
        AST::UiObjectDefinition* value, Dom& from);

    static KString stringLiteralText(const KString& value, bool raw);
    static KString intListText(const std::vector<int32_t>& values);
    static KString makeTypeName(const KString& text);
    static KString makeId(const KString& text);
    static KString makeStateName(const KString& text);
    static bool isValidId(const KString& text);

    // Anchors.
    std::vector<Anchor> readAnchors(AST::UiObjectDefinition* object) const;
    bool anchorFromDeclaration(AST::UiConstraintDeclaration* declaration, Anchor& anchor) const;
    static KString anchorText(const Anchor& anchor);
    Result setAnchors(AST::UiObjectDefinition* object, const std::vector<Anchor>& anchors);
    static int32_t anchorEdgeIndex(const KStringRef& name);
    static int32_t geometryNameIndex(const KStringRef& name);

    // Member and statement moves.
    Piece cutFromMemberList(AST::UiObjectMemberList** list, AST::UiObjectMember* member);
    Piece cutFromStatementList(AST::StatementList** list, AST::Node* statement);
    Piece cutMember(AST::UiObjectDefinition* object, AST::UiObjectMember* member);
    Piece cutListMember(AST::Node* initializerOrProgram, AST::UiObjectMember* member);
    Piece cutObject(AST::UiObjectDefinition* object);
    Piece cutStatement(AST::Node* statement);
    Piece cutArrayMember(AST::UiObjectDefinition* object, AST::UiArrayBinding* array, AST::UiObjectMember* element);
    Result removeMember(AST::UiObjectDefinition* object, AST::UiObjectMember* member);
    Result removeListMember(AST::Node* initializerOrProgram, AST::UiObjectMember* member);
    Result removeStatement(AST::Node* statement);
    Result insertPiece(AST::UiObjectDefinition* object, Piece piece, bool sorted);
    Result insertPieces(AST::UiObjectDefinition* object, std::vector<Piece> pieces, bool sorted);
    Result insertPieceAfter(AST::UiObjectDefinition* object, Piece piece, AST::UiObjectMember* after);
    Result insertPiecesAfter(AST::UiObjectDefinition* object, std::vector<Piece> pieces, AST::UiObjectMember* after);
    Result insertTopLevel(Piece piece, bool atEnd);
    Result insertStatement(AST::Block* block, Piece piece, bool atEnd);
    Result appendArrayMember(AST::UiObjectDefinition* object, AST::UiArrayBinding* array, Piece piece);
    Result insertIntoMemberList(AST::Node* container, int32_t start, AST::UiObjectMemberList** list,
        std::vector<Piece> pieces, AST::UiObjectMember* after);
    Result insertIntoStatementList(
        AST::Node* container, int32_t start, AST::StatementList** list, std::vector<Piece> pieces, AST::Node* after);
    Result moveObject(AST::UiObjectDefinition* object, Dom& from, AST::UiObjectDefinition* target);
    Result moveMember(
        AST::UiObjectDefinition* holder, AST::UiObjectMember* member, Dom& from, AST::UiObjectDefinition* target);
    static int32_t memberCategory(AST::Node* node);
    // An object written with its type name only, not after "with" or a
    // keyword: what a binding's value and an array element take.
    static bool isPlainObject(AST::Node* node);
    // A member the file level takes: a plain object, an element or attached
    // object, a handler, a behaviour, an incomplete member.
    static bool isTopLevelMember(AST::Node* node);
    static AST::UiObjectMember* findInsertAfter(AST::UiObjectDefinition* object, AST::Node* node, bool sorted);
    KString reindentPiece(AST::Node* container, int32_t position, bool isInline, const KString& text,
        int32_t baseIndent, AST::Node* node, int32_t extraLevels) const;
    void unindentPiece(Piece& piece) const;

    // Call arguments.
    static AST::ArgumentList* positionalArgument(AST::CallExpression* call, int32_t n);
    static AST::ArgumentList* namedArgument(AST::CallExpression* call, const KString& name);
    static AST::ArgumentList* lastArgumentCell(AST::ArgumentList* cell);
    Result setArgument(AST::CallExpression* call, int32_t n, const KString& text);
    Result setNamedArgument(AST::CallExpression* call, const KString& name, const KString& text);
    Result replaceArgumentValue(AST::ArgumentList* cell, const KString& text);
    Result insertArgument(AST::CallExpression* call, const KString& text, AST::ArgumentList* after);
    Result setArgumentName(AST::CallExpression* call, int32_t n, const KString& identifier);
    Result setNamedArgumentName(AST::CallExpression* call, const KString& name, const KString& identifier);
    Result setArgumentEnum(AST::CallExpression* call, int32_t n, const KString& valueName);
    Result setNamedArgumentEnum(AST::CallExpression* call, const KString& name, const KString& valueName);

protected:
    virtual void onEditBegin() { }
    virtual void onEditEnd() { }
    virtual void onTextReplaced(int32_t position, int32_t length, const KString& text)
    {
        (void)position;
        (void)length;
        (void)text;
    }

private:
    class ParseSetup;

    AST::Node* parseFragment(const KString& text, int32_t startSymbol, int32_t offset);
    // Shifts the whole tree for a replacement of removed units at position by
    // inserted units.
    void shiftTree(int32_t position, int32_t removed, int32_t inserted);
    // Rewrites one token: text, tree shift and the token's new length.
    void replaceToken(SourceLocation& token, const KString& text);
    Result noTree() const;
    Result stale() const;
    // True when a fragment's text ends inside a line comment.
    bool endsInLineComment(const KString& text) const;
    // Renames a node whose name is one identifier token.
    template <class Node>
    Result renameToken(Node* node, const KString& name);
    Result insertBindingPiece(AST::UiObjectDefinition* object, AST::Node* node, const KString& text);
    template <class Cell>
    Piece cutFromList(Cell** list, AST::Node* member);
    template <class Cell>
    Result insertIntoList(
        AST::Node* container, int32_t start, Cell** list, std::vector<Piece>& pieces, AST::Node* after);
    AST::UiObjectMemberList** memberListOf(AST::Node* initializerOrProgram);
    AST::UiObjectMember* findMemberHolder(AST::UiObjectDefinition* object, AST::UiObjectMember* member);

    int32_t m_editDepth = 0;
    KString m_source;
    int32_t m_flags = 0;
    std::shared_ptr<MemoryPool> m_pool;
    AST::Node* m_root = nullptr;
    // Set by the first shift, which visits every location and clears its
    // line and column; later shifts leave out what lies before the edit.
    bool m_linesCleared = false;
};

} // namespace Silver
