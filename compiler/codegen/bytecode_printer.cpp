#include "compiler/codegen/bytecode_printer.h"

#include "compiler/codegen/bytecode_encoding.h"
#include "core/log/kdebug.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/stdlib/stdlib_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace Ruda {

using VM::readField;

namespace {

// The operand text of each opcode, in the notation {Kind offset}: T register,
// I/U/Q signed, unsigned and 64-bit decimal, F double, B bool byte, X 64-bit
// hexadecimal constant, D property reference, R reference word, Ob/Ou/On
// binary, unary and nullary operator names, S callable, J jump target, N16
// the frame word's register count, ^Un a depth shown when not 0, T20. a
// register and a dot when not 0, ", binding" bit 0 of the frame word. Null:
// the opcode has no line of its own. Typed binary forms come from their
// family's format with the operator name in place of the mnemonic.
// clang-format off
constexpr const char* HeadFormats[VM::TypedBinopBase] = {
    "{T8}", "{T16}", "{T16}", "{T12} = [{T8}.value]", "", "{T16}", "{T8} = null", "{T8} = {B12}",
    "{T8} = {F16}", "{T8} = {I12}", "{T8} = {U12}", "{T8} = {Q16}", "{T8} = String({Q16})", "{T8} = Color({Q16})",
    "{T8} = dynamic_color({Q16})", "{T8} = device_test({Q16})", "{T8} = Regex({Q16}, {U24})",
    "{T8} = Closure({Q16})", "{T8} = ElementClosure({Q16})", "{T16} = {R8}", "{T12} = {T8}",
    "{T16} = {T20}.Stdlib({U24})", "{T20}.Stdlib({U24}) = {T16}", "{T20} = {T24}.{D32}", "{T20} = {D24}",
    "{T20} = {R24}.{D32}", "{T16} = {T20}.{D24}", "{T16} = {D24}", "{T8} = {T12}.getAttached({U16})",
    "{T16} = {T20}.getAttachedComponent({Q24})", "{T20}.{D24} = {T16}", "{D24} = {T16}", "{R24}.{D32} = {T16}",
    "{T16} = {T20}.{T24}", "{T16} = {T20}.{T24}", "{T16} = {T20}.{T24}", "{T16} = {T20}.{T24}",
    "{T16} = {T20}.{T24}", "{T16} = {T20}.{T24}", "{T16}[{T20}] = {T24}", "{T16}[{T20}] = {T24}",
    "{T16}[{T20}] = {T24}", "{T16}[{T20}] = {T24}", nullptr, "{T20}.{D24} {Ob44}= {T16}",
    "{R24}.{D32} {Ob52}= {T16}", "{T20}.{T24} {Ob32}= {T16}", "{T8} = %arg{U12}", "{T12} = %optarg{U16}",
    "{T8} = optional_test({U12})", "{T8} = %frame{^U12}+{Q16}", "{T8} = %frame{^U12}+{Q16}",
    "%frame{^U8}+{Q16} = {T24}", "%frame{^U8}+{Q16} = {T24}", "temps: {N16}{, binding}", "{T8} = (cast){T12}",
    "{T16} = {T20}(TempIndex({U32}), {U28})", "{T16} = {T20.}{S24}(TempIndex({U32}), {U28})",
    "{T16} = {T20}.{D24}(TempIndex({U48}), {U44})", "{T16} = {D24}(TempIndex({U48}), {U44})",
    "{T16} ={U48} {R24}.{D32}(TempIndex({U56}), {U52})", "{T16} = new {T20}(TempIndex({U28}), {U24})",
    "{T16} = new index({U20})", "{T16} = new Component({Q24})(TempIndex({U36}), {U32})",
    "{T16} = new System.ForEach.Expression({T20})", "{T16} = new System.ForEach.Expression({T20})",
    "{T16} = new System.ForEach.Expression({T20})", "{T16} = new System.ForEach.Expression({T20})",
    "{T16} = new System.ForEach.Expression({T20})", nullptr, "{T8} = {T12}.{U20} += {T16}", "jump {J16}",
    "if ({T16}) jump {J24}", "{T8} = {T12} {Ob20} {T16}", "{T8} = {X16} {Ob24} {T12}", "{T8} = {T12} {Ob24} {X16}",
};
constexpr const char* TailFormats[VM::OpcodeCount - VM::TypedBinopConstLeftBase - VM::TypedBinopCount] = {
    "{T8} = {Ou16}{T12}", "{T8} = (enum String){T12}", "{T8} = (enum){T12}", "{T8} = (enum DebuggerVariant){T12}",
    "{T8} <- {On12}", "%frame+{Q8} <- {On16}", "{T16} = machine({R24}).state({U32})", "", "{T16} = anchor",
};
// clang-format on
constexpr uint32_t TailBase = VM::TypedBinopConstLeftBase + VM::TypedBinopCount;
static_assert(sizeof TailFormats / sizeof *TailFormats == 9);

// The typed forms, with % standing for the operation's name.
constexpr const char* TypedFormats[3] = {"{T8} = {T12} % {T16}", "{T8} = {T12} % {X16}", "{T8} = {X16} % {T12}"};

const char* formatOf(uint32_t opcode)
{
    if (opcode < VM::TypedBinopBase)
        return HeadFormats[opcode];
    if (opcode >= TailBase)
        return opcode < VM::OpcodeCount ? TailFormats[opcode - TailBase] : nullptr;
    return TypedFormats[(opcode - VM::TypedBinopBase) / VM::TypedBinopCount];
}

bool carriesLocation(uint32_t opcode)
{
    return VM::opcodeTable[opcode].operands[0].kind == VM::OperandKind::Loc;
}

void writeRegister(std::ostream& out, uint32_t slot)
{
    if (slot == 0)
        out << "%scratch";
    else
        out << '%' << (slot - 1);
}

template <class Entry>
void writeOperator(std::ostream& out, const Entry* table, uint32_t count, uint32_t id)
{
    if (table && id < count)
        out << table[id].name;
    else
        out << "op" << id;
}

// A standard-library callable: its bare name, or its namespace, "." and the
// name; "callable<n>" for an index beyond the table.
void writeCallable(std::ostream& out, uint32_t index)
{
    const VM::StdlibTable<VM::NativeMember>& table = VM::nativeMemberTable();
    if (index >= table.size()) {
        out << "callable" << index;
        return;
    }
    const VM::NativeMember& member = table[static_cast<int32_t>(index)];
    switch (member.owner) {
    case VM::StdlibOwner::Math:
        out << "Math.";
        break;
    case VM::StdlibOwner::System:
        out << "System.";
        break;
    case VM::StdlibOwner::SystemDebug:
        out << "System.Debug.";
        break;
    default:
        break;
    }
    out << member.name;
}

void writeOffset(std::ostream& out, uint64_t offset)
{
    out << "0x" << std::hex << offset << std::dec;
}

// Writes one {...} field; spec is the text between the braces.
void writeField(std::ostream& out, const std::string& spec, const uint8_t* at, const uint8_t* codeStart)
{
    if (spec == ", binding") {
        if (readField<uint32_t>(at, 16) & 1)
            out << ", binding";
        return;
    }
    if (spec == "T20.") {
        if (const uint32_t slot = readField<uint32_t>(at, 20)) {
            writeRegister(out, slot);
            out << '.';
        }
        return;
    }
    if (spec.size() > 2 && spec[0] == '^') {
        if (const uint32_t v = readField<uint32_t>(at, uint32_t(std::atoi(spec.c_str() + 2))))
            out << '^' << v;
        return;
    }
    const char kind = spec[0];
    const char sub = spec.size() > 1 && !(spec[1] >= '0' && spec[1] <= '9') ? spec[1] : 0;
    const uint32_t n = uint32_t(std::atoi(spec.c_str() + (sub ? 2 : 1)));
    switch (kind) {
    case 'T':
        writeRegister(out, readField<uint32_t>(at, n));
        return;
    case 'I':
        out << readField<int32_t>(at, n);
        return;
    case 'U':
        out << readField<uint32_t>(at, n);
        return;
    case 'Q':
        out << readField<uint64_t>(at, n);
        return;
    case 'F': {
        std::ostringstream text;
        text << readField<double>(at, n);
        out << text.str();
        return;
    }
    case 'B':
        out << (readField<uint8_t>(at, n) ? "true" : "false");
        return;
    case 'X': {
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(readField<uint64_t>(at, n)));
        out << text;
        return;
    }
    case 'D':
        printDataOperand(out, at + n);
        return;
    case 'R':
        out << "ReferencePointer(" << ((readField<uint8_t>(at, n) & 1) ? "direct" : "relative") << ")";
        return;
    case 'O': {
        const uint32_t id = readField<uint32_t>(at, n);
        if (sub == 'b')
            writeOperator(out, VM::IntrinsicOperators::binary(), VM::IntrinsicOperators::binaryCount(), id);
        else if (sub == 'u')
            writeOperator(out, VM::IntrinsicOperators::unary(), VM::IntrinsicOperators::unaryCount(), id);
        else
            writeOperator(out, VM::IntrinsicOperators::nullary(), VM::IntrinsicOperators::nullaryCount(), id);
        return;
    }
    case 'S':
        writeCallable(out, readField<uint32_t>(at, n));
        return;
    case 'J': {
        const uint8_t* field = at + n;
        writeOffset(out, static_cast<uint64_t>(field - codeStart + readField<int64_t>(at, n)));
        return;
    }
    case 'N':
        out << (readField<uint32_t>(at, n) >> 2);
        return;
    default:
        return;
    }
}

