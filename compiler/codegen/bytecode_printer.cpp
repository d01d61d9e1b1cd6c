/*
 * Turns encoded instruction records back into readable text, driven by format strings rather than
 * by code for each opcode. The record's first word gives the opcode, the opcode selects a format,
 * and each field in the format names an operand role whose byte offset comes from the
 * interpreter's opcode table. Control runs from showAssembly through assemblyDump and dumpCode to
 * printInstruction, which hands the operand text to writeOperands and writeField. Bounds are
 * checked in dumpCode alone, so the functions below it read a whole record without knowing where
 * the code ends. Nothing is kept between calls apart from the constant tables.
 */
#include "compiler/codegen/bytecode_printer.h"

#include "compiler/codegen/bytecode_encoding.h"
#include "core/log/kdebug.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/instruction_operands.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/stdlib/stdlib_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string_view>

namespace Ruda {

using VM::readField;

namespace {

// The operand text of each opcode, in the notation {Kind:role}, the role
// naming the operand in the opcode's row: T register, I/U/Q signed, unsigned
// and 64-bit decimal, F double, B bool byte, X 64-bit hexadecimal constant, D
// property reference, R reference word, Ob/Ou/On binary, unary and nullary
// operator names, S callable, J jump target, N the frame word's register
// count, ^U a depth shown when not 0, T. a register and a dot when not 0,
// ", binding" bit 0 of InitFrame's frame word. Null: the opcode has no line
// of its own. Typed binary forms come from their family's format with the
// operator name in place of the mnemonic.
// clang-format off
constexpr const char* HeadFormats[VM::TypedBinopBase] = {
    "{T:value}", "{T:task}", "{T:tasks}", "{T:dst} = [{T:tasks}.value]", "", "{T:value}", "{T:dst} = null",
    "{T:dst} = {B:value}", "{T:dst} = {F:value}", "{T:dst} = {I:value}", "{T:dst} = {U:value}", "{T:dst} = {Q:value}",
    "{T:dst} = String({Q:text})", "{T:dst} = Color({Q:value})", "{T:dst} = dynamic_color({Q:defaultColor})",
    "{T:dst} = device_test({Q:mask})", "{T:dst} = Regex({Q:pattern}, {U:flags})", "{T:dst} = Closure({Q:function})",
    "{T:dst} = ElementClosure({Q:element})", "{T:dst} = {R:object}", "{T:dst} = {T:src}",
    "{T:dst} = {T:receiver}.Stdlib({U:property})", "{T:receiver}.Stdlib({U:property}) = {T:value}",
    "{T:dst} = {T:object}.{D:member}", "{T:dst} = {D:member}", "{T:dst} = {R:object}.{D:member}",
    "{T:dst} = {T:object}.{D:member}", "{T:dst} = {D:member}", "{T:dst} = {T:object}.getAttached({U:type})",
    "{T:dst} = {T:object}.getAttachedComponent({Q:record})", "{T:object}.{D:member} = {T:value}",
    "{D:member} = {T:value}", "{R:object}.{D:member} = {T:value}", "{T:dst} = {T:container}.{T:index}",
    "{T:dst} = {T:container}.{T:key}", "{T:dst} = {T:container}.{T:index}", "{T:dst} = {T:container}.{T:key}",
    "{T:dst} = {T:container}.{T:index}", "{T:dst} = {T:container}.{T:index}", "{T:container}[{T:index}] = {T:value}",
    "{T:container}[{T:key}] = {T:value}", "{T:container}[{T:key}] = {T:value}", "{T:container}[{T:index}] = {T:value}",
    nullptr, "{T:object}.{D:member} {Ob:op}= {T:value}", "{R:object}.{D:member} {Ob:op}= {T:value}",
    "{T:container}.{T:index} {Ob:op}= {T:value}", "{T:dst} = %arg{U:index}", "{T:dst} = %optarg{U:name}",
    "{T:dst} = optional_test({U:name})", "{T:dst} = %frame{^U:depth}+{Q:offset}",
    "{T:dst} = %frame{^U:depth}+{Q:offset}", "%frame{^U:depth}+{Q:offset} = {T:value}",
    "%frame{^U:depth}+{Q:offset} = {T:value}", "temps: {N:frameWord}{, binding}", "{T:dst} = (cast){T:object}",
    "{T:dst} = {T:function}(TempIndex({U:args}), {U:argc})",
    "{T:dst} = {T.:receiver}{S:member}(TempIndex({U:args}), {U:argc})",
    "{T:dst} = {T:object}.{D:member}(TempIndex({U:args}), {U:argc})",
    "{T:dst} = {D:member}(TempIndex({U:args}), {U:argc})",
    "{T:dst} ={U:defaultOp} {R:object}.{D:member}(TempIndex({U:args}), {U:argc})",
    "{T:dst} = new {T:component}(TempIndex({U:args}), {U:argc})", "{T:dst} = new index({U:type})",
    "{T:dst} = new Component({Q:record})(TempIndex({U:args}), {U:argc})",
    "{T:dst} = new System.ForEach.Expression({T:src})", "{T:dst} = new System.ForEach.Expression({T:src})",
    "{T:dst} = new System.ForEach.Expression({T:src})", "{T:dst} = new System.ForEach.Expression({T:src})",
    "{T:dst} = new System.ForEach.Expression({T:src})", nullptr, "{T:dst} = {T:sender}.{U:property} += {T:function}",
    "jump {J:target}", "if ({T:condition}) jump {J:target}", "{T:dst} = {T:lhs} {Ob:op} {T:rhs}",
    "{T:dst} = {X:lhs} {Ob:op} {T:rhs}", "{T:dst} = {T:lhs} {Ob:op} {X:rhs}",
};
// Entries follow opcode order from TailBase on, so an opcode inserted among them needs its format
// at the same position. An empty string still gives a line with offset, name and position but no
// operands, whereas null makes printInstruction write "Unknown".
constexpr const char* TailFormats[VM::OpcodeCount - VM::TypedBinopConstLeftBase - VM::TypedBinopCount] = {
    "{T:dst} = {Ou:op}{T:src}", "{T:dst} = (enum String){T:src}", "{T:dst} = (enum){T:src}",
    "{T:dst} = (enum DebuggerVariant){T:src}", "{T:dst} <- {On:op}", "%frame+{Q:offset} <- {On:op}",
    "{T:dst} = machine({R:machine}).state({U:state})", "", "{T:dst} = anchor",
};
// clang-format on
constexpr uint32_t TailBase = VM::TypedBinopConstLeftBase + VM::TypedBinopCount;
// The array takes its length from the opcode constants, and missing initialisers would silently
// become null. Pinning the count stops the build when the tail grows or shrinks, so that the
// formats are brought along.
static_assert(sizeof TailFormats / sizeof *TailFormats == 9);

// The typed forms, with % standing for the operation's name.
constexpr const char* TypedFormats[3] = {
    "{T:dst} = {T:lhs} % {T:rhs}", "{T:dst} = {T:lhs} % {X:rhs}", "{T:dst} = {X:lhs} % {T:rhs}"};

// Splits the opcode numbers into three ranges: the head table, the typed binary families, and the
// tail table. The result is null for an opcode without a line and for a number past the last
// opcode. It is constexpr because formatsNameTheirOperands evaluates it during the build.
constexpr const char* formatOf(uint32_t opcode)
{
    if (opcode < VM::TypedBinopBase)
        return HeadFormats[opcode];
    if (opcode >= TailBase)
        return opcode < VM::OpcodeCount ? TailFormats[opcode - TailBase] : nullptr;
    // The families lie one after another, TypedBinopCount opcodes each, in the order of
    // TypedFormats. An opcode at TypedBinopBase + 2 * TypedBinopCount + 5 divides to family 2,
    // constant on the left, and the remainder 5 is the operator id that writeOperands looks up.
    return TypedFormats[(opcode - VM::TypedBinopBase) / VM::TypedBinopCount];
}

// Every {Kind:role} of a format names an operand of its own opcode's row.
constexpr bool formatsNameTheirOperands()
{
    for (uint32_t opcode = 0; opcode < VM::OpcodeCount; ++opcode) {
        // A null format is treated as empty, because a string_view must not be built from a null
        // pointer. Such opcodes then pass with nothing to check.
        const std::string_view format = formatOf(opcode) ? formatOf(opcode) : "";
        for (size_t open = format.find('{'); open != std::string_view::npos; open = format.find('{', open + 1)) {
            const size_t close = format.find('}', open);
            const size_t colon = format.find(':', open);
            if (colon > close)
                continue; // "{, binding}"
            const std::string_view role = format.substr(colon + 1, close - colon - 1);
            bool found = false;
            // The kind is tested before the role, so the role text of an unused operand slot is
            // never looked at.
            for (const VM::Operand& operand : VM::opcodeTable[opcode].operands)
                found = found || (operand.kind != VM::OperandKind::None && std::string_view(operand.role) == role);
            if (!found)
                return false;
        }
    }
    return true;
}
// A misspelt or renamed role stops the build here. Without this, roleOffset would fall back to 0
// and the printer would show bytes of the handler word as the operand.
static_assert(formatsNameTheirOperands());

bool carriesLocation(uint32_t opcode)
{
    return VM::opcodeTable[opcode].operands[0].kind == VM::OperandKind::Loc;
}

// Register slots are stored one higher than they are shown, since slot 0 is the scratch register:
// slot 1 prints as %0 and slot 5 as %4.
void writeRegister(std::ostream& out, uint32_t slot)
{
    if (slot == 0)
        out << "%scratch";
    else
        out << '%' << (slot - 1);
}

// Works for any table whose entries have a name. The id comes straight from the instruction, so a
// missing table or an id at or past count prints as a number, such as "op250", instead of being
// looked up.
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
    // The index is read from the bytecode, so it is compared while still unsigned, before the cast
    // to a signed index below.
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
    // std::hex stays in force on a stream until it is changed, so without the std::dec every later
    // decimal operand would come out in hexadecimal.
    out << "0x" << std::hex << offset << std::dec;
}

// The offset of the operand of the opcode with the role; the formats name
// only roles of their own rows (checked by the printer's tests).
uint32_t roleOffset(uint32_t opcode, std::string_view role)
{
    for (const VM::Operand& operand : VM::opcodeTable[opcode].operands) {
        if (operand.kind != VM::OperandKind::None && operand.role == role)
            return operand.offset;
    }
    // Not reached for roles taken from the formats, which are matched against the table during the
    // build.
    return 0;
}

// Writes one {...} field of the opcode's format; spec is the text between
// the braces.
void writeField(
    std::ostream& out, const std::string& spec, uint32_t opcode, const uint8_t* at, const uint8_t* codeStart)
{
    // This field has no colon and no role, so it must be handled before the split below.
    if (spec == ", binding") {
        if (VM::operandsAt<VM::Op::InitFrame>(at).frameWord & VM::FrameFlags::Binding)
            out << ", binding";
        return;
    }
    const size_t colon = spec.find(':');
    const std::string_view head = std::string_view(spec).substr(0, colon);
    const uint32_t n = roleOffset(opcode, std::string_view(spec).substr(colon + 1));
    // Has to precede the switch, whose 'T' case would match the same first letter, print slot 0 as
    // %scratch and leave out the dot.
    if (head == "T.") {
        if (const uint32_t slot = readField<uint32_t>(at, n)) {
            writeRegister(out, slot);
            out << '.';
        }
        return;
    }
    if (head == "^U") {
        if (const uint32_t v = readField<uint32_t>(at, n))
            out << '^' << v;
        return;
    }
    const char kind = head[0];
    const char sub = head.size() > 1 ? head[1] : 0;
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
        // A stream of its own keeps the caller's precision and flags out of the number. With the
        // default six significant digits, 3.14159265 prints as 3.14159.
        std::ostringstream text;
        text << readField<double>(at, n);
        out << text.str();
        return;
    }
    case 'B':
        out << (readField<uint8_t>(at, n) ? "true" : "false");
        return;
    case 'X': {
        // Sixteen zero-padded digits and the terminator.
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
        // The displacement counts from the operand field itself, not from the start or end of the
        // instruction. A field at code offset 0x48 holding -0x28 prints as 0x20.
        const uint8_t* field = at + n;
        writeOffset(out, static_cast<uint64_t>(field - codeStart + readField<int64_t>(at, n)));
        return;
    }
    case 'N':
        // The two low bits are flags and the count sits above them. A frame word of 13 (binary
        // 1101) gives 3 registers, and its bit 0 adds ", binding".
        out << (readField<uint32_t>(at, n) >> 2);
        return;
    default:
        return;
    }
}

