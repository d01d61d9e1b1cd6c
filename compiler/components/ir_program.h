#pragma once

#include "compiler/ast/source_location.h"
#include "compiler/common/source_range.h"
#include "compiler/components/lazy_list.h"
#include "compiler/components/name_table.h"
#include "compiler/components/small_map.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"
#include "vm/object/memory_pool.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

class MemoryPool;

namespace Silver::AST {
class Node;
class UiQualifiedId;
class UiConditionalList;
class UiObjectDefinition;
class UiEnumDeclaration;
class UiImport;
class UiPropertyDeclaration;
class UiEventDeclaration;
class UiFunctionDeclaration;
class UiEventHandler;
class UiConstraintDeclaration;
class UiBehaviorDefinition;
class UiStaticConfigDeclaration;
class UiProgram;
class FunctionDeclaration;
class Program;
} // namespace Silver::AST

namespace Helium {

struct SourceUnit;
struct TypeReference;
class Visitor;

namespace IR {

class NameScope;
class Object;
class GroupProperty;
struct PropertyValue;
struct Behavior;

// A part is a type name when it starts with an ASCII capital, or with '$'
// followed by one.
bool isTypeNamePart(KStringRef part);
bool isTypeNamePart(const KString& part);

// A dotted name as written, its parts viewing the source text.
struct NamedBase {
    Silver::AST::UiQualifiedId* id = nullptr;
    KStringRef* parts = nullptr;
    // The two numbers share a word: every property value, handler and
    // trigger holds a name.
    int32_t count = 0;
    uint32_t hasTypePart = 0;

    void setName(MemoryPool* pool, Silver::AST::UiQualifiedId* node);
    bool matches(const Silver::AST::UiQualifiedId* node) const;
    bool equals(KStringRef part) const;
    bool equals(const KString& part) const;
    bool equals(const KString& a, const KString& b) const;
    bool equals(const KString& a, const KString& b, const KString& c) const;
    bool equals(const std::vector<KString>& names) const;
    bool equals(int32_t otherCount, const KStringRef* otherParts) const;
    KStringRef lastPart() const { return count ? parts[count - 1] : KStringRef(); }
    Silver::SourceLocation lastLocation() const;
    KString toString() const;
};

// The state and device qualifier written after a binding name, a constraint
// or a trigger; both counts 0 is unconditional.
struct StateCondition {
    Silver::AST::UiConditionalList* first = nullptr;
    int32_t* devices = nullptr; // deviceCount pairs
    Silver::AST::UiConditionalList** states = nullptr;
    // The counts after the pointers: no padding (every value holds one).
    int32_t deviceCount = 0;
    int32_t stateCount = 0;

    bool isEmpty() const { return deviceCount == 0 && stateCount == 0; }
    bool operator==(const StateCondition& other) const;
    KString toString() const;
};

class ScriptValue;
class ObjectOrObjectArrayValue;
class ObjectValue;
class ObjectArrayValue;

// A value given to a property, possibly under a state condition.
class Value {
public:
    virtual ~Value() = default;
    virtual ScriptValue* asScriptValue() { return nullptr; }
    virtual const ScriptValue* asScriptValue() const { return nullptr; }
    virtual ObjectValue* asObjectValue() { return nullptr; }
    virtual const ObjectValue* asObjectValue() const { return nullptr; }
    virtual ObjectArrayValue* asObjectArrayValue() { return nullptr; }
    virtual const ObjectArrayValue* asObjectArrayValue() const { return nullptr; }
    virtual ObjectOrObjectArrayValue* asObjectOrObjectArrayValue() { return nullptr; }
    virtual const ObjectOrObjectArrayValue* asObjectOrObjectArrayValue() const { return nullptr; }
    virtual void accept(Visitor* visitor) = 0;

    // The whole binding, its value and its name (each unset when there is
    // none): a script value reads them from its binding's node, which every
    // compile step that asks still holds, so that no value keeps a copy to
    // the end (a file holds a few dozen script values from its load to the
    // end of the layout).
    virtual SourceRange bindingRange() const { return {}; }
    virtual SourceRange valueRange() const = 0;
    virtual SourceRange nameRange() const = 0;

