// The bytecode printer: line layout and operand forms, the assembly dump, and
// code it must stop on.

#include "compiler/codegen/bytecode_printer.h"
#include "compiler/codegen/instruction_selection.h"
#include "support/isel_programs.h"
#include "vm/debug/debug_data.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/stdlib/stdlib_tables.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>

using Ruda::InstructionRecord;
using Ruda::InstructionSelection;
using Ruda::VM::Opcode;

namespace {

// Builds bytecode by hand: every instruction goes through a real InstructionSelection, so handler
// words and instruction lengths are its own, while the tests choose the raw operand words.
struct Code {
    FrozenImageWriter image;
    // The context keeps the address of image and s is built from context, so the three members
    // must stay declared in this order.
    Ruda::SelectionContext context{&image, nullptr, {}, 0, nullptr, nullptr};
    InstructionSelection s{context};

    // Each pair is a byte offset inside the instruction and the value to put there, as 32 bits
    // unless the offset equals wide. The default of 0 leaves all fields narrow, since operands
    // start at offset 8, behind the 8-byte handler word.
    void add(Opcode opcode, std::initializer_list<std::pair<uint32_t, uint64_t>> fields, uint32_t wide = 0)
    {
        InstructionRecord r;
        for (const auto& [offset, value] : fields) {
            if (offset == wide)
                r.put<uint64_t>(offset, value);
            else
                r.put<uint32_t>(offset, static_cast<uint32_t>(value));
        }
        s.emit(opcode, r, {}, false);
    }
    std::string dump(const char* indent = "", const Helium::Debug::Data* debug = nullptr) const
    {
        std::ostringstream out;
        Ruda::dumpCode(out, s.code().data(), static_cast<uint32_t>(s.code().size()), indent, debug);
        return out.str();
    }
};

// Temporaries print one below their operand word: word 0 is %scratch, 1 is %0, 3 is %2. The
// addresses on the left add up the instruction lengths, so a changed layout moves every later
// line.
TEST(BytecodePrinter, LinesAndOperandForms)
{
    Code c;
    // 13 is 3 * 4 + 1 and prints three temps and the binding mark; the 8 used in AssemblyDump is 2
    // * 4 and prints two temps without it.
    c.add(Opcode::InitFrame, {{16, 13}});
    c.add(Opcode::Move, {{8, 0}, {12, 1}});
    // The word at offset 12 is the number of frames to go outwards: 0 prints plain %frame, 2
    // prints %frame^2.
    c.add(Opcode::LoadLoc, {{8, 2}, {12, 0}, {16, 16}}, 16);
    c.add(Opcode::LoadLoc, {{8, 2}, {12, 2}, {16, 16}}, 16);
    c.add(Opcode::StoreLoc, {{8, 1}, {16, 24}, {24, 3}}, 16);
    Ruda::VM::NativeMember twice;
    twice.name = "twice";
    // Kept out of the editor's proposals: the table is process-wide, and the
    // suggestion fixtures list Math's members as the product registers them.
    twice.flags = Ruda::VM::NativeMember::Hidden;
    const uint32_t twiceIndex = Ruda::VM::nativeMemberTable().append(twice);
    c.add(Opcode::CallCallable, {{16, 1}, {20, 0}, {24, twiceIndex}, {28, 2}, {32, 1}});
    // No member is registered at this index, so the printer falls back to the number itself
    // instead of a name.
    c.add(Opcode::CallCallable, {{16, 1}, {20, 2}, {24, 1000000}, {28, 0}, {32, 0}});
    c.add(Opcode::BinopConstLeft_Sub_i32, {{8, 2}, {12, 1}, {16, 5}}, 16);
    c.add(Opcode::BinopConstRight, {{8, 2}, {12, 1}, {16, 255}, {24, 4}}, 16);
    // The wide word holds the bits of a double, here those of 1.5.
    c.add(Opcode::LoadNumber, {{8, 1}, {16, 0x3FF8000000000000ull}}, 16);
    c.add(Opcode::LoadBool, {{8, 1}, {12, 1}});
    c.add(Opcode::LoadKivoObjMember, {{20, 1}, {24, 5}, {32, 77}, {40, 3}}, 32);
    // The distance counts from the offset field, 16 bytes into the instruction: 0x180 + 16 - 232 =
    // 0xa8. The cast is needed because a negative constant cannot initialize a uint64_t inside
    // braces.
    c.add(Opcode::Jump, {{16, static_cast<uint64_t>(-232)}}, 16);
    c.add(Opcode::Unop, {{8, 1}, {12, 2}, {16, 27}});
    // This opcode prints as Unknown, yet its length is known, so the dump goes on and
    // StackRollback appears at its right address.
    c.add(Opcode::InplaceKivoStaticOp, {});
    c.add(Opcode::StackRollback, {});
    const std::string expected =
        "     0x0 | InitFrame                      |           | temps: 3, binding\n"
        "    0x28 | Move                           |           | %0 = %scratch\n"
        "    0x38 | LoadLoc                        |           | %1 = %frame+16\n"
        "    0x50 | LoadLoc                        |           | %1 = %frame^2+16\n"
        "    0x68 | StoreLoc                       |           | %frame^1+24 = %2\n"
        "    0x88 | CallCallable                   |           | %0 = Math.twice(TempIndex(1), 2)\n"
        "    0xb8 | CallCallable                   |           | %0 = %1.callable1000000(TempIndex(0), 0)\n"
        "    0xe8 | BinopConstLeft_Sub_i32         |           | %1 = 0000000000000005 sub.i32 %0\n"
        "   0x108 | BinopConstRight                |           | %1 = %0 add.i32 00000000000000ff\n"
        "   0x128 | LoadNumber                     |           | %0 = 1.5\n"
        "   0x140 | LoadBool                       |           | %0 = true\n"
        "   0x150 | LoadKivoObjMember              |           | %0 = ReferencePointer(direct).Data(77, 3)\n"
        "   0x180 | Jump                           |           | jump 0xa8\n"
        "   0x198 | Unop                           |           | %0 = !%1\n"
        "Unknown\n"
        "   0x1e0 | StackRollback                  |           | \n";
    EXPECT_EQ(c.dump(), expected);
}

TEST(BytecodePrinter, LocationColumn)
{
    Code c;
    InstructionRecord r;
    // For a Jump, a nonzero word at offset 8 fills the location column; the second Jump leaves it
    // 0 and its column stays blank.
    r.put<uint32_t>(8, 1);
    c.s.emit(Opcode::Jump, r, {}, false);
    c.add(Opcode::Jump, {});
    Helium::Debug::Data debug;
    debug.addLocation(0, 12);
    // No position known for the file: line and column clamp to 0.
    EXPECT_EQ(c.dump(" ", &debug),
        "      0x0 | Jump                           |    0:0    | jump 0x10\n"
        "     0x18 | Jump                           |           | jump 0x28\n");
    EXPECT_EQ(c.dump("", nullptr).substr(0, 60), "     0x0 | Jump                           |    ???    | jump");
}

TEST(BytecodePrinter, StopsAtAnUnknownHandlerWord)
{
    Code c;
    c.add(Opcode::LoadInt, {{8, 1}, {12, 7}});
    InstructionRecord bogus;
    bogus.put<int64_t>(0, 0x7fffffff);
    // The offset of the second instruction, taken before it is emitted, so that its handler word
    // can be overwritten in the copy below.
    const size_t at = c.s.code().size();
    c.s.emit(Opcode::LoadInt, bogus, {}, false);
    std::vector<uint8_t> bytes = c.s.code();
    // These are the little-endian bytes of 0x7fffffff, written into the copy so that the word
    // holds this value whatever emit stored there.
    std::memcpy(bytes.data() + at, "\xff\xff\xff\x7f\0\0\0\0", 8);
    c.add(Opcode::LoadInt, {{8, 1}, {12, 8}});
    // A LoadInt takes 16 bytes, so this appends just the valid third instruction. It must not show
    // up in the output: the length of the unknown one before it cannot be told, so there is no
    // place to resume.
    bytes.insert(bytes.end(), c.s.code().end() - 16, c.s.code().end());
    std::ostringstream out;
    Ruda::dumpCode(out, bytes.data(), static_cast<uint32_t>(bytes.size()), "  ", nullptr);
    EXPECT_EQ(out.str(),
        "       0x0 | LoadInt                        |           | %0 = 7\n"
        "  Unknown\n"
        "  Error");
}

TEST(BytecodePrinter, StopsAtALengthThatCutsAnInstruction)
{
    Code c;
    // LoadInt fills bytes 0 to 15 and LoadNumber bytes 16 to 39. Length 20 cuts the second handler
    // word, 24 leaves the word without operands, and 36 lacks the last four bytes of the number.
    c.add(Opcode::LoadInt, {{8, 1}, {12, 7}});
    c.add(Opcode::LoadNumber, {{8, 1}}, 16);
    // Exactly the bytes inside the length: the sanitizers catch a read past them.
    for (const uint32_t length : {20u, 24u, 36u}) {
        std::unique_ptr<uint8_t[]> bytes(new uint8_t[length]);
        std::memcpy(bytes.get(), c.s.code().data(), length);
        std::ostringstream out;
        Ruda::dumpCode(out, bytes.get(), length, "", nullptr);
        EXPECT_EQ(out.str(), "     0x0 | LoadInt                        |           | %0 = 7\nError") << length;
    }
}

TEST(BytecodePrinter, AssemblyDump)
{
    Code c;
    c.add(Opcode::InitFrame, {{16, 8}});
    InstructionRecord r;
    r.put<uint32_t>(8, 3);
    r.put<uint32_t>(16, 1);
    c.s.emit(Opcode::RetBinding, r, {}, false);
    std::ostringstream out;
    Ruda::assemblyDump(
        out, KString::fromLiteral("App.kivo"), 3, 14, c.s.code().data(), static_cast<uint32_t>(c.s.code().size()));
    const std::string expected = "Assembly for App.kivo:3:14\n"
                                 "         0x0 | InitFrame                      |           | temps: 2\n"
                                 "        0x28 | RetBinding                     |    ???    | %0\n";
    EXPECT_EQ(out.str(), expected);

    ::unsetenv("KIVO_SHOW_ASM");
    // With the variable unset nothing may be written. The same call is repeated below with it set,
    // so showAssembly has to look at the environment on each call rather than remember its first
    // answer.
    testing::internal::CaptureStderr();
    Ruda::showAssembly(
        KString::fromLiteral("App.kivo"), 3, 14, c.s.code().data(), static_cast<uint32_t>(c.s.code().size()));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ::setenv("KIVO_SHOW_ASM", "1", 1);
    testing::internal::CaptureStderr();
    Ruda::showAssembly(
        KString::fromLiteral("App.kivo"), 3, 14, c.s.code().data(), static_cast<uint32_t>(c.s.code().size()));
    ::unsetenv("KIVO_SHOW_ASM");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

// Selecting a compilation with KIVO_SHOW_ASM set dumps its code block, headed
// by the unit and the main body's start.
TEST(BytecodePrinter, SelectionShowsTheAssemblyWhenAsked)
{
    IselTest::Program program;
    IselTest::buildClosure(program);
    // The last two values are the line and column that the heading shows as 4:9.
    program.main->bodyLocation = {20, 30, 4, 9};
    ::setenv("KIVO_SHOW_ASM", "1", 1);
    // Selection runs while Loaded is constructed, so the capture and the variable must both be in
    // place before that.
    testing::internal::CaptureStderr();
    IselTest::Loaded loaded(program);
    const std::string dump = testing::internal::GetCapturedStderr();
    ::unsetenv("KIVO_SHOW_ASM");
    // Checked only after the capture has ended and the variable is unset, so a failure here leaves
    // neither behind for later tests.
    ASSERT_TRUE(loaded.ok());
    // The expected text is made again from the loaded code, which ties the dump to the bytes that
    // would run. The checks on the heading, LoadClosure and Error are separate because both sides
    // come from the same printer.
    std::ostringstream expected;
    Ruda::assemblyDump(expected, KString::fromLiteral("/projects/isel/App.kivo"), 4, 9, loaded.code(),
        static_cast<uint32_t>(loaded.result().codeLength));
    EXPECT_EQ(dump, expected.str());
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "Assembly for /projects/isel/App.kivo:4:9");
    EXPECT_NE(dump.find("| LoadClosure "), std::string::npos);
    EXPECT_EQ(dump.find("Error"), std::string::npos);
}

} // namespace
