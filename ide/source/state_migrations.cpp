// The migrations of state machines: state positions into their "design"
// configuration, legacy root states dissolved into machines, reserved state
// names, the hidden "_Main" design component moved into its component file,
// and behaviour lists moved onto transitions.

#include "ide/source/state_migrations.h"
#include "compiler/ast/visitor.h"
#include "compiler/dom/dom.h"
#include "core/json/json_value.h"
#include "ide/source/foreach_private.h"
#include "ide/source/kivo_dom.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <unordered_map>

using namespace Silver;

namespace {

// Shorthand for the names that the migrations look up and write.
KString k(const char* text)
{
    return KString::fromLiteral(text);
}

// The document of a file as the migrations edit it: "$" names are read.
std::shared_ptr<Dom> parse(const KString& text, std::shared_ptr<MemoryPool> pool = nullptr)
{
    if (pool)
        return std::make_shared<Dom>(text, std::move(pool), Dom::DollarIdentifiers);
    return std::make_shared<Dom>(text, Dom::DollarIdentifiers);
}

// Unwraps a binding down to the expression it holds. Null comes back for a null binding, for
// object and array bindings and for a script that is not a single expression, so callers can nest
// it around binding() without checks of their own.
AST::Node* valueOf(AST::UiMemberBinding* binding)
{
    if (!binding || binding->kind != AST::Node::Kind_UiScriptBinding)
        return nullptr;
    AST::Node* statement = static_cast<AST::UiScriptBinding*>(binding)->statement;
    if (!statement || statement->kind != AST::Node::Kind_ExpressionStatement)
        return nullptr;
    return static_cast<AST::ExpressionStatement*>(statement)->expression;
}

// Finds a binding by its name. A dotted name such as "System.Vador.enabled" is passed as one
// string too.
AST::UiMemberBinding* binding(AST::UiObjectDefinition* object, const char* name)
{
    return Dom::findBinding(object, k(name), KString(), false);
}

// A number literal (the parser folds a sign into its value), or a minus
// before one.
bool numberOf(AST::Node* expression, double& value)
{
    // Both forms of "-5" give -5: a literal whose value is already -5, and a minus node around the
    // literal 5. A null expression or one of another kind answers false and leaves the value
    // untouched.
    bool negated = false;
    if (expression && expression->kind == AST::Node::Kind_UnaryMinusExpression) {
        expression = static_cast<AST::UnaryMinusExpression*>(expression)->expression;
        negated = true;
    }
    if (!expression || expression->kind != AST::Node::Kind_NumericLiteral)
        return false;
    auto* literal = static_cast<AST::NumericLiteral*>(expression);
    value = negated ? -literal->value : literal->value;
    return true;
}

// The range is checked on the double, because converting one that does not fit into an int is
// undefined. A fraction is cut off, so 2.7 gives 2. On failure the value keeps what the caller put
// there.
bool intOf(AST::Node* expression, int& value)
{
    double number = 0;
    if (!numberOf(expression, number) || !std::isfinite(number) || number < -2147483648.0 || number > 2147483647.0)
        return false;
    value = int(number);
    return true;
}

bool isTrue(AST::Node* expression)
{
    return expression && expression->kind == AST::Node::Kind_TrueLiteral;
}

// The number literals of an array literal, in order.
std::vector<int> numbersOf(AST::Node* expression)
{
    std::vector<int> numbers;
    // A dictionary literal shares the array's kind number: its elements are
    // no ElementList.
    if (!expression || expression->kind != AST::Node::Kind_ArrayLiteral || expression->kindVariant() != 0)
        return numbers;
    for (AST::ElementList* element = static_cast<AST::ArrayLiteral*>(expression)->elements; element;
         element = element->next) {
        // Elements that are no number in the int range are dropped without a trace: [1, name, 2.9]
        // gives 1 and 2.
        int value = 0;
        if (intOf(element->expression, value))
            numbers.push_back(value);
    }
    return numbers;
}

// Accepts a null object and one without a type name, so it can be asked about any node.
bool isOfType(AST::UiObjectDefinition* object, const char* type)
{
    return object && object->typeName && Dom::qualifiedIdEquals(object->typeName, k(type));
}

// --- "remapstatemachinepositions" ---

KString statePositions(const KString&, const KString& text)
{
    std::shared_ptr<Dom> tree = parse(text);
    // The document works on the same tree, so what is changed through its objects shows up in the
    // tree's source at the end.
    KivoDom::Document document(tree, nullptr);
    for (AST::UiObjectDefinition* node : KivoForeachCommands::objectsOfType(*tree, k("System.Vador.State"))) {
        KivoDom::Object state = document.objectForNode(node);
        if (state.isNull())
            continue;
        // Both coordinates are read before their bindings go. One that is missing counts as 0, so
        // "x: 10" alone gives a design position of 10 and 0.
        double x = 0;
        double y = 0;
        if (!numberOf(valueOf(binding(node, "x")), x))
            x = 0;
        if (!numberOf(valueOf(binding(node, "y")), y))
            y = 0;
        // A state at 0, 0 gets no "design" entry; its bindings are still removed.
        if (x != 0 || y != 0 || std::isnan(x) || std::isnan(y)) {
            JsonValue design(JsonValue::Dictionary);
            design.insert(k("x"), JsonValue(x));
            design.insert(k("y"), JsonValue(y));
            state.setConfigurationJson(k("design"), design, 1);
        }
        (void)state.property(k("x")).remove();
        (void)state.property(k("y")).remove();
    }
    return tree->source();
}

// The mere presence of "x" or "y" counts, whatever the value, because statePositions removes the
// bindings even when both are 0.
bool hasStatePosition(KivoForeach& runner)
{
    for (const KString& path : runner.stateFiles()) {
        KString text;
        if (!runner.readSource(path, text))
            continue;
        std::shared_ptr<Dom> tree = parse(text);
        for (AST::UiObjectDefinition* node : KivoForeachCommands::objectsOfType(*tree, k("System.Vador.State"))) {
            if (binding(node, "x") || binding(node, "y"))
                return true;
        }
    }
    return false;
}

// --- "remaplegacystatemachines" ---

KivoDom::Object machineOf(KivoDom::Document& document)
{
    // The root qualifies only as a plain object of the machine type; components and behaviours are
    // turned down. A null object stands for no match.
    KivoDom::Object root = document.rootObject();
    if (root.isNull() || root.isComponent() || root.isBehavior() || !isOfType(root.node(), "System.Vador.Machine"))
        return KivoDom::Object();
    return root;
}

KString legacyMachines(const KString&, const KString& text)
{
    std::shared_ptr<Dom> tree = parse(text);
    KivoDom::Document document(tree, nullptr);
    KivoDom::Object machine = machineOf(document);
    if (machine.isNull())
        return text;
    AST::UiMemberBinding* rootState = binding(machine.node(), "rootState");
    if (!rootState || rootState->kind != AST::Node::Kind_UiObjectBinding)
        return text;
    KivoDom::Object state = document.objectForNode(static_cast<AST::UiObjectBinding*>(rootState)->object);
    if (state.isNull())
        return text;
    // The mode decides what the children of the root state are. With 0, also used when it is
    // missing, they are the states themselves; otherwise each child is a group holding the states
    // of one machine.
    const int childMode = state.property(k("childMode")).intValue(KString(), 0);
    // A copy of the list, taken before the children are moved out of the state it came from.
    const std::vector<KivoDom::Object> children = state.children();
    if (childMode == 0) {
        for (const KivoDom::Object& child : children) {
            // Every failure from here on gives back the text as it came in, which throws away the
            // edits made to the tree so far. A file is thus migrated completely or not at all.
            if (!machine.appendChild(child))
                return text;
        }
    } else {
        for (size_t i = 0; i < children.size(); ++i) {
            const std::vector<KivoDom::Object> states = children[i].children();
            // The first group goes into the machine that is already there, each further one into a
            // new machine at the end of the document. Groups with the states a, b and c, for
            // example (a, b) and (c), leave a and b in the old machine and put c in a second one.
            KivoDom::Object receiver = machine;
            if (i > 0) {
                receiver = document.newObject(k("System.Vador.Machine"));
                if (receiver.isNull())
                    return text;
            }
            for (const KivoDom::Object& child : states) {
                if (!receiver.appendChild(child))
                    return text;
            }
            // The new machine joins the document after it has received its states.
            if (i > 0 && !document.appendObject(receiver))
                return text;
        }
    }
    // Last, because the states are taken out of this binding above. Whatever is left in it, such
    // as the emptied groups, goes with it.
    if (!tree->removeBinding(machine.node(), k("rootState"), KString()))
        return text;
    return tree->source();
}

bool hasLegacyMachine(KivoForeach& runner)
{
    for (const KString& path : runner.stateFiles()) {
        KString text;
        if (!runner.readSource(path, text))
            continue;
        std::shared_ptr<Dom> tree = parse(text);
        KivoDom::Document document(tree, nullptr);
        KivoDom::Object machine = machineOf(document);
        if (!machine.isNull() && binding(machine.node(), "rootState"))
            return true;
    }
    return false;
}

// --- "remapreservedstatenames" ---

const KString& reservedPrefix()
{
    // Its length is also what reservedNameEdits cuts off, so the test and the cut stay in step.
    static const KString prefix = k("_stateId_");
    return prefix;
}

// Collects the edits without changing the tree: "_stateId_12" becomes "State12". The range covers
// just the name, so arguments and separators around it stay. A tree without a root gives no edits.
std::vector<KivoForeach::SourceEdit> reservedNameEdits(Dom& tree)
{
    std::vector<KivoForeach::SourceEdit> edits;
    if (!tree.root())
        return edits;
    FindUiConditionals conditionals(tree.root());
    for (const FindUiConditionals::Element& element : conditionals.elements()) {
        if (element.name.startsWith(reservedPrefix()))
            edits.push_back(
                {element.position, element.length, k("State") + element.name.mid(reservedPrefix().length())});
    }
    return edits;
}

KString reservedStateNames(const KString&, const KString& text)
{
    std::shared_ptr<Dom> tree = parse(text);
    // The tree is not edited in between, so the positions it reports are still valid for the
    // original text.
    return KivoForeach::applyEdits(text, reservedNameEdits(*tree));
}

// --- "remapstatedesignfiles" ---

KivoDom::Object hiddenMain(KivoDom::Document& document)
{
    // Only components at the top level are looked at, and the first with this id is taken.
    for (const KivoDom::Object& object : document.topLevelObjects()) {
        if (object.isComponent() && object.id() == k("_Main"))
            return object;
    }
    return KivoDom::Object();
}

bool hasHiddenMain(const KString& text)
{
    // A file without the name is never parsed.
    if (text.indexOf(k("_Main")) < 0)
        return false;
    // The name may also occur in a string or a comment, so a textual hit still has to be confirmed
    // on the parsed objects.
    KivoDom::Document document(parse(text), nullptr);
    return !hiddenMain(document).isNull();
}

// The component file of a state file: ".states" taken out before ".kivo".
KString componentFileOf(const KString& stateFile)
{
    // Cuts the 12 characters of ".states.kivo": "Button.states.kivo" becomes "Button" and then
    // "Button.kivo". The path must end that way; it is not checked here.
    return stateFile.mid(0, stateFile.length() - 12) + k(".kivo");
}

// Moves the first child of "_Main" into the root object of the component file: its type, its id if
// the root has none, then its members. All of this happens on two trees in memory, and both are
// staged at the very end, so each early exit in the loop leaves both files as they were.
void stateDesignFiles(KivoForeach& runner)
{
    for (const KString& path : runner.stateFiles()) {
        KString text;
        if (!runner.readSource(path, text) || text.indexOf(k("_Main")) < 0)
            continue;
        std::shared_ptr<Dom> stateTree = parse(text);
        KivoDom::Document states(stateTree, nullptr);
        KivoDom::Object main = hiddenMain(states);
        if (main.isNull())
            continue;
        const KivoDom::Object design = main.firstChild();
        // Without a design object or a component to take it, both files stay.
        const KString componentPath = componentFileOf(path);
        if (design.isNull() || !KivoForeach::exists(componentPath))
            continue;
        KString componentText;
        if (!runner.readSource(componentPath, componentText))
            continue;
        // Parsed in the memory pool of the state file's tree, because nodes cut from that tree are
        // inserted into this one.
        std::shared_ptr<Dom> componentTree = parse(componentText, stateTree->pool());
        KivoDom::Document component(componentTree, nullptr);
        KivoDom::Object root = component.rootObject();
        // The design can be merged only into a plain root object with a type name, not into a
        // component or behaviour definition.
        if (root.isNull() || root.isComponent() || root.isBehavior() || !root.node()->typeName)
            continue;
        if (design.node()->typeName && !componentTree->setTypeName(root.node(), design.typeName()))
            continue;
        // An id the root already has wins over the one of the design.
        if (!root.hasId() && design.hasId() && !root.setId(design.id()))
            continue;
        std::vector<Dom::Piece> pieces;
        AST::UiObjectDefinition* designNode = design.node();
        // Takes the first member again and again instead of walking the list, as each cut changes
        // it. The pieces end up in source order.
        while (designNode->initializer && designNode->initializer->members) {
            Dom::Piece piece = stateTree->cutMember(designNode, designNode->initializer->members->member);
            // A cut that fails would leave the same first member in place, and the loop would
            // never end without this exit.
            if (!piece.node)
                break;
            pieces.push_back(std::move(piece));
        }
        // Members still present mean that a cut failed. The file is reported and nothing is
        // staged, so the pieces already cut are not lost from it.
        if (designNode->initializer && designNode->initializer->members) {
            runner.fail(path, k("the design of \"_Main\" could not be moved; left as it is"));
            continue;
        }
        if (!pieces.empty() && !componentTree->insertPieces(root.node(), std::move(pieces), false)) {
            runner.fail(path, k("the design of \"_Main\" could not be moved; left as it is"));
            continue;
        }
        // Removed after its members have found their new place; if this fails, the component's
        // changes are dropped as well.
        if (!states.removeObject(main)) {
            runner.fail(path, k("\"_Main\" could not be removed; left as it is"));
            continue;
        }
        // A text that came out the same is not staged.
        if (!(stateTree->source() == text))
            runner.stage(path, stateTree->source());
        if (!(componentTree->source() == componentText))
            runner.stage(componentPath, componentTree->source());
    }
}

// Stops at the first state file with a hidden "_Main".
bool hasDesignFile(KivoForeach& runner)
{
    for (const KString& path : runner.stateFiles()) {
        KString text;
        if (runner.readSource(path, text) && hasHiddenMain(text))
            return true;
    }
    return false;
}

// --- "remapstateeasings" ---

void sortUnique(std::vector<int>& list)
{
    // std::unique drops equal neighbours only, so the sorting has to come first.
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
}

KString stateEasings(const KString&, const KString& text)
{
    // Gathers the ids of behaviours that are always on and the lists of the states, removes both
    // kinds of binding, and writes the merged ids to the transitions. With behaviour 7 enabled,
    // state 2 listing [5,3] and a transition to 2 listing [3], the ids 3, 7, 5, 3 become [3,5,7].
    std::shared_ptr<Dom> tree = parse(text);
    if (!tree->root())
        return text;
    // One walk serves all steps below, which keep using the nodes it found while bindings are
    // removed around them.
    FindStateObjects found(tree->root());

    std::vector<int> alwaysOn;
    for (AST::UiBehaviorDefinition* behavior : found.behaviors()) {
        AST::UiObjectDefinition* object = behavior->object;
        AST::UiMemberBinding* enabled = binding(object, "System.Vador.enabled");
        if (!enabled)
            continue;
        int id = 0;
        // Both the literal true and a usable id are needed for the list; "enabled: false" adds
        // nothing.
        if (isTrue(valueOf(enabled)) && intOf(valueOf(binding(object, "System.Vador.id")), id))
            alwaysOn.push_back(id);
        (void)tree->removeMember(object, enabled);
    }

    // Keyed by the state's id. When two states share an id, the list of the later one stays.
    std::unordered_map<int, std::vector<int>> byState;
    for (AST::UiObjectDefinition* state : found.states()) {
        AST::UiMemberBinding* behaviors = binding(state, "behaviors");
        if (!behaviors)
            continue;
        int id = 0;
        if (intOf(valueOf(binding(state, "id")), id))
            byState[id] = numbersOf(valueOf(behaviors));
        (void)tree->removeMember(state, behaviors);
    }

    // Appends the list of the state with the given id. A value that is no number, or an id without
    // a list, adds nothing.
    auto stateList = [&](AST::Node* value, std::vector<int>& list) {
        int id = 0;
        if (!intOf(value, id))
            return;
        const auto entry = byState.find(id);
        if (entry != byState.end())
            list.insert(list.end(), entry->second.begin(), entry->second.end());
    };
    struct Written {
        AST::UiObjectDefinition* transition;
        KString list;
    };
    // All lists are worked out before the first one is written, so reading values and editing do
    // not mix.
    std::vector<Written> lists;
    for (const FindStateObjects::Transition& transition : found.transitions()) {
        AST::UiObjectDefinition* object = transition.transition;
        // Starts from the transition's own list, so ids it already names are kept.
        std::vector<int> list = numbersOf(valueOf(binding(object, "behaviors")));
        list.insert(list.end(), alwaysOn.begin(), alwaysOn.end());
        if (AST::UiMemberBinding* to = binding(object, "to"))
            stateList(valueOf(to), list);
        // A transition that reverses also needs the behaviours of the state it belongs to, next to
        // those of the state it leads to.
        if (isTrue(valueOf(binding(object, "autoReverse"))) && transition.state) {
            if (AST::UiMemberBinding* id = binding(transition.state, "id"))
                stateList(valueOf(id), list);
        }
        sortUnique(list);
        // With no ids to name, the transition is left exactly as it stands.
        if (list.empty())
            continue;
        KString written = k("[");
        for (size_t i = 0; i < list.size(); ++i) {
            if (i)
                written += k(",");
            written += KString::number(list[i]);
        }
        written += k("]");
        lists.push_back({object, written});
    }

    // An existing list has its value replaced where it stands, and a
    // transition written on one line gets the binding after its last
    // member, so the file keeps its layout; a transition over several lines
    // takes the binding as the document inserts it.
    auto singleLine = [&](AST::UiObjectDefinition* object) {
        const AST::UiObjectInitializer* body = object->initializer;
        // The span runs from the "{" up to but not including the "}". An object without a body, or
        // with braces not in order, does not count as one line.
        return body && body->rbraceLocation.offset > body->lbraceLocation.offset &&
            tree->source()
                .mid(int(body->lbraceLocation.offset), int(body->rbraceLocation.offset - body->lbraceLocation.offset))
                .indexOf(KChar(u'\n')) < 0;
    };
    // The insertions through the document come first. They change the source, so the offsets for
    // the plain text edits are taken afterwards, in the second loop.
    for (const Written& entry : lists) {
        AST::UiMemberBinding* existing = binding(entry.transition, "behaviors");
        if ((existing && !valueOf(existing)) || (!existing && !singleLine(entry.transition)))
            (void)tree->setBindingText(entry.transition, k("behaviors"), KString(), entry.list);
    }
    std::vector<KivoForeach::SourceEdit> edits;
    const KString& source = tree->source();
    for (const Written& entry : lists) {
        AST::UiMemberBinding* existing = binding(entry.transition, "behaviors");
        // This may also meet a list written by the first loop, which is then replaced by the same
        // text.
        if (AST::Node* value = valueOf(existing)) {
            const uint32_t start = value->firstLocation().offset;
            const SourceLocation last = value->lastLocation();
            // The length reaches to the end of the value's last token. For "[1, 2]" at 40 the "]"
            // is at 45 with length 1, which gives 6.
            edits.push_back({start, last.offset + last.length - start, entry.list});
        } else if (!existing && singleLine(entry.transition)) {
            const AST::UiObjectInitializer* body = entry.transition->initializer;
            const int open = int(body->lbraceLocation.offset) + 1;
            const KString inside = source.mid(open, int(body->rbraceLocation.offset) - open);
            // Trimmed at the end only. The blanks at the front must stay, since the length of this
            // text is used as the offset of the insertion.
            const KString content = inside.trimmed(KString::TrimSides::End);
            // An empty body is replaced whole: "{}" becomes "{ behaviors: [3] }". Otherwise the
            // binding goes behind the last member, with a ";" if none is there: "{ to: 2 }"
            // becomes "{ to: 2; behaviors: [3] }".
            if (content.trimmed().isEmpty())
                edits.push_back({uint32_t(open), uint32_t(inside.length()), k(" behaviors: ") + entry.list + k(" ")});
            else
                edits.push_back({uint32_t(open + content.length()), 0,
                    (content.endsWith(k(";")) ? k(" ") : k("; ")) + k("behaviors: ") + entry.list});
        }
    }
    return KivoForeach::applyEdits(source, std::move(edits));
}

// Looks for the two bindings that stateEasings takes away, the enabled flag on behaviours and the
// list on states. A list on a transition does not count, since that is the migrated form.
bool hasStateEasing(KivoForeach& runner)
{
    for (const KString& path : runner.stateFiles()) {
        KString text;
        if (!runner.readSource(path, text))
            continue;
        std::shared_ptr<Dom> tree = parse(text);
        if (!tree->root())
            continue;
        FindStateObjects found(tree->root());
        for (AST::UiBehaviorDefinition* behavior : found.behaviors()) {
            if (binding(behavior->object, "System.Vador.enabled"))
                return true;
        }
        for (AST::UiObjectDefinition* state : found.states()) {
            if (binding(state, "behaviors"))
                return true;
        }
    }
    return false;
}

} // namespace

