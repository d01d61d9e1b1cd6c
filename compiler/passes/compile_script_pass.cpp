/*
 * Finds the units that a compile needs and puts them in order, creating file and component units
 * at their first use. A unit joins the order when its walk ends, so units it uses through types
 * come before it. The walk runs on an explicit stack of frames: step() takes one item from the top
 * frame, and a type use may push another unit's frame, which runs to its end first. Definitions
 * merely met are queued, either until the current unit's walk is over or until the end of the
 * wave. Started prevents a second walk, Compiling reveals recursion, and Finished keeps the order
 * free of duplicates.
 */
#include "compiler/passes/compile_script_pass.h"

#include "compiler/ast/ast.h"
#include "compiler/components/compiler.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "compiler/passes/implicit_component_pass.h"
#include "vm/debug/debug_data.h"

#include <ostream>

namespace Helium {

namespace {

using Flags = CompoundUnit;

// One thing the walk of a unit met, acted on in visiting order. Objects and
// group properties are expanded into their own items when reached, so the
// walk's depth lives on the pass's lists rather than the native stack.
struct Item {
    enum Kind : uint8_t {
        ExpandObject, // an object: its use, then (not for definitions) its members
        ExpandGroup, // a group property: its name, then its objects
        ObjectUse, // the object visit proper
        AliasTarget, // the type names of an alias target
        ValueName, // the leading type names of a property value's name
        HandlerName, // the leading type names of a handler's name
        GroupName, // every type name of a group name
    };
    Kind kind;
    // The kind decides which type this pointer is cast back to in expand() and act(), so a new
    // kind needs its own case there.
    void* record;
};

// A unit being processed, or the end of a wave of unit creation.
struct Frame {
    bool wave = false;
    CompoundUnit* unit = nullptr;
    // The unit that was current when this one began; finishWalk makes it current again.
    CompoundUnit* outerCurrent = nullptr;
    // The outer unit's pending list, parked here so that this unit collects its own from empty.
    std::vector<CompoundUnit*> outerPending;
    std::vector<std::vector<Item>> lists;
    // Runs parallel to lists: entry i is the index of the next item to read in list i. The two are
    // pushed and popped together.
    std::vector<size_t> positions;
    // False while items remain to be walked. Once true, the frame just works through pendingAfter.
    bool walked = false;
    std::vector<CompoundUnit*> pendingAfter;
    size_t next = 0; // into pendingAfter, or the deferred list for a wave
};

bool isStaticScope(const IR::NameScope* scope)
{
    // Static and attached definitions mark their scopes.
    return scope->marked;
}

// A missing source gives an empty path, so errors can be built without a check at each place.
KString pathOf(const SourceUnit* source)
{
    return source ? source->path : KString();
}

} // namespace

struct CompileScriptPass::Private {
    Compiler* compiler = nullptr;
    CompileScriptPass* self = nullptr;
    std::vector<CompoundUnit*> order;
    // Grows through the whole compile and is not cut back, so a wave frame can keep a plain index
    // into it while more units are added.
    std::vector<CompoundUnit*> deferred;
    // Unnamed attached definitions met by the current walk, to be processed right after the
    // current unit.
    std::vector<CompoundUnit*> pending;
    CompoundUnit* current = nullptr;
    // Set while a wave of unit creation is open. Null tells beginFileUnit that it is the outermost
    // call.
    const SourceUnit* waveFirst = nullptr;
    std::vector<std::unique_ptr<Frame>> frames;
    // Where the visit overloads put what they meet. It is set just while expand() runs
    // visitChildren, and the overloads record nothing when it is null.
    std::vector<Item>* collecting = nullptr;
    // Lists and frames the walk is done with, kept with their capacity for
    // the next ones: it makes a list for every object it expands and a frame
    // for every unit, which would otherwise each cost an allocation and a
    // free (and a few more as the list grows).
    std::vector<std::vector<Item>> spareLists;
    std::vector<std::unique_ptr<Frame>> spareFrames;
    bool running = false;
    // The next state machine number. It is not reset between calls, so the numbers run on through
    // the pass's life.
    int32_t machines = 0;

