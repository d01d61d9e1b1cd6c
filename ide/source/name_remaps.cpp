/*
 * Finds dotted names in parsed source and replaces them by lists of old and new names. The finder
 * classes collect matches from a syntax tree, dottedEdits turns those into text edits, and
 * remapText applies the pairs one after another, parsing again whenever the text has changed.
 * Files ending in .states.kivo get a further pass, in which StateCode parses and rewrites the
 * condition texts on their own. canRemapQIEs makes the same searches without changing anything.
 * The commands registered at the end find their pair list by command name through pairsOf, so the
 * names in both places have to agree.
 */
#include "ide/source/name_remaps.h"

#include "compiler/ast/visitor.h"
#include "compiler/dom/dom.h"
#include "compiler/dom/dom_scan.h"
#include "ide/source/foreach_private.h"

using namespace Silver;

namespace {

// The end is exclusive: offset 10 and length 5 give 15, so end minus start is again the length to
// replace.
uint32_t endOf(const SourceLocation& location)
{
    return location.offset + location.length;
}

// Matching works on whole parts, so "Item.Top" becomes "Item" and "Top" and cannot match the
// beginning of "Item.TopLeft".
std::vector<KString> splitName(const KString& name)
{
    return name.split(KChar(u'.'));
}

bool isStateFile(const KString& path)
{
    return path.endsWith(KString::fromLiteral(".states.kivo"));
}

} // namespace

FindQualifiedIdentifierExpressions::FindQualifiedIdentifierExpressions(
    const std::vector<KString>& parts, AST::Node* root)
    : m_parts(parts)
{
    // The search runs inside the constructor, so the matches are ready as soon as the object
    // exists. The test for empty parts is needed by the qualified id visitor below, which would
    // otherwise reach its push with last still null.
    if (root && !m_parts.empty())
        root->accept(this);
}

bool FindQualifiedIdentifierExpressions::visit(AST::UiQualifiedId* node)
{
    // A qualified id is visited once for its whole chain, which must begin
    // with the name's parts: the whole name, or a prefix of a longer one, as
    // with member chains. A name that merely ends with the parts is another
    // name ("Effect.DropShadow" is no "DropShadow").
    AST::UiQualifiedId* part = node;
    // last trails one step behind part, so the recorded range stops at the final matched part. For
    // the name "ScrollArea" and the id "ScrollArea.x", the range covers the first ten characters
    // and ".x" stays in place.
    AST::UiQualifiedId* last = nullptr;
    for (const KString& expected : m_parts) {
        if (!part || !(expected == part->name))
            return true;
        last = part;
        part = part->next;
    }
    m_found.push_back({node, node->identifierLocation.offset, endOf(last->identifierLocation)});
    return true;
}

bool FindQualifiedIdentifierExpressions::visit(AST::IdentifierExpression* node)
{
    // A lone identifier can match just a one-part name. It also serves as the base of a member
    // chain, because the member visitor returns true and the walk goes on to the base: in the
    // expression "ScrollArea.x" the name "ScrollArea" is found here.
    if (m_parts.size() == 1 && m_parts[0] == node->name)
        m_found.push_back({node, node->identifierLocation.offset, endOf(node->identifierLocation)});
    return true;
}

bool FindQualifiedIdentifierExpressions::visit(AST::FieldMemberExpression* node)
{
    // Member names from the last backwards, down to a plain identifier at
    // the base: any chain of plain identifiers is a dotted name.
    size_t index = m_parts.size();
    AST::Node* link = node;
    // For "Model.Json.Idle" index starts at 3; matching Idle and then Json brings it to 1, with
    // link on the identifier Model. In a longer chain such as "Model.Json.Idle.x" the outer node
    // fails on x, but returning true lets the walk reach the inner node, which matches. The test
    // for index 0 comes first because index - 1 would wrap around.
    while (link && link->kind == AST::Node::Kind_FieldMemberExpression) {
        auto* member = static_cast<AST::FieldMemberExpression*>(link);
        if (index == 0 || !(m_parts[index - 1] == member->name))
            return true;
        --index;
        link = member->base;
    }
    // Exactly one part has to be left for the base. "Orientation.Portrait" therefore does not
    // match "Orientation.Orientation.Portrait", where the two members use up both parts and leave
    // index at 0, so running that rename again does not add another level.
    if (!link || link->kind != AST::Node::Kind_IdentifierExpression || index != 1)
        return true;
    auto* base = static_cast<AST::IdentifierExpression*>(link);
    // The range runs from the start of the base to the end of this member's name, so the dots and
    // any spacing between the parts are replaced along with them.
    if (m_parts[0] == base->name)
        m_found.push_back({node, base->identifierLocation.offset, endOf(node->identifierLocation)});
    return true;
}

