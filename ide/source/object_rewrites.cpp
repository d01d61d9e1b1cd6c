// The rewrites that change more than a name: objects retyped with bindings
// added or renamed, calls rewritten, anchor conditions moved, and colour and
// string literals rewritten on the lexer's tokens.

#include "compiler/ast/visitor.h"
#include "compiler/dom/dom.h"
#include "compiler/parser/lexer.h"
#include "ide/source/foreach_private.h"
#include "ide/source/name_remaps.h"

#include <memory>

using namespace Silver;
using KivoForeachCommands::anyChange;
using KivoForeachCommands::objectsOfType;
using KivoForeachCommands::rewriteFiles;

namespace {

// Shorthand for the string constants that the rewrites compare and write.
KString k(const char* text)
{
    return KString::fromLiteral(text);
}

// Parses the component files one after another and stops at the first that holds an object of the
// type, so a hit early in the list saves parsing the rest. A file that cannot be read counts as
// having none.
bool anyObjectOfType(KivoForeach& runner, const char* type)
{
    for (const KString& path : runner.componentFiles()) {
        KString text;
        if (!runner.readSource(path, text))
            continue;
        Dom document(text, Dom::DollarIdentifiers);
        if (!objectsOfType(document, k(type)).empty())
            return true;
    }
    return false;
}

// "Gesture.ButtonTap" becomes "Gesture.Tap" with the button's tap style.
KString gestureButtonTap(const KString&, const KString& text)
{
    // The objects are collected before the first edit, and the edits then go through the same
    // document, so its source at the end carries all of them.
    Dom document(text, Dom::DollarIdentifiers);
    for (AST::UiObjectDefinition* object : objectsOfType(document, k("Gesture.ButtonTap"))) {
        // The style is added only once the type name has really changed. An object whose renaming
        // fails therefore keeps its old type and gets no stray "tapStyle".
        if (document.setTypeName(object, k("Gesture.Tap")))
            (void)document.setBindingText(object, k("tapStyle"), KString(), k(".Button"));
    }
    return document.source();
}

// Grids keep the layout they had: a compatible distribution, and "spacing"
// becomes "spacingY".
KString gridCompat(const KString&, const KString& text)
{
    Dom document(text, Dom::DollarIdentifiers);
    for (AST::UiObjectDefinition* object : objectsOfType(document, k("Grid"))) {
        (void)document.setBindingText(object, k("distribution"), KString(), k(".FixedCellSizeCompat"));
        // The binding node found here is the one renamed, so its value stays as written: "spacing:
        // 8" becomes "spacingY: 8". A grid without "spacing" gets no new member for it.
        if (AST::UiMemberBinding* spacing = Dom::findBinding(object, k("spacing"), KString(), false))
            (void)document.setMemberName(spacing, k("spacingY"));
    }
    return document.source();
}

// The pairs for names outside colour literals. The entry with a leading "." is a contextual value,
// the other two are dotted names. The list is built on the first call and shared by later ones.
const KivoForeach::RenamePairs& greyPairs()
{
    static const KivoForeach::RenamePairs pairs = {
        {k("Effect.Greyscale"), k("Effect.Grayscale")},
        {k("Apple.Spinner.Style.Grey"), k("Apple.Spinner.Style.Gray")},
        {k(".Grey"), k(".Gray")},
    };
    return pairs;
}

// Colour literals beginning "#grey" or "#bluegrey" get their "e" as "a".
KString greyLiterals(const KString& text)
{
    // Working on tokens rather than on plain text keeps the same letters inside strings, comments
    // and identifiers out of reach.
    Lexer lexer(nullptr);
    lexer.setDollarIdentifiers(true);
    lexer.setCode(text, 1);
    // Each edit is an offset, a length and the replacement, all measured in the text as it was
    // lexed. They are collected first and applied together, so no edit shifts the offsets of
    // another.
    std::vector<KivoForeach::SourceEdit> edits;
    for (int token = lexer.lex(); token != T_EOF; token = lexer.lex()) {
        if (token != T_COLOR)
            continue;
        // The name is the token without its "#", which is why the offsets below are one higher
        // than the position inside the name.
        const KString name = text.mid(lexer.tokenOffset() + 1, lexer.tokenLength() - 1);
        // Counted from the "#", the letters of "#grey" stand at 1 to 4, so the "e" is at 3. In
        // "#bluegrey" they stand at 1 to 8 and the second "e" is at 7; the "e" of "blue" at 4
        // stays. Just the beginning is tested, so whatever follows in the literal is kept.
        if (name.startsWith(k("grey")))
            edits.push_back({uint32_t(lexer.tokenOffset() + 3), 1, k("a")});
        else if (name.startsWith(k("bluegrey")))
            edits.push_back({uint32_t(lexer.tokenOffset() + 7), 1, k("a")});
    }
    return KivoForeach::applyEdits(text, std::move(edits));
}

// The names go first and the literals second. The lexer must run on the renamed text, because its
// offsets are used to edit exactly that text.
KString greyColors(const KString& path, const KString& text)
{
    return greyLiterals(KivoForeach::remapText(path, text, greyPairs()));
}

// String literals holding raw line breaks become one-line literals with
// escapes.
KString multilineStrings(const KString&, const KString& text)
{
    Lexer lexer(nullptr);
    lexer.setDollarIdentifiers(true);
    // The lexer has to be told to accept raw line breaks in strings before it gets the code, since
    // the loop below relies on it reporting them as a token kind of their own.
    lexer.setMultilineStrings(true);
    lexer.setCode(text, 1);
    std::vector<KivoForeach::SourceEdit> edits;
    for (int token = lexer.lex(); token != T_EOF; token = lexer.lex()) {
        if (token != T_MULTILINE_STRING_LITERAL)
            continue;
        // The token's text is the string's value, while its offset and length cover the literal in
        // the source. The replacement brings its own quotes, and escaping turns the line breaks
        // inside into escapes, so the literal ends up on one line.
        const KString value = lexer.tokenText();
        edits.push_back(
            {uint32_t(lexer.tokenOffset()), uint32_t(lexer.tokenLength()), k("\"") + value.escaped() + k("\"")});
    }
    return KivoForeach::applyEdits(text, std::move(edits));
}

// Conditions and anchor names may begin with either case, and the lexer has two kinds for each, so
// all four must count as a name.
bool isIdentifierToken(int token)
{
    return token == T_IDENTIFIER || token == T_IDENTIFIER_NL || token == T_UPPER_IDENTIFIER ||
        token == T_UPPER_IDENTIFIER_NL;
}

// "anchor @cond name" becomes "anchor name @cond".
KString anchorConditionals(const KString&, const KString& text)
{
    // A small state machine over the tokens: 0 waits for "anchor", 1 for "@", 2 for the
    // condition's name, 3 for the anchor's name. Text already in the new order fails at state 1,
    // where a name stands instead of "@", so a second run changes nothing.
    Lexer lexer(nullptr);
    lexer.setDollarIdentifiers(true);
    lexer.setCode(text, 1);
    // Offsets into the original text; both ends are exclusive. For "anchor @cond name" they are 7
    // for the "@", 12 for the end of the condition, 13 and 17 for the name.
    struct Match {
        int at;
        int conditionEnd;
        int nameStart;
        int nameEnd;
    };
    std::vector<Match> matches;
    int state = 0;
    Match match{};
    for (int token = lexer.lex(); token != T_EOF; token = lexer.lex()) {
        const int start = lexer.tokenOffset();
        const int end = start + lexer.tokenLength();
        if (state == 1 && token == T_AT) {
            match.at = start;
            state = 2;
        } else if (state == 2 && isIdentifierToken(token)) {
            match.conditionEnd = end;
            state = 3;
        } else if (state == 3 && isIdentifierToken(token)) {
            match.nameStart = start;
            match.nameEnd = end;
            matches.push_back(match);
            state = 0;
        } else {
            // A token that does not fit drops the half-read match. This includes a "." after the
            // condition's name, so a dotted condition is left alone.
            state = 0;
        }
        // Tested after the reset above and not as one of its branches, so that an "anchor" which
        // breaks off one match can begin the next.
        if (state == 0 && token == T_ANCHOR)
            state = 1;
    }
    KString result = text;
    // Going from the last match to the first keeps the offsets of the earlier ones valid, since
    // each change touches text behind them.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const KString condition = text.mid(it->at, it->conditionEnd - it->at);
        // The condition and the space after it leave; a space and the
        // condition follow the name.
        result.insert(it->nameEnd, k(" ") + condition);
        // The insertion came first because it lies behind this range and leaves its offsets alone.
        // With the numbers 7, 12, 13, 17 the text is "anchor @cond name @cond" by now, and taking
        // out 6 characters at 7 leaves "anchor name @cond".
        result.remove(it->at, it->nameStart - it->at);
    }
    return result;
}

