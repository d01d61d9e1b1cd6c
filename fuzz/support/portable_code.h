#pragma once

// Compiled modules as the vm_module corpus keeps them: the first word of
// every instruction of the listed functions holds its opcode number (with a
// tag) instead of this build's handler word. Handler words are distances between the
// interpreter's labels, so they differ with the compiler and with every
// change to the interpreter; a seed written by one build would name no
// handler of another, and every function would be refused before it runs.
// The seed maker writes the portable form, the target turns it back into
// this process's words before the load (as it sets the link record).

#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/vme.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/frozen_string.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace KivoFuzz {

// A portable instruction word: this tag plus the opcode number. No handler
// word comes near it, so a module in this build's own form (a finding
// replayed, a module written by hand) passes through unchanged.
constexpr int64_t PortableOpcodeTag = 0x4b49564f00000000; // "KIVO" in the high half

namespace Detail {

inline uint64_t wordAt(const std::string& image, uint64_t offset)
{
    uint64_t word = 0;
    if (offset <= image.size() && image.size() - offset >= 8)
        std::memcpy(&word, image.data() + offset, 8);
    return word;
}

// The bytes of the frozen string at a tagged image offset, or empty.
inline std::string frozenText(const std::string& image, uint64_t word)
{
    if (word < 4)
        return {};
    const KResult<const KString*> text = FrozenString::tryRead(image.data(), image.size(), word & ~uint64_t(3));
    if (!text)
        return {};
    const KString* found = text.value();
    return std::string(found->constData(), static_cast<size_t>(found->length()) * (found->isUtf16() ? 2 : 1));
}

// The offsets of the functions the module lists (none when the list cannot
// be read).
inline std::vector<uint64_t> listedFunctions(const std::string& image)
{
    std::vector<uint64_t> out;
    if (image.size() < FrozenImageWriter::HeaderSize)
        return out;
    const std::string hooks = frozenText(image, wordAt(image, FrozenImageWriter::TypeHooksOffset));
    uint64_t entries = 0;
    if (hooks.size() >= 8)
        std::memcpy(&entries, hooks.data(), 8);
    for (uint64_t i = 0; i < entries && 24 + i * 16 <= hooks.size(); ++i) {
        uint64_t index = 0, text = 0;
        std::memcpy(&index, hooks.data() + 8 + i * 16, 8);
        std::memcpy(&text, hooks.data() + 16 + i * 16, 8);
        if (index != FrozenImageWriter::FunctionListEntry)
            continue;
        const std::string list = frozenText(image, text);
        uint64_t count = 0;
        if (list.size() >= 8)
            std::memcpy(&count, list.data(), 8);
        for (uint64_t f = 0; f < count && 16 + f * 8 <= list.size(); ++f) {
            uint64_t offset = 0;
            std::memcpy(&offset, list.data() + 8 + f * 8, 8);
            out.push_back(offset);
        }
    }
    return out;
}

// Rewrites the first word of each instruction of the listed functions,
// walking each function's code as far as its words name opcodes.
template <class Rewrite>
void rewriteInstructions(std::string& image, Rewrite rewrite)
{
    using namespace Ruda::VM;
    for (const uint64_t entry : listedFunctions(image)) {
        if (entry % 8 || entry > image.size() || image.size() - entry < sizeof(InitFrameInstruction))
            continue;
        uint32_t codeBytes = 0;
        std::memcpy(&codeBytes, image.data() + entry + offsetof(InitFrameInstruction, codeBytes), 4);
        const uint64_t end = std::min<uint64_t>(entry + codeBytes, image.size());
        for (uint64_t pc = entry; pc + 8 <= end;) {
            int64_t word = 0;
            std::memcpy(&word, image.data() + pc, 8);
            const int opcode = rewrite(word);
            if (opcode < 0)
                break;
            std::memcpy(image.data() + pc, &word, 8);
            pc += opcodeTable[opcode].size;
        }
    }
}

} // namespace Detail

// This process's handler words to opcode numbers (the seed maker).
inline void toPortableCode(std::string& image)
{
    Detail::rewriteInstructions(image, [](int64_t& word) {
        const int opcode = Ruda::VM::VME::opcodeOfHandler(word);
        if (opcode >= 0)
            word = PortableOpcodeTag + opcode;
        return opcode;
    });
}

// Opcode numbers to this process's handler words (the target, before the load).
inline void fromPortableCode(std::string& image)
{
    Detail::rewriteInstructions(image, [](int64_t& word) {
        if (word < PortableOpcodeTag || word >= PortableOpcodeTag + int64_t(Ruda::VM::OpcodeCount))
            return -1;
        const int opcode = static_cast<int>(word - PortableOpcodeTag);
        word = Ruda::VM::VME::handlerTable()[opcode];
        return opcode;
    });
}

} // namespace KivoFuzz
