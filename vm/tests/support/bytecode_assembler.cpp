#include "support/bytecode_assembler.h"

#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/vme.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace TestBytecode {

const std::vector<Row>& opcodes()
{
    // clang-format off
    static const std::vector<Row> rows = {
    {"Ret", 16, "8:r 12:o"}, // 0
    {"Await", 40, "8:l 16:r 24:i 32:b"}, // 1
    {"AwaitArray", 40, "8:l 16:r 24:i 32:b"}, // 2
    {"UnpackTaskArray", 24, "8:r 12:r 16:o"}, // 3
    {"Resume", 24, "8:l 16:q"}, // 4
    {"RetBinding", 24, "8:l 16:r"}, // 5
    {"LoadNull", 16, "8:r"}, // 6
    {"LoadBool", 16, "8:r 12:b"}, // 7
    {"LoadNumber", 24, "8:r 16:q"}, // 8
    {"LoadInt", 16, "8:r 12:w"}, // 9
    {"LoadUInt", 16, "8:r 12:w"}, // 10
    {"LoadUIntPtr", 24, "8:r 16:q"}, // 11
    {"LoadString", 24, "8:r 16:i"}, // 12
    {"LoadColor", 24, "8:r 16:q"}, // 13
    {"LoadDynamicColor", 32, "8:r 16:q 24:i"}, // 14
    {"LoadDeviceTest", 24, "8:r 16:w"}, // 15
    {"LoadRegex", 32, "8:r 16:i 24:w"}, // 16
    {"LoadClosure", 24, "8:r 16:i"}, // 17
    {"LoadElementClosure", 24, "8:r 16:q"}, // 18
    {"LoadKivo", 24, "8:q 16:r"}, // 19
    {"Move", 16, "8:r 12:r"}, // 20
    {"LoadStdlibMember", 32, "8:l 16:r 20:r 24:w"}, // 21
    {"StoreStdlibMember", 32, "8:l 16:r 20:r 24:w"}, // 22
    {"LoadKivoMember", 48, "8:l 16:o 20:r 24:r 32:p"}, // 23
    {"LoadKivoStatic", 40, "8:l 16:o 20:r 24:p"}, // 24
    {"LoadKivoObjMember", 48, "8:l 16:o 20:r 24:q 32:p"}, // 25
    {"LoadKivoPropRef", 40, "8:l 16:r 20:r 24:p"}, // 26
    {"LoadKivoStaticPropRef", 40, "8:l 16:r 24:p"}, // 27
    {"LoadKivoAttached", 24, "8:r 12:r 16:w"}, // 28
    {"LoadKivoAttachedComponent", 40, "8:l 16:r 20:r 24:i 32:i"}, // 29
    {"StoreKivoMember", 40, "8:l 16:r 20:r 24:p"}, // 30
    {"StoreKivoStatic", 40, "8:l 16:r 24:p"}, // 31
    {"StoreKivoObjMember", 48, "8:l 16:r 24:q 32:p"}, // 32
    {"LoadSubscriptArray", 32, "8:l 16:r 20:r 24:r 28:o"}, // 33
    {"LoadSubscriptDict", 32, "8:l 16:r 20:r 24:r 28:o"}, // 34
    {"LoadSubscriptString", 32, "8:l 16:r 20:r 24:r"}, // 35
    {"LoadSubscriptJson", 32, "8:l 16:r 20:r 24:r"}, // 36
    {"LoadSubscriptJsonArray", 32, "8:l 16:r 20:r 24:r"}, // 37
    {"LoadSubscriptModel", 32, "8:l 16:r 20:r 24:r"}, // 38
    {"StoreSubscriptArray", 32, "8:l 16:r 20:r 24:r"}, // 39
    {"StoreSubscriptDict", 32, "8:l 16:r 20:r 24:r"}, // 40
    {"StoreSubscriptJson", 32, "8:l 16:r 20:r 24:r"}, // 41
    {"StoreSubscriptJsonArray", 32, "8:l 16:r 20:r 24:r"}, // 42
    {"InplaceKivoStaticOp", 48, "8:l 16:r 24:p 40:o 44:o"}, // 43
    {"InplaceKivoMemberOp", 48, "8:l 16:r 20:r 24:p 40:o 44:o"}, // 44
    {"InplaceKivoObjMemberOp", 56, "8:l 16:r 24:q 32:p 48:o 52:o"}, // 45
    {"InplaceSubscriptOp", 40, "8:l 16:r 20:r 24:r 28:o 32:o"}, // 46
    {"LoadArgument", 16, "8:r 12:w"}, // 47
    {"LoadOptArgument", 24, "8:o 12:r 16:w"}, // 48
    {"LoadOptTest", 16, "8:r 12:w"}, // 49
    {"LoadLoc", 24, "8:r 12:w 16:q"}, // 50
    {"LoadLocPointer", 24, "8:r 12:w 16:q"}, // 51
    {"StoreLoc", 32, "8:w 16:q 24:r"}, // 52
    {"StoreLocPointer", 32, "8:w 16:q 24:r 28:o"}, // 53
    {"InitFrame", 40, "8:l 16:w 24:i 32:i"}, // 54
    {"Cast", 24, "8:r 12:r 16:q"}, // 55
    {"CallFunction", 48, "8:l 16:r 20:r 24:o 28:w 32:w 40:i"}, // 56
    {"CallCallable", 48, "8:l 16:r 20:r 24:w 28:w 32:w 40:i"}, // 57
    {"CallKivoMember", 64, "8:l 16:r 20:r 24:p 40:o 44:w 48:w 56:i"}, // 58
    {"CallKivoStatic", 64, "8:l 16:r 24:p 40:o 44:w 48:w 56:i"}, // 59
    {"CallKivoObjMember", 72, "8:l 16:r 24:q 32:p 48:o 52:w 56:w 64:i"}, // 60
    {"NewKivo", 32, "8:l 16:r 20:r 24:w 28:w"}, // 61
    {"NewKivoElement", 24, "8:l 16:r 20:w"}, // 62
    {"NewKivoComponent", 40, "8:l 16:r 24:q 32:w 36:w"}, // 63
    {"NewRangeFExpr", 24, "8:l 16:r 20:r"}, // 64
    {"NewArrayFExpr", 32, "8:l 16:r 20:r 24:w"}, // 65
    {"NewNativeFExpr", 24, "8:l 16:r 20:r"}, // 66
    {"NewModelFExpr", 24, "8:l 16:r 20:r"}, // 67
    {"NewRefFExpr", 32, "8:l 16:r 20:r 24:w"}, // 68
    {"NewModelDatum", 40, "8:l 16:r 24:q 32:w"}, // 69
    {"ConnectEventHandler", 24, "8:r 12:r 16:r 20:w"}, // 70
    {"Jump", 24, "8:l 16:j"}, // 71
    {"CJump", 32, "8:l 16:r 24:j"}, // 72
    {"Binop", 24, "8:r 12:r 16:r 20:o"}, // 73
    {"BinopConstLeft", 32, "8:r 12:r 16:q 24:o"}, // 74
    {"BinopConstRight", 32, "8:r 12:r 16:q 24:o"}, // 75
    {"Binop_And_u32", 24, "8:r 12:r 16:r"}, // 76
    {"Binop_Or_u32", 24, "8:r 12:r 16:r"}, // 77
    {"Binop_Xor_u32", 24, "8:r 12:r 16:r"}, // 78
    {"Binop_AndNot_u32", 24, "8:r 12:r 16:r"}, // 79
    {"Binop_Add_i32", 24, "8:r 12:r 16:r"}, // 80
    {"Binop_Add_u32", 24, "8:r 12:r 16:r"}, // 81
    {"Binop_Add_f64", 24, "8:r 12:r 16:r"}, // 82
    {"Binop_Add_string", 24, "8:r 12:r 16:r"}, // 83
    {"Binop_Sub_i32", 24, "8:r 12:r 16:r"}, // 84
    {"Binop_Sub_u32", 24, "8:r 12:r 16:r"}, // 85
    {"Binop_Sub_f64", 24, "8:r 12:r 16:r"}, // 86
    {"Binop_Mul_i32", 24, "8:r 12:r 16:r"}, // 87
    {"Binop_Mul_u32", 24, "8:r 12:r 16:r"}, // 88
    {"Binop_Mul_f64", 24, "8:r 12:r 16:r"}, // 89
    {"Binop_Pow_f64", 24, "8:r 12:r 16:r"}, // 90
    {"Binop_Div_f64", 24, "8:r 12:r 16:r"}, // 91
    {"Binop_Mod_i32", 24, "8:r 12:r 16:r"}, // 92
    {"Binop_Mod_u32", 24, "8:r 12:r 16:r"}, // 93
    {"Binop_Mod_f64", 24, "8:r 12:r 16:r"}, // 94
    {"Binop_Range_i32", 24, "8:r 12:r 16:r"}, // 95
    {"Binop_RangeHOpen_i32", 24, "8:r 12:r 16:r"}, // 96
    {"Binop_Shl_u32", 24, "8:r 12:r 16:r"}, // 97
    {"Binop_Shr_i32", 24, "8:r 12:r 16:r"}, // 98
    {"Binop_Shr_u32", 24, "8:r 12:r 16:r"}, // 99
    {"Binop_Gt_i32", 24, "8:r 12:r 16:r"}, // 100
    {"Binop_Gt_u32", 24, "8:r 12:r 16:r"}, // 101
    {"Binop_Gt_f64", 24, "8:r 12:r 16:r"}, // 102
    {"Binop_Gt_string", 24, "8:r 12:r 16:r"}, // 103
    {"Binop_Lt_i32", 24, "8:r 12:r 16:r"}, // 104
    {"Binop_Lt_u32", 24, "8:r 12:r 16:r"}, // 105
    {"Binop_Lt_f64", 24, "8:r 12:r 16:r"}, // 106
    {"Binop_Lt_string", 24, "8:r 12:r 16:r"}, // 107
    {"Binop_Ge_i32", 24, "8:r 12:r 16:r"}, // 108
    {"Binop_Ge_u32", 24, "8:r 12:r 16:r"}, // 109
    {"Binop_Ge_f64", 24, "8:r 12:r 16:r"}, // 110
    {"Binop_Ge_string", 24, "8:r 12:r 16:r"}, // 111
    {"Binop_Le_i32", 24, "8:r 12:r 16:r"}, // 112
    {"Binop_Le_u32", 24, "8:r 12:r 16:r"}, // 113
    {"Binop_Le_f64", 24, "8:r 12:r 16:r"}, // 114
    {"Binop_Le_string", 24, "8:r 12:r 16:r"}, // 115
    {"Binop_Eq_f64", 24, "8:r 12:r 16:r"}, // 116
    {"Binop_Ne_f64", 24, "8:r 12:r 16:r"}, // 117
    {"Binop_Eq_ptr", 24, "8:r 12:r 16:r"}, // 118
    {"Binop_Ne_ptr", 24, "8:r 12:r 16:r"}, // 119
    {"BinopConstRight_And_u32", 32, "8:r 12:r 16:q"}, // 120
    {"BinopConstRight_Or_u32", 32, "8:r 12:r 16:q"}, // 121
    {"BinopConstRight_Xor_u32", 32, "8:r 12:r 16:q"}, // 122
    {"BinopConstRight_AndNot_u32", 32, "8:r 12:r 16:q"}, // 123
    {"BinopConstRight_Add_i32", 32, "8:r 12:r 16:q"}, // 124
    {"BinopConstRight_Add_u32", 32, "8:r 12:r 16:q"}, // 125
    {"BinopConstRight_Add_f64", 32, "8:r 12:r 16:q"}, // 126
    {"BinopConstRight_Add_string", 32, "8:r 12:r 16:q"}, // 127
    {"BinopConstRight_Sub_i32", 32, "8:r 12:r 16:q"}, // 128
    {"BinopConstRight_Sub_u32", 32, "8:r 12:r 16:q"}, // 129
    {"BinopConstRight_Sub_f64", 32, "8:r 12:r 16:q"}, // 130
    {"BinopConstRight_Mul_i32", 32, "8:r 12:r 16:q"}, // 131
    {"BinopConstRight_Mul_u32", 32, "8:r 12:r 16:q"}, // 132
    {"BinopConstRight_Mul_f64", 32, "8:r 12:r 16:q"}, // 133
    {"BinopConstRight_Pow_f64", 32, "8:r 12:r 16:q"}, // 134
    {"BinopConstRight_Div_f64", 32, "8:r 12:r 16:q"}, // 135
    {"BinopConstRight_Mod_i32", 32, "8:r 12:r 16:q"}, // 136
    {"BinopConstRight_Mod_u32", 32, "8:r 12:r 16:q"}, // 137
    {"BinopConstRight_Mod_f64", 32, "8:r 12:r 16:q"}, // 138
    {"BinopConstRight_Range_i32", 32, "8:r 12:r 16:q"}, // 139
    {"BinopConstRight_RangeHOpen_i32", 32, "8:r 12:r 16:q"}, // 140
    {"BinopConstRight_Shl_u32", 32, "8:r 12:r 16:q"}, // 141
    {"BinopConstRight_Shr_i32", 32, "8:r 12:r 16:q"}, // 142
    {"BinopConstRight_Shr_u32", 32, "8:r 12:r 16:q"}, // 143
    {"BinopConstRight_Gt_i32", 32, "8:r 12:r 16:q"}, // 144
    {"BinopConstRight_Gt_u32", 32, "8:r 12:r 16:q"}, // 145
    {"BinopConstRight_Gt_f64", 32, "8:r 12:r 16:q"}, // 146
    {"BinopConstRight_Gt_string", 32, "8:r 12:r 16:q"}, // 147
    {"BinopConstRight_Lt_i32", 32, "8:r 12:r 16:q"}, // 148
    {"BinopConstRight_Lt_u32", 32, "8:r 12:r 16:q"}, // 149
    {"BinopConstRight_Lt_f64", 32, "8:r 12:r 16:q"}, // 150
    {"BinopConstRight_Lt_string", 32, "8:r 12:r 16:q"}, // 151
    {"BinopConstRight_Ge_i32", 32, "8:r 12:r 16:q"}, // 152
    {"BinopConstRight_Ge_u32", 32, "8:r 12:r 16:q"}, // 153
    {"BinopConstRight_Ge_f64", 32, "8:r 12:r 16:q"}, // 154
    {"BinopConstRight_Ge_string", 32, "8:r 12:r 16:q"}, // 155
    {"BinopConstRight_Le_i32", 32, "8:r 12:r 16:q"}, // 156
    {"BinopConstRight_Le_u32", 32, "8:r 12:r 16:q"}, // 157
    {"BinopConstRight_Le_f64", 32, "8:r 12:r 16:q"}, // 158
    {"BinopConstRight_Le_string", 32, "8:r 12:r 16:q"}, // 159
    {"BinopConstRight_Eq_f64", 32, "8:r 12:r 16:q"}, // 160
    {"BinopConstRight_Ne_f64", 32, "8:r 12:r 16:q"}, // 161
    {"BinopConstRight_Eq_ptr", 32, "8:r 12:r 16:q"}, // 162
    {"BinopConstRight_Ne_ptr", 32, "8:r 12:r 16:q"}, // 163
    {"BinopConstLeft_And_u32", 32, "8:r 12:r 16:q"}, // 164
    {"BinopConstLeft_Or_u32", 32, "8:r 12:r 16:q"}, // 165
    {"BinopConstLeft_Xor_u32", 32, "8:r 12:r 16:q"}, // 166
    {"BinopConstLeft_AndNot_u32", 32, "8:r 12:r 16:q"}, // 167
    {"BinopConstLeft_Add_i32", 32, "8:r 12:r 16:q"}, // 168
    {"BinopConstLeft_Add_u32", 32, "8:r 12:r 16:q"}, // 169
    {"BinopConstLeft_Add_f64", 32, "8:r 12:r 16:q"}, // 170
    {"BinopConstLeft_Add_string", 32, "8:r 12:r 16:q"}, // 171
    {"BinopConstLeft_Sub_i32", 32, "8:r 12:r 16:q"}, // 172
    {"BinopConstLeft_Sub_u32", 32, "8:r 12:r 16:q"}, // 173
    {"BinopConstLeft_Sub_f64", 32, "8:r 12:r 16:q"}, // 174
    {"BinopConstLeft_Mul_i32", 32, "8:r 12:r 16:q"}, // 175
    {"BinopConstLeft_Mul_u32", 32, "8:r 12:r 16:q"}, // 176
    {"BinopConstLeft_Mul_f64", 32, "8:r 12:r 16:q"}, // 177
    {"BinopConstLeft_Pow_f64", 32, "8:r 12:r 16:q"}, // 178
    {"BinopConstLeft_Div_f64", 32, "8:r 12:r 16:q"}, // 179
    {"BinopConstLeft_Mod_i32", 32, "8:r 12:r 16:q"}, // 180
    {"BinopConstLeft_Mod_u32", 32, "8:r 12:r 16:q"}, // 181
    {"BinopConstLeft_Mod_f64", 32, "8:r 12:r 16:q"}, // 182
    {"BinopConstLeft_Range_i32", 32, "8:r 12:r 16:q"}, // 183
    {"BinopConstLeft_RangeHOpen_i32", 32, "8:r 12:r 16:q"}, // 184
    {"BinopConstLeft_Shl_u32", 32, "8:r 12:r 16:q"}, // 185
    {"BinopConstLeft_Shr_i32", 32, "8:r 12:r 16:q"}, // 186
    {"BinopConstLeft_Shr_u32", 32, "8:r 12:r 16:q"}, // 187
    {"BinopConstLeft_Gt_i32", 32, "8:r 12:r 16:q"}, // 188
    {"BinopConstLeft_Gt_u32", 32, "8:r 12:r 16:q"}, // 189
    {"BinopConstLeft_Gt_f64", 32, "8:r 12:r 16:q"}, // 190
    {"BinopConstLeft_Gt_string", 32, "8:r 12:r 16:q"}, // 191
    {"BinopConstLeft_Lt_i32", 32, "8:r 12:r 16:q"}, // 192
    {"BinopConstLeft_Lt_u32", 32, "8:r 12:r 16:q"}, // 193
    {"BinopConstLeft_Lt_f64", 32, "8:r 12:r 16:q"}, // 194
    {"BinopConstLeft_Lt_string", 32, "8:r 12:r 16:q"}, // 195
    {"BinopConstLeft_Ge_i32", 32, "8:r 12:r 16:q"}, // 196
    {"BinopConstLeft_Ge_u32", 32, "8:r 12:r 16:q"}, // 197
    {"BinopConstLeft_Ge_f64", 32, "8:r 12:r 16:q"}, // 198
    {"BinopConstLeft_Ge_string", 32, "8:r 12:r 16:q"}, // 199
    {"BinopConstLeft_Le_i32", 32, "8:r 12:r 16:q"}, // 200
    {"BinopConstLeft_Le_u32", 32, "8:r 12:r 16:q"}, // 201
    {"BinopConstLeft_Le_f64", 32, "8:r 12:r 16:q"}, // 202
    {"BinopConstLeft_Le_string", 32, "8:r 12:r 16:q"}, // 203
    {"BinopConstLeft_Eq_f64", 32, "8:r 12:r 16:q"}, // 204
    {"BinopConstLeft_Ne_f64", 32, "8:r 12:r 16:q"}, // 205
    {"BinopConstLeft_Eq_ptr", 32, "8:r 12:r 16:q"}, // 206
    {"BinopConstLeft_Ne_ptr", 32, "8:r 12:r 16:q"}, // 207
    {"Unop", 24, "8:r 12:r 16:o"}, // 208
    {"EnumToString", 24, "8:r 12:r 16:q"}, // 209
    {"EnumFromString", 24, "8:r 12:r 16:q"}, // 210
    {"EnumToDebuggerVariant", 24, "8:r 12:r 16:q"}, // 211
    {"Nullop", 16, "8:r 12:o"}, // 212
    {"NullopLocPointer", 24, "8:q 16:o"}, // 213
    {"TestState", 40, "8:l 16:r 24:q 32:w"}, // 214
    {"StackRollback", 8, ""}, // 215
    {"LoadAnchor", 40, "8:l 16:r 24:i 32:b 33:b"}, // 216
    };
    // clang-format on
    return rows;
}

