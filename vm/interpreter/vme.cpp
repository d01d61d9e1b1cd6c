#include "vm/interpreter/vme.h"

#include "core/log/klog.h"
#include "vm/containers/dictionary_interface.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/anchor_hook.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/canvas_hooks.h"
#include "vm/interpreter/continuation_suspend.h"
#include "vm/interpreter/instruction_operands.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/native_call.h"
#include "vm/interpreter/register_cells.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/scope_block.h"
#include "vm/models/for_each.h"
#include "vm/models/system_model.h"
#include "vm/object/context.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"
#include "vm/object/type_registry.h"
#include "vm/object/vm_log.h"

#include <algorithm>
#include <alloca.h>
#include <bit>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <new>
#include <string>
#include <sys/resource.h>
#include <unordered_map>
#include <vector>

namespace Ruda::VM {

namespace {

// Process-wide interpreter state; main thread only.
struct State {
    ActivationRecord* current = nullptr;
    uint64_t runStart = 0;
    bool runClockStarted = false; // runStart holds the run's first clock reading
    uint64_t outerStart = 0; // when the outermost invocation began
    uint64_t runReported = 0;
    uint64_t instructions = 0; // bytes of code jumped back over since the last clock reading
    uint32_t calls = 0; // nested calls since the last clock reading at a call
    const char* stackBase = nullptr; // the outermost invocation's frame
    size_t stackBudget = 0;
    bool abandoning = false; // unwinding the whole chain after a refusal
    uint32_t timeBatches = 0; // open ScriptTimeBatch scopes
};
State s_state;

// Clock units: nanoseconds of the steady clock.
constexpr uint64_t LongRunThreshold = 100'000'000;
constexpr uint64_t TimeCheckInstructions = 513;
// The longest instruction: a loop body of n bytes holds at least n / this
// many instructions.
constexpr uint64_t LongestInstruction = [] {
    uint32_t longest = 0;
    for (const OpcodeInfo& info : opcodeTable)
        longest = info.size > longest ? info.size : longest;
    return longest;
}();

VME::Clock s_clock = nullptr;

uint64_t now()
{
    if (s_clock)
        return s_clock();
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Calls between clock readings at call entries (a chain of calls without a
// backward jump still meets the long-run check).
constexpr uint32_t TimeCheckCalls = 64;

// Logs why the running chain is given up and unwinds it: every invocation
// leaves without a result as soon as control is back in it.
void abandonChain(const char* why, const std::string& detail = {})
{
    if (s_state.abandoning)
        return;
    s_state.abandoning = true;
    if (why) {
        KLog log(static_cast<const void*>(s_state.current ? s_state.current->context : nullptr));
        log << "Kivo VM: " << why;
        if (!detail.empty())
            log << " " << detail;
        log << "; the call is abandoned";
    }
    // Hosts that end a run on a VM error learn of it while the chain is
    // still there to be printed.
    if (Runtime* runtime = Runtime::current())
        runtime->abandonListeners(s_state.current ? s_state.current->context : nullptr);
}

using namespace Cells;

inline bool bothNaN(double a, double b)
{
    return std::isnan(a) && std::isnan(b);
}

// The typed binary operations that run in the handler, each by its name in
// the binary operator table (the Inline rows of KIVO_TYPED_BINOPS); a row
// marked Inline without a body here does not compile.
namespace TypedBinops {
[[gnu::always_inline]] inline uint64_t And_u32(uint64_t a, uint64_t b)
{
    return u32(a) & u32(b);
}
[[gnu::always_inline]] inline uint64_t Or_u32(uint64_t a, uint64_t b)
{
    return u32(a) | u32(b);
}
[[gnu::always_inline]] inline uint64_t Xor_u32(uint64_t a, uint64_t b)
{
    return u32(a) ^ u32(b);
}
[[gnu::always_inline]] inline uint64_t AndNot_u32(uint64_t a, uint64_t b)
{
    return u32(a) & ~u32(b);
}
[[gnu::always_inline]] inline uint64_t Add_i32(uint64_t a, uint64_t b)
{
    return saturatedI32(int64_t(i32(a)) + i32(b));
}
[[gnu::always_inline]] inline uint64_t Add_u32(uint64_t a, uint64_t b)
{
    return uint32_t(u32(a) + u32(b));
}
[[gnu::always_inline]] inline uint64_t Add_f64(uint64_t a, uint64_t b)
{
    return fromF64(f64(a) + f64(b));
}
[[gnu::always_inline]] inline uint64_t Sub_i32(uint64_t a, uint64_t b)
{
    return saturatedI32(int64_t(i32(a)) - i32(b));
}
[[gnu::always_inline]] inline uint64_t Sub_u32(uint64_t a, uint64_t b)
{
    return uint32_t(u32(a) - u32(b));
}
[[gnu::always_inline]] inline uint64_t Sub_f64(uint64_t a, uint64_t b)
{
    return fromF64(f64(a) - f64(b));
}
[[gnu::always_inline]] inline uint64_t Mul_i32(uint64_t a, uint64_t b)
{
    return saturatedI32(int64_t(i32(a)) * i32(b));
}
[[gnu::always_inline]] inline uint64_t Mul_u32(uint64_t a, uint64_t b)
{
    return uint32_t(u32(a) * u32(b));
}
[[gnu::always_inline]] inline uint64_t Mul_f64(uint64_t a, uint64_t b)
{
    return fromF64(f64(a) * f64(b));
}
[[gnu::always_inline]] inline uint64_t Pow_f64(uint64_t a, uint64_t b)
{
    return fromF64(std::pow(f64(a), f64(b)));
}
[[gnu::always_inline]] inline uint64_t Div_f64(uint64_t a, uint64_t b)
{
    return fromF64(f64(a) / f64(b));
}
[[gnu::always_inline]] inline uint64_t Mod_i32(uint64_t a, uint64_t b)
{
    return (i32(b) == 0 || i32(b) == -1) ? 0 : uint32_t(i32(a) % i32(b));
}
[[gnu::always_inline]] inline uint64_t Mod_u32(uint64_t a, uint64_t b)
{
    return u32(b) == 0 ? 0 : u32(a) % u32(b);
}
[[gnu::always_inline]] inline uint64_t Mod_f64(uint64_t a, uint64_t b)
{
    return fromF64(std::fmod(f64(a), f64(b)));
}
[[gnu::always_inline]] inline uint64_t Shl_u32(uint64_t a, uint64_t b)
{
    return uint32_t(u32(a) << (u32(b) & 31));
}
[[gnu::always_inline]] inline uint64_t Shr_i32(uint64_t a, uint64_t b)
{
    return uint32_t(i32(a) >> (u32(b) & 31));
}
[[gnu::always_inline]] inline uint64_t Shr_u32(uint64_t a, uint64_t b)
{
    return u32(a) >> (u32(b) & 31);
}
[[gnu::always_inline]] inline uint64_t Gt_i32(uint64_t a, uint64_t b)
{
    return fromBool(i32(a) > i32(b));
}
[[gnu::always_inline]] inline uint64_t Gt_u32(uint64_t a, uint64_t b)
{
    return fromBool(u32(a) > u32(b));
}
[[gnu::always_inline]] inline uint64_t Gt_f64(uint64_t a, uint64_t b)
{
    return fromBool(f64(a) > f64(b));
}
[[gnu::always_inline]] inline uint64_t Lt_i32(uint64_t a, uint64_t b)
{
    return fromBool(i32(a) < i32(b));
}
[[gnu::always_inline]] inline uint64_t Lt_u32(uint64_t a, uint64_t b)
{
    return fromBool(u32(a) < u32(b));
}
[[gnu::always_inline]] inline uint64_t Lt_f64(uint64_t a, uint64_t b)
{
    return fromBool(f64(a) < f64(b));
}
[[gnu::always_inline]] inline uint64_t Ge_i32(uint64_t a, uint64_t b)
{
    return fromBool(i32(a) >= i32(b));
}
[[gnu::always_inline]] inline uint64_t Ge_u32(uint64_t a, uint64_t b)
{
    return fromBool(u32(a) >= u32(b));
}
[[gnu::always_inline]] inline uint64_t Ge_f64(uint64_t a, uint64_t b)
{
    return fromBool(f64(a) >= f64(b) || bothNaN(f64(a), f64(b)));
}
[[gnu::always_inline]] inline uint64_t Le_i32(uint64_t a, uint64_t b)
{
    return fromBool(i32(a) <= i32(b));
}
[[gnu::always_inline]] inline uint64_t Le_u32(uint64_t a, uint64_t b)
{
    return fromBool(u32(a) <= u32(b));
}
[[gnu::always_inline]] inline uint64_t Le_f64(uint64_t a, uint64_t b)
{
    return fromBool(f64(a) <= f64(b) || bothNaN(f64(a), f64(b)));
}
[[gnu::always_inline]] inline uint64_t Eq_f64(uint64_t a, uint64_t b)
{
    return fromBool(f64(a) == f64(b) || bothNaN(f64(a), f64(b)));
}
[[gnu::always_inline]] inline uint64_t Ne_f64(uint64_t a, uint64_t b)
{
    return fromBool(!(f64(a) == f64(b) || bothNaN(f64(a), f64(b))));
}
[[gnu::always_inline]] inline uint64_t Eq_ptr(uint64_t a, uint64_t b)
{
    return fromBool(a == b);
}
[[gnu::always_inline]] inline uint64_t Ne_ptr(uint64_t a, uint64_t b)
{
    return fromBool(a != b);
}
} // namespace TypedBinops

// The variable at offset of the scope block depth levels up from scope, or
// null when there is no such block or the variable lies outside it.
char* scopeVariable(ScopeBlock* scope, uint32_t depth, uint64_t offset)
{
    while (scope && depth--)
        scope = scope->parent;
    if (!scope || offset > scope->layout->storageBytes || scope->layout->storageBytes - offset < 8)
        return nullptr;
    return scope->storage() + offset;
}

// Whether a script function called through a function value (its callee
// known only now) takes what the call site hands over and gives what it
// expects: the verifier's record of the site against the callee's
// declaration. Agreeing pairs are kept (per thread, by the modules' ids and
// offsets); a pair that does not agree logs one line, once, and the call is
// not made.
[[gnu::noinline]] bool callTypesAgreeSlow(
    KivoModule* callerModule, uint64_t site, KivoModule* calleeModule, uint64_t callee)
{
    const ModuleTypes* callerTypes = callerModule ? callerModule->types() : nullptr;
    const ModuleTypes* calleeTypes = calleeModule ? calleeModule->types() : nullptr;
    const FunctionTypes* siteRecord = nullptr;
    if (callerTypes) {
        auto found = callerTypes->callSites.find(site);
        siteRecord = found == callerTypes->callSites.end() ? nullptr : &found->second;
    }
    const FunctionTypes* declaration = nullptr;
    const FunctionTypes* namedReads = nullptr;
    if (calleeTypes) {
        auto found = calleeTypes->functions.find(callee);
        declaration = found == calleeTypes->functions.end() ? nullptr : &found->second;
        auto reads = calleeTypes->namedReads.find(callee);
        namedReads = reads == calleeTypes->namedReads.end() ? nullptr : &reads->second;
    }
    if (ModuleTypes::callFits(siteRecord, declaration, namedReads))
        return true;
    static std::unordered_map<uint64_t, bool> reported;
    const uint64_t key = (uint64_t(callerModule ? callerModule->id() : 0) << 48) ^
        (uint64_t(calleeModule ? calleeModule->id() : 0) << 32) ^ (site << 20) ^ callee;
    if (reported.emplace(key, true).second)
        logRefusal(("the call at code offset " + std::to_string(site) + " hands its callee at " +
            std::to_string(callee) + " values of other types than it declares")
                       .c_str());
    return false;
}

} // namespace

// What the verifier found an instruction hands over (Any where nothing is
// known: code of no module, or verified without its declarations).
uint8_t VME::handedForm(const JSContext* js, const void* pc)
{
    KivoModule* module = js->context ? js->context->module : nullptr;
    const ModuleTypes* types = module ? module->types() : nullptr;
    const char* base = module ? module->imageBase() : nullptr;
    const char* at = static_cast<const char*>(pc);
    if (!types || !base || at < base || at >= base + module->imageSize())
        return RegisterType::Any;
    auto found = types->handedForms.find(static_cast<uint64_t>(at - base));
    return found == types->handedForms.end() ? RegisterType::Any : found->second;
}

namespace {

[[gnu::noinline]] bool callTypesAgreeByOffsets(
    const Context* caller, const void* pc, const Context* calleeContext, const char* calleeCode)
{
    KivoModule* callerModule = caller ? caller->module : nullptr;
    KivoModule* calleeModule = calleeContext ? calleeContext->module : nullptr;
    const bool callerTyped = callerModule && callerModule->types();
    const bool calleeTyped = calleeModule && calleeModule->types();
    if (!callerTyped && !calleeTyped)
        return true;
    auto offsetIn = [](KivoModule* module, const void* at) -> uint64_t {
        const char* base = module ? module->imageBase() : nullptr;
        const char* p = static_cast<const char*>(at);
        return base && p >= base && p < base + module->imageSize() ? static_cast<uint64_t>(p - base) : ~uint64_t(0);
    };
    const uint64_t site = offsetIn(callerModule, pc);
    const uint64_t callee = offsetIn(calleeModule, calleeCode);
    struct Agreed {
        uint32_t callerId = 0, calleeId = 0;
        uint64_t site = 0, callee = 0;
    };
    thread_local Agreed agreed[256];
    const uint32_t callerId = callerModule ? callerModule->id() : 0;
    const uint32_t calleeId = calleeModule ? calleeModule->id() : 0;
    Agreed& slot = agreed[((site * 0x9E3779B97F4A7C15ull) ^ callee ^ (uint64_t(calleeId) << 7)) >> 3 & 255];
    if (slot.site == site && slot.callee == callee && slot.callerId == callerId && slot.calleeId == calleeId &&
        (slot.callerId | slot.calleeId) != 0)
        return true;
    if (!callTypesAgreeSlow(callerModule, site, calleeModule, callee))
        return false;
    slot = {callerId, calleeId, site, callee};
    return true;
}

// callTypesAgree's answer for the pairs met last, by the instruction's and
// the callee code's addresses and the two modules' ids (a module's image
// stays where it is for its life, and ids are never reused): a call made
// again costs a few compares, inline in the call handlers.
[[gnu::always_inline]] inline bool callTypesAgree(
    const Context* caller, const void* pc, const Context* calleeContext, const char* calleeCode)
{
    struct Recent {
        const void* pc = nullptr;
        const char* code = nullptr;
        uint32_t callerId = 0, calleeId = 0;
    };
    thread_local Recent recent[256];
    const KivoModule* callerModule = caller ? caller->module : nullptr;
    const KivoModule* calleeModule = calleeContext ? calleeContext->module : nullptr;
    const uint32_t callerId = callerModule ? callerModule->id() : 0;
    const uint32_t calleeId = calleeModule ? calleeModule->id() : 0;
    Recent& slot =
        recent[((reinterpret_cast<uintptr_t>(pc) >> 3) ^ (reinterpret_cast<uintptr_t>(calleeCode) >> 4)) & 255];
    if (slot.pc == pc && slot.code == calleeCode && slot.callerId == callerId && slot.calleeId == calleeId && pc)
        return true;
    if (!callTypesAgreeByOffsets(caller, pc, calleeContext, calleeCode))
        return false;
    slot = {pc, calleeCode, callerId, calleeId};
    return true;
}

// VME::codeAccepted for code a method call enters, the last accepted entries
// remembered by the code's address and its module's id (ids are never
// reused; the interpreter runs on the main thread only).
bool methodCodeAccepted(KivoModule* module, const uint8_t* code)
{
    struct Accepted {
        const uint8_t* code = nullptr;
        uint32_t moduleId = 0;
    };
    static Accepted memo[64];
    Accepted& slot = memo[(reinterpret_cast<uintptr_t>(code) >> 4) & 63];
    if (slot.code == code && slot.moduleId == module->id())
        return true;
    if (!VME::codeAccepted(module, code))
        return false;
    slot = {code, module->id()};
    return true;
}

// A compiled method call site's last callee whose entry passed the checks
// (the cell's bounds in the callee's image, the declared types against the
// site's, the verifier's gate): the same site calling the same entry of the
// same image again skips them. An image stays where it is for its module's
// life, so while no module has been destroyed since an entry was kept, its
// site and image addresses name the modules it was checked with; main
// thread only.
struct MethodSite {
    const char* pc = nullptr;
    const char* imageBase = nullptr; // never null in a kept entry
    uint64_t cell = 0; // the callee's code cell, as an offset into its image
    uint64_t entry = 0; // the cell's word when it was checked
    const char* code = nullptr;
    uint32_t destroyed = 0; // KivoModule::destroyedCount() when kept
    uint32_t cleared = 0; // inlineCells(code)
};

MethodSite s_methodSites[256];

[[gnu::always_inline]] inline MethodSite& methodSiteFor(const char* pc)
{
    return s_methodSites[(reinterpret_cast<uintptr_t>(pc) >> 3) & 255];
}

// The two compiled method call forms share their operands past the
// receiver, CallKivoObjMember's lying 8 bytes further on (its receiver is a
// reference word, not a register); dst is at the same place in both.
constexpr uint32_t MethodCallShift = 8;
static_assert(offsetof(Op::CallKivoObjMember, dst) == offsetof(Op::CallKivoMember, dst));
static_assert(offsetof(Op::CallKivoObjMember, member) == offsetof(Op::CallKivoMember, member) + MethodCallShift);
static_assert(offsetof(Op::CallKivoObjMember, defaultOp) == offsetof(Op::CallKivoMember, defaultOp) + MethodCallShift);
static_assert(offsetof(Op::CallKivoObjMember, argc) == offsetof(Op::CallKivoMember, argc) + MethodCallShift);
static_assert(offsetof(Op::CallKivoObjMember, args) == offsetof(Op::CallKivoMember, args) + MethodCallShift);
static_assert(Op::CallKivoObjMember::size == Op::CallKivoMember::size + MethodCallShift);
static_assert(offsetof(PropertyOperand, word) == 0);

// A script frame run inside the invocation of its caller instead of a
// nested one (a compiled method called without named arguments whose frame
// has no scope block of its own and evaluates no binding): what the nested
// invocation kept on the native stack, in a record of the frame stack. Its
// register file follows it.
struct InlineFrame {
    InlineFrame* below = nullptr; // the frame that called this one inline, or null for the invocation's own
    const char* callerPc = nullptr; // the call instruction
    uint64_t* callerRegs = nullptr;
    JSContext* callerJs = nullptr;
    const MemoryPool::Mark* callerMark = nullptr;
    uint64_t* destination = nullptr; // where the result goes once the frame returned
    uint32_t callSize = 0; // of the call instruction
    uint64_t result = 0;
    MemoryPool::Mark mark;
    JSContext js{nullptr};
    ActivationRecord activation;
};

// The frame stack: frames of every invocation, innermost on top. A call that
// does not fit takes a nested invocation instead (which checks the native
// stack as before). Zero pages until used.
constexpr size_t FrameStackBytes = size_t(1) << 19;
alignas(64) char s_frameStack[FrameStackBytes];
char* s_frameTop = s_frameStack;
static_assert(sizeof(InlineFrame) % 16 == 0);

// The register cells a frame of the function at code (verified) clears
// when it runs inline, a multiple of 4; 0 when it cannot: it does not start
// with its InitFrame, has a scope block, evaluates a binding or asks for
// too many cells.
uint32_t inlineCells(const char* code)
{
    // InitFrame's handler word is 0: the handlers are addressed from it.
    if (readField<int64_t>(code, 0) != 0)
        return 0;
    const Op::InitFrame& init = operandsAt<Op::InitFrame>(code);
    const uint32_t cells = registerCells(init.frameWord);
    if (init.scopeLayout >= 4 || (init.frameWord & FrameFlags::Binding) || cells > VME::MaxRegisterCells)
        return 0;
    return (cells + 3) & ~uint32_t(3);
}

// Whether a frame of that many cells fits on the frame stack.
[[gnu::always_inline]] inline bool frameStackHolds(uint32_t cells)
{
    return size_t(s_frameStack + FrameStackBytes - s_frameTop) >= sizeof(InlineFrame) + size_t(cells) * 8;
}

// What every call from script code checks on entering its callee at the
// given depth: the listeners of deep calls (every 128 levels) and of long
// runs (the clock read every 64 calls); whether the callee may run (its
// context alive, the chain not being given up).
[[gnu::always_inline]] inline bool nestedCallMayRun(Runtime* runtime, Context* context, uint32_t depth)
{
    if (depth % 128 == 0)
        runtime->deepCallListeners(context, static_cast<int>(depth));
    if (++s_state.calls >= TimeCheckCalls && !s_state.abandoning) {
        s_state.calls = 0;
        const uint64_t t = now();
        if (!s_state.runClockStarted) {
            s_state.runClockStarted = true;
            s_state.runStart = t;
        } else if (t - s_state.runStart >= LongRunThreshold) {
            s_state.runReported += t - s_state.runStart;
            s_state.runStart = t;
            runtime->longRunListeners(context, s_state.runReported / 1'000'000);
        }
    }
    return !((context && context->isDying()) || s_state.abandoning);
}

} // namespace

// Every row's handler is the label L_<Name> below, except for the rows
// listed here, which get a handler that refuses the opcode with one log line.
// A new row needs its handler (or a line here): a missing label does not
// compile.
#define VME_CAT_(a, b) a##b
#define VME_CAT(a, b) VME_CAT_(a, b)
#define VME_SECOND(a, b, ...) b
#define VME_PROBE(...) VME_SECOND(__VA_ARGS__, 0, ~)
#define VME_REFUSED(name) VME_PROBE(VME_CAT(VME_NO_HANDLER_, name))

// The handler word of a row: its label's distance from InitFrame's.
#define VME_LABEL_WORD(label) (static_cast<const char*>(&&label) - static_cast<const char*>(&&L_InitFrame)),
#define VME_WORD_0(name) VME_LABEL_WORD(L_##name)
#define VME_WORD_1(name) VME_LABEL_WORD(U_##name)
#define VME_WORD(n, name, size, ops) VME_CAT(VME_WORD_, VME_REFUSED(name))(name)
#define VME_TYPED_WORD_BINOP(i, op, form, ...) VME_LABEL_WORD(L_Binop_##op)
#define VME_TYPED_WORD_RIGHT(i, op, form, ...) VME_LABEL_WORD(L_BinopConstRight_##op)
#define VME_TYPED_WORD_LEFT(i, op, form, ...) VME_LABEL_WORD(L_BinopConstLeft_##op)

// A refusing handler: each stores its own number, so no two share an address.
#define VME_STUB_0(n, name)
#define VME_STUB_1(n, name)                                                                                            \
    U_##name : failing = n;                                                                                            \
    goto unimplemented;
#define VME_STUB(n, name, size, ops) VME_CAT(VME_STUB_, VME_REFUSED(name))(n, name)

#define VME_DISPATCH() goto* static_cast<const void*>(handlerBase + readField<int64_t>(pc, 0))
#define VME_NEXT(size)                                                                                                 \
    do {                                                                                                               \
        pc += (size);                                                                                                  \
        VME_DISPATCH();                                                                                                \
    } while (0)
// Every handler starts by naming the instruction it runs: op is the
// instruction at pc as its operand struct (instruction_operands.h).
#define VME_OPERANDS(Name) const Op::Name& op = operandsAt<Op::Name>(pc)
#define VME_LOCATION() act->location = op.location

// Operator table calls; an operator may abandon the chain (values whose
// types have not landed), which the handler checks before going on.
#define VME_BINARY(index, out, left, right)                                                                            \
    IntrinsicOperators::binary()[index].function(js, &(out), &(left), &(right));                                       \
    if (s_state.abandoning)                                                                                            \
        goto leave;

// Typed binary forms: inline ones compute in the handler; call-out ones
// (strings and ranges) call the operator table entry of the same index.
#define VME_TYPED_Inline(i, name)                                                                                      \
    L_Binop_##name:                                                                                                    \
    {                                                                                                                  \
        VME_OPERANDS(Binop_##name);                                                                                    \
        regs[op.dst] = TypedBinops::name(regs[op.lhs], regs[op.rhs]);                                                  \
        VME_NEXT(op.size);                                                                                             \
    }                                                                                                                  \
    L_BinopConstRight_##name:                                                                                          \
    {                                                                                                                  \
        VME_OPERANDS(BinopConstRight_##name);                                                                          \
        regs[op.dst] = TypedBinops::name(regs[op.lhs], op.rhs);                                                        \
        VME_NEXT(op.size);                                                                                             \
    }                                                                                                                  \
    L_BinopConstLeft_##name:                                                                                           \
    {                                                                                                                  \
        VME_OPERANDS(BinopConstLeft_##name);                                                                           \
        regs[op.dst] = TypedBinops::name(op.lhs, regs[op.rhs]);                                                        \
        VME_NEXT(op.size);                                                                                             \
    }
#define VME_TYPED_CallOut(i, name)                                                                                     \
    L_Binop_##name:                                                                                                    \
    {                                                                                                                  \
        VME_OPERANDS(Binop_##name);                                                                                    \
        VME_BINARY(i, regs[op.dst], regs[op.lhs], regs[op.rhs]);                                                       \
        VME_NEXT(op.size);                                                                                             \
    }                                                                                                                  \
    L_BinopConstRight_##name:                                                                                          \
    {                                                                                                                  \
        VME_OPERANDS(BinopConstRight_##name);                                                                          \
        constant = op.rhs;                                                                                             \
        VME_BINARY(i, regs[op.dst], regs[op.lhs], constant);                                                           \
        VME_NEXT(op.size);                                                                                             \
    }                                                                                                                  \
    L_BinopConstLeft_##name:                                                                                           \
    {                                                                                                                  \
        VME_OPERANDS(BinopConstLeft_##name);                                                                           \
        constant = op.lhs;                                                                                             \
        VME_BINARY(i, regs[op.dst], constant, regs[op.rhs]);                                                           \
        VME_NEXT(op.size);                                                                                             \
    }
#define VME_TYPED(i, name, form, ...) VME_TYPED_##form(i, name)

void VME::operator()(JSContext* js, const uint8_t* code, const int64_t** tableRequest)
{
    static const int64_t table[OpcodeCount] = {KIVO_OPCODES_HEAD(VME_WORD) KIVO_TYPED_BINOPS(VME_TYPED_WORD_BINOP, ~)
            KIVO_TYPED_BINOPS(VME_TYPED_WORD_RIGHT, ~) KIVO_TYPED_BINOPS(VME_TYPED_WORD_LEFT, ~)
                KIVO_OPCODES_TAIL(VME_WORD)};
    if (tableRequest) {
        *tableRequest = table;
        return;
    }
    if (!code || !js)
        return;

    Runtime* runtime = js->runtime;
    const MemoryPool::Mark mark = runtime->pool.mark();
    ActivationRecord* previous = s_state.current;
    if (previous) {
        if (!nestedCallMayRun(runtime, js->context, previous->depth + 1)) {
            runtime->pool.rewindTo(mark);
            return;
        }
    } else {
        // The long-run clock starts at the run's first check (after 64 calls
        // or 513 instructions): most outermost entries, a binding's
        // evaluation, end before one and read no clock. Script time is read
        // only for a canvas that counts it, and then that reading starts the
        // long-run clock too.
        const bool timed = CanvasHooks::current() && !s_state.timeBatches;
        s_state.outerStart = timed ? now() : 0;
        s_state.runStart = s_state.outerStart;
        s_state.runClockStarted = timed;
        s_state.runReported = 0;
        s_state.instructions = 0;
        s_state.calls = 0;
        s_state.abandoning = false;
        s_state.stackBase = static_cast<const char*>(__builtin_frame_address(0));
        s_state.stackBudget = stackBudget();
    }
    ActivationRecord activation{previous, js->context, 0, 0, previous ? previous->depth + 1 : 0};
    s_state.current = &activation;
    // The running frame's record and pool mark: this invocation's own, or
    // those of the frame on top of inlineTop.
    ActivationRecord* act = &activation;
    const MemoryPool::Mark* frameMark = &mark;
    InlineFrame* inlineTop = nullptr; // the innermost frame this invocation runs inline

    const char* const handlerBase = reinterpret_cast<const char*>(&&L_InitFrame);
    const char* pc = reinterpret_cast<const char*>(code);
    // Image references resolve against the running context's image; read from
    // the context where needed, so the hot handlers keep their registers.
#define VME_IMAGE_BASE (js->context ? js->context->imageBase : nullptr)
    uint64_t* regs = static_cast<uint64_t*>(js->registers);
    ScopeBlock* ownScope = nullptr; // made by this invocation's InitFrame
    BindingInstance* countedBinding = nullptr; // whose nesting count this frame raised
    uint32_t failing = 0;
    int64_t backDistance = 0; // of the backward jump being taken
    const char* jumpAt = nullptr; // the jump instruction being taken
    uint64_t constant = 0; // the constant operand of an operator table call
    // A compiled method call, for the handler both forms share: the
    // receiver, and the instruction shifted so that its operands past the
    // receiver lie where CallKivoMember's do.
    struct {
        Object* object;
        const char* tail;
    } method{};
    // Handlers leave their blocks by computed gotos, which run no
    // destructors: objects that need one live here, for the whole invocation.
    std::vector<NamedArgument> named;
    const char* suspendRefusal = nullptr; // why an Await could not suspend the frame
    bool awaitedDone = false; // the tasks of an AwaitArray were all done
    VME_DISPATCH();

    // --- constants and moves ---
L_LoadNull : {
    VME_OPERANDS(LoadNull);
    regs[op.dst] = 0;
    VME_NEXT(op.size);
}
L_LoadBool : {
    VME_OPERANDS(LoadBool);
    regs[op.dst] = op.value;
    VME_NEXT(op.size);
}
L_LoadNumber : {
    VME_OPERANDS(LoadNumber);
    regs[op.dst] = fromF64(op.value);
    VME_NEXT(op.size);
}
L_LoadInt : {
    VME_OPERANDS(LoadInt);
    regs[op.dst] = static_cast<uint32_t>(op.value);
    VME_NEXT(op.size);
}
L_LoadUInt : {
    VME_OPERANDS(LoadUInt);
    regs[op.dst] = op.value;
    VME_NEXT(op.size);
}
L_LoadUIntPtr : {
    VME_OPERANDS(LoadUIntPtr);
    regs[op.dst] = op.value;
    VME_NEXT(op.size);
}
L_LoadColor : {
    VME_OPERANDS(LoadColor);
    regs[op.dst] = op.value;
    VME_NEXT(op.size);
}
L_LoadString : {
    VME_OPERANDS(LoadString);
    regs[op.dst] = reinterpret_cast<uintptr_t>(decodeImageRef(VME_IMAGE_BASE, op.text));
    VME_NEXT(op.size);
}
L_Move : {
    VME_OPERANDS(Move);
    regs[op.dst] = regs[op.src];
    VME_NEXT(op.size);
}

    // --- arguments and scope variables ---
L_LoadArgument : {
    VME_OPERANDS(LoadArgument);
    // Deferred changed handlers and event handlers pass fewer arguments than
    // declared: the missing ones read as zero.
    const uint32_t index = op.index;
    regs[op.dst] = index < js->argumentCount ? js->arguments[index] : 0;
    VME_NEXT(op.size);
}
L_LoadOptArgument : {
    VME_OPERANDS(LoadOptArgument);
    if (const uint64_t* slot = js->namedArgument(op.name)) {
        regs[op.dst] = *slot;
        VME_NEXT(op.size);
    }
    // No such argument: the default maker (0 clears the register).
    regs[op.dst] = 0;
    if (op.defaultOp != 0) {
        IntrinsicOperators::nullary()[op.defaultOp].function(js, &regs[op.dst]);
        if (s_state.abandoning)
            goto leave;
    }
    VME_NEXT(op.size);
}
L_LoadOptTest : {
    VME_OPERANDS(LoadOptTest);
    regs[op.dst] = js->namedArgument(op.name) ? 1 : 0;
    VME_NEXT(op.size);
}
L_LoadLoc : {
    VME_OPERANDS(LoadLoc);
    if (char* variable = scopeVariable(js->frameScope, op.depth, op.offset)) {
        std::memcpy(&regs[op.dst], variable, 8);
        VME_NEXT(op.size);
    }
    goto badVariable;
}
L_LoadLocPointer : {
    VME_OPERANDS(LoadLocPointer);
    if (char* variable = scopeVariable(js->frameScope, op.depth, op.offset)) {
        regs[op.dst] = reinterpret_cast<uintptr_t>(variable);
        VME_NEXT(op.size);
    }
    goto badVariable;
}
L_StoreLoc : {
    VME_OPERANDS(StoreLoc);
    if (char* variable = scopeVariable(js->frameScope, op.depth, op.offset)) {
        std::memcpy(variable, &regs[op.value], 8);
        VME_NEXT(op.size);
    }
    goto badVariable;
}
L_StoreLocPointer : {
    VME_OPERANDS(StoreLocPointer);
    // In-place copy: the operator gets a cell holding the variable's address.
    if (char* variable = scopeVariable(js->frameScope, op.depth, op.offset)) {
        constant = reinterpret_cast<uintptr_t>(variable);
        IntrinsicOperators::unary()[op.copyOp].function(js, &constant, &regs[op.value]);
        if (s_state.abandoning)
            goto leave;
        VME_NEXT(op.size);
    }
    goto badVariable;
}
L_NullopLocPointer : {
    VME_OPERANDS(NullopLocPointer);
    // In-place construction of a variable of the frame's own scope.
    if (char* variable = scopeVariable(js->frameScope, 0, op.offset)) {
        constant = reinterpret_cast<uintptr_t>(variable);
        IntrinsicOperators::nullary()[op.op].function(js, &constant);
        if (s_state.abandoning)
            goto leave;
        VME_NEXT(op.size);
    }
    goto badVariable;
}
badVariable:
    abandonChain(
        "a scope variable lies outside its block at", opcodeName(VME::opcodeOfHandler(readField<int64_t>(pc, 0))));
    goto leave;

    // --- frames ---
L_InitFrame : {
    VME_OPERANDS(InitFrame);
    VME_LOCATION();
    const uint32_t cells = registerCells(op.frameWord);
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    const size_t used = static_cast<size_t>(s_state.stackBase - here) + size_t(cells) * 8;
    if (cells > MaxRegisterCells || used > s_state.stackBudget) {
        abandonChain("script calls nested too deeply for the native stack at depth", std::to_string(act->depth));
        goto leave;
    }
    // Every register starts cleared: code that reads one before writing it
    // finds no value, never a word left on the native stack. The file is
    // cleared in whole 32-byte runs, which the compiler writes inline (a
    // call's frame is a few such runs; a memset call would cost more).
    const size_t clearedCells = (size_t(cells) + 3) & ~size_t(3);
    regs = static_cast<uint64_t*>(alloca(clearedCells * 8));
    for (size_t cell = 0; cell < clearedCells; cell += 4)
        std::memset(regs + cell, 0, 32);
    js->registers = regs;
    js->source = op.source;
    if (op.scopeLayout >= 4) {
        auto* layout = reinterpret_cast<const ScopeLayoutHeader*>(decodeImageRef(VME_IMAGE_BASE, op.scopeLayout));
        if (op.frameWord & FrameFlags::HeapScope)
            ownScope = ScopeBlock::createHeap(layout, js->capturedScope);
        else
            ownScope =
                ScopeBlock::createAt(alloca(sizeof(ScopeBlock) + layout->storageBytes), layout, js->capturedScope);
        if (!ownScope) {
            abandonChain("out of memory for a scope block");
            goto leave;
        }
        js->frameScope = ownScope;
    } else {
        // No block of its own: the frame's slots are those of the scope the
        // function value captured (none for a function without one).
        js->frameScope = js->capturedScope;
    }
    if (op.frameWord & FrameFlags::Binding) {
        BindingInstance* instance = runtime->binding ? runtime->binding->evaluated : nullptr;
        if (instance) {
            if (instance->flags & BindingInstance::DepthLimit) {
                logBacktrace(~0u);
                KLog(static_cast<const void*>(js->context)) << BindingInstance::recursionMessage();
                goto leave;
            }
            instance->flags = (instance->flags & ~BindingInstance::DepthMask) |
                ((instance->flags + BindingInstance::DepthOne) & BindingInstance::DepthMask);
            countedBinding = instance;
        }
    }
    VME_NEXT(op.size);
}

    // --- objects ---
L_Cast : {
    VME_OPERANDS(Cast);
    // The class word: (word & 3) == 2 a meta-object in the image (checked by
    // the module before use), (word & 15) == 8 a registered class by index.
    const uint64_t word = op.classWord;
    const MetaObject* meta = nullptr;
    if ((word & 3) == 2 && js->context && js->context->module)
        meta = js->context->module->frozenMetaObject(word & ~uint64_t(3));
    else if ((word & 15) == 8 && (word >> 4) < TypeRegistry::classCount())
        meta = TypeRegistry::classAt(static_cast<uint32_t>(word >> 4));
    Object* object = reinterpret_cast<Object*>(regs[op.object]);
    regs[op.dst] = reinterpret_cast<uintptr_t>(meta ? Object::castTo(object, meta) : nullptr);
    VME_NEXT(op.size);
}

    // --- control flow ---
L_Jump : {
    VME_OPERANDS(Jump);
    // A jump calls nothing out: its location is stored only when the time
    // check tells the listeners, which may ask for it.
    jumpAt = pc;
    const int64_t offset = op.target;
    pc += static_cast<std::ptrdiff_t>(offsetof(Op::Jump, target)) + offset;
    if (offset < 0) {
        backDistance = -offset;
        goto timeCheck;
    }
    VME_DISPATCH();
}
L_CJump : {
    VME_OPERANDS(CJump);
    jumpAt = pc;
    if (!(regs[op.condition] & 0xff))
        VME_NEXT(op.size);
    const int64_t offset = op.target;
    pc += static_cast<std::ptrdiff_t>(offsetof(Op::CJump, target)) + offset;
    if (offset < 0) {
        backDistance = -offset;
        goto timeCheck;
    }
    VME_DISPATCH();
}
timeCheck:
    // Backward jumps only: the clock is read at most once per 513 instructions.
    // The instructions of the loop body are counted here, at its backward
    // jump, as the bytes jumped back over, against 513 of the longest
    // instruction (so the clock is never read more often than once per 513
    // instructions), instead of one increment per instruction: a
    // per-instruction counter costs a memory increment in every handler.
    s_state.instructions += static_cast<uint64_t>(backDistance);
    if (s_state.instructions >= TimeCheckInstructions * LongestInstruction) {
        s_state.instructions = 0;
        const uint64_t t = now();
        if (!s_state.runClockStarted) {
            s_state.runClockStarted = true;
            s_state.runStart = t;
        } else if (t - s_state.runStart >= LongRunThreshold) {
            s_state.runReported += t - s_state.runStart;
            s_state.runStart = t;
            // Jump and CJump carry their location at the same place.
            act->location = operandsAt<Op::Jump>(jumpAt).location;
            runtime->longRunListeners(js->context, s_state.runReported / 1'000'000);
            if ((js->context && js->context->isDying()) || s_state.abandoning)
                goto leave;
        }
    }
    VME_DISPATCH();

    // --- operators ---
    KIVO_TYPED_BINOPS(VME_TYPED, ~)
L_Binop : {
    VME_OPERANDS(Binop);
    VME_BINARY(op.op, regs[op.dst], regs[op.lhs], regs[op.rhs]);
    VME_NEXT(op.size);
}
L_BinopConstLeft : {
    VME_OPERANDS(BinopConstLeft);
    constant = op.lhs;
    VME_BINARY(op.op, regs[op.dst], constant, regs[op.rhs]);
    VME_NEXT(op.size);
}
L_BinopConstRight : {
    VME_OPERANDS(BinopConstRight);
    constant = op.rhs;
    VME_BINARY(op.op, regs[op.dst], regs[op.lhs], constant);
    VME_NEXT(op.size);
}
L_Unop : {
    VME_OPERANDS(Unop);
    IntrinsicOperators::unary()[op.op].function(js, &regs[op.dst], &regs[op.src]);
    if (s_state.abandoning)
        goto leave;
    VME_NEXT(op.size);
}
L_Nullop : {
    VME_OPERANDS(Nullop);
    IntrinsicOperators::nullary()[op.op].function(js, &regs[op.dst]);
    if (s_state.abandoning)
        goto leave;
    VME_NEXT(op.size);
}

    // --- calls ---
L_LoadClosure : {
    VME_OPERANDS(LoadClosure);
    // A value capturing the frame's scope is held behind a pool holder that
    // releases the scope when the pool is rewound.
    auto* info = reinterpret_cast<const FunctionInfo*>(decodeImageRef(VME_IMAGE_BASE, op.function));
    regs[op.dst] = reinterpret_cast<uintptr_t>(FunctionObject::newScriptFunction(js, info));
    VME_NEXT(op.size);
}
L_CallFunction : {
    VME_OPERANDS(CallFunction);
    VME_LOCATION();
    uint64_t& result = regs[op.dst];
    const auto* function = reinterpret_cast<const FunctionObject*>(regs[op.function]);
    // The result starts as its type's default; a callee that returns none leaves it.
    result = 0;
    if (op.defaultOp != 0) {
        IntrinsicOperators::nullary()[op.defaultOp].function(js, &result);
        if (s_state.abandoning)
            goto leave;
    }
    if (!function || function->isNull()) {
        VME_NEXT(op.size);
    }
    named.clear();
    if (const char* list = decodeImageRef(VME_IMAGE_BASE, op.named)) {
        const uint32_t count = readField<uint32_t>(list, 0);
        auto* entries = reinterpret_cast<const NamedArgumentEntry*>(list + 4);
        named.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
            named.push_back({entries[i].nameId, regs[entries[i].registerIndex]});
    }
    if (!function->isScriptFunction() || !function->object) {
        // A bound native member (or a function without its object): the
        // member's dispatcher or nothing. The member checks what this site
        // hands over against its signature.
        act->callSite = pc;
        FunctionObject::call(function, &result, regs + op.args + 1, op.argc, named.empty() ? nullptr : &named);
        if (s_state.abandoning || (js->context && js->context->isDying()))
            goto leave;
        VME_NEXT(op.size);
    }
    JSContext callee(runtime);
    callee.capturedScope = function->scope;
    callee.self = function->object;
    callee.context = function->object->context();
    callee.arguments = regs + op.args + 1;
    callee.argumentCount = op.argc;
    callee.namedArguments = named.empty() ? nullptr : &named;
    callee.result = &result;
    const char* calleeCode = decodeImageRef(callee.context->imageBase, function->function()->code);
    // Script to script: the callee's code was reached through a FunctionInfo
    // of verified code, so no gate here; its declared types must agree with
    // what this site hands over and expects (the result keeps its default).
    if (!callTypesAgree(js->context, pc, callee.context, calleeCode))
        VME_NEXT(op.size);
    VME()(&callee, reinterpret_cast<const uint8_t*>(calleeCode), nullptr);
    if (s_state.abandoning || (js->context && js->context->isDying()))
        goto leave;
    VME_NEXT(op.size);
}

    // --- returns and the pool ---
L_Ret : {
    VME_OPERANDS(Ret);
    if (js->result) {
        if (op.copyOp == WordCopyOperator)
            *js->result = regs[op.value];
        else
            IntrinsicOperators::unary()[op.copyOp].function(js, js->result, &regs[op.value]);
    }
    goto leave;
}
L_StackRollback : {
    VME_OPERANDS(StackRollback);
    runtime->pool.rewindTo(*frameMark);
    VME_NEXT(op.size);
}

#include "vm/interpreter/vme_containers.inc"
#include "vm/interpreter/vme_objects.inc"
#include "vm/interpreter/vme_suspend.inc"

#include "vm/interpreter/vme_bindings.inc"

    // --- opcodes without a handler yet ---
    KIVO_OPCODES_HEAD(VME_STUB)
    KIVO_OPCODES_TAIL(VME_STUB)
unimplemented:
    __attribute__((unused));
    {
        abandonChain("the interpreter cannot run opcode",
            std::string(opcodeName(failing)) + " (" + std::to_string(failing) + ")");
        goto leave;
    }

leave:
    if (inlineTop) {
        // A frame run inline returns to its caller's call instruction: what
        // the end of a nested invocation and the call handler after it do.
        InlineFrame* frame = inlineTop;
        runtime->pool.rewindTo(frame->mark);
        act = frame->activation.previous;
        s_state.current = act;
        inlineTop = frame->below;
        s_frameTop = reinterpret_cast<char*>(frame);
        pc = frame->callerPc;
        regs = frame->callerRegs;
        js = frame->callerJs;
        frameMark = frame->callerMark;
        *frame->destination = frame->result;
        const uint32_t callSize = frame->callSize;
        if (s_state.abandoning || (js->context && js->context->isDying()))
            goto leave;
        VME_NEXT(callSize);
    }
    if (ownScope) {
        if (ownScope->refCount.load() != 0) {
            ScopeBlock::release(ownScope);
        } else {
            ownScope->destroySlots();
            ownScope->~ScopeBlock();
        }
    }
    if (countedBinding)
        countedBinding->flags = (countedBinding->flags & ~BindingInstance::DepthMask) |
            ((countedBinding->flags + BindingInstance::DepthMask) & BindingInstance::DepthMask);
    s_state.current = previous;
    if (!previous) {
        s_state.abandoning = false;
        // The canvas counts the script time of each frame.
        CanvasHooks* canvas = CanvasHooks::current();
        if (canvas && s_state.outerStart)
            canvas->addScriptTime(now() - s_state.outerStart);
    }
    runtime->pool.rewindTo(mark);
}

VME::ScriptTimeBatch::ScriptTimeBatch()
{
    if (s_state.timeBatches++ == 0 && !s_state.current && CanvasHooks::current()) {
        m_start = now();
        m_counting = true;
    }
}

VME::ScriptTimeBatch::~ScriptTimeBatch()
{
    --s_state.timeBatches;
    if (m_counting)
        if (CanvasHooks* canvas = CanvasHooks::current())
            canvas->addScriptTime(now() - m_start);
}

void VME::run(JSContext* context, const uint8_t* code)
{
    // Entered from native code: code of a loaded module runs only once the
    // module verifier has accepted it (and everything it reaches).
    if (code && context && context->context && context->context->module &&
        !methodCodeAccepted(context->context->module, code))
        return;
    VME()(context, code, nullptr);
}

bool VME::codeAccepted(KivoModule* module, const uint8_t* code)
{
    const char* base = module->imageBase();
    const char* at = reinterpret_cast<const char*>(code);
    if (!base || at < base || at >= base + module->imageSize())
        return true; // not module code (native test code, other images)
    static std::unordered_map<uint64_t, bool> verdicts;
    const uint64_t offset = static_cast<uint64_t>(at - base);
    // The function list was verified whole when the module loaded.
    if (module->isListedFunction(offset))
        return true;
    const uint64_t key = (uint64_t(module->id()) << 40) ^ offset;
    auto found = verdicts.find(key);
    if (found != verdicts.end())
        return found->second;
    ImageExtents kept;
    bool accepted =
        ModuleVerifier::accept(base, module->imageSize(), {offset}, VerifierTables::current(), nullptr, &kept);
    if (accepted && !module->keepInPlace(kept)) {
        logRefusal("code that lies over dependency nodes the run time links");
        accepted = false;
    }
    verdicts.emplace(key, accepted);
    return accepted;
}

void VME::abandon(const char* why)
{
    abandonChain(why);
}

void VME::setClock(Clock clock)
{
    s_clock = clock;
}

bool VME::memberCallAgrees(const Context* calleeContext, const char* calleeCode)
{
    const ActivationRecord* caller = s_state.current;
    if (!caller || !caller->callSite)
        return true;
    return callTypesAgree(caller->context, caller->callSite, calleeContext, calleeCode);
}

bool VME::callSiteOf(const KivoModule* module, const void* pc, uint64_t& offset, const FunctionTypes*& record)
{
    const char* base = module ? module->imageBase() : nullptr;
    const char* at = static_cast<const char*>(pc);
    if (!base || at < base || at >= base + module->imageSize())
        return false;
    offset = static_cast<uint64_t>(at - base);
    record = nullptr;
    if (const ModuleTypes* types = module->types()) {
        const auto found = types->callSites.find(offset);
        record = found == types->callSites.end() ? nullptr : &found->second;
    }
    return true;
}

bool VME::nativeCallAgrees(const void* signature, const JSContext* call)
{
    const auto* method = static_cast<const MetaObject::MethodData*>(signature);
    const ActivationRecord* caller = s_state.current;
    const bool named = call && call->namedArguments && !call->namedArguments->empty();
    if (!caller || !caller->callSite || !method || (method->parameterCount == 0 && !named && !method->returnType))
        return true;
    KivoModule* module = caller->context ? caller->context->module : nullptr;
    uint64_t site = 0;
    const FunctionTypes* record = nullptr;
    if (!callSiteOf(module, caller->callSite, site, record))
        return true; // not module code
    const RegisterTyping& typing = *RegisterTyping::process();
    auto refuse = [&] {
        static std::unordered_map<uint64_t, bool> reported;
        if (reported.emplace((uint64_t(module->id()) << 40) ^ site, true).second)
            logRefusal(("the call at code offset " + std::to_string(site) +
                " does not agree with the native method's parameters, options and result")
                           .c_str());
        return false;
    };
    for (uint32_t i = 0; i < method->parameterCount; ++i) {
        // Without a record of the site nothing handed over is typed.
        const uint8_t handed = !record      ? RegisterType::Any
            : i < record->parameters.size() ? record->parameters[i]
                                            : RegisterType::Null;
        if (!RegisterType::fits(handed, typing.ofTypeWord(method->parameters()[i].typeWord)))
            return refuse();
    }
    // The method's result replaces the default the site made: it is of the
    // form the site expects.
    if (record && method->returnType) {
        const uint8_t gives = typing.ofTypeWord(reinterpret_cast<uintptr_t>(method->returnType));
        const uint8_t expected = record->result == RegisterType::Plain ? RegisterType::Any : record->result;
        if (gives != RegisterType::Any && !RegisterType::fits(gives, expected))
            return refuse();
    }
    // The method reads a named argument by its id as the option of that id.
    auto namedFits = [&](uint32_t id, uint8_t handed) {
        const MetaObject::MethodData::NamedOption* option = MetaObject::MethodData::namedOption(method->extra, id);
        return option && RegisterType::fits(handed, typing.ofTypeWord(option->typeWord));
    };
    if (named) {
        for (const NamedArgument& argument : *call->namedArguments) {
            uint8_t handed = RegisterType::Any;
            if (record) {
                const auto found = std::find_if(record->named.begin(), record->named.end(),
                    [&](const auto& entry) { return entry.first == argument.nameId; });
                handed = found == record->named.end() ? RegisterType::Any : found->second;
            }
            if (!namedFits(argument.nameId, handed))
                return refuse();
        }
    }
    return true;
}

bool VME::isAbandoning()
{
    return s_state.abandoning;
}

const int64_t* VME::handlerTable()
{
    static const int64_t* table = [] {
        const int64_t* words = nullptr;
        VME()(nullptr, nullptr, &words);
        return words;
    }();
    return table;
}

int VME::opcodeOfHandler(int64_t word)
{
    // An open-addressed table from handler word to opcode, made once: the
    // compiler asks this for every instruction it emits. Opcodes that share
    // a handler answer the lowest, as a scan of the handler table would.
    struct Slot {
        int64_t word;
        int opcode;
    };
    constexpr size_t Slots = 1024;
    static_assert(Slots >= 4 * OpcodeCount);
    auto slotOf = [](int64_t key) { return size_t((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 54) & (Slots - 1); };
    static const std::vector<Slot> slots = [&] {
        std::vector<Slot> made(Slots, Slot{0, -1});
        const int64_t* table = handlerTable();
        for (uint32_t n = 0; n < OpcodeCount; ++n) {
            size_t at = slotOf(table[n]);
            while (made[at].opcode >= 0 && made[at].word != table[n])
                at = (at + 1) & (Slots - 1);
            if (made[at].opcode < 0)
                made[at] = {table[n], static_cast<int>(n)};
        }
        return made;
    }();
    for (size_t at = slotOf(word);; at = (at + 1) & (Slots - 1)) {
        if (slots[at].opcode < 0)
            return -1;
        if (slots[at].word == word)
            return slots[at].opcode;
    }
}

size_t VME::stackBudgetFor(size_t stackLimit)
{
    constexpr size_t MB = size_t(1) << 20;
    // Half the stack, whatever its size: a floor above that would let a deep
    // recursion run off a small stack instead of being abandoned.
    return stackLimit == 0 ? 4 * MB : stackLimit / 2;
}

size_t VME::stackBudget()
{
    static const size_t budget = [] {
        rlimit limit{};
        if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return stackBudgetFor(0);
        return stackBudgetFor(static_cast<size_t>(limit.rlim_cur));
    }();
    return budget;
}

bool VME::isRunning()
{
    return s_state.current != nullptr;
}

ActivationRecord* VME::currentActivation()
{
    return s_state.current;
}

} // namespace Ruda::VM