// The name is given without its leading dot, which both callers cut off with mid(1); with the dot
// it would not equal the node's name.
FindContextualIdentifierExpressions::FindContextualIdentifierExpressions(const KString& name, AST::Node* root)
    : m_name(name)
{
    if (root)
        root->accept(this);
}

bool FindContextualIdentifierExpressions::visit(AST::ContextualIdentifierExpression* node)
{
    if (m_name == node->name)
        m_found.push_back(node);
    return true;
}

namespace {

// Renames every whole occurrence of a dotted name in a tree: the edits, last
// to first being safe to apply.
std::vector<KivoForeach::SourceEdit> dottedEdits(AST::Node* root, const KString& oldName, const KString& newName)
{
    FindQualifiedIdentifierExpressions finder(splitName(oldName), root);
    std::vector<KivoForeach::SourceEdit> edits;
    for (const auto& found : finder.found())
        edits.push_back({found.start, found.end - found.start, newName});
    return edits;
}

// A leading dot in the old name of a pair selects the contextual search; other names are split at
// their dots and searched as dotted names.
bool isContextual(const KString& name)
{
    return name.startsWith(KString::fromLiteral("."));
}

// The condition texts of a state file's transitions, rewritten by the pairs;
// a text that does not parse as an expression stays.
class StateCode : public DomPrivate::StateMachineCodeVisitor {
public:
    // The pairs are held by reference, so the list has to outlive this visitor. With checkOnly
    // set, code() records a match and leaves the text as it was.
    explicit StateCode(const KivoForeach::RenamePairs& pairs, bool checkOnly) : m_pairs(pairs), m_checkOnly(checkOnly)
    {
    }
    bool found() const { return m_found; }

    // The text is rewritten in place through the reference, and the caller later reads the result
    // from the document. Kinds other than 1 are left alone, and pairs with a contextual old name
    // are skipped.
    void code(int32_t kind, KString& text) override
    {
        if (kind != 1)
            return;
        for (const auto& pair : m_pairs) {
            if (isContextual(pair.first))
                continue;
            // The text is parsed again for each pair because an earlier pair may have changed it,
            // and edit offsets are valid just for the text they were taken from.
            Dom holder(KString(), Dom::DollarIdentifiers);
            AST::Node* expression = holder.parseExpression(text, 0);
            // The remaining pairs would meet the same text that does not parse, so there is no
            // point in going on. Changes already made by earlier pairs are kept.
            if (!expression)
                return;
            std::vector<KivoForeach::SourceEdit> edits = dottedEdits(expression, pair.first, pair.second);
            if (edits.empty())
                continue;
            m_found = true;
            // One match answers the question for this text, so the other pairs need not be tried.
            if (m_checkOnly)
                return;
            text = KivoForeach::applyEdits(text, std::move(edits));
        }
    }

private:
    // Set once and never reset, m_found covers every text the visitor is given, so a match in one
    // of many conditions is enough.
    const KivoForeach::RenamePairs& m_pairs;
    bool m_checkOnly;
    bool m_found = false;
};

} // namespace

// Returns true at the first match in any file. Each pair is tried on the unchanged text, although
// remapText lets later pairs see the results of earlier ones. That loses nothing: a name that
// would first appear through an earlier pair implies that the earlier pair matches, which already
// gives true.
bool KivoForeach::canRemapQIEs(const RenamePairs& pairs)
{
    for (const KString& path : m_allFiles) {
        KString text;
        // A file that readSource turns down is passed over here and in remapQIEs, so it neither
        // counts as a match nor stops the other files.
        if (!readSource(path, text))
            continue;
        Dom document(text, Dom::DollarIdentifiers);
        for (const auto& pair : pairs) {
            if (isContextual(pair.first)) {
                FindContextualIdentifierExpressions finder(pair.first.mid(1), document.root());
                if (!finder.found().empty())
                    return true;
            } else {
                FindQualifiedIdentifierExpressions finder(splitName(pair.first), document.root());
                if (!finder.found().empty())
                    return true;
            }
        }
        // Condition texts are parsed separately by StateCode, so a state file with no match in its
        // own tree can still have one there.
        if (isStateFile(path)) {
            StateCode code(pairs, true);
            code.accept(document);
            if (code.found())
                return true;
        }
    }
    return false;
}