    // The state and device qualifier; most values have none, so it is held
    // apart and only a conditional value points to one.
    const StateCondition& condition() const { return m_condition ? *m_condition : s_unconditional; }
    // Copies a non-empty condition into the pool; an empty one clears it.
    void setCondition(MemoryPool* pool, const StateCondition& condition);

    // The file of the value: its property value's (every value is given to
    // one as it is made).
    SourceUnit* source() const;

    PropertyValue* owner = nullptr;
    // The next in its property value's conditional values.
    Value* nextConditional = nullptr;

private:
    const StateCondition* m_condition = nullptr;
    static const StateCondition s_unconditional;
};

// Its members need no destruction, so the pool places it without a holder
// (no holder word pair and no destructor call per binding at the end).
class ScriptValue : public Value, public MemoryPool::SimplePOD {
public:
    ScriptValue* asScriptValue() override { return this; }
    const ScriptValue* asScriptValue() const override { return this; }
    void accept(Visitor* visitor) override;
    // The separator of the binding (its colon, or a foreach's "in").
    Silver::SourceLocation bindingLocation() const;
    SourceRange bindingRange() const override;
    // The statement without its semicolon (a foreach: the whole statement).
    SourceRange valueRange() const override;
    // The binding's name with its conditions (a declaration: the name).
    SourceRange nameRange() const override;

    // The program the value's code compiles from, read from its binding's
    // node (a declaration's value program, a binding's or foreach's program).
    Silver::AST::Program* program() const;

    Silver::AST::Node* binding = nullptr;
    Silver::AST::Node* expression = nullptr;
};
static_assert(sizeof(ScriptValue) == 48);

class ObjectOrObjectArrayValue : public Value {
public:
    ObjectOrObjectArrayValue* asObjectOrObjectArrayValue() override { return this; }
    const ObjectOrObjectArrayValue* asObjectOrObjectArrayValue() const override { return this; }
    void appendObject(Object* object);
    SourceRange bindingRange() const override { return objectBindingRange; }
    SourceRange valueRange() const override { return objectValueRange; }
    SourceRange nameRange() const override { return objectNameRange; }

    std::vector<Object*> objects;
    SourceRange objectBindingRange;
    SourceRange objectValueRange;
    SourceRange objectNameRange;
};

class ObjectValue : public ObjectOrObjectArrayValue {
public:
    ObjectValue* asObjectValue() override { return this; }
    const ObjectValue* asObjectValue() const override { return this; }
    void accept(Visitor* visitor) override;

    Object* object = nullptr;
};

class ObjectArrayValue : public ObjectOrObjectArrayValue {
public:
    ObjectArrayValue* asObjectArrayValue() override { return this; }
    const ObjectArrayValue* asObjectArrayValue() const override { return this; }
    void accept(Visitor* visitor) override;
};

// The values a property is given under state conditions, in the order they
// were added: a list through each value's nextConditional, so that the
// property value holds no heap memory and needs no destructor (a file's
// property values were a pool holder and a vector each, kept from the load
// to the end of the compile).
class ConditionalValues {
public:
    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Value*;
        using difference_type = std::ptrdiff_t;
        using pointer = Value* const*;
        using reference = Value* const&;

        iterator() = default;
        explicit iterator(Value* at) : m_at(at) { }
        reference operator*() const { return m_at; }
        iterator& operator++()
        {
            m_at = m_at->nextConditional;
            return *this;
        }
        iterator operator++(int)
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const iterator& other) const { return m_at == other.m_at; }
        bool operator!=(const iterator& other) const { return m_at != other.m_at; }

    private:
        Value* m_at = nullptr;
    };

    iterator begin() const { return iterator(m_first); }
    iterator end() const { return iterator(); }
    bool empty() const { return !m_first; }
    Value* front() const { return m_first; }
    size_t size() const { return size_t(std::distance(begin(), end())); }
    // Appends a value that is in no list yet. The list is walked to its end:
    // a property has a value for each of a few states at most, and most
    // have none, so the property value keeps no word for the last.
    void append(Value* value)
    {
        value->nextConditional = nullptr;
        Value** end = &m_first;
        while (*end)
            end = &(*end)->nextConditional;
        *end = value;
    }

private:
    Value* m_first = nullptr;
};