std::vector<Field> fields(const Row& row)
{
    std::vector<Field> out;
    std::istringstream in(row.layout);
    std::string item;
    while (in >> item) {
        const size_t colon = item.find(':');
        out.push_back({static_cast<uint32_t>(std::stoul(item.substr(0, colon))), item[colon + 1]});
    }
    return out;
}

int opcodeOf(const std::string& name)
{
    static const std::map<std::string, int> index = [] {
        std::map<std::string, int> map;
        for (size_t n = 0; n < opcodes().size(); ++n)
            map[opcodes()[n].name] = static_cast<int>(n);
        return map;
    }();
    auto found = index.find(name);
    return found == index.end() ? -1 : found->second;
}

uint32_t fieldWidth(char kind)
{
    switch (kind) {
    case 'b':
        return 1;
    case 'r':
    case 'l':
    case 'w':
    case 'o':
        return 4;
    case 'p':
        return 16;
    default:
        return 8;
    }
}

size_t Assembler::emit(const std::string& name, std::initializer_list<uint64_t> values)
{
    const int opcode = opcodeOf(name);
    if (opcode < 0)
        std::abort();
    const Row& row = opcodes()[opcode];
    const size_t at = m_bytes.size();
    m_bytes.resize(at + row.size, 0);
    write<int64_t>(at, Ruda::VM::VME::handlerTable()[opcode]);
    auto value = values.begin();
    for (const Field& field : fields(row)) {
        if (value == values.end())
            break;
        switch (fieldWidth(field.kind)) {
        case 1:
            write<uint8_t>(at + field.offset, static_cast<uint8_t>(*value++));
            break;
        case 4:
            write<uint32_t>(at + field.offset, static_cast<uint32_t>(*value++));
            break;
        case 16:
            write<uint64_t>(at + field.offset, *value++);
            if (value != values.end())
                write<uint32_t>(at + field.offset + 8, static_cast<uint32_t>(*value++));
            break;
        default:
            if (field.kind == 'j') {
                const uint64_t target = *value++;
                if (target)
                    write<int64_t>(at + field.offset, int64_t(target) - int64_t(at + field.offset));
            } else {
                write<uint64_t>(at + field.offset, *value++);
            }
        }
    }
    return at;
}