// Pairs are applied in list order, each to the result of the ones before it. The original is left
// untouched, so the caller can compare it with the returned text.
KString KivoForeach::remapText(const KString& path, const KString& original, const RenamePairs& pairs)
{
    KString text = original;
    auto document = std::make_unique<Dom>(text, Dom::DollarIdentifiers);
    for (const auto& pair : pairs) {
        std::vector<SourceEdit> edits;
        if (isContextual(pair.first)) {
            // The edit covers just the identifier, so the dot in the source stays and the new name
            // must lose its own. Renaming ".A" to ".B" replaces "A" with "B"; keeping the dot
            // would produce "..B".
            const KString newName = pair.second.mid(isContextual(pair.second) ? 1 : 0);
            FindContextualIdentifierExpressions finder(pair.first.mid(1), document->root());
            for (AST::ContextualIdentifierExpression* node : finder.found())
                edits.push_back({node->identifierLocation.offset, node->identifierLocation.length, newName});
        } else {
            edits = dottedEdits(document->root(), pair.first, pair.second);
        }
        // Without edits the text is unchanged and the current tree still fits it, so the new parse
        // is skipped.
        if (edits.empty())
            continue;
        text = applyEdits(text, std::move(edits));
        // Offsets from the old tree no longer fit the new text. Replacing "border.width", 12
        // characters, with "borderWidth", 11 characters, moves everything behind it by one, so the
        // next pair needs a tree parsed from the changed text.
        document = std::make_unique<Dom>(text, Dom::DollarIdentifiers);
    }
    // This step has to follow the loop, because it works on the document parsed from the final
    // text. StateCode changes strings held by the document and not the local text, so the result
    // is read back from the document's source.
    if (isStateFile(path)) {
        StateCode code(pairs, false);
        code.accept(*document);
        text = document->source();
    }
    return text;
}

void KivoForeach::remapQIEs(const RenamePairs& pairs)
{
    for (const KString& path : m_allFiles) {
        KString text;
        if (!readSource(path, text))
            continue;
        const KString changed = remapText(path, text, pairs);
        // Files whose text comes out the same are not staged, so a run without matches in a file
        // leaves that file alone.
        if (!(changed == text))
            stage(path, changed);
    }
}

