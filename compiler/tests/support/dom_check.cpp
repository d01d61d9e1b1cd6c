/*
 * Turns a syntax tree into comparable text and uses that text to check a document after edits.
 * checkEdit replays the recorded replacements on the old source, then has checkDocument parse the
 * current source afresh and compare the two trees, and last looks for leftover line and column
 * numbers. The text has two parts, the printed tree and the locations of the visited nodes. The
 * location part comes from expanding the KIVO_AST tables with the macros here, so it follows the
 * tables. A single LocationVisitor walk gathers both the location text and the cleared flag.
 */
#include "support/dom_check.h"

#include "compiler/ast/visitor.h"
#include "support/tree_printer.h"

#include <cctype>
#include <cstring>
#include <sstream>
#include <type_traits>

using namespace Silver;
using namespace Silver::AST;

// Records the replacement twice, as a readable hook line and as data that checkEdit can replay.
// The order of the entries matters: each position counts in the text left by the replacements
// before it.
void RecordingDom::onTextReplaced(int32_t position, int32_t length, const KString& text)
{
    hooks.push_back("replace " + std::to_string(position) + " " + std::to_string(length) + " \"" +
        text.toUtf8().toStdString() + "\"");
    replacements.push_back({position, length, text});
}

namespace {

// False unless the class's table has a Shape row of List, for which the expansion below adds a
// true specialisation. Those have to stand before nextOf first asks about the class.
template <class C>
constexpr bool isList = false;

// Pastes the row's tag into a macro name, so each tag the tables use needs a definition in all
// three families here (DOM_SPEC, DOM_LOC, DOM_DISPATCH), even an empty one. A new tag without them
// does not compile.
#define DOM_SPEC(C, Tag, ...) DOM_SPEC_##Tag(C, __VA_ARGS__)
#define DOM_SPEC_Shape(C, shape) DOM_SPEC_SHAPE_##shape(C)
#define DOM_SPEC_SHAPE_List(C)                                                                                         \
    template <>                                                                                                        \
    constexpr bool isList<C> = true;
#define DOM_SPEC_SHAPE_Single(C)
#define DOM_SPEC_SHAPE_Ladder(C)
#define DOM_SPEC_SHAPE_Chain(C)
#define DOM_SPEC_SHAPE_LeftChain(C)
#define DOM_SPEC_Kind(C, ...)
#define DOM_SPEC_Base(C, ...)
#define DOM_SPEC_Signature(C, ...)
#define DOM_SPEC_SignatureChild(C, ...)
#define DOM_SPEC_Arguments(C, ...)
#define DOM_SPEC_Child(C, ...)
#define DOM_SPEC_Left(C, ...)
#define DOM_SPEC_Unvisited(C, ...)
#define DOM_SPEC_Loc(C, ...)
#define DOM_SPEC_LocOf(C, ...)
#define DOM_SPEC_Text(C, ...)
#define DOM_SPEC_TextOf(C, ...)
#define DOM_SPEC_Flag(C, ...)
#define DOM_SPEC_Value(C, ...)
#define DOM_SPEC_Data(C, ...)
#define DOM_SPEC_First(C, ...)
#define DOM_SPEC_Last(C, ...)
#define DOM_SPEC_OwnLast(C, ...)
#define DOM_SPEC_Dump(C, ...)
#define DOM_SPEC_ROWS(C) KIVO_AST_##C(DOM_SPEC, C)
KIVO_AST_NODES(DOM_SPEC_ROWS)

template <class C>
C* nextOf(C* e)
{
    // The branch must be resolved at compile time, as a class that is no list need not have a next
    // field. Null for those makes the loop in locsOf run exactly once.
    if constexpr (isList<C>)
        return e->next;
    else
        return nullptr;
}

struct LocationPrinter {
    std::ostringstream out;
    // Sticky: one location with a line or column other than 0 turns it false for the whole walk.
    bool cleared = true;

    void print(const char* name, const SourceLocation& location)
    {
        // Line and column are left out of the text and only feed the flag; offset 12 and length 3
        // print as "12+3".
        out << ' ' << name << '=' << location.offset << '+' << location.length;
        if (location.startLine != 0 || location.startColumn != 0)
            cleared = false;
    }