void writeOperands(std::ostream& out, uint32_t opcode, const uint8_t* at, const uint8_t* codeStart)
{
    const std::string format = formatOf(opcode);
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && opcode >= VM::TypedBinopBase && opcode < TailBase) {
            writeOperator(out, VM::IntrinsicOperators::binary(), VM::IntrinsicOperators::binaryCount(),
                (opcode - VM::TypedBinopBase) % VM::TypedBinopCount);
            continue;
        }
        if (format[i] != '{') {
            out << format[i];
            continue;
        }
        const size_t end = format.find('}', i);
        writeField(out, format.substr(i + 1, end - i - 1), at, codeStart);
        i = end;
    }
}

} // namespace

void printInstruction(const uint8_t* instruction, std::ostream& out, const uint8_t* codeStart, const char* indent,
    const Helium::Debug::Data* debug)
{
    const int found = opcodeOf(instruction);
    if (indent)
        out << indent;
    if (found < 0 || !formatOf(uint32_t(found))) {
        out << "Unknown\n" << std::flush;
        return;
    }
    const uint32_t opcode = uint32_t(found);
    char offset[32];
    std::snprintf(offset, sizeof offset, "0x%llx", static_cast<unsigned long long>(instruction - codeStart));
    char head[80];
    std::snprintf(head, sizeof head, "%8s | %-30s |", offset, VM::opcodeName(opcode));
    out << head;
    const uint32_t location = carriesLocation(opcode) ? readField<uint32_t>(instruction, 8) : 0;
    if (location == 0) {
        out << "           ";
    } else if (!debug) {
        out << "    ???    ";
    } else {
        const Helium::Debug::Position p = debug->location(static_cast<int32_t>(location));
        char column[24];
        std::snprintf(column, sizeof column, "%5d:%-5d", std::clamp(p.line, 0, 65535), std::clamp(p.column, 0, 65535));
        out << column;
    }
    out << "| ";
    writeOperands(out, opcode, instruction, codeStart);
    out << '\n' << std::flush;
}

