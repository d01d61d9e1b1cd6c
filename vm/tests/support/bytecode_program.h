#pragma once

// Runs assembled bytecode: the image copied into 8-aligned memory, a context
// header whose image base is that copy, and one self object inside the
// context's block, so that image references and function values resolve as
// they do for a loaded module.

#include "support/bytecode_assembler.h"
#include "vm/interpreter/js_context.h"
#include "vm/object/context.h"
#include "vm/object/object.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace TestBytecode {

class Program {
public:
    explicit Program(const Assembler& assembler);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    const char* image() const { return reinterpret_cast<const char*>(m_image.data()); }
    size_t imageBytes() const { return m_image.size() * 8; }
    Context* context() { return m_context; }
    Object* self() { return m_self; }

    // Runs the function at image offset entry with the arguments; answers the
    // result cell (which starts as resultStart).
    uint64_t call(size_t entry, std::vector<uint64_t> arguments = {}, uint64_t resultStart = 0);
    // A JSContext for entry's caller: runtime, context, self, arguments, result.
    Ruda::VM::JSContext contextFor(std::vector<uint64_t>& arguments, uint64_t* result);
    const uint8_t* code(size_t entry) const { return reinterpret_cast<const uint8_t*>(image() + entry); }

private:
    std::vector<uint64_t> m_image;
    std::unique_ptr<uint64_t[]> m_block;
    Context* m_context = nullptr;
    Object* m_self = nullptr;
};

} // namespace TestBytecode