namespace KivoNameRemaps {

// The pairs are written out in full because the last part often changes too, as when "Text.NoWrap"
// becomes "Text.WrapMode.None". No new name here begins with another pair's old name, so the pairs
// do not feed into each other; keep it so when adding one, or the order of the list starts to
// matter.
const KivoForeach::RenamePairs& unscopedEnumPairs()
{
    static const KivoForeach::RenamePairs pairs = [] {
        static const char* const list[][2] = {
            {"Http.Idle", "Http.Status.Idle"},
            {"Http.Loading", "Http.Status.Loading"},
            {"Http.Ready", "Http.Status.Ready"},
            {"Http.Error", "Http.Status.Error"},
            {"Item.Center", "Item.TransformOrigin.Center"},
            {"Item.TopLeft", "Item.TransformOrigin.TopLeft"},
            {"Item.Top", "Item.TransformOrigin.Top"},
            {"Item.TopRight", "Item.TransformOrigin.TopRight"},
            {"Item.Left", "Item.TransformOrigin.Left"},
            {"Item.Right", "Item.TransformOrigin.Right"},
            {"Item.BottomLeft", "Item.TransformOrigin.BottomLeft"},
            {"Item.Bottom", "Item.TransformOrigin.Bottom"},
            {"Item.BottomRight", "Item.TransformOrigin.BottomRight"},
            {"Text.NoWrap", "Text.WrapMode.None"},
            {"Text.WordWrap", "Text.WrapMode.Word"},
            {"Text.SingleLine", "Text.WrapMode.SingleLine"},
            {"Text.TruncateNone", "Text.TruncateMode.None"},
            {"Text.TruncateEllipsis", "Text.TruncateMode.Ellipsis"},
            {"Text.AlignLeft", "Text.Alignment.Left"},
            {"Text.AlignCenter", "Text.Alignment.Center"},
            {"Text.AlignRight", "Text.Alignment.Right"},
            {"Text.AlignJustify", "Text.Alignment.Justify"},
            {"TextEdit.DefaultKeyboard", "TextEdit.KeyboardType.Default"},
            {"TextEdit.ASCIIKeyboard", "TextEdit.KeyboardType.ASCII"},
            {"TextEdit.NumbersAndPunctuationKeyboard", "TextEdit.KeyboardType.NumbersAndPunctuation"},
            {"TextEdit.URLKeyboard", "TextEdit.KeyboardType.URL"},
            {"TextEdit.NumberPadKeyboard", "TextEdit.KeyboardType.NumberPad"},
            {"TextEdit.PhonePadKeyboard", "TextEdit.KeyboardType.PhonePad"},
            {"TextEdit.NamePhonePadKeyboard", "TextEdit.KeyboardType.NamePhonePad"},
            {"TextEdit.EmailAddressKeyboard", "TextEdit.KeyboardType.EmailAddress"},
            {"TextEdit.DecimalPadKeyboard", "TextEdit.KeyboardType.DecimalPad"},
            {"TextEdit.TwitterKeyboard", "TextEdit.KeyboardType.Twitter"},
            {"TextEdit.WebSearchKeyboard", "TextEdit.KeyboardType.WebSearch"},
            {"TextEdit.PasswordKeyboard", "TextEdit.KeyboardType.Password"},
            {"TextEdit.NoCapitalization", "TextEdit.AutocapitalizationType.None"},
            {"TextEdit.WordCapitalization", "TextEdit.AutocapitalizationType.Word"},
            {"TextEdit.SentenceCapitalization", "TextEdit.AutocapitalizationType.Sentence"},
            {"TextEdit.AllCapitalization", "TextEdit.AutocapitalizationType.All"},
            {"TextEdit.DefaultKeyboardAppearance", "TextEdit.KeyboardAppearance.Default"},
            {"TextEdit.DarkKeyboardAppearance", "TextEdit.KeyboardAppearance.Dark"},
            {"TextEdit.LightKeyboardAppearance", "TextEdit.KeyboardAppearance.Light"},
            {"TextEdit.Validator.Idle", "TextEdit.Validator.Status.Idle"},
            {"TextEdit.Validator.Invalid", "TextEdit.Validator.Status.Invalid"},
            {"TextEdit.Validator.Acceptable", "TextEdit.Validator.Status.Acceptable"},
            {"TextEdit.Validator.Intermediate", "TextEdit.Validator.Status.Intermediate"},
            {"ScrollArea.NoIndicator", "ScrollArea.IndicatorStyle.None"},
            {"ScrollArea.DefaultIndicator", "ScrollArea.IndicatorStyle.Default"},
            {"ScrollArea.WhiteIndicator", "ScrollArea.IndicatorStyle.White"},
            {"ScrollArea.BlackIndicator", "ScrollArea.IndicatorStyle.Black"},
            {"GradientRectangle.Horizontal", "GradientRectangle.Orientation.Horizontal"},
            {"GradientRectangle.Vertical", "GradientRectangle.Orientation.Vertical"},
            {"Image.Stretch", "Image.FillMode.Stretch"},
            {"Image.Fit", "Image.FillMode.Fit"},
            {"Image.Cover", "Image.FillMode.Cover"},
            {"Image.Tile", "Image.FillMode.Tile"},
            {"Image.Idle", "Image.Status.Idle"},
            {"Image.Loading", "Image.Status.Loading"},
            {"Image.Ready", "Image.Status.Ready"},
            {"Image.Failed", "Image.Status.Failed"},
            {"Loader.NoSource", "Loader.Status.NoSource"},
            {"Loader.Loading", "Loader.Status.Loading"},
            {"Loader.Ready", "Loader.Status.Ready"},
            {"Model.Json.Idle", "Model.Json.Status.Idle"},
            {"Model.Json.Loading", "Model.Json.Status.Loading"},
            {"Model.Json.Ready", "Model.Json.Status.Ready"},
            {"Model.Json.Failed", "Model.Json.Status.Failed"},
            {"Gesture.Pan.HorizontalPan", "Gesture.Pan.Orientation.Horizontal"},
            {"Gesture.Pan.VerticalPan", "Gesture.Pan.Orientation.Vertical"},
            {"Gesture.Pan.HorizontalAndVerticalPan", "Gesture.Pan.Orientation.HorizontalAndVertical"},
            {"Gesture.EdgePan.LeftEdge", "Gesture.EdgePan.Edge.Left"},
            {"Gesture.EdgePan.RightEdge", "Gesture.EdgePan.Edge.Right"},
            {"Gesture.EdgePan.TopEdge", "Gesture.EdgePan.Edge.Top"},
            {"Gesture.EdgePan.BottomEdge", "Gesture.EdgePan.Edge.Bottom"},
            {"Gesture.EdgePan.AllEdges", "Gesture.EdgePan.Edge.All"},
            {"Interaction.Drag.HorizontalDrag", "Interaction.Drag.Orientation.Horizontal"},
            {"Interaction.Drag.VerticalDrag", "Interaction.Drag.Orientation.Vertical"},
            {"Interaction.Drag.HorizontalAndVerticalDrag", "Interaction.Drag.Orientation.HorizontalAndVertical"},
            {"Shader.Source.CaptureDepthBuffer", "Shader.Source.Option.CaptureDepthBuffer"},
            {"Shader.Source.DepthFuncLess", "Shader.Source.Option.DepthFuncLess"},
            {"Shader.Source.CaptureUnderSourceItem", "Shader.Source.Option.CaptureUnderSourceItem"},
            {"GaussianBlur1D.Horizontal", "GaussianBlur1D.Direction.Horizontal"},
            {"GaussianBlur1D.Vertical", "GaussianBlur1D.Direction.Vertical"},
            {"Video.Stretch", "Video.FillMode.Stretch"},
            {"Video.Fit", "Video.FillMode.Fit"},
            {"Video.Cover", "Video.FillMode.Cover"},
            {"Video.Idle", "Video.Status.Idle"},
            {"Video.Loading", "Video.Status.Loading"},
            {"Video.Ready", "Video.Status.Ready"},
            {"Video.Failed", "Video.Status.Failed"},
            {"Video.Ambient", "Video.AudioCategory.Ambient"},
            {"Video.AppMusic", "Video.AudioCategory.AppMusic"},
            {"Audio.Idle", "Audio.Status.Idle"},
            {"Audio.Loading", "Audio.Status.Loading"},
            {"Audio.Ready", "Audio.Status.Ready"},
            {"Audio.Failed", "Audio.Status.Failed"},
            {"Audio.Ambient", "Audio.AudioCategory.Ambient"},
            {"Audio.AppMusic", "Audio.AudioCategory.AppMusic"},
            {"Orientation.Portrait", "Orientation.Orientation.Portrait"},
            {"Orientation.PortraitUpsideDown", "Orientation.Orientation.PortraitUpsideDown"},
            {"Orientation.LandscapeLeft", "Orientation.Orientation.LandscapeLeft"},
            {"Orientation.LandscapeRight", "Orientation.Orientation.LandscapeRight"},
            {"Camera.Stretch", "Camera.FillMode.Stretch"},
            {"Camera.Fit", "Camera.FillMode.Fit"},
            {"Camera.Cover", "Camera.FillMode.Cover"},
            {"Camera.Idle", "Camera.Status.Idle"},
            {"Camera.Loading", "Camera.Status.Loading"},
            {"Camera.Ready", "Camera.Status.Ready"},
            {"Keys.ShiftModifier", "Keys.Modifier.Shift"},
            {"Keys.ControlModifier", "Keys.Modifier.Control"},
            {"Keys.AltModifier", "Keys.Modifier.Alt"},
            {"Keys.MetaModifier", "Keys.Modifier.Meta"},
            {"Mouse.NoSpecifiedCursor", "Mouse.Cursor.NoSpecified"},
            {"Mouse.DefaultCursor", "Mouse.Cursor.Default"},
            {"Mouse.ArrowCursor", "Mouse.Cursor.Arrow"},
            {"Mouse.CrossCursor", "Mouse.Cursor.Cross"},
            {"Mouse.IBeamCursor", "Mouse.Cursor.IBeam"},
            {"Mouse.SizeVerticalCursor", "Mouse.Cursor.SizeVertical"},
            {"Mouse.SizeHorizontalCursor", "Mouse.Cursor.SizeHorizontal"},
            {"Mouse.SplitVerticalCursor", "Mouse.Cursor.SplitVertical"},
            {"Mouse.SplitHorizontalCursor", "Mouse.Cursor.SplitHorizontal"},
            {"Mouse.PointingHandCursor", "Mouse.Cursor.PointingHand"},
            {"Mouse.HiddenCursor", "Mouse.Cursor.Hidden"},
            {"TouchArea.DragPixelAlign", "TouchArea.DragMode.PixelAlign"},
            {"TouchArea.DragPinch", "TouchArea.DragMode.Pinch"},
            {"TouchArea.DragRotate", "TouchArea.DragMode.Rotate"},
        };
        KivoForeach::RenamePairs result;
        for (const auto& pair : list)
            result.push_back({KString::fromLiteral(pair[0]), KString::fromLiteral(pair[1])});
        return result;
    }();
    return pairs;
}

// Returns a pointer into a static table, so it stays valid after the call, or null when the
// command has no pair list. The table is built on the first call and holds its own copy of the
// enum pairs.
const KivoForeach::RenamePairs* pairsOf(const KString& command)
{
    using Pairs = KivoForeach::RenamePairs;
    // Turns a braced list of literals into pairs, so that the table below can be written inline.
    auto make = [](std::initializer_list<std::pair<const char*, const char*>> list) {
        Pairs result;
        for (const auto& pair : list)
            result.push_back({KString::fromLiteral(pair.first), KString::fromLiteral(pair.second)});
        return result;
    };
    static const std::vector<std::pair<KString, Pairs>> table = {
        {KString::fromLiteral("remapappleblurpanel"), make({{"Apple.BlurPanel", "Apple.BlurLayer"}})},
        {KString::fromLiteral("remapscrollarea"), make({{"ScrollArea", "ScrollView"}})},
        {KString::fromLiteral("remapgesturebutton"), make({{"Gesture.Button", "Gesture.ButtonTap"}})},
        {KString::fromLiteral("remapdropshadow"), make({{"DropShadow", "Effect.DropShadow"}})},
        {KString::fromLiteral("remapnavigationview"), make({{"NavigationView", "StackView"}})},
        {KString::fromLiteral("remapmodeluser"), make({{"Model.User", "Model.Data"}})},
        {KString::fromLiteral("remapbordergroupproperty"),
            make({{"border.width", "borderWidth"}, {"border.color", "borderColor"}})},
        {KString::fromLiteral("remapeasingnames"),
            make({{"Easing.BounceOut", "Easing.Bounce"}, {"Easing.Elastic", "Easing.Spring"}})},
        {KString::fromLiteral("remapunscopedenumnames"), unscopedEnumPairs()},
    };
    for (const auto& entry : table) {
        if (entry.first == command)
            return &entry.second;
    }
    return nullptr;
}

} // namespace KivoNameRemaps

