/*
 * Compiles the constructor code of a component definition into a function cell of the compiler's
 * image. The request's parameters and stores pass through Codegen, which builds an IR function in
 * a pool-allocated module, and then through instruction selection, which finishFunction uses to
 * fill the cell. The result is the cell, or 0 when there is none. A check-only run also returns 0
 * but with no errors added, so callers must look at the error list to tell it from a failure.
 */
#include "compiler/codegen/compile_constructor.h"

#include "compiler/codegen/instruction_selection.h"
#include "compiler/components/compiler.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/frozen_image_writer.h"

#include <algorithm>

namespace Ruda {

using namespace IR;

namespace {

// The compiler option that only checks: no bytecode is emitted.
constexpr uint32_t CheckOnly = 0x4;

Helium::Error constructorError(const CompileContext& context, const char* what)
{
    return Helium::Error(context.unitName(), 0, 0, -1, -1, KString::fromLiteral("Internal error: ") + what);
}

} // namespace

uint64_t compileConstructor(CompileContext& context, const ConstructorRequest& request, Helium::ErrorList& errors)
{
    errors.clear();
    Helium::Compiler* compiler = context.compiler;
    if (!compiler) {
        errors.push_back(constructorError(context, "no compiler for the compilation"));
        return 0;
    }
    if (!request.scopeObject) {
        errors.push_back(constructorError(context, "constructor code without the definition's root object"));
        return 0;
    }
    // Room is reserved before the cell and the code are added, because the image can move as it
    // grows.
    compiler->image().reserve(CompileHeadroom);
    const uint64_t cell = allocateFunctionCell(context);
    context.scopeObject = request.scopeObject;
    (void)VM::Runtime::instance();
    MemoryPool* pool = compiler->pool();
    Module* module = pool->make<Module>(pool);

    // Codegen keeps working through a pointer to this local unit, so the unit must be declared
    // first and outlive it.
    CodegenUnit unit;
    unit.compiler = compiler;
    unit.pool = pool;
    unit.sourcePath = context.unitName();
    unit.fileId = context.fileIndex();
    unit.debugData = compiler->debugData();
    unit.irContext.image = &compiler->image();
    unit.irContext.modelBase = compiler->modelBase();
    unit.options = compiler->options();
    unit.services = context.services;

    Codegen codegen(0, uintptr_t(request.scopeObject), &unit);
    const Helium::IR::SourceRange& range = request.range;
    // Negative positions are raised to 0 before the cast; a start line of -1 would otherwise
    // become 4294967295.
    const Silver::SourceLocation location(uint32_t(range.offset), uint32_t(range.length),
        uint32_t(std::max(range.startLine, 0)), uint32_t(std::max(range.startColumn, 0)));
    Function* main =
        codegen.compileConstructor(request.parameters, request.stores, request.rootMetaObject, location, module);
    if (codegen.failed() || !main) {
        errors = codegen.takeDiagnostics();
        // A failure must not look like a check-only run, so an empty list of diagnostics gets a
        // general error.
        if (errors.empty())
            errors.push_back(constructorError(context, "the constructor code could not be compiled"));
        return 0;
    }
    if (compiler->options() & CheckOnly)
        return 0;

    SelectionContext selectionContext;
    selectionContext.image = &compiler->image();
    selectionContext.debug = compiler->debugData();
    selectionContext.sourcePath = context.unitName();
    selectionContext.sourceFileId = context.fileIndex();
    selectionContext.modelClass = compiler->modelBase();
    InstructionSelection selection(selectionContext);
    return finishFunction(context, cell, range, selection, module, main, errors) ? cell : 0;
}

} // namespace Ruda