void dumpCode(
    std::ostream& out, const uint8_t* codeStart, uint32_t length, const char* indent, const Helium::Debug::Data* debug)
{
    const uint8_t* at = codeStart;
    const uint8_t* end = codeStart + length;
    while (at < end) {
        // The handler word and then the whole record must lie inside the code.
        const int opcode = static_cast<size_t>(end - at) >= 8 ? opcodeOf(at) : -1;
        if (opcode < 0 || VM::instructionSize(uint32_t(opcode)) > static_cast<size_t>(end - at)) {
            if (opcode < 0 && static_cast<size_t>(end - at) >= 8)
                printInstruction(at, out, codeStart, indent, debug);
            if (indent)
                out << indent;
            out << "Error" << std::flush;
            return;
        }
        printInstruction(at, out, codeStart, indent, debug);
        at += VM::instructionSize(uint32_t(opcode));
    }
}

void assemblyDump(
    std::ostream& out, const KString& unit, uint32_t line, uint32_t column, const uint8_t* code, uint32_t length)
{
    out << "Assembly for " << unit << ':' << line << ':' << column << '\n';
    dumpCode(out, code, length, "    ", nullptr);
}

bool showAssemblyEnabled()
{
    return std::getenv("KIVO_SHOW_ASM") != nullptr;
}

void showAssembly(const KString& unit, uint32_t line, uint32_t column, const uint8_t* code, uint32_t length)
{
    if (!showAssemblyEnabled())
        return;
    KDebug out(KDebug::Channel::Error);
    assemblyDump(out, unit, line, column, code, length);
}

} // namespace Ruda