// Calls of "child" and "childCount" on an object.
class ItemChildVisitor : public AST::Visitor {
public:
    // Matches by member name alone; the type of the object before the "." is not looked at. A
    // plain call "child(0)" has no member expression as its base and is passed over.
    bool visit(AST::CallExpression* node) override
    {
        if (node->base && node->base->kind == AST::Node::Kind_FieldMemberExpression) {
            auto* member = static_cast<AST::FieldMemberExpression*>(node->base);
            if (k("child") == member->name || k("childCount") == member->name)
                calls.push_back(node);
        }
        // The walk goes on into the call, so that both calls of "a.child(0).child(1)" are found.
        return true;
    }
    // In the order of the walk. The base of every call in here is a member expression, which is
    // what lets itemChild cast it unchecked.
    std::vector<AST::CallExpression*> calls;
};

KString itemChild(const KString&, const KString& text)
{
    Dom document(text, Dom::DollarIdentifiers);
    // Without a tree there is nothing to walk, and the text goes back unchanged.
    if (!document.root())
        return text;
    ItemChildVisitor visitor;
    document.root()->accept(&visitor);
    std::vector<KivoForeach::SourceEdit> edits;
    for (AST::CallExpression* call : visitor.calls) {
        auto* member = static_cast<AST::FieldMemberExpression*>(call->base);
        const bool isChild = k("child") == member->name;
        const SourceLocation& name = member->identifierLocation;
        // The parentheses become brackets in place and the argument between them is not touched,
        // so calls nested in it can have edits of their own: "item.child(0)" becomes
        // "item.children[0]". The three edits are not in offset order.
        if (isChild) {
            edits.push_back({call->lparenLocation.offset, 1, k("[")});
            edits.push_back({call->rparenLocation.offset, 1, k("]")});
            edits.push_back({name.offset, name.length, k("children")});
        } else if (!call->arguments) {
            // One edit runs from the name through the ")". In "item.childCount()" the name is at 5
            // and the ")" at 16, so 12 characters give way to "children.length". It starts after
            // the ".", so it cannot overlap an edit in the object before it. A "childCount" called
            // with arguments is left as it is.
            edits.push_back({name.offset, call->rparenLocation.offset + 1 - name.offset, k("children.length")});
        }
    }
    return KivoForeach::applyEdits(text, std::move(edits));
}

