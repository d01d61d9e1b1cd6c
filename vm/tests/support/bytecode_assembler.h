#pragma once

// A small assembler for hand-made bytecode in tests. Its opcode table is its
// own transcription of the instruction set (names, sizes, operand layouts), so
// that a test can hold the interpreter's description against it. Handler words
// come from VME::handlerTable(), as the code generator gets them.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace TestBytecode {

// One opcode: name, size in bytes and operand layout, "offset:kind" separated
// by spaces, and the operands' roles in layout order. Kinds: r register, l
// location id, b byte, w 32-bit word, o operator or default id (32 bits), q
// 64-bit value, i image reference, j jump offset, p 16-byte property
// reference.
struct Row {
    const char* name;
    uint32_t size;
    const char* layout;
    const char* roles;
};

struct Field {
    uint32_t offset;
    char kind;
    std::string role;
};

// The 217 rows, indexed by opcode.
const std::vector<Row>& opcodes();
std::vector<Field> fields(const Row& row);
// The opcode of a name; -1 for none.
int opcodeOf(const std::string& name);
uint32_t fieldWidth(char kind);

// Assembles into one 8-aligned byte image. Offsets are image offsets.
class Assembler {
public:
    // Appends an instruction; values fill its operands in layout order (a
    // property reference takes two: the data word and the dispatcher id; a
    // jump takes the image offset of its target, or 0 to patch later).
    // Returns the instruction's offset.
    size_t emit(const std::string& name, std::initializer_list<uint64_t> values = {});
    // Points the jump field of the instruction at offset to target.
    void patchJump(size_t instruction, size_t target);
    // Starts a function: InitFrame with the register count and flags, a scope
    // layout reference and a source word. finishFunction writes the code length.
    size_t beginFunction(uint32_t registers, uint32_t flags = 0, uint64_t scopeLayout = 0, uint32_t location = 0);
    void finishFunction(size_t initFrame);
    // Raw data: 8-aligned words (records the code points at). Returns the offset.
    size_t data(std::initializer_list<uint64_t> words);
    size_t data32(std::initializer_list<uint32_t> words);

    // Places the code at an image offset: the first offset bytes stand for the
    // image before it (zeros here), so offsets and image references agree.
    void startAt(size_t offset) { m_bytes.assign((offset + 7) & ~size_t(7), 0); }
    // The bytes from offset on (what goes into the image after its first offset bytes).
    std::vector<uint8_t> bytesFrom(size_t offset) const
    {
        return std::vector<uint8_t>(m_bytes.begin() + static_cast<std::ptrdiff_t>(offset), m_bytes.end());
    }

    size_t here() const { return m_bytes.size(); }
    std::vector<uint8_t>& bytes() { return m_bytes; }
    const std::vector<uint8_t>& bytes() const { return m_bytes; }
    template <class T>
    void write(size_t offset, T value)
    {
        __builtin_memcpy(m_bytes.data() + offset, &value, sizeof(T));
    }
    template <class T>
    T read(size_t offset) const
    {
        T value;
        __builtin_memcpy(&value, m_bytes.data() + offset, sizeof(T));
        return value;
    }

private:
    std::vector<uint8_t> m_bytes;
};

// fib(n) on u32 as the tests run it: a function record of its own (info,
// written first) through which it calls itself twice, and the sum returned.
struct FibFunction {
    size_t info = 0;
    size_t entry = 0;
    size_t baseCaseJump = 0; // the CJump to the base case
    size_t lastRet = 0; // the base case's Ret
};
FibFunction assembleFib(Assembler& a);

} // namespace TestBytecode
