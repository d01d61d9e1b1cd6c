/*
 * Fills, searches and walks the tree of records that stands for one parsed file: objects with
 * their property values, handlers, behaviours and declarations. setName splits a dotted name into
 * parts once, and the lookups then compare those parts with a syntax node's. A walk enters at
 * Program::accept and descends through each object's visitChildren; the visitor's answer to visit
 * decides whether members are entered, while endVisit follows either way. Records are placed in
 * the caller's pool and many answers are read from syntax nodes on demand, so pool and nodes must
 * both still exist when a record is asked.
 */
#include "compiler/components/ir_program.h"

#include "compiler/ast/ast.h"
#include "compiler/components/ir_visitor.h"
#include "compiler/components/name_scope.h"
#include "compiler/components/source_unit.h"
#include "compiler/components/type_reference.h"
#include "vm/object/memory_pool.h"

#include <algorithm>

namespace Helium::IR {

using namespace Silver::AST;

bool isTypeNamePart(KStringRef part)
{
    if (part.isEmpty())
        return false;
    const uint16_t first = part.at(0).unicode();
    if (first >= 'A' && first <= 'Z')
        return true;
    // The length is tested before the second character is read, so a lone "$" is refused here.
    // "$Item" passes, "$item" does not.
    if (first != '$' || part.length() < 2)
        return false;
    const uint16_t second = part.at(1).unicode();
    return second >= 'A' && second <= 'Z';
}

bool isTypeNamePart(const KString& part)
{
    return isTypeNamePart(KStringRef(part));
}

// Names

void NamedBase::setName(MemoryPool* pool, UiQualifiedId* node)
{
    id = node;
    count = 0;
    // The parts are counted first so that one pool allocation of the exact size holds them all. A
    // null node leaves count 0 and parts null.
    for (UiQualifiedId* part = node; part; part = part->next)
        ++count;
    parts = count ? static_cast<KStringRef*>(pool->allocate(sizeof(KStringRef) * size_t(count))) : nullptr;
    int index = 0;
    for (UiQualifiedId* part = node; part; part = part->next, ++index) {
        // Pool memory is raw, so each view is constructed in place. It refers to the node's text
        // and does not own it.
        new (&parts[index]) KStringRef(part->name);
        // One capitalised part anywhere in the name is enough. The flag is only ever raised here,
        // so it relies on starting at 0.
        if (isTypeNamePart(part->name))
            hasTypePart = 1;
    }
}

bool NamedBase::matches(const UiQualifiedId* node) const
{
    // Besides saving the comparison for the same node, this makes a null node match a name that
    // was never set, which is how handlers without a target find each other.
    if (node == id)
        return true;
    int index = 0;
    for (const UiQualifiedId* part = node; part; part = part->next, ++index) {
        if (index >= count || !(parts[index] == part->name))
            return false;
    }
    // The loop has only shown that the node's parts are a prefix of the stored ones. With "a.b"
    // stored and "a" asked, it ends at index 1 while count is 2, so the answer is false.
    return index == count;
}

bool NamedBase::equals(KStringRef part) const
{
    return count == 1 && parts[0] == part;
}

bool NamedBase::equals(const KString& part) const
{
    return equals(KStringRef(part));
}

bool NamedBase::equals(const KString& a, const KString& b) const
{
    return count == 2 && parts[0] == KStringRef(a) && parts[1] == KStringRef(b);
}

bool NamedBase::equals(const KString& a, const KString& b, const KString& c) const
{
    return count == 3 && parts[0] == KStringRef(a) && parts[1] == KStringRef(b) && parts[2] == KStringRef(c);
}

bool NamedBase::equals(const std::vector<KString>& names) const
{
    if (size_t(count) != names.size())
        return false;
    for (int i = 0; i < count; ++i) {
        if (!(parts[i] == KStringRef(names[size_t(i)])))
            return false;
    }
    return true;
}

// otherParts must hold at least otherCount entries; it is not read when the counts differ.
// Behavior::findTrigger uses this form to compare against the tail of a longer name.
bool NamedBase::equals(int32_t otherCount, const KStringRef* otherParts) const
{
    if (otherCount != count)
        return false;
    for (int i = 0; i < count; ++i) {
        if (!(parts[i] == otherParts[i]))
            return false;
    }
    return true;
}

Silver::SourceLocation NamedBase::lastLocation() const
{
    return id ? id->lastLocation() : Silver::SourceLocation();
}

KString NamedBase::toString() const
{
    KString text;
    for (int i = 0; i < count; ++i) {
        if (i)
            text += '.';
        text += parts[i].toString();
    }
    return text;
}

// Conditions

bool StateCondition::operator==(const StateCondition& other) const
{
    // Equal counts are required before the arrays are indexed side by side. The comparison depends
    // on order: states "a,b" and "b,a" are different conditions.
    if (stateCount != other.stateCount || deviceCount != other.deviceCount)
        return false;
    for (int i = 0; i < stateCount; ++i) {
        if (!(states[i]->name == other.states[i]->name))
            return false;
    }
    // devices is a flat array with two numbers for each device, hence twice the count: 3 devices
    // mean indexes 0 to 5.
    for (int i = 0; i < 2 * deviceCount; ++i) {
        if (devices[i] != other.devices[i])
            return false;
    }
    return true;
}

KString StateCondition::toString() const
{
    if (isEmpty())
        return KString();
    KString text("(");
    for (int i = 0; i < stateCount; ++i) {
        if (i)
            text += ',';
        text += states[i]->name.toString();
    }
    // States come first, then devices, with a comma before every item but the first. One state
    // "wide" and the device pair 1, 2 give "(wide,device(1:2))".
    for (int i = 0; i < deviceCount; ++i) {
        if (stateCount || i)
            text += ',';
        text += KString("device(") + KString::number(devices[2 * i]) + KString(":") +
            KString::number(devices[2 * i + 1]) + KString(")");
    }
    text += ')';
    return text;
}

// Values

void ScriptValue::accept(Visitor* visitor)
{
    // The result of visit is ignored because a script value has nothing below it to skip.
    visitor->visit(this);
    visitor->endVisit(this);
}

SourceRange ScriptValue::bindingRange() const
{
    // A property's binding or declaration; a foreach's source has none.
    if (binding && (binding->kind == Node::Kind_UiScriptBinding || binding->kind == Node::Kind_UiPropertyDeclaration))
        return SourceRange::of(binding);
    return {};
}

SourceRange ScriptValue::valueRange() const
{
    if (!binding)
        return {};
    Node* statement = nullptr;
    switch (binding->kind) {
    case Node::Kind_UiScriptBinding:
        statement = static_cast<UiScriptBinding*>(binding)->statement;
        break;
    case Node::Kind_UiPropertyDeclaration:
        statement = static_cast<UiPropertyDeclaration*>(binding)->statement;
        break;
    // A foreach has no separate value statement to trim, so its whole node is the range and the
    // common ending below is bypassed.
    case Node::Kind_UiForEachStatement:
        return SourceRange::of(binding);
    default:
        return {};
    }
    if (!statement)
        return {};
    return SourceRange::between(statement->firstLocation(), lastLocationWithoutSemicolonOf(statement));
}

SourceRange ScriptValue::nameRange() const
{
    if (!binding)
        return {};
    switch (binding->kind) {
    case Node::Kind_UiScriptBinding: {
        auto* node = static_cast<UiScriptBinding*>(binding);
        if (!node->qualifiedId)
            return {};
        // Conditions are written after the name, so when there are some the range has to end with
        // them and not with the last name part.
        const Silver::SourceLocation end =
            node->conditions ? node->conditions->lastLocation() : node->qualifiedId->lastLocation();
        return SourceRange::between(node->qualifiedId->identifierLocation, end);
    }
    case Node::Kind_UiPropertyDeclaration:
        return SourceRange::at(static_cast<UiPropertyDeclaration*>(binding)->identifierLocation());
    default:
        return {};
    }
}

// setCondition constructs a StateCondition in raw pool memory. A member that needs a stricter
// alignment than 8 bytes stops the build here.
static_assert(alignof(StateCondition) <= 8);
Silver::AST::Program* ScriptValue::program() const
{
    if (!binding)
        return nullptr;
    switch (binding->kind) {
    case Node::Kind_UiScriptBinding:
        return static_cast<UiScriptBinding*>(binding)->program;
    case Node::Kind_UiPropertyDeclaration:
        return static_cast<UiPropertyDeclaration*>(binding)->valueProgram;
    case Node::Kind_UiForEachStatement:
        return static_cast<UiForEachStatement*>(binding)->program;
    default:
        return nullptr;
    }
}

// Null until the value has been handed to a property value through setValue or
// addConditionalValue, which set the owner.
SourceUnit* Value::source() const
{
    return owner ? owner->source : nullptr;
}

// The one empty condition shared by all unconditional values. condition() returns a reference to
// it, so callers can read counts without testing for null.
const StateCondition Value::s_unconditional;

void Value::setCondition(MemoryPool* pool, const StateCondition& condition)
{
    if (condition.isEmpty()) {
        m_condition = nullptr;
        return;
    }
    // The copy is shallow: the devices and states pointers are taken over as they are, so the
    // arrays behind them must live as long as this value.
    m_condition = new (pool->allocate(sizeof(StateCondition))) StateCondition(condition);
}

Silver::SourceLocation ScriptValue::bindingLocation() const
{
    if (!binding)
        return {};
    switch (binding->kind) {
    case Node::Kind_UiScriptBinding:
        return static_cast<UiScriptBinding*>(binding)->colonLocation;
    case Node::Kind_UiPropertyDeclaration:
        return static_cast<UiPropertyDeclaration*>(binding)->colonLocation;
    case Node::Kind_UiForEachStatement: {
        auto* statement = static_cast<UiForEachStatement*>(binding);
        // A foreach node may lack its expression, in which case there is no "in" to point to and
        // an unset location is returned.
        return statement->expression ? statement->expression->inLocation : Silver::SourceLocation();
    }
    default:
        return {};
    }
}

void ObjectOrObjectArrayValue::appendObject(Object* object)
{
    objects.push_back(object);
}

// Follows the single object member; the inherited objects list is not walked here, unlike in
// ObjectArrayValue. An object that is to be visited must therefore be set in object.
void ObjectValue::accept(Visitor* visitor)
{
    if (visitor->visit(this) && object)
        object->accept(visitor);
    visitor->endVisit(this);
}

void ObjectArrayValue::accept(Visitor* visitor)
{
    if (visitor->visit(this)) {
        for (Object* object : objects)
            object->accept(visitor);
    }
    visitor->endVisit(this);
}

// given must not be null, since its owner is written. A value set earlier is replaced, not moved
// to the conditional ones.
void PropertyValue::setValue(Value* given)
{
    value = given;
    given->owner = this;
}

void PropertyValue::addConditionalValue(Value* given)
{
    // The owner is what gives the value its source; append then links it through nextConditional,
    // so a value can be in one such list only.
    given->owner = this;
    conditionalValues.append(given);
}

Value* PropertyValue::valueForCondition(const StateCondition& condition) const
{
    // The unconditional value is kept apart from the list, so an empty condition is answered
    // directly, with null if none was set. Otherwise the value added first under an equal
    // condition is returned.
    if (condition.isEmpty())
        return value;
    for (Value* candidate : conditionalValues) {
        if (candidate->condition() == condition)
            return candidate;
    }
    return nullptr;
}

// Handlers and declarations

int32_t EventHandler::kindOf(const UiEventHandler* node)
{
    // The bits do not overlap, so adding works like combining them: "entered" on a form handler
    // gives 8 + 2 = 10, and an unknown word on one gives plain 8.
    int32_t kind = node->isAtForm ? AtForm : 0;
    if (node->eventName == "changed")
        kind += Changed;
    else if (node->eventName == "entered")
        kind += Entered;
    else if (node->eventName == "exited")
        kind += Exited;
    return kind;
}

KStringRef PropertyDeclaration::name() const
{
    return node ? node->name() : KStringRef();
}

Silver::SourceLocation PropertyDeclaration::nameLocation() const
{
    return node ? node->identifierLocation() : Silver::SourceLocation();
}

Silver::SourceLocation PropertyDeclaration::modifierLocation(const KString& word) const
{
    if (!node)
        return {};
    for (UiAccessModifierList* modifier = node->modifiers; modifier; modifier = modifier->next) {
        if (modifier->name == KStringRef(word))
            return modifier->modifierLocation;
    }
    // Without the word among the modifiers, the start of the declaration serves as the place, so
    // that a caller still has a position to report.
    return node->firstLocation();
}

bool SignalDeclaration::isDelegate() const
{
    return node && node->isDelegate;
}

KStringRef SignalDeclaration::name() const
{
    return node ? node->name : KStringRef();
}

Silver::SourceLocation SignalDeclaration::nameLocation() const
{
    return node ? node->identifierLocation : Silver::SourceLocation();
}

Silver::AST::FunctionDeclaration* FunctionDeclaration::functionNode() const
{
    return node ? node->functionDeclaration : nullptr;
}

KStringRef FunctionDeclaration::name() const
{
    return functionNode() ? functionNode()->name : KStringRef();
}

Silver::SourceLocation FunctionDeclaration::nameLocation() const
{
    return functionNode() ? functionNode()->identifierLocation : Silver::SourceLocation();
}

// Behaviours

KString Behavior::triggerNamesText() const
{
    KString text;
    // The triggers are held last-written first, so each name is put in front of the text to
    // restore source order. A list of c, b, a grows as "c", "b, c", "a, b, c".
    for (const BehaviorTrigger* trigger : triggers) {
        if (text.isEmpty())
            text = trigger->name.toString();
        else
            text = trigger->name.toString() + KString(", ") + text;
    }
    return text;
}

// The first hit in list order wins, and that order is the reverse of the source. A "*" trigger
// takes any name, so it also hides triggers that stand after it in the list. A trigger name of
// several parts cannot match here, because equals with a single part demands a count of 1.
BehaviorTrigger* Behavior::findTrigger(KStringRef name) const
{
    for (BehaviorTrigger* trigger : triggers) {
        if (trigger->name.equals(KString("*")) || trigger->name.equals(name))
            return trigger;
    }
    return nullptr;
}

BehaviorTrigger* Behavior::findTrigger(const KString& name) const
{
    return findTrigger(KStringRef(name));
}

// With suffix set, a trigger also matches when its parts are the last parts of the name; otherwise
// the whole name must be equal.
BehaviorTrigger* Behavior::findTrigger(const UiQualifiedId* name, bool suffix) const
{
    std::vector<KStringRef> parts;
    for (const UiQualifiedId* part = name; part; part = part->next)
        parts.push_back(part->name);
    for (BehaviorTrigger* trigger : triggers) {
        if (trigger->name.equals(KString("*")))
            return trigger;
        if (!suffix) {
            if (trigger->name.matches(name))
                return trigger;
            continue;
        }
        const int count = trigger->name.count;
        // Must come before the subtraction below, which is unsigned and would wrap for a trigger
        // longer than the name.
        if (size_t(count) > parts.size())
            continue;
        // For the name "a.b.c" and the trigger "b.c", the comparison starts at offset 3 - 2 = 1,
        // so it sees "b" and "c".
        if (trigger->name.equals(count, parts.data() + (parts.size() - size_t(count))))
            return trigger;
    }
    return nullptr;
}

// Objects

void Object::accept(Visitor* visitor)
{
    // A false answer from visit skips the members but not endVisit, so a visitor that keeps a
    // stack may push in one and pop in the other.
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

// For records without anything below them: the answer of visit has no effect.
template <class List>
static void visitLeaves(const List& records, Visitor* visitor)
{
    for (auto* record : records) {
        visitor->visit(record);
        visitor->endVisit(record);
    }
}

// An object or object-array value's objects; a script value holds none.
static void acceptObjectsOf(Value* value, Visitor* visitor)
{
    if (value && value->asObjectOrObjectArrayValue())
        value->accept(visitor);
}

// The objects-only walk of an object's members: the order of the whole walk
// with the records that hold no object left out.
static void visitObjectsOf(Object* object, Visitor* visitor)
{
    // The property value records themselves are not announced to the visitor in this walk; only
    // the objects under them are. A new member that holds objects has to be added both here and in
    // visitChildren, at the same place in the order.
    for (PropertyValue* value : object->propertyValues) {
        acceptObjectsOf(value->value, visitor);
        for (Value* conditional : value->conditionalValues)
            acceptObjectsOf(conditional, visitor);
    }
    for (GroupProperty* group : object->groupProperties)
        group->accept(visitor);
    for (Behavior* behavior : object->behaviors) {
        // The behaviour is announced even in this walk, and refusing it skips its object.
        if (visitor->visit(behavior) && behavior->object)
            behavior->object->accept(visitor);
        visitor->endVisit(behavior);
    }
    for (Object* extension : object->extensions)
        extension->accept(visitor);
    for (Object* child = object->firstChild; child; child = child->nextSibling)
        child->accept(visitor);
    for (Object* component : object->inlineComponents)
        component->accept(visitor);
}

void Object::visitChildren(Visitor* visitor)
{
    if (visitor->reachesObjectsOnly())
        return visitObjectsOf(this, visitor);
    visitLeaves(propertyDeclarations, visitor);
    visitLeaves(signals, visitor);
    visitLeaves(functions, visitor);
    visitLeaves(enums, visitor);
    for (PropertyValue* value : propertyValues) {
        // Refusing a property value skips all its values, the conditional ones included, and with
        // them every object they hold.
        if (visitor->visit(value)) {
            acceptIfPresent(value->value, visitor);
            for (Value* conditional : value->conditionalValues)
                conditional->accept(visitor);
        }
        visitor->endVisit(value);
    }
    for (GroupProperty* group : groupProperties)
        group->accept(visitor);
    for (Behavior* behavior : behaviors) {
        if (visitor->visit(behavior) && behavior->object)
            behavior->object->accept(visitor);
        visitor->endVisit(behavior);
    }
    visitLeaves(eventHandlers, visitor);
    visitLeaves(constraints, visitor);
    for (Object* extension : extensions)
        extension->accept(visitor);
    for (Object* child = firstChild; child; child = child->nextSibling)
        child->accept(visitor);
    for (Object* component : inlineComponents)
        component->accept(visitor);
}

// Replaces Object::accept and does not go through visitChildren: of the inherited members, only
// the extensions and the children are walked.
void GroupProperty::accept(Visitor* visitor)
{
    if (visitor->visit(this)) {
        for (Object* extension : extensions)
            extension->accept(visitor);
        for (Object* child = firstChild; child; child = child->nextSibling)
            child->accept(visitor);
    }
    visitor->endVisit(this);
}

void Object::appendChild(Object* child)
{
    // The child's own nextSibling is not touched. It must be null and the child must be in no
    // list, or the chain would carry on into its old followers.
    child->enclosing = this;
    if (lastChild)
        lastChild->nextSibling = child;
    else
        firstChild = child;
    lastChild = child;
}

Object* Object::previousChildSibling() const
{
    if (!enclosing || enclosing->firstChild == this)
        return nullptr;
    // Children are linked forwards only, so the predecessor is found by walking from the first
    // child, at a cost that grows with the number of children. An object that has an enclosing
    // object but is not among its children ends in null.
    for (Object* child = enclosing->firstChild; child; child = child->nextSibling) {
        if (child->nextSibling == this)
            return child;
    }
    return nullptr;
}

Object* Object::nextChildSibling() const
{
    // Having an enclosing object does not prove membership in its child list:
    // findOrCreateGroupProperty sets enclosing without appending the group as a child. Hence the
    // search before nextSibling is trusted.
    if (!enclosing || !enclosing->hasChild(this))
        return nullptr;
    return nextSibling;
}

bool Object::hasChild(const Object* child) const
{
    // The cheap test of the back link rejects most strangers before the list is walked.
    if (!child || child->enclosing != this)
        return false;
    for (const Object* at = firstChild; at; at = at->nextSibling) {
        if (at == child)
            return true;
    }
    return false;
}

namespace {

// The index key of a name: its parts' hashes combined in order, with no text
// made for it.
uint64_t nameKey(const UiQualifiedId* name)
{
    // Both overloads must compute the same key, since the index is filled from stored names and
    // searched with syntax nodes. Part hashes 5 and 7 give 6 after the first step, then 6 times
    // the multiplier plus 8. Overflow simply wraps, which is defined for unsigned numbers.
    uint64_t key = 0;
    for (const UiQualifiedId* part = name; part; part = part->next)
        key = key * 0x100000001b3ull + part->name.hash() + 1;
    return key;
}

uint64_t nameKey(const NamedBase& name)
{
    uint64_t key = 0;
    for (int i = 0; i < name.count; ++i)
        key = key * 0x100000001b3ull + name.parts[i].hash() + 1;
    return key;
}

} // namespace

namespace {

// The slot of key in the table: the one holding a value of that name
// (matched by match), or the empty one where it would go.
template <class Match>
Object::PropertyValueSlot* probe(std::vector<Object::PropertyValueSlot>& table, uint64_t key, Match match)
{
    // The mask works only for a table size that is a power of two: 16 slots give 15, and a probe
    // at slot 15 goes on at 0. The loop has no other end than a hit or an empty slot, so the table
    // must never be full.
    const size_t mask = table.size() - 1;
    for (size_t at = size_t(key ^ (key >> 29)) & mask;; at = (at + 1) & mask) {
        Object::PropertyValueSlot& slot = table[at];
        // Positions are stored plus one, so 0 can mean empty and match receives the real list
        // index. Equal keys alone are not proof of equal names, so match has the last word.
        if (!slot.position || (slot.key == key && match(slot.position - 1)))
            return &slot;
    }
}

} // namespace

void Object::releasePropertyValueIndex()
{
    propertyValueIndex.reset();
}

PropertyValue* Object::findOrCreatePropertyValue(MemoryPool* pool, UiQualifiedId* name)
{
    // A short list is scanned; from this many values on, an index by name
    // answers (it follows the list unless the list was changed directly).
    constexpr size_t IndexedFrom = 8;
    // Appends without looking for an existing value of the name; both uses below come after a
    // search that found none.
    auto make = [&] {
        auto* value = pool->make<PropertyValue>();
        value->owner = this;
        value->source = source;
        value->name.setName(pool, name);
        propertyValues.push_back(value);
        return value;
    };
    // The size is tested before adding, so the eighth value is still found and added by scanning,
    // and the index is first built on the call that finds 8 values in the list.
    if (propertyValues.size() < IndexedFrom) {
        for (PropertyValue* value : propertyValues) {
            if (value->name.matches(name))
                return value;
        }
        return make();
    }
    // make_unique value-initialises the struct, which sets its two counters to 0 although they
    // have no initialisers. With no slots yet, (0 + 1) * 2 > 0 makes the table count as full, so
    // the first use always builds it.
    if (!propertyValueIndex)
        propertyValueIndex = std::make_unique<PropertyValueIndex>();
    PropertyValueIndex& index = *propertyValueIndex;
    // Room for one more name at a load of at most a half.
    const bool full = (index.names + 1) * 2 > index.slots.size();
    // A list length other than the indexed one shows that values were added or removed without
    // this method, so the positions can no longer be relied on. In both cases the table is built
    // anew from the list.
    if (index.indexed != propertyValues.size() || full) {
        size_t size = 16;
        // Sized by the list's length, not by distinct names. With 8 values the need is (8 + 1) * 2
        // = 18, so 16 doubles to 32.
        while (size < (propertyValues.size() + 1) * 2)
            size *= 2;
        index.slots.assign(size, PropertyValueSlot());
        index.names = 0;
        // An earlier value of a name wins over a later one of the same name.
        for (size_t i = 0; i < propertyValues.size(); ++i) {
            const NamedBase& named = propertyValues[i]->name;
            const uint64_t key = nameKey(named);
            PropertyValueSlot* slot = probe(index.slots, key,
                [&](uint32_t at) { return propertyValues[at]->name.equals(named.count, named.parts); });
            // Only an empty slot is filled. A repeated name finds the earlier value's slot and
            // leaves it alone, so names can end up smaller than the list's length.
            if (!slot->position) {
                *slot = {key, uint32_t(i + 1)};
                ++index.names;
            }
        }
        index.indexed = propertyValues.size();
    }
    const uint64_t key = nameKey(name);
    PropertyValueSlot* slot =
        probe(index.slots, key, [&](uint32_t at) { return propertyValues[at]->name.matches(name); });
    if (slot->position)
        return propertyValues[slot->position - 1];
    // slot stays valid across this call: make grows propertyValues but not the slot table. The
    // list's new length is then exactly the new value's index plus one.
    PropertyValue* value = make();
    *slot = {key, uint32_t(propertyValues.size())};
    ++index.names;
    // Keeps the recorded length in step with the value just added; otherwise the next call would
    // rebuild the whole table.
    index.indexed = propertyValues.size();
    return value;
}

// Returns the group of that name or makes one, so repeated blocks under one name share a record.
// created may be null when the caller does not need to know which case it was.
GroupProperty* Object::findOrCreateGroupProperty(MemoryPool* pool, UiQualifiedId* name, bool* created)
{
    for (GroupProperty* group : groupProperties) {
        if (group->matches(name)) {
            if (created)
                *created = false;
            return group;
        }
    }
    auto* group = pool->make<GroupProperty>();
    group->enclosing = this;
    group->source = source;
    group->setName(pool, name);
    groupProperties.push_back(group);
    if (created)
        *created = true;
    return group;
}

static EventHandler* findHandler(const std::vector<EventHandler*>& handlers, const UiEventHandler* node)
{
    const int32_t kind = EventHandler::kindOf(node);
    for (EventHandler* handler : handlers) {
        // Kind and target must both agree: the same target with "entered" and with "exited" gives
        // two handlers. A node without a target matches only handlers whose name has no parts.
        if (handler->handlerKind == kind && handler->name.matches(node->target))
            return handler;
    }
    return nullptr;
}

static EventHandler* makeHandler(MemoryPool* pool, UiEventHandler* node, Object* owner, SourceUnit* source)
{
    auto* handler = pool->make<EventHandler>();
    handler->owner = owner;
    handler->node = node;
    handler->handlerKind = EventHandler::kindOf(node);
    handler->source = source;
    // Without a target the name keeps its defaults, a null id and no parts, which is what
    // findHandler compares a null target with.
    if (node->target)
        handler->name.setName(pool, node->target);
    return handler;
}

EventHandler* Object::findEventHandler(const UiEventHandler* node) const
{
    return findHandler(eventHandlers, node);
}

EventHandler* Object::createEventHandler(MemoryPool* pool, UiEventHandler* node)
{
    EventHandler* handler = makeHandler(pool, node, this, source);
    eventHandlers.push_back(handler);
    return handler;
}

// Ignores the handler kind and sees only names of one part; of several handlers with that name,
// the one created first is returned.
EventHandler* Object::findEventHandlerByName(KStringRef name) const
{
    for (EventHandler* handler : eventHandlers) {
        if (handler->name.equals(name))
            return handler;
    }
    return nullptr;
}

KStringRef Object::id() const
{
    // A foreach takes its name from its statement, so this has to be asked before the definition
    // node.
    if (kind == ForEach && secondaryNode)
        return static_cast<UiForEachStatement*>(secondaryNode)->name;
    if (node && node->form == 0)
        return node->name();
    return KStringRef();
}

Silver::SourceLocation Object::idLocation() const
{
    if (kind == ForEach && secondaryNode)
        return static_cast<UiForEachStatement*>(secondaryNode)->identifierLocation;
    // Unlike id(), this does not look at the node's form, so a location may be returned for an
    // object whose id() is empty.
    if (node)
        return node->identifierLocation();
    return {};
}

KString Object::description() const
{
    KString text;
    switch (kind) {
    case Typed:
    case ImplicitRoot:
        // The resolved type's name is preferred, then the name as written, and the placeholder is
        // used when neither is there.
        text = typeReference ? typeReference->name : !typeName.isEmpty() ? typeName : KString("<unknown>");
        break;
    case Element:
    case Anonymous:
    case ForEachDelegate:
        text = KString("System.Component");
        break;
    case StaticComponent:
        text = KString("static System.Component");
        break;
    case ForEach:
        text = KString("System.ForEach");
        break;
    case BehaviorObject:
        text = KString("System.Behavior");
        break;
    default:
        break;
    }
    if (!objectId.isEmpty())
        text += KString(" as ") + objectId;
    text += KString(" (");
    if (source)
        text += source->path;
    text += ':';
    text += KString::number(line);
    text += ':';
    text += KString::number(column);
    text += ')';
    return text;
}

NameScope* Object::nameScope() const
{
    // Starts at the object itself and goes outwards, so the innermost opened scope wins. Null
    // means that no object on the way has one.
    for (const Object* at = this; at; at = at->enclosing) {
        if (at->scope)
            return at->scope;
    }
    return nullptr;
}

KStringRef Object::staticConfigurationText() const
{
    return staticConfiguration ? staticConfiguration->text : KStringRef();
}

// Program

void Program::accept(Visitor* visitor)
{
    if (visitor->visit(this))
        visitChildren(visitor);
    visitor->endVisit(this);
}

void Program::visitChildren(Visitor* visitor)
{
    // Roots come before inline objects, then the program's own handlers and behaviours. Handlers
    // are passed to every visitor here, since reachesObjectsOnly is consulted only further down,
    // in Object::visitChildren.
    acceptAll(roots, visitor);
    acceptAll(inlineObjects, visitor);
    visitLeaves(eventHandlers, visitor);
    for (Behavior* behavior : behaviors) {
        if (visitor->visit(behavior) && behavior->object)
            behavior->object->accept(visitor);
        visitor->endVisit(behavior);
    }
}

EventHandler* Program::findEventHandler(const UiEventHandler* node) const
{
    return findHandler(eventHandlers, node);
}

EventHandler* Program::createEventHandler(MemoryPool* pool, UiEventHandler* node)
{
    // The null owner tells a handler of the program from one made by Object::createEventHandler,
    // which passes its object.
    EventHandler* handler = makeHandler(pool, node, nullptr, source);
    eventHandlers.push_back(handler);
    return handler;
}

Object* Program::objectForDefinition(const Node* definition) const
{
    Object* const* found = objectsByDefinition.find(definition);
    // find yields a pointer to the stored entry, or null for a node that was never registered, so
    // it is tested before it is followed.
    return found ? *found : nullptr;
}

TypeReference* Program::typeForNode(const Node* node) const
{
    TypeReference* const* found = inlineComponentTypes.find(node);
    return found ? *found : nullptr;
}

void acceptAll(const std::vector<Object*>& objects, Visitor* visitor)
{
    for (Object* object : objects)
        object->accept(visitor);
}

} // namespace Helium::IR
