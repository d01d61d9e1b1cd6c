/*
 * Builds small bytecode images in memory, damages them one field at a time, and checks which ones
 * the module verifier refuses and what it logs. The first group starts from a module that passes
 * and patches bytes at offsets recorded while it was assembled, so a change in instruction layout
 * has to be carried into those patches. A second group lays out state machine tables by hand, and
 * a third assembles short functions whose faults lie in the type a register holds. One test goes
 * through a loaded module, where verifying, running and linking dependency nodes share one image
 * and the order of calls decides the outcome.
 */
#include "core/log/value_type.h"
#include "support/bytecode_assembler.h"
#include "support/bytecode_program.h"
#include "support/test_module.h"
#include "vm/handles/handle_state.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/frozen_string.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

using namespace Ruda::VM;
using TestBytecode::Assembler;

namespace {

// Second operand of Ret. The good module is accepted with it, whereas a -1 written in the same
// place is refused as a unary operator index.
constexpr uint64_t Copy = WordCopyOperator;

// Table sizes of the test's own, so the numbers in the expected messages do not depend on what is
// registered. Each size is an exclusive bound: with 50 binary operators, index 49 passes and 50 is
// refused.
VerifierTables tables()
{
    VerifierTables t;
    t.binaryOperators = 50;
    t.unaryOperators = 40;
    t.nullaryOperators = 30;
    t.stdlibProperties = 20;
    t.nativeMembers = 10;
    t.componentTypes = 147;
    t.dispatchers = 60;
    t.enums = 5;
    t.markFunctions = 4;
    return t;
}

// A good module: fib, reached only through its FunctionInfo, and an entry
// function that uses one instruction of each operand family the verifier
// reads. The offsets name the fields the broken variants change.
struct GoodModule {
    Assembler a;
    // Byte offsets from the start of the image. The code offsets in the log count from the
    // function's entry instead: LoadString is reported at 56, after 40 bytes of InitFrame and 16
    // of Move.
    size_t info = 0, fib = 0, fibJump = 0, fibLastRet = 0;
    size_t entry = 0, move = 0, loadString = 0, binop = 0, stdlib = 0, callable = 0, member = 0, element = 0, call = 0,
           named = 0, resume = 0, scopeLayout = 0, savedLayout = 0, enumOp = 0;

    GoodModule()
    {
        // A word at offset 0 that no code refers to. NamesTheBytesItsCodeReadsInPlace needs it to
        // stay unreferenced, because it expects the first 8 bytes to be missing from the extents.
        a.data({0});
        const TestBytecode::FibFunction f = TestBytecode::assembleFib(a);
        info = f.info;
        fib = f.entry;
        fibJump = f.baseCaseJump;
        fibLastRet = f.lastRet;

        // A frozen string of the image: "k".
        const size_t text = a.data({0, 0, 0, 0});
        // Overwrites the words reserved above with the string's handle and its character, so the
        // reserved room must be at least FrozenString::HandleSize + 1 bytes.
        FrozenString::write(reinterpret_cast<char*>(a.bytes().data() + text), KString("k"));
        // The word at +8 is a register number: 3 passes, and the broken variant writes 9, beyond
        // the entry function's seven registers.
        named = a.data32({1, 7, 3});
        // One slot of 8 bytes; one saved register kept by value.
        scopeLayout = a.data32({8, 1, 0, uint32_t(-1), uint32_t(-1), 3});
        // The register is stored one lower than the one it means: the 2 at +8 stands for register
        // 3, and the broken variant's 6 is reported as register 7. The copy operator at +20 is
        // held to the unary table of 40, the destroying operator at +24 to the nullary table of
        // 30, where -1 is accepted too.
        savedLayout = a.data32({8, 1, 2, 0, uint32_t(-1), 31, uint32_t(-1), uint32_t(-1)});
        // Asking for 6 gives a register count of 7, so register 6 is the last valid one. In the
        // scope layout the storage size is at +0, the slot's offset at +8, the initialising
        // operator at +12 and the mark function at +20. A slot moved to 4 is refused because 4 + 8
        // = 12 runs past the 8 bytes of storage.
        entry = a.beginFunction(6, FrameFlags::HeapScope, scopeLayout);
        move = a.emit("Move", {1, 2});
        loadString = a.emit("LoadString", {1, text});
        // 49 is the last index of a table of 50, so adding one leaves the table. The 19, 9, 59,
        // 146 and 29 in the instructions below sit at the edge of their tables in the same way.
        binop = a.emit("Binop", {1, 2, 3, 49});
        stdlib = a.emit("LoadStdlibMember", {0, 1, 2, 19});
        callable = a.emit("CallCallable", {0, 1, 2, 9, 2, 3, 0});
        member = a.emit("LoadKivoMember", {0, 0, 1, 2, 0x100, 59});
        element = a.emit("NewKivoElement", {0, 1, 146});
        // The 29 at +24 is a default index, bounded by the nullary table of 30. The last operand
        // is the image offset of the named argument list.
        call = a.emit("CallFunction", {0, 1, 2, 29, 3, 2, named});
        // Refers to the function record, not to the code. This operand is what leads the verifier
        // to fib, as verify() hands over just the entry function.
        a.emit("LoadClosure", {3, info});
        // The low bit tells the two forms of the operand apart. An odd value is a built-in enum,
        // (4 << 1) | 1 = 9 meaning index 4; an even one is the image offset of a compiled record,
        // which must be 8-aligned, so info + 4 is refused.
        enumOp = a.emit("EnumToString", {1, 2, (4 << 1) | 1});
        a.emit("Await", {0, 3, savedLayout, 0});
        resume = a.emit("Resume", {0, 0});
        // The distance is known only once Resume has its place, so it is patched in after the
        // emit. It must lead back exactly to InitFrame; 8 bytes less ends inside that instruction
        // and is refused.
        a.write<uint64_t>(resume + 16, resume - entry);
        a.emit("Ret", {1, Copy});
        a.finishFunction(entry);
    }