    void run();
    void step();
    std::vector<Item> takeList();
    void popList(Frame& frame);
    std::unique_ptr<Frame> takeFrame();
    void popFrame();
    void beginFileUnit(SourceUnit* source);
    void beginProcess(CompoundUnit* unit);
    void fixRoots(CompoundUnit* unit);
    void finishWalk(Frame& frame);
    void expand(Frame& frame, const Item& item);
    void act(const Item& item);
    void appendOnce(CompoundUnit* unit);
    // Both copies of the current unit change together here. Setting one alone would let the
    // compiler resolve in another unit than the walk.
    void setCurrent(CompoundUnit* unit)
    {
        current = unit;
        compiler->setCurrentCompound(unit);
    }

    void error(const SourceUnit* source, const Error& error) { compiler->unitRecord(source).errors.push_back(error); }
    // A use of the type of another file's unit; recursive is reported (to
    // the file of the use) when that unit is being processed.
    void typeUse(SourceUnit* target, TypeRecord& record, const SourceUnit* at, const Error& recursive);
    void useTypeNames(const IR::NamedBase& name, bool leading, const SourceUnit* source);
    void useAliasTarget(IR::PropertyDeclaration* declaration);
    void objectUse(IR::Object* object);
    void createDefinitionUnit(IR::Object* definition, bool throughType);
    void makeImplicitComponents(ElementCompoundUnit* unit);
    IR::NameScope* freshScope(IR::NameScope* parent, const SourceUnit* source);
    bool reachable(const IR::Object* definition) const;
    // The record's target is an untyped pointer whose meaning follows the kind, so it is read as a
    // source for Component records alone.
    static const SourceUnit* sourceOfRecord(const TypeRecord& record)
    {
        return record.kind == TypeRecord::Component ? static_cast<const SourceUnit*>(record.target) : nullptr;
    }
};

CompileScriptPass::CompileScriptPass(Compiler* compiler) : d(std::make_unique<Private>())
{
    d->compiler = compiler;
    d->self = this;
}

CompileScriptPass::~CompileScriptPass() = default;

const std::vector<CompoundUnit*>& CompileScriptPass::order() const
{
    return d->order;
}

// A call made while run() is active just pushes frames. The loop already running then takes them
// up.
void CompileScriptPass::createFileUnit(SourceUnit* source)
{
    d->beginFileUnit(source);
    d->run();
}

void CompileScriptPass::processUnit(CompoundUnit* unit)
{
    d->beginProcess(unit);
    d->run();
}

void CompileScriptPass::Private::run()
{
    // A nested call returns at once and leaves its frames to the outer loop, so the native stack
    // does not grow with the depth of type uses.
    if (running)
        return;
    running = true;
    while (!frames.empty())
        step();
    running = false;
}

void CompileScriptPass::Private::appendOnce(CompoundUnit* unit)
{
    // The flag is set together with the push below, so repeated uses of a unit leave its first
    // place in the order unchanged.
    if (unit->flags & Flags::Finished)
        return;
    unit->flags |= Flags::Finished;
    order.push_back(unit);
}

void CompileScriptPass::Private::step()
{
    Frame& frame = *frames.back();
    if (frame.wave) {
        // The end of the outermost creation: every deferred unit not yet
        // processed, including those the processing defers in turn.
        while (frame.next < deferred.size()) {
            // The index moves on before beginProcess pushes a frame, so when this frame is on top
            // again it continues with the following unit.
            CompoundUnit* unit = deferred[frame.next++];
            // A deferred unit may have been started meanwhile by a use of its type.
            if (!(unit->flags & Flags::Started)) {
                beginProcess(unit);
                return;
            }
        }
        // The wave is closed, so the next file unit created from outside opens a new one.
        waveFirst = nullptr;
        popFrame();
        return;
    }
    if (!frame.walked) {
        if (frame.lists.empty()) {
            finishWalk(frame);
            return;
        }
        std::vector<Item>& list = frame.lists.back();
        size_t& position = frame.positions.back();
        if (position == list.size()) {
            popList(frame);
            return;
        }
        // The item is copied and the position advanced before anything else runs. expand() adds to
        // the frame's lists, which may move them and leave `list` and `position` dangling.
        const Item item = list[position++];
        if (item.kind == Item::ExpandObject || item.kind == Item::ExpandGroup)
            expand(frame, item);
        else
            act(item); // may push frames: the reference is not used after
        return;
    }
    // These units start after their outer unit has been appended, so they follow it in the order
    // unless a type use brought them in earlier.
    while (frame.next < frame.pendingAfter.size()) {
        CompoundUnit* unit = frame.pendingAfter[frame.next++];
        if (!(unit->flags & Flags::Started)) {
            beginProcess(unit);
            return;
        }
    }
    popFrame();
}

std::vector<Item> CompileScriptPass::Private::takeList()
{
    if (spareLists.empty())
        return {};
    std::vector<Item> list = std::move(spareLists.back());
    spareLists.pop_back();
    return list;
}

void CompileScriptPass::Private::popList(Frame& frame)
{
    // Clearing keeps the capacity, and it also guarantees that takeList hands out empty lists.
    frame.lists.back().clear();
    spareLists.push_back(std::move(frame.lists.back()));
    frame.lists.pop_back();
    frame.positions.pop_back();
}

std::unique_ptr<Frame> CompileScriptPass::Private::takeFrame()
{
    if (spareFrames.empty())
        return std::make_unique<Frame>();
    std::unique_ptr<Frame> frame = std::move(spareFrames.back());
    spareFrames.pop_back();
    return frame;
}

void CompileScriptPass::Private::popFrame()
{
    std::unique_ptr<Frame> frame = std::move(frames.back());
    frames.pop_back();
    while (!frame->lists.empty())
        popList(*frame);
    // The frame will be reused, so each field goes back to its initial value by hand. A field
    // added to Frame has to be reset here as well, or the next unit inherits the old value.
    frame->wave = false;
    frame->unit = nullptr;
    frame->outerCurrent = nullptr;
    frame->outerPending.clear();
    frame->walked = false;
    frame->pendingAfter.clear();
    frame->next = 0;
    spareFrames.push_back(std::move(frame));
}

void CompileScriptPass::Private::finishWalk(Frame& frame)
{
    CompoundUnit* unit = frame.unit;
    // Appending at the end of the walk is what sorts the units: if A uses B, B's frame is pushed
    // during A's walk and finishes first, giving B, A.
    appendOnce(unit);
    // From here on a use of this unit is no longer recursion, so the pending units processed next
    // may use its type. Started stays set, so the unit is not walked again.
    unit->flags &= uint8_t(~Flags::Compiling);
    frame.walked = true;
    // The units this walk collected move into the frame before the outer unit's list comes back.
    // The other way round they would be overwritten.
    frame.pendingAfter = std::move(pending);
    pending = std::move(frame.outerPending);
    setCurrent(frame.outerCurrent);
}

IR::NameScope* CompileScriptPass::Private::freshScope(IR::NameScope* parent, const SourceUnit* source)
{
    // Not linked into the parent's children: the parsed unit may be shared
    // with other compilations through the compiler cache.
    auto* scope = compiler->pool()->make<IR::NameScope>();
    scope->parent = parent;
    scope->file = const_cast<SourceUnit*>(source);
    return scope;
}

void CompileScriptPass::Private::fixRoots(CompoundUnit* unit)
{
    ComponentCompoundUnit* component = unit->asComponent();
    const SourceUnit* source = unit->source;
    if (!unit->roots.empty() && unit->roots.front()->kind == IR::Object::Typed)
        return;
    auto* root = compiler->pool()->make<IR::Object>();
    root->kind = IR::Object::ImplicitRoot;
    root->source = const_cast<SourceUnit*>(source);
    if (!unit->roots.empty()) {
        IR::Object* first = unit->roots.front();
        error(source, Error(pathOf(source), first->range, KString("Object expected")));
        root->scope = first->nameScope();
        root->range = first->range;
        root->line = first->line;
        root->column = first->column;
        root->enclosing = first->enclosing;
    } else {
        IR::NameScope* parent = nullptr;
        if (component && component->definition)
            parent = component->definition->nameScope();
        else if (source && source->program)
            parent = source->program->rootScope;
        root->scope = freshScope(parent, source);
        root->scope->owner = root;
        if (component && component->definition) {
            root->enclosing = component->definition;
            root->range = component->definition->range;
            root->line = component->definition->line;
            root->column = component->definition->column;
        }
    }
    unit->roots.insert(unit->roots.begin(), root);
}

void CompileScriptPass::Private::beginProcess(CompoundUnit* unit)
{
    if (unit->flags & Flags::Started)
        return;
    // Both flags are set before any item is walked, so a use of this unit from within its own walk
    // is seen as recursion.
    unit->flags |= Flags::Compiling | Flags::Started;
    std::unique_ptr<Frame> frame = takeFrame();
    frame->unit = unit;
    frame->outerCurrent = current;
    frame->outerPending = std::move(pending);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly before the new
    // unit collects into it.
    pending.clear();
    setCurrent(unit);
    fixRoots(unit);
    std::vector<Item> items = takeList();
    auto add = [&items](IR::Object* object) {
        items.push_back({object->asGroupProperty() ? Item::ExpandGroup : Item::ExpandObject, object});
    };
    // Roots are walked before inline components, so types used by the roots are started first.
    for (IR::Object* root : unit->roots)
        add(root);
    for (IR::Object* component : unit->inlineComponents)
        add(component);
    frame->lists.push_back(std::move(items));
    frame->positions.push_back(0);
    // Pushed last, when the frame is complete: the next step() works on whatever lies on top.
    frames.push_back(std::move(frame));
}

void CompileScriptPass::Private::expand(Frame& frame, const Item& item)
{
    std::vector<Item> items = takeList();
    if (item.kind == Item::ExpandGroup) {
        auto* group = static_cast<IR::GroupProperty*>(item.record);
        items.push_back({Item::GroupName, group});
        for (IR::Object* extension : group->extensions)
            items.push_back({extension->asGroupProperty() ? Item::ExpandGroup : Item::ExpandObject, extension});
        for (IR::Object* child = group->firstChild; child; child = child->nextSibling)
            items.push_back({child->asGroupProperty() ? Item::ExpandGroup : Item::ExpandObject, child});
    } else {
        auto* object = static_cast<IR::Object*>(item.record);
        // The object's own type is dealt with before its members, so a unit for that type starts
        // ahead of those its members need.
        items.push_back({Item::ObjectUse, object});
        // Component definitions are units of their own: their members are
        // walked when that unit is processed.
        if (!object->isComponentDefinition()) {
            // The visit overloads append to this local list. The pointer has to be cleared before
            // the list is moved away below.
            collecting = &items;
            object->visitChildren(self);
            collecting = nullptr;
        }
    }
    // The new list goes on top of the one holding this item, so the walk is depth first: an
    // object's members are finished before its next sibling is read.
    frame.lists.push_back(std::move(items));
    frame.positions.push_back(0);
}

void CompileScriptPass::Private::act(const Item& item)
{
    switch (item.kind) {
    case Item::ObjectUse:
        objectUse(static_cast<IR::Object*>(item.record));
        break;
    case Item::AliasTarget:
        useAliasTarget(static_cast<IR::PropertyDeclaration*>(item.record));
        break;
    case Item::ValueName: {
        auto* value = static_cast<IR::PropertyValue*>(item.record);
        // The value's own source comes first, then that of its owner. With neither, useTypeNames
        // returns without doing anything.
        useTypeNames(value->name, true, value->source ? value->source : value->owner ? value->owner->source : nullptr);
        break;
    }
    case Item::HandlerName: {
        auto* handler = static_cast<IR::EventHandler*>(item.record);
        useTypeNames(handler->name, true,
            handler->source      ? handler->source
                : handler->owner ? handler->owner->source
                                 : nullptr);
        break;
    }
    case Item::GroupName: {
        auto* group = static_cast<IR::GroupProperty*>(item.record);
        useTypeNames(*group, false, group->source);
        break;
    }
    case Item::ExpandObject:
    // step() sends these kinds to expand(), so there is nothing to do for them here.
    case Item::ExpandGroup:
        break;
    }
}

// A unit not yet created is created and started, one in the middle of its walk is an error, and
// one not yet started is started now. If A uses B and B uses A, the error goes to B's file, at the
// place where A is named.
void CompileScriptPass::Private::typeUse(
    SourceUnit* target, TypeRecord& record, const SourceUnit* at, const Error& recursive)
{
    ElementCompoundUnit* unit = compiler->fileUnitOf(target);
    if (!unit) {
        beginFileUnit(target);
        return;
    }
    if (unit->flags & Flags::Compiling) {
        error(at, recursive);
        // The mark stays on the type's record, so the recursion can still be recognised after the
        // walk.
        record.flags |= TypeRecord::RecursiveUse;
        return;
    }
    if (unit->flags & Flags::Started)
        appendOnce(unit);
    else
        beginProcess(unit);
}

void CompileScriptPass::Private::useTypeNames(const IR::NamedBase& name, bool leading, const SourceUnit* source)
{
    if (!source || !source->program)
        return;
    // Each run of type-like parts maps (by its first part) to the reference
    // of the whole run; its parents are the shorter names of the run.
    for (Silver::AST::UiQualifiedId* part = name.id; part;) {
        // With `leading` set, a name that starts with an ordinary part such as `width` holds no
        // type names and ends the search. Without it, later runs are looked for too.
        if (!IR::isTypeNamePart(part->name)) {
            if (leading)
                return;
            part = part->next;
            continue;
        }
        std::vector<Silver::AST::UiQualifiedId*> run;
        for (Silver::AST::UiQualifiedId* at = part; at && IR::isTypeNamePart(at->name); at = at->next)
            run.push_back(at);
        // For `Foo.Bar.baz`, with the first two parts type-like, the run is Foo, Bar. The
        // reference found at Foo stands for `Foo.Bar` and fills the second entry; its parent `Foo`
        // fills the first.
        std::vector<TypeReference*> references(run.size(), nullptr);
        TypeReference* reference = source->program->typeForNode(part);
        for (size_t i = run.size(); i-- > 0 && reference; reference = reference->parent)
            references[i] = reference;
        for (size_t i = 0; i < run.size(); ++i) {
            // The chain of parents may be shorter than the run, which leaves null entries at the
            // front.
            if (!references[i])
                continue;
            TypeRecord& record = compiler->typeRecord(references[i]);
            if (SourceUnit* target = const_cast<SourceUnit*>(sourceOfRecord(record))) {
                typeUse(target, record, source,
                    Error(source->path, run[i]->identifierLocation, KString("Recursive type usage")));
            }
        }
        if (leading)
            return;
        // Continues behind the run, since its parts have been handled together.
        part = run.back()->next;
    }
}

void CompileScriptPass::Private::useAliasTarget(IR::PropertyDeclaration* declaration)
{
    const SourceUnit* source = declaration->source;
    if (!declaration->aliasTarget || !source || !source->program)
        return;
    // The target path's nodes from its first part on.
    std::vector<Silver::AST::Node*> chain;
    // Member expressions nest from the right: `Lib.Item.value` is collected as value, Item, Lib.
    // Any other kind of node ends the chain.
    for (Silver::AST::Node* at = declaration->aliasTarget; at;) {
        chain.push_back(at);
        if (at->kind == Silver::AST::Node::Kind_FieldMemberExpression)
            at = static_cast<Silver::AST::FieldMemberExpression*>(at)->base;
        else
            break;
    }
    // Read backwards, the chain gives the shortest path first: `Lib`, then `Lib.Item`, then the
    // whole.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        Silver::AST::Node* node = *it;
        TypeReference* reference = source->program->typeForNode(node);
        if (!reference)
            continue;
        TypeRecord& record = compiler->typeRecord(reference);
        if (SourceUnit* target = const_cast<SourceUnit*>(sourceOfRecord(record))) {
            Silver::SourceLocation location = node->firstLocation();
            // A member expression begins at its base, so the error is placed on the member's own
            // identifier instead.
            if (node->kind == Silver::AST::Node::Kind_FieldMemberExpression)
                location = static_cast<Silver::AST::FieldMemberExpression*>(node)->identifierLocation;
            typeUse(target, record, source, Error(source->path, location, KString("Recursive type usage")));
        }
    }
}

