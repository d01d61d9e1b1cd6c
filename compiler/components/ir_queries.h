#pragma once

#include "compiler/common/property_names.h"
#include "compiler/components/ir_program.h"
#include "vm/object/meta_object.h"

#include <cstdint>
#include <vector>

struct ComponentType;

namespace Helium {

class Compiler;
struct SourceUnit;

// Read-only services over the component IR: literal tests on values, scope
// lookups and the closest-name suggestion behind "did you mean".
namespace IR {

// The expression of a script value, or null.
Silver::AST::Node* scriptExpression(const Value* value);
// For a script binding: its statement, an expression statement looked
// through; null for other nodes.
Silver::AST::Node* scriptBindingExpression(const Silver::AST::Node* node);
SourceRange expressionRange(const Silver::AST::Node* node);

bool isBoolLiteral(const Value* value);
bool isTrueLiteral(const Value* value);
bool isStringLiteral(const Value* value);
bool isColorLiteral(const Value* value);
// A numeric literal, or a minus written directly before one.
bool isNumberLiteral(const Value* value);
bool isNumberLiteral(const Silver::AST::Node* expression);
// As a number, from an integer token whose own value (before any minus) is
// a 32-bit integer.
bool isIntegerLiteral(const Value* value);
bool isIntegerLiteral(const Silver::AST::Node* expression);
bool isNonNegativeInteger(const Value* value);
bool isConstantLiteral(const Silver::AST::Node* expression);
bool isIntegerArray(const Silver::AST::Node* expression);
std::vector<int32_t> integerArray(const Silver::AST::Node* expression);
KStringRef stringLiteralText(const Value* value);
KStringRef colorLiteralText(const Value* value);
double numberValue(const Value* value);
double numberValue(const Silver::AST::Node* expression);
int32_t intValue(const Value* value);
int32_t intValue(const Silver::AST::Node* expression);

// The identifier in the scope (mode 2: and then outwards).
Object* findObjectById(const NameScope* scope, const KString& name, int mode);
// True when to is reached from from through parents before a static scope.
bool reachableWithoutStatic(const NameScope* from, const NameScope* to);
// The element a component is built on, or the unit's first root.
Object* componentRootElement(const Object* object);

// The compiler's resolution of an object's type reference, by kind: a native
// element's registry record (kind 1), a component file's unit (4), a
// component definition (5), a model datum type (8); null otherwise. A
// foreach's entry is the registry record of the ForEach class (null while the
// registry holds none); a test may put a type of its own with the hook below.
const void* builtinTypeEntry(const Object* object, Compiler& compiler);
using ForEachEntryHook = const ComponentType* (*)();
void setForEachEntryHook(ForEachEntryHook hook);
SourceUnit* compositeTarget(const Object* object, Compiler& compiler);
Object* componentTarget(const Object* object, Compiler& compiler);
const void* datumTarget(const Object* object, Compiler& compiler);

// The component definition a foreach object repeats: its own type
// reference's element when it has one, else the delegate written in its
// statement; null when none.
Object* forEachDelegate(const Object* forEach);
// The objects a states companion declares inside its states, in source
// order: the objects below a State element other than the machine's own
// elements (states and System.Vador elements).
std::vector<Object*> statesObjects(const Program* states);

} // namespace IR

// A meta-object reference that survives moves of the module being built:
// null, the address of a meta-object outside the module, or the module
// offset of one inside it with bit 0 set.
struct MetaObjectPointer {
    uint64_t word = 0;
    bool isNull() const { return word == 0; }
    bool isModuleOffset() const { return word & 1; }
};

MetaObjectPointer makeMetaObjectPointer(const MetaObject* meta, Compiler& compiler);
// The pointer of an object-typed property's meta-object; null for values.
MetaObjectPointer objectTypePointer(const MetaObject::PropertyData* data, Compiler& compiler);

} // namespace Helium