// A (possibly dotted) property name given values inside an object.
struct PropertyValue : MemoryPool::SimplePOD {
    NamedBase name;
    Object* owner = nullptr;
    Value* value = nullptr;
    ConditionalValues conditionalValues;
    SourceUnit* source = nullptr;

    void setValue(Value* given);
    void addConditionalValue(Value* given);
    Value* valueForCondition(const StateCondition& condition) const;
};
static_assert(sizeof(PropertyValue) == 56);

struct EventHandler : MemoryPool::SimplePOD {
    enum KindBits : int32_t {
        Changed = 1,
        Entered = 2,
        Exited = 4,
        AtForm = 8
    };

    NamedBase name;
    Object* owner = nullptr;
    int32_t handlerKind = 0;
    Silver::AST::UiEventHandler* node = nullptr;
    SourceRange range;
    SourceUnit* source = nullptr;

    // The kind a handler node asks for (unknown modifier words add nothing).
    static int32_t kindOf(const Silver::AST::UiEventHandler* node);
};

enum ModifierBits : uint32_t {
    Readonly = 1,
    Static = 2,
    Private = 4
};

struct PropertyDeclaration : MemoryPool::SimplePOD {
    Object* owner = nullptr;
    Silver::AST::UiPropertyDeclaration* node = nullptr;
    SourceUnit* source = nullptr;
    uint8_t aliasFlag = 0;
    uint32_t modifiers = 0;
    Silver::AST::Node* aliasTarget = nullptr;

    bool isAlias() const { return aliasFlag != 0; }
    bool isReadonly() const { return modifiers & Readonly; }
    bool isStatic() const { return modifiers & Static; }
    bool isPrivate() const { return modifiers & Private; }
    KString typeWord() const { return KString::fromLiteral(isAlias() ? "alias" : "type"); }
    KStringRef name() const;
    Silver::SourceLocation nameLocation() const;
    Silver::SourceLocation modifierLocation(const KString& word) const;
};

struct SignalDeclaration : MemoryPool::SimplePOD {
    Object* owner = nullptr;
    uint32_t modifiers = 0;
    Silver::AST::UiEventDeclaration* node = nullptr;
    SourceUnit* source = nullptr;

    bool isStatic() const { return modifiers & Static; }
    bool isPrivate() const { return modifiers & Private; }
    bool isDelegate() const;
    KStringRef name() const;
    Silver::SourceLocation nameLocation() const;
};

struct FunctionDeclaration : MemoryPool::SimplePOD {
    Object* owner = nullptr;
    uint32_t modifiers = 0;
    Silver::AST::UiFunctionDeclaration* node = nullptr;
    SourceUnit* source = nullptr;

    bool isStatic() const { return modifiers & Static; }
    bool isPrivate() const { return modifiers & Private; }
    Silver::AST::FunctionDeclaration* functionNode() const;
    KStringRef name() const;
    Silver::SourceLocation nameLocation() const;
};

// An enumeration declared inside an object.
struct DynamicEnum {
    KString name;
    Silver::AST::UiEnumDeclaration* node = nullptr;
    Object* owner = nullptr;
    SourceUnit* source = nullptr;
    std::vector<KString> cases;
    KString qualifiedName; // given by the enum-naming walk
};

struct Constraint : MemoryPool::SimplePOD {
    Object* owner = nullptr;
    Silver::AST::UiConstraintDeclaration* node = nullptr;
    StateCondition condition;
};

struct BehaviorTrigger : MemoryPool::SimplePOD {
    NamedBase name;
    Behavior* behavior = nullptr;
    StateCondition condition;
};

struct Behavior {
    Silver::AST::UiBehaviorDefinition* node = nullptr;
    Object* object = nullptr;
    // System.Vador.* values taken off the object, in reverse source order.
    std::vector<PropertyValue*> settings;
    SourceRange range;
    SourceUnit* source = nullptr;
    // In reverse source order (each trigger is put in front).
    std::vector<BehaviorTrigger*> triggers;

    KString triggerNamesText() const;
    BehaviorTrigger* findTrigger(KStringRef name) const;
    BehaviorTrigger* findTrigger(const KString& name) const;
    BehaviorTrigger* findTrigger(const Silver::AST::UiQualifiedId* name, bool suffix) const;
};