    KResult<void> verify() const
    {
        return ModuleVerifier::verify(
            reinterpret_cast<const char*>(a.bytes().data()), a.bytes().size(), {entry}, tables());
    }
};

} // namespace

TEST(ModuleVerifier, AcceptsTheGoodModuleAndItRuns)
{
    GoodModule good;
    auto checked = good.verify();
    ASSERT_TRUE(checked.ok()) << checked.error().message();
    // Acceptance alone would not show that the assembled code means anything, so fib is run as
    // well: fib(10) is 55.
    TestBytecode::Program program(good.a);
    EXPECT_EQ(program.call(good.fib, {10}), 55u);
}

// Each broken module is the good one with one change; each is refused with
// one log line naming the fault.
TEST(ModuleVerifier, RefusesEachBrokenModule)
{
    struct Case {
        const char* what;
        // Patches bytes in place and leaves the image's size alone, so the offsets recorded by
        // GoodModule stay valid.
        std::function<void(GoodModule&)> breakIt;
        // Looked for as a part of the log, so the words around it may change, but the numbers in
        // it may not.
        const char* expected;
    };
    // Patch offsets count from an instruction's start, whose first 8 bytes are the handler word.
    // InitFrame keeps the code length at +12: taking 8 off makes fib's last Ret, 16 bytes long,
    // cross the end, and 0 is refused outright. The jump cases add to the distance at +24, 8 to
    // land inside an instruction and 4096 to leave the function. The record case points at fib +
    // 40, the first instruction after InitFrame.
    const Case cases[] = {
        {"unknown handler word", [](GoodModule& m) { m.a.write<int64_t>(m.move, 0x7654321); },
            "unknown handler word 0x7654321"},
        {"instruction past the function's end",
            [](GoodModule& m) { m.a.write<uint32_t>(m.fib + 12, m.a.read<uint32_t>(m.fib + 12) - 8); },
            "Ret at code offset"},
        {"jump into the middle of an instruction",
            [](GoodModule& m) { m.a.write<int64_t>(m.fibJump + 24, m.a.read<int64_t>(m.fibJump + 24) + 8); },
            "does not land on an instruction"},
        {"jump outside its function",
            [](GoodModule& m) { m.a.write<int64_t>(m.fibJump + 24, m.a.read<int64_t>(m.fibJump + 24) + 4096); },
            "does not land on an instruction"},
        {"Resume that misses InitFrame",
            [](GoodModule& m) { m.a.write<uint64_t>(m.resume + 16, m.a.read<uint64_t>(m.resume + 16) - 8); },
            "back distance of Resume"},
        {"register at the register count", [](GoodModule& m) { m.a.write<uint32_t>(m.move + 12, 7); },
            "register 7 at or above the register count 7"},
        {"arguments past the registers", [](GoodModule& m) { m.a.write<uint32_t>(m.call + 28, 5); },
            "reach past the register count"},
        {"named argument register", [](GoodModule& m) { m.a.write<uint32_t>(m.named + 8, 9); }, "register 9"},
        {"a text outside the image",
            [](GoodModule& m) { m.a.write<uint64_t>(m.loadString + 16, m.a.bytes().size() + 8); },
            "the text of LoadString at code offset 56 is no string of the image"},
        {"binary operator index", [](GoodModule& m) { m.a.write<uint32_t>(m.binop + 20, 50); },
            "binary operator index 50 beyond its table of 50"},
        {"default id", [](GoodModule& m) { m.a.write<uint32_t>(m.call + 24, 30); }, "default index 30"},
        {"unary operator index", [](GoodModule& m) { m.a.write<int32_t>(m.fibLastRet + 12, -1); },
            "unary operator index -1"},
        {"standard library property index", [](GoodModule& m) { m.a.write<uint32_t>(m.stdlib + 24, 20); },
            "standard library property index 20"},
        {"native member index", [](GoodModule& m) { m.a.write<uint32_t>(m.callable + 24, 10); },
            "native member index 10"},
        {"dispatcher of a property reference", [](GoodModule& m) { m.a.write<uint32_t>(m.member + 40, 60); },
            "dispatcher index 60"},
        {"type index", [](GoodModule& m) { m.a.write<uint32_t>(m.element + 20, 147); }, "type index 147"},
        {"built-in enum index", [](GoodModule& m) { m.a.write<uint64_t>(m.enumOp + 16, (5 << 1) | 1); },
            "enum index 5 beyond its table of 5"},
        {"compiled enum record at a half word", [](GoodModule& m) { m.a.write<uint64_t>(m.enumOp + 16, m.info + 4); },
            "is not 8-aligned"},
        {"scope slot outside its storage", [](GoodModule& m) { m.a.write<uint32_t>(m.scopeLayout + 8, 4); },
            "layout slot at 4 outside its storage of 8 bytes"},
        {"scope storage above the limit",
            [](GoodModule& m) { m.a.write<uint32_t>(m.scopeLayout, VerifierTables::MaxLayoutStorage + 8); },
            "above the limit"},
        {"scope initialising operator", [](GoodModule& m) { m.a.write<uint32_t>(m.scopeLayout + 12, 30); },
            "nullary operator index 30"},
        {"scope mark function", [](GoodModule& m) { m.a.write<uint32_t>(m.scopeLayout + 20, 4); },
            "mark function index 4"},
        {"saved register at the register count", [](GoodModule& m) { m.a.write<uint32_t>(m.savedLayout + 8, 6); },
            "saved register 7 at or above the register count 7"},
        {"saved register copy operator", [](GoodModule& m) { m.a.write<uint32_t>(m.savedLayout + 20, 40); },
            "unary operator index 40"},
        {"saved register destroying operator", [](GoodModule& m) { m.a.write<uint32_t>(m.savedLayout + 24, 30); },
            "nullary operator index 30"},
        {"function record leading elsewhere", [](GoodModule& m) { m.a.write<uint64_t>(m.info, m.fib + 40); },
            "does not start with InitFrame"},
        {"function without its code length", [](GoodModule& m) { m.a.write<uint32_t>(m.fib + 12, 0); },
            "code length 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, because the damage is not undone; with a shared module an
        // earlier fault could hide a later one.
        GoodModule module;
        c.breakIt(module);
        const char* image = reinterpret_cast<const char*>(module.a.bytes().data());
        testing::internal::CaptureStdout();
        // accept() reports a fault as false plus a log line, where verify() returns the error, so
        // stdout is captured around this call.
        EXPECT_FALSE(ModuleVerifier::accept(image, module.a.bytes().size(), {module.entry}, tables()));
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        EXPECT_NE(log.find("refused compiled data"), std::string::npos) << log;
        // The first newline must be the last character, which means exactly one line. An empty log
        // would pass this comparison too, as npos equals size_t(0) - 1; the two searches above
        // rule that out.
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
}

// What the accepted code reads in place as it runs: its instructions, and
// the function records, layouts, argument lists and texts it names.
TEST(ModuleVerifier, NamesTheBytesItsCodeReadsInPlace)
{
    GoodModule good;
    ImageExtents kept;
    ASSERT_TRUE(ModuleVerifier::verify(reinterpret_cast<const char*>(good.a.bytes().data()), good.a.bytes().size(),
        {good.entry}, tables(), nullptr, &kept)
                    .ok());
    // Extents are pairs of offset and length, and a single one must span the whole range: {40, 16}
    // covers 8 bytes at 48, since 48 + 8 = 40 + 16. Two adjoining extents that span it together do
    // not count.
    auto covers = [&](uint64_t offset, uint64_t bytes) {
        return std::any_of(kept.begin(), kept.end(), [&](const auto& extent) {
            return extent.first <= offset && offset + bytes <= extent.first + extent.second;
        });
    };
    // Resume takes 24 bytes, so the range runs to its end; the Ret behind it is not asked for. In
    // the same way the 16 in the next check is the size of Ret.
    EXPECT_TRUE(covers(good.entry, good.resume + 24 - good.entry)); // the entry function's code
    EXPECT_TRUE(covers(good.fib, good.fibLastRet + 16 - good.fib)); // reached through its record
    EXPECT_TRUE(covers(good.info, 8));
    EXPECT_TRUE(covers(good.scopeLayout, 24));
    EXPECT_TRUE(covers(good.savedLayout, 32));
    EXPECT_TRUE(covers(good.named, 12));
    // The text's offset is read back from LoadString's operand at +16; the length is the handle
    // and one character.
    EXPECT_TRUE(covers(good.a.read<uint64_t>(good.loadString + 16), FrozenString::HandleSize + 1)); // "k"
    EXPECT_FALSE(covers(0, 8)); // data no code names

    // A refused module hands over nothing.
    good.a.write<int64_t>(good.move, 0x7654321);
    // The successful call above filled the list, so it is emptied first; otherwise old extents
    // would look like ones handed over by the refused module.
    kept.clear();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ModuleVerifier::accept(reinterpret_cast<const char*>(good.a.bytes().data()), good.a.bytes().size(),
        {good.entry}, tables(), nullptr, &kept));
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(kept.empty());
}

TEST(ModuleVerifier, CurrentTablesComeFromTheRegistries)
{
    const VerifierTables current = VerifierTables::current();
    // A lower bound, because the real count follows the registry; it still catches a table that
    // was left empty.
    EXPECT_GE(current.dispatchers, 10u);
}

// Code inside a real module image: verified against the loaded module's image,
// then run with a context made from the module, its root object as self.
TEST(ModuleVerifier, CodeInALoadedModule)
{
    size_t fib = 0;
    size_t info = 0;
    size_t broken = 0;
    size_t late = 0;
    CompiledContextRecord root{};
    // The callback runs while the image is being built and sets the offsets through its captures,
    // so fib, info, broken and late are meaningful only after buildImage returns.
    const KString image = TestModule::buildImage(false, &root, [&](FrozenImageWriter& writer) {
        const size_t base = writer.size();
        Assembler a;
        // Makes offsets count from the writer's current size, so the ones recorded and the ones
        // stored in the code are offsets in the finished image. Without it they would be short by
        // base.
        a.startAt(base);
        const TestBytecode::FibFunction f = TestBytecode::assembleFib(a);
        info = f.info;
        fib = f.entry;
        // Asking for 2 gives a register count of 3, so register 2 is the last valid one and the
        // Ret below names the first beyond it.
        broken = a.beginFunction(2);
        a.emit("LoadUInt", {1, 5});
        a.emit("Ret", {3, Copy}); // register 3 of a two-register function
        a.finishFunction(broken);
        // Valid code that must not be run before a dependency node is linked over it further down.
        late = a.beginFunction(2);
        a.emit("LoadUInt", {1, 5});
        a.emit("Ret", {1, Copy});
        a.finishFunction(late);
        const std::vector<uint8_t> code = a.bytesFrom(base);
        writer.appendRaw(code.data(), code.size());
    });
    KivoModule* module = KivoModule::create(image);
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(ModuleVerifier::accept(module->imageBase(), module->imageSize(), {fib}, tables()));
    Context* context = Context::create(module, &root);
    ASSERT_NE(context, nullptr);

    uint64_t result = 0;
    // fib(12) is 144. The context takes the addresses of the argument and the result, so both
    // locals must outlive the runs below.
    uint64_t argument = 12;
    JSContext js(Runtime::instance());
    js.context = context;
    js.self = context->rootObject();
    js.arguments = &argument;
    js.argumentCount = 1;
    js.result = &result;
    VME::run(&js, reinterpret_cast<const uint8_t*>(module->imageBase() + fib));
    EXPECT_EQ(result, 144u);

    // Native callers run module code only once it is accepted: the broken
    // function is refused with one line, once, and never runs.
    result = 99;
    testing::internal::CaptureStdout();
    // Run twice on purpose: the second run must be refused as well but add no line, so the verdict
    // has to be remembered for this function.
    VME::run(&js, reinterpret_cast<const uint8_t*>(module->imageBase() + broken));
    VME::run(&js, reinterpret_cast<const uint8_t*>(module->imageBase() + broken));
    const std::string refused = testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, 99u);
    EXPECT_NE(refused.find("register 3 at or above the register count 3"), std::string::npos) << refused;
    EXPECT_EQ(refused.find('\n'), refused.size() - 1) << refused;

    // The run time writes the image only where it links dependency nodes
    // laid out in it: never over code it has accepted, nor code over a
    // node it has linked. (An InitFrame reads as a node of kind 0.)
    testing::internal::CaptureStdout();
    // Depends on fib having been accepted already; that is what makes linking a node over it fail.
    EXPECT_EQ(HandleState::nodeOf(fib, context), nullptr);
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("dependency node over verified code or data"), std::string::npos) << log;
    // The opposite order: late has not been accepted yet, so a node may be linked over it, and
    // from then on it is refused as code. Running late before this line would make the linking
    // fail, as it does for fib.
    EXPECT_NE(HandleState::nodeOf(late, context), nullptr);
    result = 99;
    testing::internal::CaptureStdout();
    VME::run(&js, reinterpret_cast<const uint8_t*>(module->imageBase() + late));
    log = testing::internal::GetCapturedStdout();
    // The function would store 5, so the surviving 99 shows that it did not run although its code
    // is well formed.
    EXPECT_EQ(result, 99u);
    EXPECT_NE(log.find("code that lies over dependency nodes"), std::string::npos) << log;

    // One word changed in the loaded image: refused.
    std::vector<char> copy(module->imageBase(), module->imageBase() + module->imageSize());
    // Hits the handler word of fib's first instruction after the 40 bytes of InitFrame. A copy is
    // damaged so that the loaded module keeps its bytes.
    std::memset(copy.data() + fib + 40, 0x5a, 8);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ModuleVerifier::accept(copy.data(), copy.size(), {fib}, tables()));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("unknown handler word"), std::string::npos);

    module->release();
    GC::collect(); // the context is unreferenced: collected
}