bool CompileScriptPass::Private::reachable(const IR::Object* definition) const
{
    // The scope the definition's name is declared in.
    const IR::NameScope* target = nullptr;
    // The parent of the definition's own scope is the one that holds its name. Without a scope,
    // the enclosing object's or the file's root scope is taken.
    if (definition->scope)
        target = definition->scope->parent;
    else if (definition->enclosing)
        target = definition->enclosing->nameScope();
    else if (definition->source && definition->source->program)
        target = definition->source->program->rootScope;
    // From the scope of the unit's root object outwards: a definition made
    // inside one of the unit's other objects is not reached.
    const IR::NameScope* start = nullptr;
    if (current && !current->roots.empty())
        start = current->roots.front()->nameScope();
    for (const IR::NameScope* scope = start; scope; scope = scope->parent) {
        if (scope == target)
            return true;
        // The comparison above comes first, so a definition declared directly in a marked scope is
        // still found. Nothing beyond that scope is.
        if (isStaticScope(scope))
            return false;
    }
    return false;
}

// Sorts an object into three cases: its type is another file's unit, the object is itself a
// definition, or its type is a definition inside a file. Anything else needs no unit.
void CompileScriptPass::Private::objectUse(IR::Object* object)
{
    const SourceUnit* source = object->source;
    TypeRecord* record = object->typeReference ? &compiler->typeRecord(object->typeReference) : nullptr;
    if (record && record->kind == TypeRecord::Component) {
        if (SourceUnit* target = const_cast<SourceUnit*>(sourceOfRecord(*record)))
            typeUse(target, *record, source, Error(pathOf(source), object->range, KString("Recursive type usage")));
        return;
    }
    IR::Object* definition = nullptr;
    const bool throughType = !object->isComponentDefinition();
    if (!throughType) {
        definition = object;
    } else if (record && record->kind == TypeRecord::Element && record->target) {
        definition = static_cast<IR::Object*>(const_cast<void*>(record->target));
        if (!definition->isComponentDefinition())
            return;
        // A local component cannot be used as a type from here, and neither can a definition whose
        // declaring scope is not on the path outwards from the current unit's root.
        if (definition->isLocalComponent() || !reachable(definition)) {
            error(source, Error(pathOf(source), object->range, KString("Cannot use this sub-element here")));
            return;
        }
    } else {
        return;
    }

    // The syntax node is the key when there is one, otherwise the definition object itself.
    ComponentCompoundUnit* unit =
        compiler->compoundOfNode(definition->node ? static_cast<const void*>(definition->node) : definition);
    if (!unit) {
        createDefinitionUnit(definition, throughType);
        return;
    }
    // A unit first created through a use of its type has no outer unit. When the walk meets the
    // definition itself, the unit is attached to the one that contains it.
    if (!throughType && !unit->outer && current && unit != current) {
        unit->outer = current;
        current->attachChild(unit);
        if (unit->debug)
            unit->debug->parent = current->debug;
    }
    if (unit->flags & Flags::Compiling) {
        error(source, Error(pathOf(source), object->range, KString("Recursive type usage")));
        if (record)
            record->flags |= TypeRecord::RecursiveUse;
        return;
    }
    if (unit->flags & Flags::Started)
        appendOnce(unit);
    else if (throughType)
        beginProcess(unit);
}

