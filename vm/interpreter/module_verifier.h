#pragma once

// Checks the code of a compiled module before any of it runs. Modules reach
// the VM from outside the process (the on-disk cache, the preview link), so
// every handler word, instruction extent, jump target, register, image
// reference and table index is checked against the function and the tables
// it will run with.

#include "core/result/kresult.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/register_types.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Ruda::VM {

// The sizes of the tables that instruction operands index.
struct VerifierTables {
    // A table whose size is not known: its indexes are not checked (the
    // interpreter refuses the opcodes that read it until it exists).
    static constexpr uint32_t Unchecked = 0xFFFFFFFFu;

    uint32_t binaryOperators = 0;
    uint32_t unaryOperators = 0;
    uint32_t nullaryOperators = 0;
    uint32_t stdlibProperties = 0; // the standard library's property table
    uint32_t nativeMembers = 0; // the native member table
    uint32_t componentTypes = 0;
    uint32_t dispatchers = 0; // handle-operation dispatchers
    uint32_t enums = Unchecked; // built-in enumerations
    uint32_t markFunctions = Unchecked; // the collector's mark functions (layout entries)
    uint32_t objectDefault = Unchecked; // the default operation of object types
    // The role of each nullary operator (nullaryOperators entries): defaults
    // and Nullop run makers only, layouts set slots up and end them with the
    // operations of those roles. Null (tables made by hand): not checked.
    const NullaryRole* nullaryRoles = nullptr;
    // What native members and properties take and give: with it the values
    // of registers are followed and every receiver and typed argument of a
    // native member or property is checked; null (tables made by hand)
    // leaves registers untyped.
    const RegisterTyping* typing = nullptr;

    // The largest scope or saved-register storage a layout may ask for (a
    // stack scope block is made in the native frame).
    static constexpr uint32_t MaxLayoutStorage = 1u << 19;

    // The tables of this process: component types and dispatchers from their
    // registries; the operator and standard library tables from the sizes
    // registered with setOperatorTableSizes / setStdlibTableSizes (Unchecked
    // until their owners register them).
    static VerifierTables current();
    // Registered by the owners of the operator and standard library tables.
    static void setOperatorTableSizes(uint32_t binary, uint32_t unary, uint32_t nullary);
    static void setStdlibTableSizes(uint32_t properties, uint32_t nativeMembers);
};

// What a module declares of its functions' values and what its call sites
// hand over, as register forms. A function's declaration types the values
// its code reads through LoadArgument and what it returns; a call site's
// record is what the caller's code hands over in its argument registers and
// expects back (its result's default names the type). Where a call's
// callee is known only at run time, the interpreter compares the two
// (ModuleTypes::callFits) before the callee runs.
struct FunctionTypes {
    uint8_t result = RegisterType::Any;
    std::vector<uint8_t> parameters; // positional parameters; beyond them Any
    // Named arguments, by name id: at a call site what it hands over; of a
    // callee what its code reads them as (LoadOptArgument, by the default it
    // names where the argument is missing).
    std::vector<std::pair<uint32_t, uint8_t>> named;
};

struct ModuleTypes {
    // Declared by the module, by function offset.
    std::unordered_map<uint64_t, FunctionTypes> functions;
    // Found by the verifier at each CallFunction, by instruction offset.
    std::unordered_map<uint64_t, FunctionTypes> callSites;
    // What each function's code reads its named arguments as (the named
    // part of a FunctionTypes), by function offset.
    std::unordered_map<uint64_t, FunctionTypes> namedReads;
    // What each RetBinding hands its binding's target, and each store
    // through an alias stores, by instruction offset: the target is found as
    // the code runs.
    std::unordered_map<uint64_t, uint8_t> handedForms;

    // Whether the callee's declaration takes what the call site hands over
    // and gives what it expects. A site without a record hands over and
    // expects untyped values; a callee without a declaration takes anything
    // and gives an untyped value, which fits only a site that expects none.
    // The named arguments handed over must be of the forms the callee reads
    // them as (namedReads: null, or without a name, reads it untyped).
    static bool callFits(
        const FunctionTypes* site, const FunctionTypes* callee, const FunctionTypes* namedReads = nullptr);
};

// Image bytes that checked code reads in place as it runs, as (offset,
// bytes): its instructions, and the function records, layouts, argument
// lists and texts it names. Nothing may write over them once they are
// checked (KivoModule::keepInPlace).
using ImageExtents = std::vector<std::pair<uint64_t, uint64_t>>;

class ModuleVerifier {
public:
    // Verifies every function whose InitFrame lies at one of the image
    // offsets given, and every function reached from them through a
    // FunctionInfo record (LoadClosure). Fails with Corrupt and the refusal
    // line as message; logs nothing. With types, a declared function's
    // arguments and returns are typed from its declaration, and every
    // CallFunction's record is added to types->callSites. With kept, the
    // extents the accepted code reads in place are added to it.
    static KResult<void> verify(const char* image, size_t imageBytes, const std::vector<uint64_t>& functions,
        const VerifierTables& tables, ModuleTypes* types = nullptr, ImageExtents* kept = nullptr);
    // Checks the compiled state machine whose header is at an image offset:
    // the header, its eventless list and the transition entries it lists.
    // With kept, the extents of what was checked (read in place as the
    // machine runs) are added to it.
    static KResult<void> verifyMachine(
        const char* image, size_t imageBytes, uint64_t header, ImageExtents* kept = nullptr);
    // Checks transition entries (offsets from the machine header) of that
    // machine: each inside the image after the state entries, its state
    // references inside the states before it and its slot range inside the
    // machine's slots; the entered and exited nodes of the states it names.
    static KResult<void> verifyTransitions(const char* image, size_t imageBytes, uint64_t header,
        const uint32_t* offsets, size_t count, ImageExtents* kept = nullptr);
    // A receiver record (kind-5 node) at an image offset: its transition
    // count must fit the image, then its transitions are checked. Its first
    // word, the node's link, is not kept.
    static KResult<void> verifyReceiver(
        const char* image, size_t imageBytes, uint64_t header, uint64_t receiver, ImageExtents* kept = nullptr);
    // The same; false after one refusal line in the log.
    static bool accept(const char* image, size_t imageBytes, const std::vector<uint64_t>& functions,
        const VerifierTables& tables, ModuleTypes* types = nullptr, ImageExtents* kept = nullptr);
};

} // namespace Ruda::VM
