/*
 * Copies the assembled bytes into 64-bit words and builds a zeroed block that holds a context
 * header with one Object right behind it. A call wraps both in a new JSContext, and VME::run
 * writes its answer through a pointer to a local cell.
 */
#include "support/bytecode_program.h"

#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"

#include <cstring>
#include <new>

namespace TestBytecode {

namespace {
constexpr size_t BlockWords = (Context::HeaderSize + sizeof(Object) + 7) / 8 + 1;
}

Program::Program(const Assembler& assembler)
    : m_image((assembler.bytes().size() + 7) / 8, 0), m_block(new uint64_t[BlockWords]())
{
    std::memcpy(m_image.data(), assembler.bytes().data(), assembler.bytes().size());
    m_context = reinterpret_cast<Context*>(m_block.get());
    m_context->imageBase = reinterpret_cast<char*>(m_image.data());
    m_context->blockBytes = BlockWords * 8;
    m_self = new (reinterpret_cast<char*>(m_block.get()) + Context::HeaderSize) Object;
    // The way from the object back to its header, hence negative.
    m_self->contextOffset = -static_cast<int64_t>(Context::HeaderSize);
}

Program::~Program() = default; // the object needs no destruction: it owns nothing

// The result keeps a pointer into arguments, so the vector must neither grow nor go away while the
// JSContext is in use.
Ruda::VM::JSContext Program::contextFor(std::vector<uint64_t>& arguments, uint64_t* result)
{
    Ruda::VM::JSContext js(Ruda::VM::Runtime::instance());
    js.context = m_context;
    js.self = m_self;
    js.arguments = arguments.data();
    js.argumentCount = static_cast<uint32_t>(arguments.size());
    js.result = result;
    return js;
}

uint64_t Program::call(size_t entry, std::vector<uint64_t> arguments, uint64_t resultStart)
{
    uint64_t result = resultStart;
    Ruda::VM::JSContext js = contextFor(arguments, &result);
    Ruda::VM::VME::run(&js, code(entry));
    return result;
}

} // namespace TestBytecode
