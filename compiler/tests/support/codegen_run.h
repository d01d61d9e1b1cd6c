#pragma once

// Script bodies compiled from source text through the compile driver
// (without a component context), loaded as a module, checked by the module
// verifier and run on the interpreter. Shared by the code generator's tests,
// the fuzz target and the benchmark.

#include "compiler/codegen/compile_driver.h"
#include "compiler/components/compiler.h"
#include "vm/interpreter/task.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Context;
class KivoModule;
namespace FS {
class Drive;
}
class Object;
class MemoryPool;
namespace Silver {
class ParseContext;
}

namespace CodegenTest {

// The path every diagnostic of these compilations carries.
extern const char* const SourcePath;

struct Options {
    Ruda::FunctionKind kind = Ruda::FunctionKind::TypedValue;
    // The expected type: the result of a value body, the handler's result.
    Ruda::IR::Typed expected = Ruda::IR::Typed::value(Ruda::ValueType::Int);
    Ruda::Codegen::FormalList formals;
    uint32_t compilerOptions = 0;
    // Parse the text as a component and compile its first function
    // declaration (methods) rather than a statement list.
    bool declaration = false;
    // The drive the loaded module reads its files from (none when null).
    FS::Drive* drive = nullptr;
    // The meta-object word names resolve in and the property an
    // initialiser feeds.
    uint64_t typeScope = 0;
    uint32_t propertyIndex = 0;
    // The component services the body compiles with; none compiles without
    // a component context.
    Ruda::ComponentServices* services = nullptr;
};

// An anchor function: its record's 64 bytes (copied into the module data)
// and the request's two selectors.
struct AnchorOptions {
    uint8_t record[64] = {};
    uint32_t axis = 0;
    uint32_t valueKind = 0;
    uint32_t compilerOptions = 0;
};

class Session {
public:
    explicit Session(const std::string& source, const Options& options = {});
    // Compiles a tree made elsewhere (it must outlive the session).
    explicit Session(Silver::AST::Node* body, const Options& options = {});
    // Compiles an anchor function through its compile entry.
    explicit Session(const AnchorOptions& anchor);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The parser accepted the text without any diagnostic.
    bool parsed() const { return m_parsed; }
    const std::string& parseMessages() const { return m_parseMessages; }
    // The driver emitted bytecode.
    bool compiled() const { return m_compiled; }
    const Helium::ErrorList& errors() const { return m_errors; }
    // "line:column: message" per error, one a line.
    std::string errorText() const;
    uint64_t cell() const { return m_cell; }
    Helium::Compiler& compiler() { return m_compiler; }
    Ruda::CompileContext& context() { return m_context; }
    Silver::AST::Node* body() const { return m_body; }
    // The instruction records of the code block emitted.
    uint64_t instructionCount() const;

    // Loads the module and verifies every function emitted; "" when the
    // verifier accepted, else its refusal.
    std::string load();
    // Runs the main function (load first); the result cell as a word.
    uint64_t run(std::vector<uint64_t> arguments = {});
    int32_t runInt(std::vector<uint64_t> arguments = {}) { return int32_t(uint32_t(run(std::move(arguments)))); }
    double runFloat(std::vector<uint64_t> arguments = {});
    // Runs a binding's function (kinds 0 and 1 write their value into the
    // binding's target) with a target that keeps what is written: the
    // value's register word, 0 when nothing was written.
    uint64_t runBinding();
    // Runs a main function whose result is a task (load first): the task it
    // returned, or its own pending task when it suspended.
    Ruda::TaskVoid runTask(std::vector<uint64_t> arguments = {});

private:
    void compile(const Options& options);
    // Runs the main function with the result cell holding result.
    void runWithResult(std::vector<uint64_t>& arguments, uint64_t* result);

    Helium::Compiler m_compiler;
    Ruda::CompileContext m_context;
    std::unique_ptr<MemoryPool> m_parsePool;
    std::unique_ptr<Silver::ParseContext> m_parse;
    KString m_code;
    Silver::AST::Node* m_body = nullptr;
    bool m_parsed = false;
    std::string m_parseMessages;
    bool m_compiled = false;
    Helium::ErrorList m_errors;
    uint64_t m_cell = 0;
    KivoModule* m_module = nullptr;
    FS::Drive* m_drive = nullptr;
    std::unique_ptr<uint64_t[]> m_block;
    Context* m_runContext = nullptr;
    Object* m_self = nullptr;
};

// Parses text as a statement list wrapped in a program node, or as a
// component whose first function declaration is the body; null when there is
// none. Messages get the parser's diagnostics.
Silver::AST::Node* parseBody(
    Silver::ParseContext& context, const KString& code, bool declaration, std::string* messages, bool* accepted);

} // namespace CodegenTest