void CompileScriptPass::Private::createDefinitionUnit(IR::Object* definition, bool throughType)
{
    const SourceUnit* source = definition->source;
    const KString path = pathOf(source);
    // Read before componentUnitFor creates the unit, because the check below compares the earlier
    // attachment with the new one.
    CompoundUnit* attachmentBefore = current ? current->attachment : nullptr;
    // Reached through a type, the containing unit is not known yet, so none is passed. objectUse
    // attaches it later.
    ComponentCompoundUnit* unit = compiler->componentUnitFor(definition, throughType ? nullptr : current);
    unit->inlineComponents = definition->inlineComponents;
    if (definition->isAttachedDeclaration && attachmentBefore && attachmentBefore != unit)
        error(source, Error(path, definition->range, KString("Duplicate attachment")));
    // This and the following errors do not stop the work: the unit is still created and queued, so
    // further errors in it can be found.
    if (!definition->firstChild)
        error(source, Error(path, definition->range, KString("Missing element body")));
    const bool named = !definition->declarationName.isEmpty();
    if (named && !Compiler::isValidComponentName(definition->declarationName)) {
        const Silver::SourceLocation at =
            definition->node ? definition->node->identifierLocation() : Silver::SourceLocation();
        error(source, Error(path, at, KString("Invalid element name")));
    }
    for (IR::Behavior* behavior : definition->behaviors)
        error(source, Error(path, behavior->range, KString("Illegal global behavior")));

    if (Debug::Compound* debug = unit->debug) {
        debug->fileId = compiler->unitRecord(source).sourceFileId;
        // The debug range is that of the body where there is one, not of the surrounding
        // definition.
        const IR::SourceRange span = definition->firstChild ? definition->firstChild->range : definition->range;
        debug->offset = uint32_t(span.offset);
        debug->length = uint32_t(span.length);
        debug->flags = 0;
        if (definition->kind == IR::Object::Element)
            debug->flags = Debug::Compound::ComponentDefinition;
        else if (definition->kind == IR::Object::ForEachDelegate)
            debug->flags = Debug::Compound::ForEachDelegate;
    }

    if (named) {
        // A named definition that is being used must come before its user in the order, so it
        // starts at once. One that is merely met waits for the end of the wave.
        if (throughType)
            beginProcess(unit);
        else
            deferred.push_back(unit);
        return;
    }
    // Unnamed: the type of its body, "@", the unit name, line and column.
    KString name = definition->firstChild ? definition->firstChild->typeName : definition->typeName;
    name += '@';
    name += Compiler::unitName(source);
    name += ':';
    name += KString::number(definition->line);
    name += ':';
    name += KString::number(definition->column);
    unit->name = name;
    unit->namePrefix = name;
    unit->flags |= Flags::HiddenFromNaming;
    // An attached definition is processed right after the unit that holds it, other unnamed ones
    // when the wave ends.
    if (definition->isAttachedDeclaration)
        pending.push_back(unit);
    else
        deferred.push_back(unit);
}