void Assembler::patchJump(size_t instruction, size_t target)
{
    const int64_t word = read<int64_t>(instruction);
    for (size_t n = 0; n < opcodes().size(); ++n) {
        if (Ruda::VM::VME::handlerTable()[n] != word)
            continue;
        for (const Field& field : fields(opcodes()[n])) {
            if (field.kind == 'j')
                write<int64_t>(instruction + field.offset, int64_t(target) - int64_t(instruction + field.offset));
        }
    }
}

size_t Assembler::beginFunction(uint32_t registers, uint32_t flags, uint64_t scopeLayout, uint32_t location)
{
    return emit("InitFrame", {location, (registers << 2) | flags, scopeLayout, 0});
}

void Assembler::finishFunction(size_t initFrame)
{
    write<uint32_t>(initFrame + 12, static_cast<uint32_t>(here() - initFrame));
}

size_t Assembler::data(std::initializer_list<uint64_t> words)
{
    const size_t at = m_bytes.size();
    for (uint64_t word : words) {
        m_bytes.resize(m_bytes.size() + 8);
        write<uint64_t>(m_bytes.size() - 8, word);
    }
    return at;
}

size_t Assembler::data32(std::initializer_list<uint32_t> words)
{
    const size_t at = m_bytes.size();
    for (uint32_t word : words) {
        m_bytes.resize(m_bytes.size() + 4);
        write<uint32_t>(m_bytes.size() - 4, word);
    }
    m_bytes.resize((m_bytes.size() + 7) & ~size_t(7), 0);
    return at;
}

FibFunction assembleFib(Assembler& a)
{
    constexpr uint64_t Copy = Ruda::VM::WordCopyOperator;
    FibFunction f;
    f.info = a.data({0}); // patched below
    f.entry = a.beginFunction(5);
    a.emit("LoadArgument", {1, 0});
    a.emit("BinopConstRight_Lt_u32", {2, 1, 2});
    f.baseCaseJump = a.emit("CJump", {0, 2, 0});
    a.emit("LoadClosure", {2, f.info});
    a.emit("BinopConstRight_Sub_u32", {3, 1, 1});
    a.emit("CallFunction", {0, 4, 2, 0, 1, 2, 0});
    a.emit("BinopConstRight_Sub_u32", {3, 1, 2});
    a.emit("CallFunction", {0, 5, 2, 0, 1, 2, 0});
    a.emit("Binop_Add_u32", {4, 4, 5});
    a.emit("Ret", {4, Copy});
    a.patchJump(f.baseCaseJump, a.here());
    f.lastRet = a.emit("Ret", {1, Copy});
    a.finishFunction(f.entry);
    a.write<uint64_t>(f.info, f.entry);
    return f;
}

} // namespace TestBytecode
