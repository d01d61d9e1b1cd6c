#pragma once

// Script functions as hand-built IR, selected into a module image, loaded,
// checked by the module verifier and run on the interpreter. Shared by the
// execution tests and the bytecode benchmark.

#include "compiler/codegen/instruction_selection.h"
#include "compiler/codegen/ir.h"
#include "vm/object/frozen_image_writer.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class KivoModule;
class Object;
class Context;

namespace IselTest {

// One compilation's IR: the pool, the module and its variables.
struct Program {
    MemoryPool pool;
    Ruda::IR::Module module{&pool};
    std::deque<Ruda::IR::Variable> variables;
    std::deque<Ruda::IR::LibraryRecord> libraryRecords;
    Ruda::IR::Function* main = nullptr;

    Ruda::IR::Function* function(const char* name, int kind = 4);
    Ruda::IR::Const* intConst(Ruda::IR::Function* f, double value, Ruda::IR::SourceLocation at = {});
    Ruda::IR::Temp* temp(Ruda::IR::Function* f, uint32_t typeId);
    // A frame variable of the environment at the byte offset.
    Ruda::IR::Variable* frameVariable(Ruda::IR::Environment* environment, uint32_t offset, const Ruda::IR::Typed& type);
    // A call argument list of the values, in order.
    Ruda::IR::ArgumentList* arguments(Ruda::IR::Function* f, std::vector<Ruda::IR::Expr*> values);
};

// fib(n) by its recursive definition, called from main with main's argument.
void buildFib(Program& p);
// The sum 1 + 2 + ... + n of main's argument n by a loop, or of (i & mask)
// for i from 1 to n when mask is not 0.
void buildSumLoop(Program& p, uint32_t mask = 0);
// main(x): a nested function adds x (captured) to its argument; main calls it with 5.
void buildClosure(Program& p);
// main(n): a String built by n appends of the text.
void buildAppends(Program& p, const KString& text);
// waiter(task, out, text), an event handler: awaits the task with out (the
// caller's String, kept as a word) and text (copied) live, then appends the
// text to out.
void buildAwaiter(Program& p);
// main(x): x.scaled(7, offset: 100) through the native member of the index.
void buildNativeCall(Program& p, int32_t memberIndex);
// main(array, n): the sum of the first n elements of an Array of Int.
void buildArraySum(Program& p);

// A selected program in a loaded module.
class Loaded {
public:
    explicit Loaded(Program& program);
    ~Loaded();
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;

    bool ok() const { return m_module != nullptr; }
    const std::vector<Ruda::SelectionError>& errors() const { return m_errors; }
    // The verifier's verdict on the main function and what it reaches ("" when accepted).
    const std::string& verdict() const { return m_verdict; }
    Ruda::InstructionSelection::Result result() const { return m_result; }
    const uint8_t* code() const;
    uint64_t instructionCount() const { return m_instructions; }

    // Runs main with the arguments; the result cell starts as resultStart.
    uint64_t run(std::vector<uint64_t> arguments, uint64_t resultStart = 0);

private:
    FrozenImageWriter m_writer;
    std::vector<Ruda::SelectionError> m_errors;
    std::string m_verdict;
    Ruda::InstructionSelection::Result m_result;
    KivoModule* m_module = nullptr;
    std::unique_ptr<uint64_t[]> m_block;
    Context* m_context = nullptr;
    Object* m_self = nullptr;
    uint64_t m_instructions = 0;
    uint64_t m_mainCode = 0;
};

} // namespace IselTest