namespace KivoForeachCommands {

namespace {

// Expands to the initializer of a Command: its name, the function that runs it and the one that
// checks whether it would find anything. Being a macro, it pastes the literal into both lambdas,
// which therefore capture nothing. The pair list is looked up when a lambda is called, and the
// result is dereferenced without a test, so the name must have an entry in pairsOf.
#define KIVO_PAIR_COMMAND(name)                                                                                        \
    {                                                                                                                  \
        name, [](KivoForeach& runner) { runner.remapQIEs(*KivoNameRemaps::pairsOf(KString::fromLiteral(name))); },     \
            [](KivoForeach& runner) {                                                                                  \
                return runner.canRemapQIEs(*KivoNameRemaps::pairsOf(KString::fromLiteral(name)));                      \
            }                                                                                                          \
    }

} // namespace

// These names also stand in the command column of the migration table, which is how a migration
// refers to them. Renaming a command means changing it here, in pairsOf and in that table
// together.
void addNameRemaps(std::vector<Command>& commands)
{
    commands.push_back(KIVO_PAIR_COMMAND("remapappleblurpanel"));
    commands.push_back(KIVO_PAIR_COMMAND("remapscrollarea"));
    commands.push_back(KIVO_PAIR_COMMAND("remapgesturebutton"));
    commands.push_back(KIVO_PAIR_COMMAND("remapdropshadow"));
    commands.push_back(KIVO_PAIR_COMMAND("remapnavigationview"));
    commands.push_back(KIVO_PAIR_COMMAND("remapmodeluser"));
    commands.push_back(KIVO_PAIR_COMMAND("remapbordergroupproperty"));
    commands.push_back(KIVO_PAIR_COMMAND("remapeasingnames"));
    commands.push_back(KIVO_PAIR_COMMAND("remapunscopedenumnames"));
}

} // namespace KivoForeachCommands
