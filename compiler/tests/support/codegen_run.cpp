#include "support/codegen_run.h"

#include "compiler/ast/ast.h"
#include "compiler/ast/visitor.h"
#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/parser/lexer.h"
#include "compiler/parser/parser.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/module_verifier.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/vme.h"
#include "vm/object/context.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/kivo_module.h"
#include "vm/object/memory_pool.h"
#include "vm/object/object.h"

#include <bit>
#include <cstring>
#include <new>

namespace CodegenTest {

using namespace Silver;

const char* const SourcePath = "/projects/codegen/App.kivo";

namespace {

// A binding target that keeps the register word written into it.
uint64_t g_written = 0;
void* keepWritten(uint32_t op, Object*, const MemberReference*, void* argument)
{
    if (op == HandleOps::WriteFull && argument) {
        const auto* args = static_cast<const HandleOps::WriteFullArgs*>(argument);
        std::memcpy(&g_written, args->value, sizeof g_written);
    }
    return nullptr;
}

} // namespace

namespace {
constexpr size_t BlockWords = (Context::HeaderSize + sizeof(Object) + 7) / 8 + 1;
}

namespace {

// The first function declaration of a tree.
class FirstFunction : public AST::Visitor {
public:
    bool visit(AST::FunctionDeclaration* node) override
    {
        if (!found)
            found = node;
        return false;
    }
    using AST::Visitor::visit;
    AST::FunctionDeclaration* found = nullptr;
};

} // namespace

AST::Node* parseBody(
    ParseContext& context, const KString& code, bool declaration, std::string* messages, bool* accepted)
{
    Lexer lexer(&context);
    lexer.setCode(code, 1);
    Parser parser(&context);
    const bool ok = parser.parse(declaration ? Parser::StartProgram : Parser::StartStatementList);
    if (accepted)
        *accepted = ok;
    if (messages) {
        for (const DiagnosticMessage& d : parser.diagnosticMessages())
            *messages += std::to_string(d.location.startLine) + ":" + std::to_string(d.location.startColumn) + ": " +
                d.message.toStdString() + "\n";
    }
    if (declaration) {
        // A method: the first function declaration of a component's text.
        FirstFunction finder;
        AST::Node::acceptIfPresent(parser.ast(), &finder);
        return finder.found;
    }
    // A statement list parses into a program node; empty text gives none.
    AST::Node* root = parser.ast();
    if (root && root->kind == AST::Node::Kind_Program)
        return root;
    return context.pool()->make<AST::Program>();
}

Session::Session(const std::string& source, const Options& options)
    : m_context(&m_compiler), m_parsePool(std::make_unique<MemoryPool>()),
      m_parse(std::make_unique<ParseContext>(m_parsePool.get())), m_code(KString::fromUtf8(source))
{
    m_body = parseBody(*m_parse, m_code, options.declaration, &m_parseMessages, &m_parsed);
    compile(options);
}

Session::Session(AST::Node* body, const Options& options) : m_context(&m_compiler), m_body(body), m_parsed(true)
{
    compile(options);
}

Session::Session(const AnchorOptions& anchor) : m_context(&m_compiler), m_parsed(true)
{
    m_compiler.setOptions(anchor.compilerOptions);
    m_compiler.image().setModuleName(KString::fromUtf8(std::string(SourcePath)));
    m_context.sourcePath = KString::fromUtf8(std::string(SourcePath));
    m_context.sourceFileId = 1;
    FrozenImageWriter& image = m_compiler.image();
    char* record = image.allocate(sizeof anchor.record);
    std::memcpy(record, anchor.record, sizeof anchor.record);
    Ruda::AnchorRequest request;
    request.axis = anchor.axis;
    request.valueKind = anchor.valueKind;
    request.specOffset = uint64_t(record - image.dataPointer());
    request.range = Helium::IR::SourceRange::at(Silver::SourceLocation(0, 1, 1, 1));
    m_cell = Ruda::compileAnchorFunction(m_context, request, m_errors);
    m_compiled = m_cell != 0;
}

void Session::compile(const Options& options)
{
    m_drive = options.drive;
    m_compiler.setOptions(options.compilerOptions);
    m_compiler.image().setModuleName(KString::fromUtf8(std::string(SourcePath)));
    m_context.sourcePath = KString::fromUtf8(std::string(SourcePath));
    m_context.sourceFileId = 1;
    m_context.services = options.services;
    if (!m_body)
        return;
    m_cell = Ruda::allocateFunctionCell(m_context);
    if (options.kind == Ruda::FunctionKind::Method) {
        m_compiled = Ruda::compileMethod(m_context, m_cell, 0, options.typeScope, m_body, m_errors);
        return;
    }
    if (options.kind == Ruda::FunctionKind::PropertyInitialiser) {
        m_cell = Ruda::compileInitialiser(m_context, options.typeScope, options.propertyIndex, m_body, {}, m_errors);
        m_compiled = m_cell != 0;
        return;
    }
    m_compiled = Ruda::compileFunction(m_context, int32_t(options.kind), m_cell, 0, 0, options.propertyIndex, {},
        options.typeScope, m_body, options.expected, nullptr, options.formals, m_errors);
}

Session::~Session()
{
    if (m_module)
        m_module->release();
}

std::string Session::errorText() const
{
    std::string out;
    for (const Helium::Error& e : m_errors)
        out += std::to_string(e.line()) + ":" + std::to_string(e.column()) + ": " + e.message().toStdString() + "\n";
    return out;
}

std::string Session::load()
{
    if (!m_compiled)
        return "not compiled";
    if (!m_module) {
        // The function list and its declarations, as a finished module has.
        m_compiler.image().writeTypeHooks();
        m_module = KivoModule::create(m_compiler.image().image(), m_drive);
        if (!m_module)
            return "the module did not load";
        m_block.reset(new uint64_t[BlockWords]());
        m_runContext = reinterpret_cast<Context*>(m_block.get());
        m_runContext->imageBase = m_module->imageBase();
        m_runContext->module = m_module;
        m_runContext->blockBytes = BlockWords * 8;
        m_self = new (reinterpret_cast<char*>(m_block.get()) + Context::HeaderSize) Object;
        m_self->contextOffset = -static_cast<int64_t>(Context::HeaderSize);
    }
    // With the module's declarations, as the module's own load verifies it.
    Ruda::VM::ModuleTypes types = m_module->types() ? *m_module->types() : Ruda::VM::ModuleTypes{};
    const KResult<void> verified = Ruda::VM::ModuleVerifier::verify(m_module->imageBase(), m_module->imageSize(),
        m_context.emittedFunctions, Ruda::VM::VerifierTables::current(), &types);
    return verified ? std::string() : verified.error().message().toStdString();
}

uint64_t Session::run(std::vector<uint64_t> arguments)
{
    uint64_t result = 0;
    if (!m_module && !load().empty())
        return result;
    runWithResult(arguments, &result);
    return result;
}

uint64_t Session::runBinding()
{
    static const uint32_t dispatcher = HandleOps::registerDispatcher(&keepWritten);
    if (!m_module && !load().empty())
        return 0;
    MemberReference target;
    target.dispatcher = dispatcher;
    Ruda::VM::CurrentBinding current;
    current.targetObject = m_self;
    current.target = &target;
    current.runContext = m_runContext;
    Ruda::VM::Runtime* runtime = Ruda::VM::Runtime::instance();
    Ruda::VM::CurrentBinding* saved = runtime->binding;
    runtime->binding = &current;
    g_written = 0;
    std::vector<uint64_t> arguments;
    uint64_t result = 0;
    runWithResult(arguments, &result);
    runtime->binding = saved;
    return g_written;
}

Ruda::TaskVoid Session::runTask(std::vector<uint64_t> arguments)
{
    // A task result is written through the cell's address of a handle.
    Ruda::TaskVoid task = Ruda::TaskVoid::completed();
    uint64_t result = reinterpret_cast<uintptr_t>(&task);
    if (m_module || load().empty())
        runWithResult(arguments, &result);
    return task;
}

void Session::runWithResult(std::vector<uint64_t>& arguments, uint64_t* result)
{
    uint64_t code = 0;
    std::memcpy(&code, m_module->imageBase() + m_cell, 8);
    Ruda::VM::JSContext js(Ruda::VM::Runtime::instance());
    js.context = m_runContext;
    js.self = m_self;
    js.arguments = arguments.data();
    js.argumentCount = static_cast<uint32_t>(arguments.size());
    js.result = result;
    Ruda::VM::VME::run(&js, reinterpret_cast<const uint8_t*>(m_module->imageBase() + code));
}

uint64_t Session::instructionCount() const
{
    uint64_t count = 0;
    if (!m_compiled)
        return count;
    const auto* image =
        reinterpret_cast<const uint8_t*>(const_cast<Helium::Compiler&>(m_compiler).image().dataPointer());
    const uint8_t* at = image + m_context.lastCodeOffset;
    const uint8_t* end = at + m_context.lastCodeLength;
    while (at < end) {
        const uint8_t* next = Ruda::nextInstruction(at);
        ++count;
        if (next <= at)
            break;
        at = next;
    }
    return count;
}

double Session::runFloat(std::vector<uint64_t> arguments)
{
    return std::bit_cast<double>(run(std::move(arguments)));
}

} // namespace CodegenTest