// Wraps types that are used where a component is wanted in a component definition made up here,
// which from then on is walked like a written one.
void CompileScriptPass::Private::makeImplicitComponents(ElementCompoundUnit* unit)
{
    SourceUnit* source = unit->source;
    MemoryPool* pool = compiler->pool();
    ImplicitComponentPass collector(compiler, unit);
    for (const ImplicitComponentPass::Use& use : collector.uses()) {
        const TypeRecord& record = compiler->typeRecord(use.reference);
        const SourceUnit* target = sourceOfRecord(record);
        // A type from a file that is not isolated gets an error at its use and no wrapper.
        if (target && !target->isIsolated()) {
            error(source,
                Error::atNode(source->path, use.node,
                    KString("Internal error: Cannot directly instantiate an unisolated composite type")));
        }
        // One wrapper serves all uses of the same type reference in this unit.
        if (unit->implicitComponents.count(use.reference))
            continue;
        TypeReference* reference = use.reference;
        const Silver::SourceLocation at = use.node->firstLocation();

        // A synthetic static component whose one child is an instance of
        // the type, written as the type's name.
        Silver::AST::UiQualifiedId* typeName = nullptr;
        Silver::AST::UiQualifiedId* last = nullptr;
        const KString& text = reference->name;
        // Splits the name at its dots: `Lib.Item` gives 0 to 3, then start 4 finds no further dot
        // and takes the rest up to 8. Start 9 then ends the loop. An empty name still gives one
        // empty part.
        for (int start = 0; start <= text.length();) {
            int end = text.indexOf(KChar('.'), start);
            if (end < 0)
                end = text.length();
            // The part refers to the string inside the reference by address. A temporary copy of
            // the name must not be used here, since the nodes live on in the pool.
            const KStringRef part(&reference->name, start, end - start);
            last = last ? pool->make<Silver::AST::UiQualifiedId>(last, part)
                        : pool->make<Silver::AST::UiQualifiedId>(part);
            last->identifierLocation = at;
            start = end + 1;
        }
        typeName = last ? last->finish() : nullptr;
        auto* childNode = Silver::AST::UiObjectDefinition::make(
            pool, typeName, KStringRef(&reference->name, 0, reference->name.length()), KStringRef(), nullptr);
        auto* definitionNode = pool->make<Silver::AST::UiObjectDefinition>();
        definitionNode->form = 1;
        definitionNode->detailIn(pool).keywordLocation = at;

        auto* definition = pool->make<IR::Object>();
        definition->kind = IR::Object::StaticComponent;
        definition->node = definitionNode;
        definition->source = source;
        // Both made-up objects carry the position of the use, so errors about them point at text
        // the user wrote.
        definition->range = IR::SourceRange::of(use.node);
        definition->line = definition->range.startLine;
        definition->column = definition->range.startColumn;
        definition->scope = freshScope(source->program ? source->program->rootScope : nullptr, source);
        definition->scope->owner = definition;

        auto* child = pool->make<IR::Object>();
        child->kind = IR::Object::Typed;
        child->node = childNode;
        child->source = source;
        child->range = definition->range;
        child->line = definition->line;
        child->column = definition->column;
        child->typeName = reference->name;
        // The reference is set directly, so objectUse finds the type's record without any name
        // lookup.
        child->typeReference = reference;
        // The child is the definition's body: without it createDefinitionUnit would report a
        // missing element body and could not take the body's type into the unit's name.
        definition->appendChild(child);

        unit->implicitComponents.emplace(reference, definition);
        // Inserted at the front, so wrappers precede the file's own inline components, the latest
        // first: X and then Y end up as Y, X.
        unit->inlineComponents.insert(unit->inlineComponents.begin(), definition);
    }
}