    // These overloads end the climb through the Base rows: they take the root classes, which have
    // no generated locsOf, and print nothing.
    void locsOf(Node*) { }
    void locsOf(ExpressionNode*) { }
    void locsOf(Statement*) { }
    void locsOf(UiObjectMember*) { }

#define DOM_LOC(C, Tag, ...) DOM_LOC_##Tag(C, __VA_ARGS__)
#define DOM_LOC_Base(C, base) locsOf(static_cast<base*>(e));
#define DOM_LOC_Loc(C, name) print(#name, e->name);
#define DOM_LOC_LocOf(C, name) print(#name, e->name());
#define DOM_LOC_Kind(C, ...)
#define DOM_LOC_Shape(C, ...)
#define DOM_LOC_Signature(C, ...)
#define DOM_LOC_SignatureChild(C, ...)
// Prints the three locations held by the argument list itself. When the accessor gives null none
// is printed, so a lost list shows up as a shorter line.
#define DOM_LOC_Arguments(C, name)                                                                                     \
    if (e->name()) {                                                                                                   \
        print("openLocation", e->name()->openLocation);                                                                \
        print("commaLocation", e->name()->commaLocation);                                                              \
        print("closeLocation", e->name()->closeLocation);                                                              \
    }
#define DOM_LOC_Child(C, ...)
#define DOM_LOC_Left(C, ...)
#define DOM_LOC_Unvisited(C, ...)
#define DOM_LOC_Text(C, ...)
#define DOM_LOC_TextOf(C, ...)
#define DOM_LOC_Flag(C, ...)
#define DOM_LOC_Value(C, ...)
#define DOM_LOC_Data(C, ...)
#define DOM_LOC_First(C, ...)
#define DOM_LOC_Last(C, ...)
#define DOM_LOC_OwnLast(C, ...)
#define DOM_LOC_Dump(C, ...)
// The cells of a list all print on the line of the node that locsOf was called with, and a Base
// row prints the base's locations at its place in the table.
#define DOM_LOC_DEFINE(C)                                                                                              \
    void locsOf(C* n)                                                                                                  \
    {                                                                                                                  \
        for (C* e = n; e; e = nextOf(e)) {                                                                             \
            KIVO_AST_##C(DOM_LOC, C)                                                                                   \
        }                                                                                                              \
    }
    KIVO_AST_NODES(DOM_LOC_DEFINE)

#define DOM_DISPATCH(C, Tag, ...) DOM_DISPATCH_##Tag(C, __VA_ARGS__)
#define DOM_DISPATCH_Kind(C, number)                                                                                   \
    if (node->kind == number && node->kindVariant() == (std::is_same_v<C, DictionaryLiteral> ? 1 : 0)) {               \
        out << #C;                                                                                                     \
        locsOf(static_cast<C*>(node));                                                                                 \
        out << '\n';                                                                                                   \
        return;                                                                                                        \
    }
#define DOM_DISPATCH_Base(C, ...)
#define DOM_DISPATCH_Shape(C, ...)
#define DOM_DISPATCH_Signature(C, ...)
#define DOM_DISPATCH_SignatureChild(C, ...)
#define DOM_DISPATCH_Arguments(C, ...)
#define DOM_DISPATCH_Child(C, ...)
#define DOM_DISPATCH_Left(C, ...)
#define DOM_DISPATCH_Unvisited(C, ...)
#define DOM_DISPATCH_Loc(C, ...)
#define DOM_DISPATCH_LocOf(C, ...)
#define DOM_DISPATCH_Text(C, ...)
#define DOM_DISPATCH_TextOf(C, ...)
#define DOM_DISPATCH_Flag(C, ...)
#define DOM_DISPATCH_Value(C, ...)
#define DOM_DISPATCH_Data(C, ...)
#define DOM_DISPATCH_First(C, ...)
#define DOM_DISPATCH_Last(C, ...)
#define DOM_DISPATCH_OwnLast(C, ...)
#define DOM_DISPATCH_Dump(C, ...)
#define DOM_DISPATCH_ROWS(C) KIVO_AST_##C(DOM_DISPATCH, C)
    void node(Node* node)
    {
        // Expands to one test per class, each returning on a match, so the last statement is
        // reached only when none fits. Kind and variant must both match: DictionaryLiteral asks
        // for variant 1 and the other classes for 0.
        KIVO_AST_NODES(DOM_DISPATCH_ROWS) out << "unknown kind " << node->kind << '\n';
    }
};

class LocationVisitor : public Visitor {
public:
    bool enterNode(Node* node) override
    {
        printer.node(node);
        return true;
    }
    LocationPrinter printer;
};

} // namespace