// The walk is done by the time the constructor returns; a null root leaves the result empty.
FindUiConditionals::FindUiConditionals(AST::Node* root)
{
    if (root)
        root->accept(this);
}

bool FindUiConditionals::visit(AST::UiConditionalList* node)
{
    // A condition's arguments are conditional lists of their own, which the
    // walk does not enter.
    std::vector<AST::UiConditionalList*> lists{node};
    // Lists still to be read are kept on a stack, and each one is read to its end before its
    // arguments are. "a(b), c(d)" is reported as a, c, b, d, so the positions need not rise.
    while (!lists.empty()) {
        AST::UiConditionalList* list = lists.back();
        lists.pop_back();
        std::vector<AST::UiConditionalList*> arguments;
        for (AST::UiConditionalList* cell = list; cell; cell = cell->next) {
            // Placeholders and names without length have no text in the source that could be
            // edited.
            if (cell->identifierLocation.length && !cell->isPlaceholder)
                m_elements.push_back(
                    {cell->name.toString(), cell->identifierLocation.offset, cell->identifierLocation.length});
            if (cell->arguments)
                arguments.push_back(cell->arguments);
        }
        // Pushed in reverse, so that the arguments of the first condition are on top and come
        // next.
        lists.insert(lists.end(), arguments.rbegin(), arguments.rend());
    }
    return true;
}

