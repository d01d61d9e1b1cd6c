#include "support/bytecode_assembler.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/instruction_operands.h"
#include "vm/interpreter/vme.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Ruda::VM;

namespace {

char letterOf(OperandKind kind)
{
    switch (kind) {
    case OperandKind::Reg:
        return 'r';
    case OperandKind::Loc:
        return 'l';
    case OperandKind::U8:
        return 'b';
    case OperandKind::U32:
    case OperandKind::I32:
    case OperandKind::Count:
    case OperandKind::ArgBase:
    case OperandKind::ArgIndex:
    case OperandKind::NameId:
    case OperandKind::Depth:
    case OperandKind::FrameWord:
    case OperandKind::TypeIndex:
    case OperandKind::StdlibProperty:
    case OperandKind::NativeMember:
    case OperandKind::PropertyIndex:
        return 'w';
    case OperandKind::BinaryOp:
    case OperandKind::UnaryOp:
    case OperandKind::NullaryOp:
    case OperandKind::DefaultId:
        return 'o';
    case OperandKind::U64:
    case OperandKind::F64:
    case OperandKind::Const:
    case OperandKind::RefPtr:
    case OperandKind::EnumRef:
    case OperandKind::BackDistance:
    case OperandKind::ScopeOffset:
    case OperandKind::ClassWord:
        return 'q';
    case OperandKind::ImageRef:
    case OperandKind::FunctionRef:
    case OperandKind::SavedLayout:
    case OperandKind::ScopeLayout:
    case OperandKind::NamedArgs:
    case OperandKind::SourceWord:
        return 'i';
    case OperandKind::Jump:
        return 'j';
    case OperandKind::PropRef:
        return 'p';
    case OperandKind::None:
        break;
    }
    return '?';
}

// What the compiler sees of one generated operand struct.
struct StructField {
    std::string role;
    size_t offset;
    size_t width;
    OperandKind kind;
};
struct StructInfo {
    std::string name;
    uint32_t number;
    size_t size;
    std::vector<StructField> fields;
};

std::vector<StructInfo> operandStructs()
{
#define KO(offset, kind, role) StructField{#role, offsetof(S, role), sizeof(S::role), OperandKind::kind},
#define KIVO_STRUCT_UNPACK(...) __VA_ARGS__
#define KIVO_STRUCT_INFO(n, name, size, ops)                                                                           \
    [] {                                                                                                               \
        using S = Op::name;                                                                                            \
        return StructInfo{#name, S::Number, sizeof(S), {KIVO_STRUCT_UNPACK ops}};                                      \
    }(),
    return {KIVO_OPCODES(KIVO_STRUCT_INFO)};
#undef KIVO_STRUCT_INFO
#undef KIVO_STRUCT_UNPACK
#undef KO
}

} // namespace

// The generated operand structs and the assembler's own transcription agree
// name by name: every opcode's number and size, and every operand's role,
// offset and kind; neither side has an opcode or an operand the other lacks.
TEST(OpcodeTable, OperandStructsAgreeWithTheTranscriptionByName)
{
    std::set<std::string> structNames;
    for (const StructInfo& info : operandStructs()) {
        SCOPED_TRACE(info.name);
        structNames.insert(info.name);
        const int n = TestBytecode::opcodeOf(info.name);
        ASSERT_GE(n, 0) << "no such opcode in the transcription";
        const TestBytecode::Row& row = TestBytecode::opcodes()[static_cast<size_t>(n)];
        EXPECT_EQ(info.number, static_cast<uint32_t>(n));
        EXPECT_EQ(info.size, row.size);
        std::map<std::string, TestBytecode::Field> transcribed;
        for (const TestBytecode::Field& field : TestBytecode::fields(row))
            EXPECT_TRUE(transcribed.emplace(field.role, field).second) << "role " << field.role << " twice";
        EXPECT_EQ(info.fields.size(), transcribed.size());
        for (const StructField& field : info.fields) {
            SCOPED_TRACE(field.role);
            auto found = transcribed.find(field.role);
            ASSERT_NE(found, transcribed.end()) << "no such operand in the transcription";
            EXPECT_EQ(field.offset, found->second.offset);
            EXPECT_EQ(letterOf(field.kind), found->second.kind);
            EXPECT_EQ(field.width, TestBytecode::fieldWidth(found->second.kind));
        }
    }
    for (const TestBytecode::Row& row : TestBytecode::opcodes())
        EXPECT_TRUE(structNames.count(row.name)) << row.name << " has no operand struct";
}

// The interpreter's description and the assembler's own transcription agree on
// every opcode: name, size and operand layout.
TEST(OpcodeTable, AgreesWithTheAssemblersTranscription)
{
    const auto& rows = TestBytecode::opcodes();
    ASSERT_EQ(rows.size(), OpcodeCount);
    ASSERT_EQ(OpcodeCount, 217u);
    for (uint32_t n = 0; n < OpcodeCount; ++n) {
        const OpcodeInfo& info = opcodeTable[n];
        SCOPED_TRACE(std::string(info.name) + " (" + std::to_string(n) + ")");
        EXPECT_STREQ(info.name, rows[n].name);
        EXPECT_EQ(info.size, rows[n].size);
        EXPECT_EQ(instructionSize(n), rows[n].size);
        std::string layout;
        for (const Operand& operand : info.operands) {
            if (operand.kind == OperandKind::None)
                break;
            if (!layout.empty())
                layout += ' ';
            layout += std::to_string(operand.offset) + ':' + letterOf(operand.kind);
            EXPECT_EQ(operandWidth(operand.kind), TestBytecode::fieldWidth(letterOf(operand.kind)));
        }
        EXPECT_EQ(layout, rows[n].layout);
    }
    EXPECT_EQ(instructionSize(217), 0u);
    EXPECT_STREQ(opcodeName(300), "Unknown");
}

// One handler word per opcode, all different, InitFrame's 0; a word maps back
// to its opcode and any other word to none.
TEST(OpcodeTable, HandlerWordsAreDistinctAndMapBack)
{
    const int64_t* table = VME::handlerTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table[static_cast<int>(Opcode::InitFrame)], 0);
    std::set<int64_t> seen;
    for (uint32_t n = 0; n < OpcodeCount; ++n) {
        EXPECT_TRUE(seen.insert(table[n]).second) << opcodeName(n);
        EXPECT_EQ(VME::opcodeOfHandler(table[n]), static_cast<int>(n));
    }
    EXPECT_EQ(VME::opcodeOfHandler(0x7fffffff), -1);
    EXPECT_EQ(VME::handlerTable(), table);
}

// The typed families line up with the binary operator indexes.
TEST(OpcodeTable, TypedFamiliesRepeatInOrder)
{
    EXPECT_EQ(static_cast<int>(Opcode::Binop_And_u32), 76);
    EXPECT_EQ(static_cast<int>(Opcode::Binop_Ne_ptr), 119);
    EXPECT_EQ(static_cast<int>(Opcode::BinopConstRight_Add_u32), 120 + 5);
    EXPECT_EQ(static_cast<int>(Opcode::BinopConstLeft_Lt_i32), 164 + 28);
    EXPECT_EQ(static_cast<int>(Opcode::Unop), 208);
    EXPECT_EQ(static_cast<int>(Opcode::LoadAnchor), 216);
}
