#pragma once

// Bytecode as text: one line per instruction record with its offset, name,
// source position and operands. Serves the assembly dump of KIVO_SHOW_ASM and
// the environment's debug window.

#include "core/string/kstring.h"

#include <cstdint>
#include <ostream>

namespace Helium::Debug {
class Data;
}

namespace Ruda {

// Writes the line of the instruction at address; offsets count from codeStart.
// An instruction whose handler word is no opcode (or one without a line
// format) gives the line "Unknown".
void printInstruction(const uint8_t* instruction, std::ostream& out, const uint8_t* codeStart, const char* indent,
    const Helium::Debug::Data* debug);
// Every instruction of [codeStart, codeStart + length). Stops after the
// indent and "Error" at a handler word that is no opcode, and at an
// instruction that the length cuts, whose bytes past the end are never read.
void dumpCode(
    std::ostream& out, const uint8_t* codeStart, uint32_t length, const char* indent, const Helium::Debug::Data* debug);
// The assembly dump: "Assembly for <unit>:<line>:<column>", then the code
// with a four-space indent and no debug data.
void assemblyDump(
    std::ostream& out, const KString& unit, uint32_t line, uint32_t column, const uint8_t* code, uint32_t length);
// The assembly dump on the error channel when KIVO_SHOW_ASM is set.
bool showAssemblyEnabled();
void showAssembly(const KString& unit, uint32_t line, uint32_t column, const uint8_t* code, uint32_t length);

} // namespace Ruda