namespace {

// Drops "@line:column" after every location, and with looseNumbers the
// floating flag and the stored value of number literals.
std::string normalised(const std::string& text, bool looseNumbers)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // With looseNumbers, "12+3@4:7 value=1.5" becomes "12+3": the first branch skips "@4:7",
        // the second " value=1.5".
        if (text[i] == '@' && i + 1 < text.size() && std::isdigit((unsigned char)text[i + 1])) {
            size_t j = i + 1;
            while (j < text.size() && (std::isdigit((unsigned char)text[j]) || text[j] == ':'))
                ++j;
            i = j;
            continue;
        }
        if (looseNumbers && text[i] == ' ') {
            bool dropped = false;
            for (const char* name : {" isFloatingPoint=", " value="}) {
                if (text.compare(i, std::strlen(name), name) == 0) {
                    size_t j = i + std::strlen(name);
                    while (j < text.size() && text[j] != ' ' && text[j] != '\n')
                        ++j;
                    i = j;
                    dropped = true;
                    break;
                }
            }
            // Starts over at the new position, so that a second field directly after the dropped
            // one is tested too.
            if (dropped)
                continue;
        }
        out += text[i++];
    }
    return out;
}

} // namespace

std::string treeText(Node* root, bool looseNumbers)
{
    // A missing tree still gives text, so a document without a tree matches only a parse that
    // gives none either.
    if (!root)
        return "no tree\n";
    std::ostringstream tree;
    printTree(tree, root);
    LocationVisitor visitor;
    root->accept(&visitor);
    // Only the printed tree is normalised. An edited tree has its lines and columns cleared while
    // a fresh parse has them set, so leaving them in would make equal trees differ.
    return normalised(tree.str(), looseNumbers) + visitor.printer.out.str();
}

bool linesAndColumnsCleared(Node* root)
{
    if (!root)
        return true;
    LocationVisitor visitor;
    root->accept(&visitor);
    return visitor.printer.cleared;
}

std::string checkDocument(const Dom& dom, bool looseNumbers)
{
    Dom fresh(dom.source(), dom.flags());
    const std::string edited = treeText(dom.root(), looseNumbers);
    const std::string parsed = treeText(fresh.root(), looseNumbers);
    if (edited == parsed)
        return {};
    // The first differing line leads, so that a long tree stays readable.
    size_t at = 0;
    while (at < edited.size() && at < parsed.size() && edited[at] == parsed[at])
        ++at;
    // The search starts before the differing character, so a newline that is itself the difference
    // does not count as the line's start. For "a\nbc" against "a\nbd", at is 3, the newline is
    // found at 1 and the line starts at 2. The start holds for both texts because they agree up to
    // there.
    const size_t line = edited.rfind('\n', at == 0 ? 0 : at - 1);
    const size_t from = line == std::string::npos ? 0 : line + 1;
    return "edited tree differs from a fresh parse at\n  edited: " +
        edited.substr(from, edited.find('\n', from) - from) +
        "\n  parsed: " + parsed.substr(from, parsed.find('\n', from) - from) + "\nsource:\n" +
        dom.source().toUtf8().toStdString() + "\nedited tree\n" + edited + "fresh tree\n" + parsed;
}

std::string checkEdit(const RecordingDom& dom, const KString& before, bool looseNumbers)
{
    KString replayed = before;
    for (const RecordingDom::Replacement& r : dom.replacements) {
        replayed.remove(r.position, r.length);
        replayed.insert(r.position, r.text);
    }
    if (!(replayed == dom.source()))
        return "replayed hooks give\n" + replayed.toUtf8().toStdString() + "\nbut the source is\n" +
            dom.source().toUtf8().toStdString();
    const std::string failure = checkDocument(dom, looseNumbers);
    if (!failure.empty())
        return failure;
    // Asked only after a recorded replacement, since an unedited document rightly keeps the lines
    // and columns of its parse.
    if (!dom.replacements.empty() && !linesAndColumnsCleared(dom.root()))
        return "a location kept its line and column";
    return {};
}
