// Prints every node of a tree with its class, kind, texts, flags, numbers and
// first and last location, for the parser fixtures. The lines come from the
// node table (compiler/ast/nodes.def); the few nodes whose printed children
// keep an order of their own are written out below.
#include "support/tree_printer.h"

#include "compiler/ast/visitor.h"

#include <iomanip>
#include <ostream>
#include <set>
#include <vector>

using namespace Silver::AST;

namespace {

// Printed per row: Text, Flag and Value rows on the node's line, then the
// children (Child, Unvisited, Signature, SignatureChild) nested below; a Base
// row prints its base class's rows in its place.
#define KIVO_PRINT_FIELD(C, Tag, ...) KIVO_PRINT_FIELD_##Tag(C, __VA_ARGS__)
#define KIVO_PRINT_FIELD_Kind(C, ...)
#define KIVO_PRINT_FIELD_Base(C, base) fieldsOf(static_cast<base*>(n));
#define KIVO_PRINT_FIELD_Shape(C, ...)
// The node is itself a signature here, so its async mark and name go on the line already begun by
// head.
#define KIVO_PRINT_FIELD_Signature(C, ...) signature(n, false);
// Nothing goes on the node's own line: the signature held by this row gets a line of its own in
// the child pass.
#define KIVO_PRINT_FIELD_SignatureChild(C, ...)
#define KIVO_PRINT_FIELD_Arguments(C, ...)
#define KIVO_PRINT_FIELD_Child(C, ...)
#define KIVO_PRINT_FIELD_Left(C, ...)
#define KIVO_PRINT_FIELD_Unvisited(C, ...)
#define KIVO_PRINT_FIELD_Loc(C, ...)
#define KIVO_PRINT_FIELD_LocOf(C, ...)
#define KIVO_PRINT_FIELD_Text(C, name) text(#name, n->name);
#define KIVO_PRINT_FIELD_TextOf(C, name) text(#name, n->name());
// The default comes from the table row, so a flag at its default is left out. The type is spelled
// out because the value and the default might otherwise deduce to different types.
#define KIVO_PRINT_FIELD_Flag(C, type, name, init) scalar<type>(#name, n->name, init);
// The default is dropped: a number is printed even when it equals it. The overloads of value
// choose the format by the field's type.
#define KIVO_PRINT_FIELD_Value(C, type, name, init) value(#name, n->name);
#define KIVO_PRINT_FIELD_Data(C, ...)
#define KIVO_PRINT_FIELD_First(C, ...)
#define KIVO_PRINT_FIELD_Last(C, ...)
#define KIVO_PRINT_FIELD_OwnLast(C, ...)
#define KIVO_PRINT_FIELD_Dump(C, ...)

#define KIVO_PRINT_CHILD(C, Tag, ...) KIVO_PRINT_CHILD_##Tag(C, __VA_ARGS__)
#define KIVO_PRINT_CHILD_Kind(C, ...)
// The cast picks the base class's overload at compile time, so inherited children come out where
// the Base row stands in the table.
#define KIVO_PRINT_CHILD_Base(C, base) childrenOf(static_cast<base*>(n));
#define KIVO_PRINT_CHILD_Shape(C, ...)
#define KIVO_PRINT_CHILD_Signature(C, ...) signatureChildren(n);
// signature with true leaves the depth one deeper so that the signature's children nest under its
// line; the --depth here takes that step back.
#define KIVO_PRINT_CHILD_SignatureChild(C, name)                                                                       \
    if (n->name()) {                                                                                                   \
        signature(n->name(), true);                                                                                    \
        signatureChildren(n->name());                                                                                  \
        --depth;                                                                                                       \
    }
// The holder of the two arguments gets no line; its arguments print as direct children of this
// node.
#define KIVO_PRINT_CHILD_Arguments(C, name)                                                                            \
    if (n->name()) {                                                                                                   \
        child(n->name()->firstArgument);                                                                               \
        child(n->name()->secondArgument);                                                                              \
    }
#define KIVO_PRINT_CHILD_Child(C, type, name) child(n->name);
#define KIVO_PRINT_CHILD_Left(C, ...) // printed by printLeftChain
#define KIVO_PRINT_CHILD_Unvisited(C, type, name) child(n->name);
#define KIVO_PRINT_CHILD_Loc(C, ...)
#define KIVO_PRINT_CHILD_LocOf(C, ...)
#define KIVO_PRINT_CHILD_Text(C, ...)
#define KIVO_PRINT_CHILD_TextOf(C, ...)
#define KIVO_PRINT_CHILD_Flag(C, ...)
#define KIVO_PRINT_CHILD_Value(C, ...)
#define KIVO_PRINT_CHILD_Data(C, ...)
#define KIVO_PRINT_CHILD_First(C, ...)
#define KIVO_PRINT_CHILD_Last(C, ...)
#define KIVO_PRINT_CHILD_OwnLast(C, ...)
#define KIVO_PRINT_CHILD_Dump(C, ...)

#define KIVO_PRINT_VISIT(C, Tag, ...) KIVO_PRINT_VISIT_##Tag(C, __VA_ARGS__)
// Only the Kind row yields a visit override, so a class without one has no line of its own. print
// walks the children itself and returns false, which keeps accept from walking them a second time.
#define KIVO_PRINT_VISIT_Kind(C, number)                                                                               \
    bool visit(C* node) override                                                                                       \
    {                                                                                                                  \
        return print(#C, node);                                                                                        \
    }
#define KIVO_PRINT_VISIT_Base(C, ...)
#define KIVO_PRINT_VISIT_Shape(C, ...)
#define KIVO_PRINT_VISIT_Signature(C, ...)
#define KIVO_PRINT_VISIT_SignatureChild(C, ...)
#define KIVO_PRINT_VISIT_Arguments(C, ...)
#define KIVO_PRINT_VISIT_Child(C, ...)
#define KIVO_PRINT_VISIT_Left(C, ...)
#define KIVO_PRINT_VISIT_Unvisited(C, ...)
#define KIVO_PRINT_VISIT_Loc(C, ...)
#define KIVO_PRINT_VISIT_LocOf(C, ...)
#define KIVO_PRINT_VISIT_Text(C, ...)
#define KIVO_PRINT_VISIT_TextOf(C, ...)
#define KIVO_PRINT_VISIT_Flag(C, ...)
#define KIVO_PRINT_VISIT_Value(C, ...)
#define KIVO_PRINT_VISIT_Data(C, ...)
#define KIVO_PRINT_VISIT_First(C, ...)
#define KIVO_PRINT_VISIT_Last(C, ...)
#define KIVO_PRINT_VISIT_OwnLast(C, ...)
#define KIVO_PRINT_VISIT_Dump(C, ...)

// Expands a class's table rows three times: once for the fields on its line, once for its
// children, once for its visit override. The casts to void keep classes whose rows never use n
// free of unused parameter warnings.
#define KIVO_PRINT_NODE(C)                                                                                             \
    void fieldsOf(C* n)                                                                                                \
    {                                                                                                                  \
        (void)n;                                                                                                       \
        KIVO_AST_##C(KIVO_PRINT_FIELD, C)                                                                              \
    }                                                                                                                  \
    void childrenOf(C* n)                                                                                              \
    {                                                                                                                  \
        (void)n;                                                                                                       \
        KIVO_AST_##C(KIVO_PRINT_CHILD, C)                                                                              \
    }                                                                                                                  \
    KIVO_AST_##C(KIVO_PRINT_VISIT, C)

// Writes nodes through the overloads generated from the table. accept leads to visit, visit to
// print, and print to head, fieldsOf and childrenOf, whose child calls lead back to accept. The
// nesting depth and the part to print travel in members, since visit has no room for further
// arguments.
class TablePrinter : public Visitor {
public:
    TablePrinter(std::ostream& out, std::set<std::string>* kinds) : out(out), kinds(kinds) { }
    // The only place where an ordinary child gains its indentation. A null child prints nothing,
    // not even a placeholder.
    void child(Node* node)
    {
        if (!node)
            return;
        ++depth;
        node->accept(this);
        --depth;
    }
    // With asNode the signature gets its own line one level deeper, and the depth stays raised on
    // return: the caller prints the signature's children and must then lower it. Without asNode
    // the text continues the current line, and neither depth nor line end changes.
    void signature(const FunctionSignature* s, bool asNode)
    {
        if (asNode) {
            ++depth;
            indent();
            out << "FunctionSignature first=" << location(s->firstLocation())
                << " last=" << location(s->lastLocation());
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
    // An empty string padded to a width gives the indentation: depth 3 writes six spaces, depth 0
    // none.
    void indent() { out << std::setw(2 * depth) << ""; }
    void head(const char* name, Node* node) { head(name, node, node->lastLocation()); }
    // Starts the node's line without ending it, so that fields can follow. The end location is a
    // parameter because the elements of a list share one.
    void head(const char* name, Node* node, const Silver::SourceLocation& last)
    {
        kinds->insert(name);
        indent();
        // A link of a left chain takes the start found once for the whole chain, instead of
        // looking for it again at every link.
        const Silver::SourceLocation first = part == Part::Head ? chainFirst : node->firstLocation();
        out << name << " kind=" << node->kind << " first=" << location(first) << " last=" << location(last);
    }
    void text(const char* name, const KStringRef& value)
    {
        if (value.isEmpty())
            return;
        out << " " << name << "=\"" << printable(value) << "\"";
    }
    // The conversion to int prints a bool as 1 and an enumeration as its number.
    template <class T>
    void scalar(const char* name, T value, T fallback)
    {
        if (value != fallback)
            out << " " << name << "=" << int(value);
    }
    // Doubles go through numberText, which keeps all their digits; the int32_t overload of value
    // below prints plain integers.
    void number(const char* name, double value) { out << " " << name << "=" << numberText(value); }
    void value(const char* name, double value) { number(name, value); }
    void value(const char* name, int32_t value) { out << " " << name << "=" << value; }

    // One line per node; a list prints each of its elements in turn.
    template <class T>
    bool print(const char* name, T* node)
    {
        // The request is taken into a local and the member set back to All before anything nested
        // is printed. Otherwise a child would inherit Head or Rest and lose half of its output.
        const Part wanted = part;
        if (wanted == Part::Head) {
            head(name, node);
            // Only this line was asked for; printLeftChain sets the part again for the next link.
            part = Part::All;
            fieldsOf(node);
            out << "\n";
            return false;
        }
        part = Part::All;
        // The line was written on the way down. childrenOf leaves out the left operand, since the
        // Left row expands to nothing there, so only the remaining children follow.
        if (wanted == Part::Rest) {
            childrenOf(node);
            return false;
        }
        // Reached only when the whole node is wanted. The links that printLeftChain visits carry
        // Head or Rest and have returned above, so the chain is not started anew at each link.
        if (node->leftOperand()) {
            printLeftChain(node);
            return false;
        }
        // Every element of a list ends where the list does.
        const Silver::SourceLocation last = node->lastLocation();
        // Lists are walked in a loop, not by recursion, and stay at one depth, each element
        // followed by its own children.
        for (T* n = node; n; n = nextOf(n)) {
            head(name, n, last);
            fieldsOf(n);
            out << "\n";
            childrenOf(n);
        }
        return false;
    }
    // Classes with a next member are recognised at compile time. For the others this gives null,
    // and the loop in print runs once.
    template <class T>
    static T* nextOf(T* n)
    {
        if constexpr (requires { n->next; })
            return n->next;
        else
            return nullptr;
    }

    // A left chain (a + b + c, a.b.c) prints as if each link printed its left
    // operand as its first child, but in a loop: the links' lines on the way
    // down, the innermost operand, then each link's other children on the way
    // back up.
    void printLeftChain(Node* node)
    {
        // Kept in a local because chains nested in the operands call this method again and move
        // depth while this one is under way.
        const int base = depth;
        // Every link starts where its innermost left operand starts.
        chainFirst = node->firstLocation();
        std::vector<Node*> links;
        Node* link = node;
        while (link && link->leftOperand()) {
            // Going through accept recovers the link's real class, which a Node pointer does not
            // tell. For a + b + c the outer sum prints at base and a + b at base + 1.
            part = Part::Head;
            link->accept(this);
            links.push_back(link);
            ++depth;
            link = link->leftOperand();
        }
        // The last Head request has been used up by then, so the innermost operand prints in full,
        // one level below the last link. In a + b + c that is a, at base + 2.
        link->accept(this);
        // Innermost link first, as recursion would unwind. With two links, i = 1 sets the depth to
        // base + 1 and prints b at base + 2; then i = 0 prints c at base + 1.
        for (size_t i = links.size(); i-- > 0;) {
            depth = base + int(i);
            part = Part::Rest;
            links[i]->accept(this);
        }
        depth = base;
    }

    // These end the climb through Base rows: a base class without overloads of its own converts to
    // Node and adds nothing.
    void fieldsOf(Node*) { }
    void childrenOf(Node*) { }
    KIVO_AST_NODES(KIVO_PRINT_NODE)

    std::ostream& out;
    // Not owned, and never null: head inserts into it without a test, so printTree passes a
    // throwaway set when the caller gave none.
    std::set<std::string>* kinds;
    // Nesting level of the line being written. Code that raises it must bring it back, or all
    // later lines shift.
    int depth = 0;
    // What the next print writes of its node: everything, only its line, or
    // only its children (the last two for the links of a left chain).
    enum class Part {
        All,
        Head,
        Rest
    };
    // Good for one print only: print resets it as soon as it has read it.
    Part part = Part::All;
    // Start of the chain being printed, valid only while its links' lines are written. A chain
    // inside an operand may overwrite it later, when those lines are already out.
    Silver::SourceLocation chainFirst;
};

// Nodes whose children print in another order than the one they are visited in.
class Printer : public TablePrinter {
public:
    using TablePrinter::TablePrinter;
    using TablePrinter::visit;

    // Puts the initializer before the parameters. The line is written here and not in print, so
    // following list elements and left operands are not handled.
    bool visit(UiObjectDefinition* node) override
    {
        UiObjectDefinition* n = node;
        head("UiObjectDefinition", n);
        fieldsOf(n);
        out << "\n";
        child(n->typeName);
        child(n->initializer);
        child(n->parameters);
        return false;
    }
    // Places the signature, as a nested node, between the type name and the two arguments, which
    // again print without a line for their holder.
    bool visit(DeclarationKind* node) override
    {
        DeclarationKind* n = node;
        head("DeclarationKind", n);
        fieldsOf(n);
        out << "\n";
        child(n->typeName);
        if (n->signature()) {
            // Leaves the depth raised for the signature's children; the --depth after them
            // balances it.
            signature(n->signature(), true);
            signatureChildren(n->signature());
            --depth;
        }
        child(n->firstArgument());
        child(n->secondArgument());
        return false;
    }
    // The children of the function part come first and the target last.
    bool visit(EventHandlerExpression* node) override
    {
        EventHandlerExpression* n = node;
        head("EventHandlerExpression", n);
        fieldsOf(n);
        out << "\n";
        // Without the cast the overload for EventHandlerExpression itself would run and follow
        // that class's table rows.
        childrenOf(static_cast<FunctionExpression*>(n));
        child(n->target);
        return false;
    }
};

// Reduces the node table to a list of class names. Only the Kind row yields text, a string literal
// with a comma after it, so the expansion can stand between braces as an initializer list.
#define KIVO_PRINT_NAME(C, Tag, ...) KIVO_PRINT_NAME_##Tag(C, __VA_ARGS__)
#define KIVO_PRINT_NAME_Kind(C, number) #C,
// Base rows are not followed, so a class adds only its own name and not that of its base again.
#define KIVO_PRINT_NAME_Base(C, ...)
#define KIVO_PRINT_NAME_Shape(C, ...)
#define KIVO_PRINT_NAME_Signature(C, ...)
#define KIVO_PRINT_NAME_SignatureChild(C, ...)
#define KIVO_PRINT_NAME_Arguments(C, ...)
#define KIVO_PRINT_NAME_Child(C, ...)
#define KIVO_PRINT_NAME_Left(C, ...)
#define KIVO_PRINT_NAME_Unvisited(C, ...)
#define KIVO_PRINT_NAME_Loc(C, ...)
#define KIVO_PRINT_NAME_LocOf(C, ...)
#define KIVO_PRINT_NAME_Text(C, ...)
#define KIVO_PRINT_NAME_TextOf(C, ...)
#define KIVO_PRINT_NAME_Flag(C, ...)
#define KIVO_PRINT_NAME_Value(C, ...)
#define KIVO_PRINT_NAME_Data(C, ...)
#define KIVO_PRINT_NAME_First(C, ...)
#define KIVO_PRINT_NAME_Last(C, ...)
#define KIVO_PRINT_NAME_OwnLast(C, ...)
#define KIVO_PRINT_NAME_Dump(C, ...)
#define KIVO_PRINT_NAME_ROWS(C) KIVO_AST_##C(KIVO_PRINT_NAME, C)

} // namespace

void printTree(std::ostream& out, Node* root, std::set<std::string>* kinds)
{
    std::set<std::string> ignored;
    // The printer keeps a pointer to the set, so the stand-by set is declared before it and
    // outlives it.
    Printer printer(out, kinds ? kinds : &ignored);
    if (root)
        root->accept(&printer);
}

std::vector<std::string> creatableKinds()
{
    // Node kinds that only other code builds: the parser leaves them out.
    const std::set<std::string> notParsed = {
        "UserExpression",
        "DeleteExpression",
        "TypeOfExpression",
        "LabelledStatement",
        "ThrowStatement",
        "TryStatement",
        "Catch",
        "Finally",
    };
    std::vector<std::string> kinds;
    // The names keep the order of the node table; the comma after the last one is allowed in a
    // braced list.
    for (const char* name : {KIVO_AST_NODES(KIVO_PRINT_NAME_ROWS)}) {
        if (!notParsed.count(name))
            kinds.push_back(name);
    }
    return kinds;
}