namespace {

// A machine table laid out by hand: a header at 8, three states (root,
// then two leaves sharing slot 0), one eventless entry Idle -> Open at +104
// and a receiver after it listing the same entry.
struct MachineImage {
    // Zeroed, so the fields the constructor leaves out read as 0. The receiver comes last and ends
    // at 208 + 32 = 240.
    std::vector<char> bytes = std::vector<char>(256, 0);
    static constexpr uint64_t Header = 8;
    // Counted from Header, which is how the eventless list and the receiver store it; in the image
    // the entry lies at 8 + 104 = 112. List and Receiver are image offsets.
    static constexpr uint32_t Entry = 32 + 3 * 24; // 104, after the state entries
    static constexpr uint64_t List = 200;
    static constexpr uint64_t Receiver = 208;

    template <class T>
    void put(uint64_t at, T value)
    {
        // The type decides how many bytes are written, so callers name it: a plain 1 would be
        // written as an int and spill over a 16-bit field. Nothing checks the range; at + sizeof
        // value must stay within the 256 bytes.
        std::memcpy(bytes.data() + at, &value, sizeof value);
    }
    // Packs a state reference into one word: the id in bits 0 to 9, the size in bits 10 to 19, the
    // slot from bit 20. ref(2, 1, 0) is 2 + 1024 = 1026. An id or size of 1024 or more would run
    // into the next field.
    static uint32_t ref(uint32_t id, uint32_t size, uint32_t slot) { return id | size << 10 | slot << 20; }