// Copies the format to the output, replacing fields and operator placeholders as it goes. The
// opcode must have a format, since a std::string cannot be built from null; printInstruction
// checks this first.
void writeOperands(std::ostream& out, uint32_t opcode, const uint8_t* at, const uint8_t* codeStart)
{
    const std::string format = formatOf(opcode);
    for (size_t i = 0; i < format.size(); ++i) {
        // A percent sign is a placeholder only in the typed range. In other formats, such as
        // "%frame" or "%arg", it is literal text.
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
        writeField(out, format.substr(i + 1, end - i - 1), opcode, at, codeStart);
        // Leaves i on the closing brace, and the loop's increment then steps past it.
        i = end;
    }
}

} // namespace

// Reads the handler word and the operands without any length check, so the caller must know that
// the whole record is present. Both indent and debug may be null.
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
    // Offset and name are padded to fixed widths so that the columns line up; snprintf cuts a name
    // too long for the buffer.
    std::snprintf(head, sizeof head, "%8s | %-30s |", offset, VM::opcodeName(opcode));
    out << head;
    // A location operand is always the first, at the same place in every row.
    const uint32_t location =
        carriesLocation(opcode) ? readField<uint32_t>(instruction, VM::opcodeTable[opcode].operands[0].offset) : 0;
    // Location 0 means the instruction has no source position. All three branches write eleven
    // characters, which keeps the operand column aligned.
    if (location == 0) {
        out << "           ";
    } else if (!debug) {
        out << "    ???    ";
    } else {
        const Helium::Debug::Position p = debug->location(static_cast<int32_t>(location));
        char column[24];
        // Clamping holds both numbers to five digits, the width of their fields; a negative line
        // prints as 0.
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
        // With 20 bytes of code and a first record of 16, the remaining 4 cannot hold a handler
        // word, so opcode is -1 and the dump ends without reading them.
        if (opcode < 0 || VM::instructionSize(uint32_t(opcode)) > static_cast<size_t>(end - at)) {
            // Only a complete handler word that matches no opcode gets its "Unknown" line before
            // the error. A cut record goes straight to the error.
            if (opcode < 0 && static_cast<size_t>(end - at) >= 8)
                printInstruction(at, out, codeStart, indent, debug);
            if (indent)
                out << indent;
            out << "Error" << std::flush;
            return;
        }
        printInstruction(at, out, codeStart, indent, debug);
        // Records have no separators, so the next one is found only through this opcode's size.
        // That is why the dump cannot continue past an unknown handler word.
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
    // Only the variable's presence counts, so an empty value or "0" also turns the dump on. The
    // environment is read again on each call.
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