void CompileScriptPass::Private::beginFileUnit(SourceUnit* source)
{
    // An existing unit is left untouched, so a file gets one unit however often its type is used.
    if (!source || compiler->fileUnitOf(source))
        return;
    const bool outermost = !waveFirst;
    if (outermost)
        waveFirst = source;
    ElementCompoundUnit* unit = compiler->elementUnitFor(source);
    if (IR::Program* program = source->program) {
        // The lists are copied into the unit, so the wrappers added below do not change the parsed
        // program.
        unit->inlineComponents = program->inlineObjects;
        unit->handlers.assign(program->eventHandlers.begin(), program->eventHandlers.end());
        unit->behaviors = program->behaviors;
        for (IR::Behavior* behavior : program->behaviors)
            error(source, Error(source->path, behavior->range, KString("Illegal global behavior")));
    }
    // A companion's machine gets the next machine number of the compile.
    const UnitRecord& record = compiler->unitRecord(source);
    // The counter moves just when a number is handed out. All other file units get -1, which
    // dumpOrder takes as no machine.
    unit->stateMachine = record.machine && record.statesUnit ? machines++ : -1;
    if (Debug::Compound* debug = unit->debug) {
        debug->fileId = record.sourceFileId;
        debug->flags = Debug::Compound::FileUnit;
    }
    // Has to come before beginProcess, which reads the inline components once to build its first
    // list.
    makeImplicitComponents(unit);
    if (outermost) {
        std::unique_ptr<Frame> wave = takeFrame();
        wave->wave = true;
        // The wave covers the units deferred from this moment on.
        wave->next = deferred.size();
        // Pushed before the unit's own frame and so lies beneath it: the wave comes to the top
        // when the unit and everything started from it are done.
        frames.push_back(std::move(wave));
    }
    beginProcess(unit);
}

