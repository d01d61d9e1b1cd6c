/*
 * Builds bytecode images by hand for tests. One opcode table gives the size and operand layout of
 * each instruction, and the assembler looks names up in it to turn a name and a flat list of
 * values into bytes appended to a growing buffer. Positions are handed around as byte offsets into
 * that buffer, so a place not yet known is written as zero and filled in later. A function is
 * opened with its InitFrame instruction, followed by its body, and closed once its length is
 * known. The recursive Fibonacci function at the end goes through that whole sequence.
 */
#include "support/bytecode_assembler.h"

#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/vme.h"

#include <cstdlib>
#include <map>
#include <sstream>

namespace TestBytecode {

// Each row holds a name, the instruction size in bytes, a layout of "offset:kind" items and the
// operand roles in the same order. Offsets count from the start of the instruction, and the first
// eight bytes are absent from the layouts because emit puts the handler word there. A row's
// position is its opcode and also the index into VME::handlerTable(), so the order must match that
// table: a row inserted in the middle renumbers all rows after it. Sizes are multiples of 8, which
// keeps consecutive instructions aligned. The table is a function-local static, so references to
// its rows stay valid between calls.
const std::vector<Row>& opcodes()
{
    // clang-format off
    static const std::vector<Row> rows = {
    {"Ret", 16, "8:r 12:o", "value copyOp"}, // 0
    {"Await", 40, "8:l 16:r 24:i 32:b", "location task savedLayout flags"}, // 1
    {"AwaitArray", 40, "8:l 16:r 24:i 32:b", "location tasks savedLayout flags"}, // 2
    {"UnpackTaskArray", 24, "8:r 12:r 16:o", "tasks dst defaultOp"}, // 3
    {"Resume", 24, "8:l 16:q", "location frameDistance"}, // 4
    {"RetBinding", 24, "8:l 16:r", "location value"}, // 5
    {"LoadNull", 16, "8:r", "dst"}, // 6
    {"LoadBool", 16, "8:r 12:b", "dst value"}, // 7
    {"LoadNumber", 24, "8:r 16:q", "dst value"}, // 8
    {"LoadInt", 16, "8:r 12:w", "dst value"}, // 9
    {"LoadUInt", 16, "8:r 12:w", "dst value"}, // 10
    {"LoadUIntPtr", 24, "8:r 16:q", "dst value"}, // 11
    {"LoadString", 24, "8:r 16:i", "dst text"}, // 12
    {"LoadColor", 24, "8:r 16:q", "dst value"}, // 13
    {"LoadDynamicColor", 32, "8:r 16:q 24:i", "dst defaultColor key"}, // 14
    {"LoadDeviceTest", 24, "8:r 16:w", "dst mask"}, // 15
    {"LoadRegex", 32, "8:r 16:i 24:w", "dst pattern flags"}, // 16
    {"LoadClosure", 24, "8:r 16:i", "dst function"}, // 17
    {"LoadElementClosure", 24, "8:r 16:q", "dst element"}, // 18
    {"LoadKivo", 24, "8:q 16:r", "object dst"}, // 19
    {"Move", 16, "8:r 12:r", "src dst"}, // 20
    {"LoadStdlibMember", 32, "8:l 16:r 20:r 24:w 28:o", "location dst receiver property defaultOp"}, // 21
    {"StoreStdlibMember", 32, "8:l 16:r 20:r 24:w 28:o", "location value receiver property valueOp"}, // 22
    {"LoadKivoMember", 48, "8:l 16:o 20:r 24:r 32:p", "location defaultOp dst object member"}, // 23
    {"LoadKivoStatic", 40, "8:l 16:o 20:r 24:p", "location defaultOp dst member"}, // 24
    {"LoadKivoObjMember", 48, "8:l 16:o 20:r 24:q 32:p", "location defaultOp dst object member"}, // 25
    {"LoadKivoPropRef", 40, "8:l 16:r 20:r 24:p", "location dst object member"}, // 26
    {"LoadKivoStaticPropRef", 40, "8:l 16:r 24:p", "location dst member"}, // 27
    {"LoadKivoAttached", 24, "8:r 12:r 16:w", "dst object type"}, // 28
    {"LoadKivoAttachedComponent", 40, "8:l 16:r 20:r 24:i 32:i", "location dst object record meta"}, // 29
    {"StoreKivoMember", 40, "8:l 16:r 20:r 24:p", "location value object member"}, // 30
    {"StoreKivoStatic", 40, "8:l 16:r 24:p", "location value member"}, // 31
    {"StoreKivoObjMember", 48, "8:l 16:r 24:q 32:p", "location value object member"}, // 32
    {"LoadSubscriptArray", 32, "8:l 16:r 20:r 24:r 28:o", "location dst container index defaultOp"}, // 33
    {"LoadSubscriptDict", 40, "8:l 16:r 20:r 24:r 28:o 32:o", "location dst container key defaultOp keyOp"}, // 34
    {"LoadSubscriptString", 32, "8:l 16:r 20:r 24:r", "location dst container index"}, // 35
    {"LoadSubscriptJson", 32, "8:l 16:r 20:r 24:r", "location dst container key"}, // 36
    {"LoadSubscriptJsonArray", 32, "8:l 16:r 20:r 24:r", "location dst container index"}, // 37
    {"LoadSubscriptModel", 32, "8:l 16:r 20:r 24:r", "location dst container index"}, // 38
    {"StoreSubscriptArray", 32, "8:l 16:r 20:r 24:r 28:o", "location container index value valueOp"}, // 39
    {"StoreSubscriptDict", 40, "8:l 16:r 20:r 24:r 28:o 32:o", "location container key value valueOp keyOp"}, // 40
    {"StoreSubscriptJson", 32, "8:l 16:r 20:r 24:r", "location container key value"}, // 41
    {"StoreSubscriptJsonArray", 32, "8:l 16:r 20:r 24:r", "location container index value"}, // 42
    {"InplaceKivoStaticOp", 48, "8:l 16:r 24:p 40:o 44:o", "location value member defaultOp op"}, // 43
    {"InplaceKivoMemberOp", 48, "8:l 16:r 20:r 24:p 40:o 44:o", "location value object member defaultOp op"}, // 44
    {"InplaceKivoObjMemberOp", 56, "8:l 16:r 24:q 32:p 48:o 52:o", "location value object member defaultOp op"}, // 45
    {"InplaceSubscriptOp", 40, "8:l 16:r 20:r 24:r 28:o 32:o", "location value container index defaultOp op"}, // 46
    {"LoadArgument", 16, "8:r 12:w", "dst index"}, // 47
    {"LoadOptArgument", 24, "8:o 12:r 16:w", "defaultOp dst name"}, // 48
    {"LoadOptTest", 16, "8:r 12:w", "dst name"}, // 49
    {"LoadLoc", 24, "8:r 12:w 16:q", "dst depth offset"}, // 50
    {"LoadLocPointer", 24, "8:r 12:w 16:q", "dst depth offset"}, // 51
    {"StoreLoc", 32, "8:w 16:q 24:r", "depth offset value"}, // 52
    {"StoreLocPointer", 32, "8:w 16:q 24:r 28:o", "depth offset value copyOp"}, // 53
    {"InitFrame", 40, "8:l 16:w 24:i 32:i", "location frameWord scopeLayout source"}, // 54
    {"Cast", 24, "8:r 12:r 16:q", "dst object classWord"}, // 55
    {"CallFunction", 48, "8:l 16:r 20:r 24:o 28:w 32:w 40:i", "location dst function defaultOp argc args named"}, // 56
    {"CallCallable", 48, "8:l 16:r 20:r 24:w 28:w 32:w 40:i", "location dst receiver member argc args named"}, // 57
    {"CallKivoMember", 64, "8:l 16:r 20:r 24:p 40:o 44:w 48:w 56:i", "location dst object member defaultOp argc args named"}, // 58
    {"CallKivoStatic", 64, "8:l 16:r 24:p 40:o 44:w 48:w 56:i", "location dst member defaultOp argc args named"}, // 59
    {"CallKivoObjMember", 72, "8:l 16:r 24:q 32:p 48:o 52:w 56:w 64:i", "location dst object member defaultOp argc args named"}, // 60
    {"NewKivo", 32, "8:l 16:r 20:r 24:w 28:w", "location dst component argc args"}, // 61
    {"NewKivoElement", 24, "8:l 16:r 20:w", "location dst type"}, // 62
    {"NewKivoComponent", 40, "8:l 16:r 24:q 32:w 36:w", "location dst record argc args"}, // 63
    {"NewRangeFExpr", 24, "8:l 16:r 20:r", "location dst src"}, // 64
    {"NewArrayFExpr", 32, "8:l 16:r 20:r 24:w", "location dst src elementType"}, // 65
    {"NewNativeFExpr", 24, "8:l 16:r 20:r", "location dst src"}, // 66
    {"NewModelFExpr", 24, "8:l 16:r 20:r", "location dst src"}, // 67
    {"NewRefFExpr", 32, "8:l 16:r 20:r 24:w", "location dst src elementType"}, // 68
    {"NewModelDatum", 40, "8:l 16:r 24:q 32:w", "location dst record prefixBytes"}, // 69
    {"ConnectEventHandler", 24, "8:r 12:r 16:r 20:w", "dst sender function property"}, // 70
    {"Jump", 24, "8:l 16:j", "location target"}, // 71
    {"CJump", 32, "8:l 16:r 24:j", "location condition target"}, // 72
    {"Binop", 24, "8:r 12:r 16:r 20:o", "dst lhs rhs op"}, // 73
    {"BinopConstLeft", 32, "8:r 12:r 16:q 24:o", "dst rhs lhs op"}, // 74
    {"BinopConstRight", 32, "8:r 12:r 16:q 24:o", "dst lhs rhs op"}, // 75
    {"Binop_And_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 76
    {"Binop_Or_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 77
    {"Binop_Xor_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 78
    {"Binop_AndNot_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 79
    {"Binop_Add_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 80
    {"Binop_Add_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 81
    {"Binop_Add_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 82
    {"Binop_Add_string", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 83
    {"Binop_Sub_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 84
    {"Binop_Sub_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 85
    {"Binop_Sub_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 86
    {"Binop_Mul_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 87
    {"Binop_Mul_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 88
    {"Binop_Mul_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 89
    {"Binop_Pow_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 90
    {"Binop_Div_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 91
    {"Binop_Mod_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 92
    {"Binop_Mod_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 93
    {"Binop_Mod_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 94
    {"Binop_Range_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 95
    {"Binop_RangeHOpen_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 96
    {"Binop_Shl_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 97
    {"Binop_Shr_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 98
    {"Binop_Shr_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 99
    {"Binop_Gt_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 100
    {"Binop_Gt_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 101
    {"Binop_Gt_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 102
    {"Binop_Gt_string", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 103
    {"Binop_Lt_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 104
    {"Binop_Lt_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 105
    {"Binop_Lt_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 106
    {"Binop_Lt_string", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 107
    {"Binop_Ge_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 108
    {"Binop_Ge_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 109
    {"Binop_Ge_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 110
    {"Binop_Ge_string", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 111
    {"Binop_Le_i32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 112
    {"Binop_Le_u32", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 113
    {"Binop_Le_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 114
    {"Binop_Le_string", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 115
    {"Binop_Eq_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 116
    {"Binop_Ne_f64", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 117
    {"Binop_Eq_ptr", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 118
    {"Binop_Ne_ptr", 24, "8:r 12:r 16:r", "dst lhs rhs"}, // 119
    {"BinopConstRight_And_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 120
    {"BinopConstRight_Or_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 121
    {"BinopConstRight_Xor_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 122
    {"BinopConstRight_AndNot_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 123
    {"BinopConstRight_Add_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 124
    {"BinopConstRight_Add_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 125
    {"BinopConstRight_Add_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 126
    {"BinopConstRight_Add_string", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 127
    {"BinopConstRight_Sub_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 128
    {"BinopConstRight_Sub_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 129
    {"BinopConstRight_Sub_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 130
    {"BinopConstRight_Mul_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 131
    {"BinopConstRight_Mul_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 132
    {"BinopConstRight_Mul_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 133
    {"BinopConstRight_Pow_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 134
    {"BinopConstRight_Div_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 135
    {"BinopConstRight_Mod_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 136
    {"BinopConstRight_Mod_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 137
    {"BinopConstRight_Mod_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 138
    {"BinopConstRight_Range_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 139
    {"BinopConstRight_RangeHOpen_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 140
    {"BinopConstRight_Shl_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 141
    {"BinopConstRight_Shr_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 142
    {"BinopConstRight_Shr_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 143
    {"BinopConstRight_Gt_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 144
    {"BinopConstRight_Gt_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 145
    {"BinopConstRight_Gt_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 146
    {"BinopConstRight_Gt_string", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 147
    {"BinopConstRight_Lt_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 148
    {"BinopConstRight_Lt_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 149
    {"BinopConstRight_Lt_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 150
    {"BinopConstRight_Lt_string", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 151
    {"BinopConstRight_Ge_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 152
    {"BinopConstRight_Ge_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 153
    {"BinopConstRight_Ge_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 154
    {"BinopConstRight_Ge_string", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 155
    {"BinopConstRight_Le_i32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 156
    {"BinopConstRight_Le_u32", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 157
    {"BinopConstRight_Le_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 158
    {"BinopConstRight_Le_string", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 159
    {"BinopConstRight_Eq_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 160
    {"BinopConstRight_Ne_f64", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 161
    {"BinopConstRight_Eq_ptr", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 162
    {"BinopConstRight_Ne_ptr", 32, "8:r 12:r 16:q", "dst lhs rhs"}, // 163
    {"BinopConstLeft_And_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 164
    {"BinopConstLeft_Or_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 165
    {"BinopConstLeft_Xor_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 166
    {"BinopConstLeft_AndNot_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 167
    {"BinopConstLeft_Add_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 168
    {"BinopConstLeft_Add_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 169
    {"BinopConstLeft_Add_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 170
    {"BinopConstLeft_Add_string", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 171
    {"BinopConstLeft_Sub_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 172
    {"BinopConstLeft_Sub_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 173
    {"BinopConstLeft_Sub_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 174
    {"BinopConstLeft_Mul_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 175
    {"BinopConstLeft_Mul_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 176
    {"BinopConstLeft_Mul_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 177
    {"BinopConstLeft_Pow_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 178
    {"BinopConstLeft_Div_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 179
    {"BinopConstLeft_Mod_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 180
    {"BinopConstLeft_Mod_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 181
    {"BinopConstLeft_Mod_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 182
    {"BinopConstLeft_Range_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 183
    {"BinopConstLeft_RangeHOpen_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 184
    {"BinopConstLeft_Shl_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 185
    {"BinopConstLeft_Shr_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 186
    {"BinopConstLeft_Shr_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 187
    {"BinopConstLeft_Gt_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 188
    {"BinopConstLeft_Gt_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 189
    {"BinopConstLeft_Gt_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 190
    {"BinopConstLeft_Gt_string", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 191
    {"BinopConstLeft_Lt_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 192
    {"BinopConstLeft_Lt_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 193
    {"BinopConstLeft_Lt_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 194
    {"BinopConstLeft_Lt_string", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 195
    {"BinopConstLeft_Ge_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 196
    {"BinopConstLeft_Ge_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 197
    {"BinopConstLeft_Ge_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 198
    {"BinopConstLeft_Ge_string", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 199
    {"BinopConstLeft_Le_i32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 200
    {"BinopConstLeft_Le_u32", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 201
    {"BinopConstLeft_Le_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 202
    {"BinopConstLeft_Le_string", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 203
    {"BinopConstLeft_Eq_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 204
    {"BinopConstLeft_Ne_f64", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 205
    {"BinopConstLeft_Eq_ptr", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 206
    {"BinopConstLeft_Ne_ptr", 32, "8:r 12:r 16:q", "dst rhs lhs"}, // 207
    {"Unop", 24, "8:r 12:r 16:o", "dst src op"}, // 208
    {"EnumToString", 24, "8:r 12:r 16:q", "dst src enumeration"}, // 209
    {"EnumFromString", 24, "8:r 12:r 16:q", "dst src enumeration"}, // 210
    {"EnumToDebuggerVariant", 24, "8:r 12:r 16:q", "dst src enumeration"}, // 211
    {"Nullop", 16, "8:r 12:o", "dst op"}, // 212
    {"NullopLocPointer", 24, "8:q 16:o", "offset op"}, // 213
    {"TestState", 40, "8:l 16:r 24:q 32:w", "location dst machine state"}, // 214
    {"StackRollback", 8, "", ""}, // 215
    {"LoadAnchor", 40, "8:l 16:r 24:i 32:b 33:b", "location dst anchor axis valueKind"}, // 216
    };
    // clang-format on
    return rows;
}

// Parses the two strings of a row in step, one role per layout item. For CJump, "8:l 16:r 24:j"
// with "location condition target" gives {8, l, location}, {16, r, condition} and {24, j, target}.
// An empty layout, as in StackRollback, gives an empty vector. The strings are parsed again on
// each call, which is cheap enough for images of test size.
std::vector<Field> fields(const Row& row)
{
    std::vector<Field> out;
    std::istringstream in(row.layout);
    std::istringstream roles(row.roles);
    std::string item;
    while (in >> item) {
        const size_t colon = item.find(':');
        // Declared inside the loop so that it starts empty for each item: if the roles run out
        // before the layout does, the remaining fields get an empty role and not the previous one.
        std::string role;
        roles >> role;
        // One character after the colon is taken as the kind, so kinds have to stay single
        // letters.
        out.push_back({static_cast<uint32_t>(std::stoul(item.substr(0, colon))), item[colon + 1], role});
    }
    return out;
}

// Returns the position of the name in the opcode table, or -1 if there is no such row. The match
// is exact, including case and underscores, as in "Binop_Add_u32".
int opcodeOf(const std::string& name)
{
    // The lookup map is built from the table on the first call and reused afterwards. If two rows
    // had the same name, the later one would win, because the assignment overwrites the earlier
    // index.
    static const std::map<std::string, int> index = [] {
        std::map<std::string, int> map;
        for (size_t n = 0; n < opcodes().size(); ++n)
            map[opcodes()[n].name] = static_cast<int>(n);
        return map;
    }();
    auto found = index.find(name);
    return found == index.end() ? -1 : found->second;
}

// Gives the number of bytes an operand kind occupies in the instruction. It must agree with the
// offsets in the table: InplaceKivoMemberOp, for example, has its 'p' at 24 and the next field at
// 40.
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
    // A 'p' operand reserves 16 bytes, of which emit fills the first 12: an 8-byte word and a
    // 4-byte one.
    case 'p':
        return 16;
    // Covers 'i', 'q' and 'j'. An unknown letter also ends up here, so a new kind of another width
    // needs its own case.
    default:
        return 8;
    }
}

// Appends one instruction and returns its offset, which patchJump, finishFunction and callers use
// to refer to it later. Values are matched to the fields in layout order, not by role name, and
// are cut to the width of their field. A 'p' field takes two values, so LoadKivoStatic, with four
// fields, takes five: location, defaultOp, dst and the two parts of member. Values beyond the last
// field are ignored.
size_t Assembler::emit(const std::string& name, std::initializer_list<uint64_t> values)
{
    const int opcode = opcodeOf(name);
    // A misspelt name ends the test process at once; going on would use -1 as an index into the
    // table.
    if (opcode < 0)
        std::abort();
    const Row& row = opcodes()[opcode];
    const size_t at = m_bytes.size();
    // The whole instruction is zeroed before anything is written, so padding and operands left out
    // by the caller read as zero.
    m_bytes.resize(at + row.size, 0);
    // An instruction begins with its handler word from the VME and not with the opcode number,
    // which is why patchJump has to search the handler table to recognise an instruction.
    write<int64_t>(at, Ruda::VM::VME::handlerTable()[opcode]);
    auto value = values.begin();
    for (const Field& field : fields(row)) {
        // Operands may be left off at the end but not in the middle: the first missing value stops
        // the loop and the remaining fields stay zero.
        if (value == values.end())
            break;
        switch (fieldWidth(field.kind)) {
        case 1:
            // The write must be one byte wide, because byte operands can be neighbours: LoadAnchor
            // has them at 32 and 33.
            write<uint8_t>(at + field.offset, static_cast<uint8_t>(*value++));
            break;
        case 4:
            write<uint32_t>(at + field.offset, static_cast<uint32_t>(*value++));
            break;
        case 16:
            write<uint64_t>(at + field.offset, *value++);
            // The second part is optional when the list ends here; its four bytes then stay zero.
            if (value != values.end())
                write<uint32_t>(at + field.offset + 8, static_cast<uint32_t>(*value++));
            break;
        default:
            // Jump targets are passed as image offsets but stored as a distance measured from the
            // target field itself, not from the start of the instruction. A Jump at 160 has its
            // field at 176, so a target of 240 is stored as 64 and a jump back to 160 as -16.
            if (field.kind == 'j') {
                const uint64_t target = *value++;
                // Zero means the target is not known yet and leaves the field zero until patchJump
                // fills it. Offset 0 therefore can't be given as a target here.
                if (target)
                    write<int64_t>(at + field.offset, int64_t(target) - int64_t(at + field.offset));
            } else {
                write<uint64_t>(at + field.offset, *value++);
            }
        }
    }
    return at;
}

// Fills in the target of a jump emitted earlier, with the same field-relative distance as emit.
// The instruction argument must be the offset emit returned for it. The kind of jump is worked out
// from the stored handler word, so one call serves both Jump, with its field at 16, and CJump,
// with its field at 24. An instruction without a 'j' field is left unchanged, and no error is
// reported.
void Assembler::patchJump(size_t instruction, size_t target)
{
    // This is the word emit wrote at the start of the instruction; it is compared with the handler
    // table entry of each opcode in turn.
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

// Opens a function with its InitFrame instruction and returns the offset that finishFunction
// needs. The frame word keeps the flags in its low two bits and the register count above them: 5
// registers with flags 1 give 21. Flags of 4 or more would run into the count. The source operand
// is left zero.
size_t Assembler::beginFunction(uint32_t registers, uint32_t flags, uint64_t scopeLayout, uint32_t location)
{
    return emit("InitFrame", {location, (registers << 2) | flags, scopeLayout, 0});
}

// Stores the function's length in bytes, counted from its InitFrame to the current end of the
// image. Call it right after the last instruction, since data appended before the call would be
// counted as part of the function.
void Assembler::finishFunction(size_t initFrame)
{
    // Bytes 12 to 15 lie between the location at 8 and the frame word at 16 and are not in the
    // InitFrame layout, so emit leaves them zero and the length has to be written here.
    write<uint32_t>(initFrame + 12, static_cast<uint32_t>(here() - initFrame));
}

// Appends 64-bit words at the current end, without padding, and returns the offset of the first.
// An empty list adds nothing and returns the current end.
size_t Assembler::data(std::initializer_list<uint64_t> words)
{
    const size_t at = m_bytes.size();
    for (uint64_t word : words) {
        m_bytes.resize(m_bytes.size() + 8);
        write<uint64_t>(m_bytes.size() - 8, word);
    }
    return at;
}

// Appends 32-bit words and returns the offset of the first. Unlike data, it may end in the middle
// of an 8-byte unit, so it pads the image afterwards.
size_t Assembler::data32(std::initializer_list<uint32_t> words)
{
    const size_t at = m_bytes.size();
    for (uint32_t word : words) {
        m_bytes.resize(m_bytes.size() + 4);
        write<uint32_t>(m_bytes.size() - 4, word);
    }
    // Rounds the size of the whole image, not of the list, up to a multiple of 8, so that whatever
    // follows is aligned again. Three words starting at 64 end at 76 and are padded to 80; a size
    // already at 80 stays there.
    m_bytes.resize((m_bytes.size() + 7) & ~size_t(7), 0);
    return at;
}

// Assembles a function that returns its argument n when n is below 2 and otherwise the sum of its
// own results for n - 1 and n - 2. An argument of 3 gives 2, for example. Register 1 holds n, 2
// the closure, 3 the outgoing argument, and 4 and 5 the two results. The returned offsets let a
// test find the function record, the entry and two of the instructions.
FibFunction assembleFib(Assembler& a)
{
    constexpr uint64_t Copy = Ruda::VM::WordCopyOperator;
    FibFunction f;
    // The record comes before the code because the body refers to it: LoadClosure takes the offset
    // of this word, and the word leads to the entry. Placed here, it also stays outside the length
    // that finishFunction computes.
    f.info = a.data({0}); // patched below
    f.entry = a.beginFunction(5);
    a.emit("LoadArgument", {1, 0});
    // Register 2 first holds the result of n < 2. It can be reused for the closure below because
    // the condition is not needed after the jump.
    a.emit("BinopConstRight_Lt_u32", {2, 1, 2});
    // The target is passed as zero because the base case has not been emitted yet.
    f.baseCaseJump = a.emit("CJump", {0, 2, 0});
    // The function calls itself through a closure of its own record. One load serves both calls,
    // as nothing below writes to register 2 again.
    a.emit("LoadClosure", {2, f.info});
    // Here n is at least 2, so neither this unsigned subtraction nor the one by 2 can wrap around.
    a.emit("BinopConstRight_Sub_u32", {3, 1, 1});
    // The operands are location 0, result in register 4, function in register 2, no default
    // operator, one argument, argument base 2 and no named arguments. Arguments start at the
    // register after the base, so the single one is read from register 3.
    a.emit("CallFunction", {0, 4, 2, 0, 1, 2, 0});
    a.emit("BinopConstRight_Sub_u32", {3, 1, 2});
    // The result goes to register 5, because register 4 still holds the first result until the
    // addition.
    a.emit("CallFunction", {0, 5, 2, 0, 1, 2, 0});
    a.emit("Binop_Add_u32", {4, 4, 5});
    a.emit("Ret", {4, Copy});
    // The base case starts at the current end, so this must run before the next emit. The CJump
    // lies 88 bytes after the entry and its field at 112, while the target is at 344, which makes
    // the stored distance 232.
    a.patchJump(f.baseCaseJump, a.here());
    // For n of 0 or 1 the argument itself is the result, so register 1 is returned unchanged.
    f.lastRet = a.emit("Ret", {1, Copy});
    // The instructions from InitFrame to this last Ret add up to 360 bytes, which is the length
    // stored.
    a.finishFunction(f.entry);
    // Completes the record reserved at the start; until this write it holds zero and does not lead
    // to the function.
    a.write<uint64_t>(f.info, f.entry);
    return f;
}

} // namespace TestBytecode