// "GradientRectangle" becomes a "Rectangle" whose "gradient" is a
// "Gradient.Linear" holding the old orientation and colour stops.
KString gradientRectangle(const KString&, const KString& original)
{
    KString text = original;
    {
        // This first pass edits plain text, which leaves the nodes of its document behind. It has
        // its own scope, and the object edits below start from a fresh parse of the result.
        Dom document(text, Dom::DollarIdentifiers);
        FindQualifiedIdentifierExpressions finder({k("GradientRectangle"), k("Orientation")}, document.root());
        std::vector<KivoForeach::SourceEdit> edits;
        for (const auto& found : finder.found())
            edits.push_back({found.start, found.end - found.start, k("Gradient.Linear.Orientation")});
        text = KivoForeach::applyEdits(text, std::move(edits));
    }
    Dom document(text, Dom::DollarIdentifiers);
    // The stops are converted before the rectangles, so the pieces cut out of "colorStops" further
    // down already carry the new type and member names.
    for (AST::UiObjectDefinition* stop : objectsOfType(document, k("PixelColorStop"))) {
        if (!document.setTypeName(stop, k("Gradient.PixelStop")))
            continue;
        if (AST::UiMemberBinding* pixel = Dom::findBinding(stop, k("pixel"), KString(), false))
            (void)document.setMemberName(pixel, k("stop"));
    }
    for (AST::UiObjectDefinition* rectangle : objectsOfType(document, k("GradientRectangle"))) {
        if (!document.setTypeName(rectangle, k("Rectangle")))
            continue;
        AST::UiMemberBinding* stops = Dom::findBinding(rectangle, k("colorStops"), KString(), false);
        AST::UiMemberBinding* orientation = Dom::findBinding(rectangle, k("orientation"), KString(), false);
        // The casts below need an array for the stops and a script for the orientation. A binding
        // of another kind is treated as absent and stays on the rectangle.
        if (stops && stops->kind != AST::Node::Kind_UiArrayBinding)
            stops = nullptr;
        if (orientation && orientation->kind != AST::Node::Kind_UiScriptBinding)
            orientation = nullptr;
        // With nothing to carry over, the object simply stays a "Rectangle" and gets no gradient.
        if (!stops && !orientation)
            continue;
        KString body;
        if (orientation) {
            // The value is copied as text before its binding is removed, since the removal changes
            // the source it is read from.
            body += k("    orientation: ") +
                document.nodeText(static_cast<AST::UiScriptBinding*>(orientation)->statement).trimmed() + k("\n");
            if (!document.removeMember(rectangle, orientation))
                continue;
        }
        if (stops) {
            auto* array = static_cast<AST::UiArrayBinding*>(stops);
            // The members are listed before any is cut, because cutting changes the very list this
            // loop would otherwise be walking.
            std::vector<AST::UiObjectMember*> elements;
            for (AST::UiArrayMemberList* cell = array->members; cell; cell = cell->next)
                elements.push_back(cell->member);
            for (AST::UiObjectMember* element : elements) {
                Dom::Piece piece = document.cutArrayMember(rectangle, array, element);
                if (piece.text.isEmpty())
                    continue;
                // The piece loses the indentation of its old place here, before trimming; the loop
                // below then gives each line the four spaces of its new one.
                document.unindentPiece(piece);
                // The cut keeps the element's line break and separator.
                KString written = piece.text.trimmed();
                // Separators are dropped since the stops become child objects instead of array
                // elements. The loop also copes with several commas or blanks between them.
                while (written.endsWith(k(",")))
                    written = written.mid(0, written.length() - 1).trimmed();
                for (const KString& line : written.split(KChar(u'\n')))
                    body += k("    ") + line + k("\n");
            }
        }
        // Parsed as a small document of its own, in the memory pool of the target, because
        // setObjectBinding takes the node over into the target's tree. With one orientation and no
        // stops its text is "Gradient.Linear {", one indented "orientation:" line and "}".
        Dom value(k("Gradient.Linear {\n") + body + k("}\n"), document.pool(), Dom::DollarIdentifiers);
        AST::UiObjectMember* member = value.firstMember();
        // A body that did not parse into an object gives nothing to bind.
        if (!member || member->kind != AST::Node::Kind_UiObjectDefinition)
            continue;
        (void)document.setObjectBinding(
            rectangle, k("gradient"), KString(), static_cast<AST::UiObjectDefinition*>(member), value);
    }
    return document.source();
}

} // namespace