bool CompileScriptPass::visit(IR::Object* object)
{
    if (d->collecting)
        d->collecting->push_back({object->asGroupProperty() ? Item::ExpandGroup : Item::ExpandObject, object});
    // Keeps visitChildren at one level. The nested object was recorded and is expanded when the
    // walk reaches its item.
    return false;
}

bool CompileScriptPass::visit(IR::GroupProperty* group)
{
    if (d->collecting)
        d->collecting->push_back({Item::ExpandGroup, group});
    return false;
}

bool CompileScriptPass::visit(IR::PropertyDeclaration* declaration)
{
    // Just aliases with a target can name types here. Returning true lets the visitor go on into
    // the declaration.
    if (d->collecting && declaration->isAlias() && declaration->aliasTarget)
        d->collecting->push_back({Item::AliasTarget, declaration});
    return true;
}

bool CompileScriptPass::visit(IR::PropertyValue* value)
{
    if (d->collecting)
        d->collecting->push_back({Item::ValueName, value});
    return true;
}

bool CompileScriptPass::visit(IR::EventHandler* handler)
{
    // Handlers with the AtForm bit are left out, so no type names are looked up in their names.
    if (d->collecting && !(handler->handlerKind & IR::EventHandler::AtForm))
        d->collecting->push_back({Item::HandlerName, handler});
    return true;
}

// Writes one line for each unit: the path, then line and column for a component with a definition,
// then the machine number if there is one. A file unit may read `forms/Main (machine 0)`, a
// component `forms/Main:12:5`.
void CompileScriptPass::dumpOrder(const std::vector<CompoundUnit*>& units, std::ostream& out)
{
    for (const CompoundUnit* unit : units) {
        out << (unit->source ? unit->source->path.toUtf8().toStdString() : std::string());
        if (const ComponentCompoundUnit* component = unit->asComponent()) {
            if (const IR::Object* definition = component->definition)
                out << ':' << definition->line << ':' << definition->column;
        }
        if (unit->stateMachine != -1)
            out << " (machine " << unit->stateMachine << ')';
        out << '\n';
    }
}

} // namespace Helium