// The component IR's record of one object of a file: an instance of a type,
// a component definition with a body of its own, a foreach or a behaviour.
class Object {
public:
    enum Kind : int32_t {
        Typed = 0, // an ordinary element
        ImplicitRoot = 1,
        Element = 2, // a component definition with a name
        StaticComponent = 3,
        Anonymous = 4, // a component definition without a name
        ForEachDelegate = 5,
        ForEach = 6,
        BehaviorObject = 7,
    };

    Object() = default;
    virtual ~Object() = default;
    virtual GroupProperty* asGroupProperty() { return nullptr; }
    virtual const GroupProperty* asGroupProperty() const { return nullptr; }
    virtual void accept(Visitor* visitor);

    int32_t kind = Typed;
    bool isAttachedDeclaration = false; // beside the kind, in its word
    Silver::AST::UiObjectDefinition* node = nullptr;
    Silver::AST::Node* secondaryNode = nullptr; // a foreach object's statement
    SourceUnit* source = nullptr;
    SourceRange range;
    int line = -1;
    int column = -1;
    KString typeName; // the written type name, empty when untyped
    TypeReference* typeReference = nullptr;
    Object* enclosing = nullptr;
    // A declaration's name (the element it declares), empty for an instance.
    KString declarationName;
    KString objectId;
    NameScope* scope = nullptr; // the scope this object opened, null when none
    Silver::AST::UiStaticConfigDeclaration* staticConfiguration = nullptr;
    // The lists most objects leave empty are lazy: one word each until the
    // first item (some 14,000 objects at 2,000 files, all held to the end of
    // the layout).
    LazyList<DynamicEnum*> enums;
    LazyList<PropertyDeclaration*> propertyDeclarations;
    LazyList<SignalDeclaration*> signals;
    LazyList<FunctionDeclaration*> functions;
    std::vector<PropertyValue*> propertyValues;
    // propertyValues by a hash of their name's parts once there are 8 or
    // more, kept by findOrCreatePropertyValue (an object may hold thousands):
    // an open-addressing table (linear probing, a power of two at least twice
    // the names held) of the key and the list position + 1, 0 when empty.
    // Rebuilt when the list was changed directly. Each name is in it once.
    // Made with the first lookup that needs it and dropped once the builder
    // has added the object's values, so an object holds one word of it.
    struct PropertyValueSlot {
        uint64_t key = 0;
        uint32_t position = 0;
    };
    struct PropertyValueIndex {
        std::vector<PropertyValueSlot> slots;
        size_t indexed; // the list's length when last indexed
        size_t names; // the names held
    };
    std::unique_ptr<PropertyValueIndex> propertyValueIndex;
    LazyList<GroupProperty*> groupProperties;
    LazyList<Behavior*> behaviors;
    LazyList<EventHandler*> eventHandlers;
    LazyList<Constraint*> constraints;
    LazyList<Object*> extensions;
    LazyList<Object*> inlineComponents;
    // Children in source order, linked through nextSibling.
    Object* firstChild = nullptr;
    Object* lastChild = nullptr;
    Object* nextSibling = nullptr;
    // The link of TypeReference::objects.
    Object* nextOfType = nullptr;

    bool isElement() const { return kind == Typed; }
    bool isImplicitRoot() const { return kind == ImplicitRoot; }
    bool isComponentDefinition() const { return kind >= Element && kind <= ForEachDelegate; }
    bool isDeclaration() const { return isComponentDefinition(); }
    bool isLocalComponent() const { return kind >= StaticComponent && kind <= ForEachDelegate; }
    bool isStaticComponent() const { return kind == StaticComponent; }
    bool isAttachedDefinition() const { return isLocalComponent() && isAttachedDeclaration; }
    bool isForEach() const { return kind == ForEach; }
    bool isBehavior() const { return kind == BehaviorObject; }

    void appendChild(Object* child);
    Object* previousChildSibling() const;
    Object* nextChildSibling() const;
    bool hasChild(const Object* child) const;