    MachineImage()
    {
        put<uint32_t>(Header + 8, 1); // one eventless transition
        put<uint64_t>(Header + 16, List);
        put<uint16_t>(Header + 24, 1); // one slot
        put<uint16_t>(Header + 32 + 24 * 1 + 2, 0); // chain parents: none (the root is never in a chain)
        const uint64_t e = Header + Entry;
        // The source at +28 is state 1 and the target at +32 is state 2, each one slot wide at
        // slot 0.
        put<uint32_t>(e + 28, ref(1, 1, 0));
        put<uint32_t>(e + 32, ref(2, 1, 0));
        // This word and the next hold state numbers, which must belong to the machine: 1 and 2
        // pass, and the damaged variant's 7 is refused.
        put<uint16_t>(e + 40, 1);
        put<uint16_t>(e + 42, 2);
        put<uint32_t>(List, Entry);
        put<uint32_t>(Receiver + 24, 1);
        put<uint32_t>(Receiver + 28, Entry);
    }
    // Gives the first fault's message, or an empty string when both checks pass. The receiver is
    // checked only once the machine has passed, so damage to the machine is not reported as a
    // receiver's fault.
    std::string verdict()
    {
        auto checked = ModuleVerifier::verifyMachine(bytes.data(), bytes.size(), Header);
        if (checked)
            checked = ModuleVerifier::verifyReceiver(bytes.data(), bytes.size(), Header, Receiver);
        return checked ? std::string() : checked.error().message().toStdString();
    }
};

} // namespace

