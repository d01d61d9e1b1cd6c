#pragma once

// The script function compile driver: the entries the component compiler's
// passes call for every piece of script code. Each entry fixes a function
// kind, runs the function scan and the code generator over the body, selects
// the instructions of every function of the resulting IR module, emits them
// as one code block into the module data and hands the errors back.

#include "compiler/codegen/codegen.h"
#include "compiler/common/error.h"
#include "compiler/common/source_range.h"

#include <cstdint>
#include <vector>

namespace Ruda {

class AheadMethods;
class DirectBindingNames;
class InstructionSelection;

// The kind of script code a compilation produces.
enum class FunctionKind : int32_t {
    Binding = 0, // a binding expression for a property of an owner object
    PropertyInitialiser = 1, // the initial value of a declared property
    PropertyReference = 2, // an expression that must yield a property reference
    TypedValue = 3, // a value that must fit a type the caller gives
    Condition = 4, // a state-machine transition condition without an event
    EventCondition = 5, // the condition of a transition with an event
    EventHandler = 6, // the body of an event handler
    EventHandlerTask = 7, // as EventHandler, for an event with flag 0x800
    MemberHandlerTask = 8, // a handler of a member whose flags carry 0x400 and 0x800
    MemberHandler = 9, // a handler of any other event member or property change
    Method = 10, // a function declaration of a component
};
constexpr int32_t FunctionKindCount = 11;

// The code generator's function kind (mode) a driver kind compiles with.
int32_t codegenModeOf(FunctionKind kind);

// What the constraint pass hands over for one anchor function, which
// evaluates one axis of an item's anchors for its position or size cell.
struct AnchorRequest {
    // The object in whose scope the function runs (0 = none).
    uint64_t scopeObject = 0;
    // 0 horizontal, 1 vertical.
    uint32_t axis = 0;
    // 0 the leading position, 1 the size.
    uint32_t valueKind = 0;
    // The module-data offset of the axis's 64-byte anchor record.
    uint64_t specOffset = 0;
    // The constraint's source range.
    Helium::IR::SourceRange range;
};

// The module-data bytes one compilation may add without moving the data:
// every compilation first makes this much room.
constexpr size_t CompileHeadroom = size_t(1) << 20;

// What every compilation of one compiler shares.
struct CompileContext {
    CompileContext() = default;
    explicit CompileContext(CodegenHost* owner) : compiler(owner) { }

    // The object in whose scope names of the body resolve (0 = none); each
    // compilation overwrites it with its caller's scope object.
    uint64_t scopeObject = 0;
    CodegenHost* compiler = nullptr;

    // The source unit being compiled: its path (written into every
    // diagnostic) and its file id in the debug data.
    KString sourcePath;
    uint16_t sourceFileId = 0;
    // The component services of the unit; null compiles without a component
    // context (every name is local or global).
    ComponentServices* services = nullptr;
    // The names of the bindings of the body's object, resolved once for the
    // unit (direct_binding.h); null resolves each binding's names.
    DirectBindingNames* directNames = nullptr;
    // The compound's methods selected on a worker ahead of its layout
    // (ahead_methods.h); null selects every method here.
    const AheadMethods* aheadMethods = nullptr;

    // The module-data offset of every function's code emitted so far (its
    // InitFrame), in emission order: the verifier's function list.
    std::vector<uint64_t> emittedFunctions;
    // The code block of the last compilation that emitted one.
    uint64_t lastCodeOffset = 0;
    uint64_t lastCodeLength = 0;

    CodegenHost* owner() const { return compiler; }
    KString unitName() const { return sourcePath; }
    uint16_t fileIndex() const { return sourceFileId; }
};

// Compiles one body into the function cell at cell (an untagged module-data
// offset of an 8-byte word). True only when bytecode was emitted without
// errors; errors receives this compilation's diagnostics. ownerObject and
// typeScope are tagged words: bit 0 set is an offset into the module data,
// otherwise a direct pointer.
bool compileFunction(CompileContext& context, int32_t kind, uint64_t cell, uint64_t ownerObject, uint64_t scopeObject,
    uint32_t propertyIndex, Silver::SourceLocation locationOverride, uint64_t typeScope, Silver::AST::Node* body,
    const IR::Typed& expectedType, IR::Typed* resultType, const Codegen::FormalList& formals,
    Helium::ErrorList& errors);

// Selects every function of the module, emits the code block, fills the
// cell, appends the debug record and writes the assembly dump when asked for.
bool finishFunction(CompileContext& context, uint64_t cell, const Helium::IR::SourceRange& range,
    InstructionSelection& selection, IR::Module* module, IR::Function* main, Helium::ErrorList& errors);

// Whether the compiles of compiler may place methods selected ahead: those
// that take the direct path (no debug data, listings, checks or
// suggestions).
bool selectsMethodsAhead(const CodegenHost& compiler);

// A zeroed 8-byte cell at the end of the module data: its untagged offset.
uint64_t allocateFunctionCell(CompileContext& context);

// The wrappers: each allocates a fresh cell (except compileMethod) and
// returns its offset, 0 when nothing was produced.
uint64_t compileBinding(CompileContext& context, uint64_t ownerObject, uint32_t propertyIndex, uint64_t scopeObject,
    uint64_t typeScope, Silver::AST::Node* body, Silver::SourceLocation locationOverride, Helium::ErrorList& errors);
// The initial value of a static property: compiled without an owner
// instance, against the declared type of property propertyIndex of the
// meta-object typeScope names (a tagged word, as above).
uint64_t compileInitialiser(CompileContext& context, uint64_t typeScope, uint32_t propertyIndex,
    Silver::AST::Node* body, Silver::SourceLocation locationOverride, Helium::ErrorList& errors);
uint64_t compilePropertyReference(CompileContext& context, uint64_t scopeObject, Silver::AST::Node* body,
    IR::Typed* resultType, Helium::ErrorList& errors);
uint64_t compileTypedValue(CompileContext& context, uint64_t scopeObject, uint64_t typeScope,
    const IR::Typed& expectedType, Silver::AST::Node* body, Helium::ErrorList& errors);
uint64_t compileCondition(CompileContext& context, uint64_t scopeObject, bool hasEvent,
    const Codegen::FormalList& formals, Silver::AST::Node* body, Helium::ErrorList& errors);
uint64_t compileEventHandler(CompileContext& context, uint64_t scopeObject, bool task, const IR::Typed& expectedType,
    const Codegen::FormalList& formals, Silver::AST::Node* body, Helium::ErrorList& errors);
uint64_t compileMemberHandler(CompileContext& context, uint64_t scopeObject, uint64_t typeScope, bool bothEventBits,
    const IR::Typed& expectedType, const Codegen::FormalList& formals, Silver::AST::Node* body,
    Helium::ErrorList& errors);
bool compileMethod(CompileContext& context, uint64_t cell, uint64_t scopeObject, uint64_t typeScope,
    Silver::AST::Node* body, Helium::ErrorList& errors);
// One anchor function of the constraint pass (a Float result) in a fresh
// cell: its offset, 0 when nothing was produced.
uint64_t compileAnchorFunction(CompileContext& context, const AnchorRequest& request, Helium::ErrorList& errors);

} // namespace Ruda
