/*
 * Renames a state in a document's main and states trees, and removes the members of the main tree
 * that refer to given states. Visitors first collect the nodes and the edits follow after the
 * walk, so no tree changes while it is being visited. Conditions held as strings in the states
 * tree are parsed into small trees of their own and go through the same remap() as the main tree.
 * Trees are prepared for writing before the first edit.
 */
#include "compiler/ast/visitor.h"
#include "compiler/dom/dom_scan.h"
#include "compiler/parser/parser.h"
#include "ide/project/editing/text_undo_stack.h"
#include "ide/source/kivo_dom.h"
#include "ide/source/kivo_dom_private.h"

#include <algorithm>

namespace KivoDom {

using namespace Silver;

namespace {

// The state names of qualifier lists and state handlers.
class RemapStateNames : public AST::Visitor {
public:
    RemapStateNames(const KString& from, const KString& to) : from(from), to(to) { }

    bool visit(AST::UiEventHandler* node) override
    {
        // A handler of the other form may have the same name without meaning a state, so only the
        // at form is collected. Returning true lets the walk go on into the handler's body.
        if (node->isAtForm && Dom::qualifiedIdEquals(node->target, from))
            handlers.push_back(node);
        return true;
    }
    bool visit(AST::UiConditionalList* node) override
    {
        // A list is visited once, at its first entry.
        for (AST::UiConditionalList* entry = node; entry; entry = entry->next) {
            if (entry->name == KStringRef(from))
                conditions.push_back(entry);
        }
        return true;
    }

    KString from;
    KString to;
    std::vector<AST::UiEventHandler*> handlers;
    std::vector<AST::UiConditionalList*> conditions;
};

// Renames in a tree, last place first.
void remap(Dom& tree, const KString& from, const KString& to)
{
    if (!tree.root())
        return;
    RemapStateNames finder(from, to);
    tree.root()->accept(&finder);
    // Exactly one of the two pointers is set, which lets handlers and conditions be sorted
    // together by their place.
    struct Edit {
        uint32_t offset;
        AST::UiEventHandler* handler;
        AST::UiConditionalList* condition;
    };
    std::vector<Edit> edits;
    for (AST::UiEventHandler* handler : finder.handlers)
        edits.push_back({handler->target->identifierLocation.offset, handler, nullptr});
    for (AST::UiConditionalList* condition : finder.conditions)
        edits.push_back({condition->identifierLocation.offset, nullptr, condition});
    // A new name of another length shifts the text behind it. With places at 40 and 100, changing
    // 100 first leaves 40 where it was; the other way round a name longer by 5 would move the
    // second place to 105.
    std::sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.offset > b.offset; });
    for (const Edit& edit : edits) {
        Dom::Result result =
            edit.handler ? tree.setMemberName(edit.handler, to) : tree.renameCondition(edit.condition, to);
        // A refused rename is only logged and the remaining places are still renamed.
        if (!result)
            Detail::logRefused("renaming a state", result);
    }
}

// The state names in transition condition strings of the states file.
class RemapStateStateNames : public DomPrivate::StateMachineCodeVisitor {
public:
    RemapStateStateNames(const KString& from, const KString& to) : from(from), to(to) { }
    void code(int32_t kind, KString& text) override
    {
        if (kind != 1)
            return;
        // The string is parsed as a single expression; when that gives no root the text stays as
        // it was. Otherwise the edited source is written back through the reference.
        Dom condition(text, Parser::StartExpression, 0);
        if (!condition.root())
            return;
        remap(condition, from, to);
        text = condition.source();
    }
    KString from;
    KString to;
};

// Collects the handlers, script bindings and constraints that refer to one of the names, each with
// the object that holds it. The stack follows the walk through the objects; an empty stack gives a
// null holder, which stands for the top level.
class FindStateNameProperties : public AST::Visitor {
public:
    explicit FindStateNameProperties(const std::vector<KString>& names) : names(names) { }