// Machine tables come from module data: every offset, state id, slot range
// and count is checked before the run time follows it.
TEST(ModuleVerifier, RefusesDamagedMachineTables)
{
    EXPECT_EQ(MachineImage().verdict(), "");
    // What the machine reads in place as it runs: the header, the list, the
    // entry and the states it names, and the receiver after its link word.
    {
        MachineImage image;
        ImageExtents kept;
        ASSERT_TRUE(ModuleVerifier::verifyMachine(image.bytes.data(), image.bytes.size(), MachineImage::Header, &kept));
        ASSERT_TRUE(ModuleVerifier::verifyReceiver(
            image.bytes.data(), image.bytes.size(), MachineImage::Header, MachineImage::Receiver, &kept));
        auto covers = [&](uint64_t offset, uint64_t bytes) {
            return std::any_of(kept.begin(), kept.end(), [&](const auto& extent) {
                return extent.first <= offset && offset + bytes <= extent.first + extent.second;
            });
        };
        EXPECT_TRUE(covers(MachineImage::Header, 32));
        EXPECT_TRUE(covers(MachineImage::List, 4));
        EXPECT_TRUE(covers(MachineImage::Header + MachineImage::Entry, 44));
        // States follow the 32-byte header at 24 bytes each, so state 2 begins at 8 + 32 + 48 =
        // 88.
        EXPECT_TRUE(covers(MachineImage::Header + 32 + 24 * 2, 24));
        EXPECT_TRUE(covers(MachineImage::Receiver + 8, 24));
        EXPECT_FALSE(covers(MachineImage::Receiver, 8));
    }
    const uint64_t e = MachineImage::Header + MachineImage::Entry;
    struct Case {
        const char* what;
        std::function<void(MachineImage&)> damage;
        const char* message;
    };
    // The receiver's count of 0x40000000 at 4 bytes an entry makes 2^32 bytes, which is 0 in 32
    // bits; a size worked out that narrowly would seem to fit. In the slot range case, first slot
    // 1 and a width of one give the range 1 to 2, past a slot count of 1. A chain parent must have
    // a lower number than its state, so 2 fails for state 2; this also means a walk up the chain
    // must end.
    const Case cases[] = {
        {"slot count 0", [](MachineImage& m) { m.put<uint16_t>(MachineImage::Header + 24, 0); },
            "slot count 0 outside 1 to 1024"},
        {"eventless list outside", [](MachineImage& m) { m.put<uint64_t>(MachineImage::Header + 16, 4000); },
            "eventless list of 1 entries lies outside the image"},
        {"entry outside", [](MachineImage& m) { m.put<uint32_t>(MachineImage::List, 100000); },
            "transition entry at +100000 lies outside the image"},
        {"target beyond the machine", [&](MachineImage& m) { m.put<uint32_t>(e + 32, MachineImage::ref(3, 1, 0)); },
            "names states beyond the machine"},
        {"slot value beyond the machine", [&](MachineImage& m) { m.put<uint16_t>(e + 42, 7); },
            "names state 7 beyond the machine"},
        {"source slot past the count", [&](MachineImage& m) { m.put<uint32_t>(e + 28, MachineImage::ref(1, 1, 3)); },
            "names slot 3 past the slot count"},
        {"slot range past the count", [&](MachineImage& m) { m.put<uint16_t>(e + 38, 1); },
            "writes slots 1 to 2 past the slot count 1"},
        {"chain parent not before", [](MachineImage& m) { m.put<uint16_t>(MachineImage::Header + 32 + 24 * 2 + 2, 2); },
            "state 2 has chain parent 2 not before it"},
        {"receiver count", [](MachineImage& m) { m.put<uint32_t>(MachineImage::Receiver + 24, 0x40000000); },
            "a receiver's 1073741824 transitions do not fit the image"},
        {"handler outside", [](MachineImage& m) { m.put<uint64_t>(MachineImage::Header + 32 + 24 * 2 + 8, 9000); },
            "a handler of state 2 lies outside the image"},
        {"handler not aligned", [](MachineImage& m) { m.put<uint64_t>(MachineImage::Header + 32 + 24 * 2 + 8, 12); },
            "a handler of state 2 is not 8-aligned"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MachineImage image;
        c.damage(image);
        const std::string verdict = image.verdict();
        // The prefix names the table by its header offset, 8, and is expected for receiver faults
        // as well.
        EXPECT_NE(verdict.find("state machine table at 0x8"), std::string::npos) << verdict;
        EXPECT_NE(verdict.find(c.message), std::string::npos) << verdict;
    }
}

namespace {

// Register typing with tables of the test's own: member 1 reads a String
// receiver and a String first argument and gives a Json value; member 2 reads
// a Json receiver; property 3 reads a String receiver and gives a number;
// dispatcher 7 holds Strings. Everything else is untyped.
constexpr uint8_t TextForm = Ruda::idOf(Ruda::ValueType::String);
constexpr uint8_t JsonForm = Ruda::idOf(Ruda::ValueType::Json);

// The object is static because callers store its address in VerifierTables and use it after this
// function has returned.
const RegisterTyping* testTyping()
{
    // The functions are matched by position and several take the same kind of argument, so a swap
    // could go unnoticed by the compiler.
    static const RegisterTyping typing{
        [](uint64_t) { return RegisterType::Any; },
        [](uint32_t dispatcher) { return dispatcher == 7 ? TextForm : RegisterType::Any; },
        [](uint32_t op) { return op == 0 ? RegisterType::Null : RegisterType::Any; },
        [](uint32_t member) { return member == 1 ? TextForm
                                  : member == 2  ? JsonForm
                                                 : RegisterType::Any; },
        [](uint32_t member) { return member == 1 ? JsonForm : RegisterType::Any; },
        [](uint32_t member, uint32_t argument) { return member == 1 && argument == 0 ? TextForm : RegisterType::Any; },
        [](uint32_t property) { return property == 3 ? TextForm : RegisterType::Any; },
        [](uint32_t) { return RegisterType::Plain; },
    };
    return &typing;
}

} // namespace

// What each register holds is followed through the function: a native member
// or property that would read a number, or a value of another type, as its
// receiver or typed argument is refused with one line, and so is a value the
// code does not type (an argument of an undeclared function).
TEST(ModuleVerifier, RegistersAreTypedForNativeMembers)
{
    struct Case {
        const char* what;
        std::function<void(Assembler&, size_t text)> body; // registers 1-5; ends with Ret
        const char* expected; // null: accepted
    };
    // CallCallable's operands after the first are the result register, the receiver, the member,
    // the argument count and the first argument, stored one lower than its register. So {0, 4, 1,
    // 1, 1, 2, 0} calls member 1 on register 1 with register 3 as argument and puts the result in
    // register 4. Code offsets in the messages follow from the sizes: InitFrame takes 40 bytes and
    // LoadString 24, which puts the next instruction at 64; CallCallable takes 48, which puts the
    // one after it at 112.
    const Case cases[] = {
        {"a text receiver and argument",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                // Move copies its first operand into its second, so register 3 now holds the text
                // that member 1 reads as its argument.
                a.emit("Move", {1, 3});
                a.emit("CallCallable", {0, 4, 1, 1, 1, 2, 0});
            },
            nullptr},
        {"a number as the receiver",
            [](Assembler& a, size_t) {
                a.emit("LoadUIntPtr", {1, 0x7f0000001000});
                a.emit("CallCallable", {0, 4, 1, 1, 0, 0, 0});
            },
            "the receiver in register 1 of CallCallable at code offset 64 holds a plain number, not String"},
        {"a text where a Json value is read",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("CallCallable", {0, 4, 1, 2, 0, 0, 0});
            },
            "holds String, not Json"},
        {"a member's result is typed",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("CallCallable", {0, 4, 1, 1, 0, 0, 0});
                // Uses the Json that the first call left in register 4 as the receiver of member
                // 1, which reads a String.
                a.emit("CallCallable", {0, 5, 4, 1, 0, 0, 0});
            },
            "the receiver in register 4 of CallCallable at code offset 112 holds Json, not String"},
        {"a typed argument",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("LoadInt", {3, 5});
                a.emit("CallCallable", {0, 4, 1, 1, 1, 2, 0});
            },
            "an argument in register 3 of CallCallable at code offset 80 holds a plain number"},
        {"paths joined with different values",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                const size_t branch = a.emit("CJump", {0, 2, 0});
                a.emit("LoadInt", {1, 5});
                // Aims the branch past LoadInt, so the paths meet at the call with the text in
                // register 1 on one and 5 on the other. One good path is not enough for the call
                // to pass.
                a.patchJump(branch, a.here());
                a.emit("CallCallable", {0, 4, 1, 1, 0, 0, 0});
            },
            "holds values of different types, not String"},
        {"a loop whose back edge brings another value",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                const size_t loop = a.emit("CallCallable", {0, 4, 1, 1, 0, 0, 0});
                // Puts the Json result into register 1 after the call has used it. Going straight
                // down, the call sees a String; only the back edge brings it the Json, so the
                // verifier must judge the loop's head with that edge included.
                a.emit("Move", {4, 1});
                const size_t back = a.emit("CJump", {0, 2, 0});
                a.patchJump(back, loop);
            },
            "holds values of different types, not String"},
        {"a member read through a text dispatcher",
            [](Assembler& a, size_t) {
                // Dispatcher 7 gives the value loaded into register 1 its type, String; member 2
                // then asks for Json.
                a.emit("LoadKivoMember", {0, 0, 1, 2, 0x100, 7});
                a.emit("CallCallable", {0, 4, 1, 2, 0, 0, 0});
            },
            "holds String, not Json"},
        {"a property's receiver",
            [](Assembler& a, size_t) {
                a.emit("LoadInt", {1, 5});
                a.emit("LoadStdlibMember", {0, 2, 1, 3});
            },
            "the receiver in register 1 of LoadStdlibMember"},
        {"a property's result is typed",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("LoadStdlibMember", {0, 2, 1, 3});
                // Property 3 gave a plain number in register 2, so reading the same property from
                // that register is refused.
                a.emit("LoadStdlibMember", {0, 3, 2, 3});
            },
            "the receiver in register 2 of LoadStdlibMember at code offset 96 holds a plain number"},
        {"a number added as a text",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("LoadInt", {2, 5});
                a.emit("Binop_Add_string", {3, 1, 2});
            },
            "the operand in register 2 of Binop_Add_string"},
        {"a constant taken as a text",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                // The constant stands in the instruction itself, so there is no register whose
                // type could vouch for it.
                a.emit("BinopConstRight_Add_string", {3, 1, 0x7f0000001000});
            },
            "a constant taken as the address of a text in BinopConstRight_Add_string"},
        {"a member's result read after the frame's temporaries are released",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("CallCallable", {0, 4, 1, 1, 0, 0, 0});
                // Releases the Json in register 4. Member 2 reads Json, so without this line the
                // next call would get the type it wants; the release is the fault under test.
                a.emit("StackRollback", {});
                a.emit("CallCallable", {0, 5, 4, 2, 0, 0, 0});
            },
            "the receiver in register 4 of CallCallable at code offset 120 holds a temporary already released, not "
            "Json"},
        {"an image's text read after the frame's temporaries are released",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("Move", {1, 3});
                // The text lies in the image and not among the frame's temporaries, so it is still
                // valid after this, also through the copy in register 3.
                a.emit("StackRollback", {});
                a.emit("CallCallable", {0, 4, 3, 1, 0, 0, 0});
            },
            nullptr},
        {"a repeater's array made from a text",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("NewArrayFExpr", {0, 2, 1, 0});
            },
            "the source in register 1 of NewArrayFExpr at code offset 64 holds String, not Array"},
        {"a temporary returned as a word",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("CallCallable", {0, 4, 1, 1, 0, 0, 0});
                // Returning with Copy passes on the register's word, here the address of a
                // temporary of this frame. The next case returns an image's text the same way and
                // is accepted.
                a.emit("Ret", {4, Copy});
            },
            "the value returned as a word in register 4 of Ret at code offset 112 holds Json, the address of a value"},
        {"an image's text returned as a word",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("Ret", {1, Copy});
            },
            nullptr},
        // Instructions that read a text, an object or an array through a
        // register take only one that holds one.
        {"an enumeration case looked up by a number",
            [](Assembler& a, size_t) {
                a.emit("LoadInt", {1, 5});
                a.emit("EnumFromString", {2, 1, 0});
            },
            "the case's name in register 1 of EnumFromString at code offset 56 holds a plain number, not String"},
        {"a character read from a number",
            [](Assembler& a, size_t) {
                a.emit("LoadInt", {1, 5});
                a.emit("LoadInt", {2, 0});
                a.emit("LoadSubscriptString", {0, 3, 1, 2});
            },
            "the text in register 1 of LoadSubscriptString"},
        {"a character read from a text",
            [](Assembler& a, size_t text) {
                a.emit("LoadString", {1, text});
                a.emit("LoadInt", {2, 0});
                // The same instruction and index as in the case before; what differs is that
                // register 1 holds a text.
                a.emit("LoadSubscriptString", {0, 3, 1, 2});
            },
            nullptr},
        {"a component made from a number",
            [](Assembler& a, size_t) {
                a.emit("LoadInt", {1, 5});
                a.emit("NewKivo", {0, 2, 1, 0, 0});
            },
            "the component in register 1 of NewKivo"},
        {"a task array's values taken from a number",
            [](Assembler& a, size_t) {
                a.emit("LoadInt", {1, 5});
                a.emit("UnpackTaskArray", {1, 2, 0});
            },
            "the tasks in register 1 of UnpackTaskArray"},
        {"an argument of an undeclared function is no value of a type",
            [](Assembler& a, size_t) {
                a.emit("LoadArgument", {1, 0});
                // An unknown type counts as a mismatch: a value that might be Json is refused just
                // like one that is known not to be.
                a.emit("CallCallable", {0, 4, 1, 2, 0, 0, 0});
            },
            "the receiver in register 1 of CallCallable at code offset 56 holds any value, not Json"},
    };
    VerifierTables typed = tables();
    // Switches register typing on. tables() does not set it, and the plain tables are used again
    // below to show that the code passes without it.
    typed.typing = testTyping();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Assembler a;
        a.data({0});
        const size_t text = a.data({0, 0, 0});
        FrozenString::write(reinterpret_cast<char*>(a.bytes().data() + text), KString());
        const size_t entry = a.beginFunction(6);
        c.body(a, text);
        // Closes the bodies that fall through. Where a body ends with its own Ret this one is not
        // reached, but it is still part of the function's code and has to be valid.
        a.emit("Ret", {0, Copy});
        a.finishFunction(entry);
        const char* image = reinterpret_cast<const char*>(a.bytes().data());
        // Without typing every case passes: the faults are in what registers hold.
        EXPECT_TRUE(ModuleVerifier::verify(image, a.bytes().size(), {entry}, tables()).ok());
        testing::internal::CaptureStdout();
        const bool accepted = ModuleVerifier::accept(image, a.bytes().size(), {entry}, typed);
        const std::string log = testing::internal::GetCapturedStdout();
        if (!c.expected) {
            EXPECT_TRUE(accepted) << log;
            continue;
        }
        EXPECT_FALSE(accepted);
        EXPECT_NE(log.find(c.expected), std::string::npos) << log;
        EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
    }
}