    PropertyValue* findOrCreatePropertyValue(MemoryPool* pool, Silver::AST::UiQualifiedId* name);
    // Frees the index by name; a later lookup makes it again.
    void releasePropertyValueIndex();
    GroupProperty* findOrCreateGroupProperty(
        MemoryPool* pool, Silver::AST::UiQualifiedId* name, bool* created = nullptr);
    EventHandler* findEventHandler(const Silver::AST::UiEventHandler* node) const;
    EventHandler* createEventHandler(MemoryPool* pool, Silver::AST::UiEventHandler* node);
    EventHandler* findEventHandlerByName(KStringRef name) const;

    // The members in the fixed visiting order (for a visitor that reaches
    // objects only, the members that hold objects).
    void visitChildren(Visitor* visitor);

    // The identifier as written (definition or foreach), and its token.
    KStringRef id() const;
    Silver::SourceLocation idLocation() const;
    // The type text, " as " and the id when there is one, then
    // " (" path ":" line ":" column ")".
    KString description() const;
    NameScope* nameScope() const;
    KStringRef staticConfigurationText() const;
};

// A block of element definitions under a dotted name that is not a type.
class GroupProperty : public Object, public NamedBase {
public:
    GroupProperty* asGroupProperty() override { return this; }
    const GroupProperty* asGroupProperty() const override { return this; }
    void accept(Visitor* visitor) override;
};

// An import statement: its local name and the reference of what it imports.
struct ImportRecord {
    KString localName;
    TypeReference* reference = nullptr;
    Silver::AST::UiImport* node = nullptr;
};

struct ImportAlias : MemoryPool::SimplePOD {
    Silver::AST::UiImport* node = nullptr;
    TypeReference* reference = nullptr;
    KStringRef alias;
};

// A type name written in the file, with the scope whose declarations resolve
// it inside the file (null when nothing in the file does).
struct ProgramTypeReference {
    TypeReference* reference = nullptr;
    NameScope* scope = nullptr;
};

// The component IR of one parsed file.
struct Program {
    Silver::AST::UiProgram* node = nullptr;
    SourceUnit* source = nullptr;
    std::vector<ImportRecord> imports;
    LazyList<ImportAlias*> importAliases;
    std::vector<ProgramTypeReference> typeReferences;
    // The references of typeReferences by the hash of their name: a file
    // names a few types, or thousands, each found in constant time.
    SmallMap<uint32_t, TypeReference*> typeReferencesByName;
    std::vector<Object*> roots;
    LazyList<Object*> inlineObjects;
    LazyList<EventHandler*> eventHandlers;
    LazyList<Behavior*> behaviors;
    NameScope* rootScope = nullptr;
    SmallMap<const Silver::AST::Node*, Object*> objectsByDefinition;
    SmallMap<const Silver::AST::Node*, TypeReference*> inlineComponentTypes;
    // How many identifiers and member chains of script code were mapped to
    // a type (type names used as values); none, and script code names no
    // type as a value.
    uint32_t scriptTypeNames = 0;

    void accept(Visitor* visitor);
    void visitChildren(Visitor* visitor);
    EventHandler* findEventHandler(const Silver::AST::UiEventHandler* node) const;
    EventHandler* createEventHandler(MemoryPool* pool, Silver::AST::UiEventHandler* node);
    Object* objectForDefinition(const Silver::AST::Node* definition) const;
    TypeReference* typeForNode(const Silver::AST::Node* node) const;
};

// accept on the object and every object after it in the list.
void acceptAll(const std::vector<Object*>& objects, Visitor* visitor);
inline void acceptIfPresent(Value* value, Visitor* visitor)
{
    if (value)
        value->accept(visitor);
}

// The records a pool places without a holder (MemoryPool::SimplePOD) are
// never destroyed: they may hold nothing that needs destruction.
static_assert(std::is_trivially_destructible_v<EventHandler> && std::is_trivially_destructible_v<PropertyValue> &&
    std::is_trivially_destructible_v<PropertyDeclaration> && std::is_trivially_destructible_v<SignalDeclaration> &&
    std::is_trivially_destructible_v<FunctionDeclaration> && std::is_trivially_destructible_v<Constraint> &&
    std::is_trivially_destructible_v<BehaviorTrigger> && std::is_trivially_destructible_v<ImportAlias>);

} // namespace IR
} // namespace Helium
