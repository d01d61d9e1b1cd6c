#pragma once

// The bytecode interpreter: direct-threaded dispatch over the handler words of
// opcodes.def, one activation record per invocation on the native stack.

#include "core/string/kstring.h"

#include <cstdint>
#include <ostream>

class Context;
class KLog;
class KivoModule;

namespace Ruda::VM {

struct JSContext;
struct FunctionTypes;

// One running invocation, innermost first.
struct ActivationRecord {
    ActivationRecord* previous = nullptr;
    Context* context = nullptr;
    uint32_t location = 0; // location id of the running instruction; 0 until one carries it
    uint8_t assigning = 0; // 1 once the binding's value is being written
    uint32_t depth = 0; // 0 for the outermost
    // The call instruction of a component member being called from this
    // frame (its call record is compared with a script callee's declaration).
    const void* callSite = nullptr;
};

class VME {
public:
    // With a table request: stores the address of the 217 handler words and
    // returns. Otherwise runs the function whose first instruction is at code
    // until it returns or is abandoned; a null code pointer does nothing.
    void operator()(JSContext* context, const uint8_t* code, const int64_t** tableRequest);

    // Runs code for native callers. Code inside a loaded module's image runs
    // only after the module verifier accepted the function (and what it
    // reaches through function records); a refused function logs one line,
    // once, and never runs.
    static void run(JSContext* context, const uint8_t* code);
    static bool codeAccepted(KivoModule* module, const uint8_t* code);
    // The handler words, indexed by opcode; obtained once and cached.
    static const int64_t* handlerTable();
    // The opcode whose handler word this is, or -1.
    static int opcodeOfHandler(int64_t word);
    // Gives up the running chain after one log line naming why (an operator
    // whose values are not supported yet); the invocations leave without a
    // result as soon as control is back in them.
    // A null why gives it up without a line (the caller logged its own).
    static void abandon(const char* why);
    // The clock of the long-run checks, in nanoseconds: the steady clock
    // unless a test sets another (null restores it).
    using Clock = uint64_t (*)();
    static void setClock(Clock clock);
    // Whether the running chain is being given up (native code called from
    // script checks it after its own call-outs).
    static bool isAbandoning();
    // Whether a script callee's declared types take what the running frame's
    // member call being made (its call instruction) hands over and give what
    // it expects (logs a refusal once per pair when not).
    static bool memberCallAgrees(const Context* calleeContext, const char* calleeCode);
    // The same for a native method: the values handed over must be of the
    // forms of the parameter types its signature names (logs a refusal once
    // per call instruction when not).
    // Named arguments must be options the record lists, of their types, and
    // the method's result of the form the site expects.
    // (method: the method's MetaObject::MethodData signature record; call:
    // the call it is handed.)
    static bool nativeCallAgrees(const void* method, const JSContext* call);
    // The register form the module verifier found the instruction at pc of
    // the running code hands over (a binding's result, a value stored
    // through an alias); any value where nothing is known.
    static uint8_t handedForm(const JSContext* js, const void* pc);
    // Whether pc lies in the module's code: its offset there, and the
    // verifier's record of the call instruction at it (null when none).
    static bool callSiteOf(const KivoModule* module, const void* pc, uint64_t& offset, const FunctionTypes*& record);

    // While one exists, outermost entries read no clock for the canvas's
    // script time: the batch reads it at its two ends and counts all of its
    // time, native work between the entries included (building a list's rows
    // runs two short evaluations per row). Main thread only.
    class ScriptTimeBatch {
    public:
        ScriptTimeBatch();
        ~ScriptTimeBatch();
        ScriptTimeBatch(const ScriptTimeBatch&) = delete;
        ScriptTimeBatch& operator=(const ScriptTimeBatch&) = delete;

    private:
        uint64_t m_start = 0;
        bool m_counting = false;
    };

    // Diagnostics.
    struct Location {
        Context* context = nullptr;
        uint32_t location = 0;
    };
    static bool isRunning();
    static ActivationRecord* currentActivation();
    static Location currentLocation();
    static KString currentLocationFile();
    static void printLocation();
    static void logBacktrace(unsigned limit = ~0u);
    static void printBacktrace(unsigned limit = ~0u);
    static void writeBacktrace(ActivationRecord* from, std::ostream& out, unsigned limit, int flags);
    static void logBacktraceTo(ActivationRecord* from, KLog& record, unsigned limit, int flags);
    static KString nativeBacktrace();

    // Flags of a backtrace request.
    static constexpr int ScriptFrames = 1;
    static constexpr int NativeFrames = 2;

    // The native stack an outermost invocation may use below its own frame
    // before the innermost call is abandoned (no host stops deep recursion
    // otherwise): stackBudgetFor the process's stack limit.
    static size_t stackBudget();
    // The budget for a stack limit in bytes (0 when there is none): half the
    // limit, whatever its size, so the budget always ends inside the stack;
    // 4 MB without a limit.
    static size_t stackBudgetFor(size_t stackLimit);
    // The most register cells one frame may ask for.
    static constexpr uint32_t MaxRegisterCells = 1u << 16;
};

} // namespace Ruda::VM