    bool named(const KStringRef& name) const
    {
        return std::any_of(names.begin(), names.end(), [&](const KString& n) { return name == KStringRef(n); });
    }
    // One named entry is enough: a binding with the entries a and b is collected when only a is
    // given.
    bool namedIn(AST::UiConditionalList* conditions) const
    {
        for (AST::UiConditionalList* entry = conditions; entry; entry = entry->next) {
            if (named(entry->name))
                return true;
        }
        return false;
    }

    bool visit(AST::UiObjectDefinition* node) override
    {
        stack.push_back(node);
        return true;
    }
    void endVisit(AST::UiObjectDefinition*) override { stack.pop_back(); }
    bool visit(AST::UiEventHandler* node) override
    {
        // A target of several parts is no state name, hence the check for a next part.
        if (node->isAtForm && node->target && !node->target->next && named(node->target->name)) {
            found.push_back({current(), node});
            // The walk does not enter a collected member. Otherwise something inside it could be
            // collected too and be removed after its surroundings were already gone.
            return false;
        }
        return true;
    }
    bool visit(AST::UiScriptBinding* node) override
    {
        if (namedIn(node->conditions)) {
            found.push_back({current(), node});
            return false;
        }
        return true;
    }
    bool visit(AST::UiConstraintDeclaration* node) override
    {
        if (node->expression && namedIn(node->expression->conditions)) {
            found.push_back({current(), node});
            return false;
        }
        return true;
    }

    AST::UiObjectDefinition* current() const { return stack.empty() ? nullptr : stack.back(); }

    std::vector<KString> names;
    std::vector<AST::UiObjectDefinition*> stack;
    std::vector<std::pair<AST::UiObjectDefinition*, AST::UiObjectMember*>> found;
};

} // namespace

void Document::renameState(const KString& oldName, const KString& newName)
{
    if (oldName.isEmpty() || newName.isEmpty() || oldName == newName || !Dom::isPlainName(newName))
        return;
    // Both trees are prepared before either is changed, so a refusal leaves the name the same in
    // both.
    if ((d->main && !prepareWrite(d->main)) || (d->states && !prepareWrite(d->states)))
        return;
    // One undo step for the whole rename, also when no batch is open: the
    // trees' edits each open an edit scope of their own, so the buffers'
    // undo groups are held open around all of them.
    std::vector<TextUndoStack*> stacks;
    for (const std::shared_ptr<Dom>& tree : {d->main, d->states}) {
        auto* text = dynamic_cast<TextDocument*>(tree.get());
        // Trees that share an undo stack add it once, so its group is opened and closed once.
        if (text && text->undoStack() && std::find(stacks.begin(), stacks.end(), text->undoStack()) == stacks.end())
            stacks.push_back(text->undoStack());
    }
    for (TextUndoStack* stack : stacks)
        stack->beginGroup();
    if (d->main)
        remap(*d->main, oldName, newName);
    if (d->states && d->states->root()) {
        RemapStateStateNames rename(oldName, newName);
        rename.accept(*d->states);
    }
    // Every group opened above must be closed here, so no return may be added in between.
    for (TextUndoStack* stack : stacks)
        stack->endGroup();
}

void Document::removeStateReferences(const std::vector<KString>& names)
{
    // prepareWrite comes last in the condition and is not called when there are no names or no
    // tree to search.
    if (names.empty() || !d->main || !d->main->root() || !prepareWrite(d->main))
        return;
    FindStateNameProperties finder(names);
    d->main->root()->accept(&finder);
    if (finder.found.empty())
        return;
    Dom::EditScope scope(d->main.get());
    for (const auto& [holder, member] : finder.found) {
        // Without a holder the member stands in the program's own list and is removed from there.
        Dom::Result result =
            holder ? d->main->removeMember(holder, member) : d->main->removeListMember(d->main->root(), member);
        if (!result)
            Detail::logRefused("removing a state reference", result);
    }
}

} // namespace KivoDom