namespace KivoForeachCommands {

// Registers each command as a name, the action that rewrites the files, and a test that tells
// whether there is anything to do. The action and the test of a command go over the same list of
// files.
void addObjectRewrites(std::vector<Command>& commands)
{
    commands.push_back({"remapgesturebuttontap",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.componentFiles(), gestureButtonTap); },
        [](KivoForeach& runner) { return anyObjectOfType(runner, "Gesture.ButtonTap"); }});
    commands.push_back(
        {"remapgridcompat", [](KivoForeach& runner) { rewriteFiles(runner, runner.componentFiles(), gridCompat); },
            [](KivoForeach& runner) { return anyObjectOfType(runner, "Grid"); }});
    // Colours and strings can occur in any source, so this command and the next take all files.
    // Their tests run the rewrite itself and look for a difference, as no object type gives such a
    // literal away.
    commands.push_back(
        {"remapgreycolors", [](KivoForeach& runner) { rewriteFiles(runner, runner.allFiles(), greyColors); },
            [](KivoForeach& runner) { return anyChange(runner, runner.allFiles(), greyColors); }});
    commands.push_back({"remapmultilinestrings",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.allFiles(), multilineStrings); },
        [](KivoForeach& runner) { return anyChange(runner, runner.allFiles(), multilineStrings); }});
    commands.push_back({"remapanchorconditionals",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.componentFiles(), anchorConditionals); },
        [](KivoForeach& runner) { return anyChange(runner, runner.componentFiles(), anchorConditionals); }});
    commands.push_back({"remapgradientrectangle",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.componentFiles(), gradientRectangle); },
        [](KivoForeach& runner) { return anyObjectOfType(runner, "GradientRectangle"); }});
    commands.push_back(
        {"remapitemchild", [](KivoForeach& runner) { rewriteFiles(runner, runner.componentFiles(), itemChild); },
            [](KivoForeach& runner) { return anyChange(runner, runner.componentFiles(), itemChild); }});
}

} // namespace KivoForeachCommands