FindStateObjects::FindStateObjects(AST::Node* root)
{
    if (root)
        root->accept(this);
}

// Pairs each transition with the state visited last before it, or with null when there was none.
// This depends on a state being visited before what it contains, and on returning true so that the
// walk goes inside.
bool FindStateObjects::visit(AST::UiObjectDefinition* node)
{
    if (isOfType(node, "System.Vador.State")) {
        m_states.push_back(node);
        m_lastState = node;
    } else if (isOfType(node, "System.Vador.Transition")) {
        m_transitions.push_back({node, m_lastState});
    }
    return true;
}

bool FindStateObjects::visit(AST::UiBehaviorDefinition* node)
{
    // Behaviours without an object are left out here, which is why stateEasings and hasStateEasing
    // can use the object unchecked.
    if (node->object)
        m_behaviors.push_back(node);
    return true;
}

namespace KivoForeachCommands {

// Registers each migration with its action and its test. Most work on the state files one text at
// a time; the reserved names are looked for in the component files.
void addStateMigrations(std::vector<Command>& commands)
{
    commands.push_back({"remapstatemachinepositions",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.stateFiles(), statePositions); }, hasStatePosition});
    commands.push_back({"remaplegacystatemachines",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.stateFiles(), legacyMachines); }, hasLegacyMachine});
    commands.push_back({"remapreservedstatenames",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.componentFiles(), reservedStateNames); },
        [](KivoForeach& runner) { return anyChange(runner, runner.componentFiles(), reservedStateNames); }});
    // Takes the runner itself instead of going through rewriteFiles, because one step changes two
    // files that must be staged together.
    commands.push_back({"remapstatedesignfiles", stateDesignFiles, hasDesignFile});
    commands.push_back({"remapstateeasings",
        [](KivoForeach& runner) { rewriteFiles(runner, runner.stateFiles(), stateEasings); }, hasStateEasing});
}

} // namespace KivoForeachCommands
