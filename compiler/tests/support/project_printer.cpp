#include "compiler/tests/support/project_printer.h"

#include "compiler/components/compiler.h"
#include "compiler/passes/compile_script_pass.h"
#include "compiler/tests/support/project_compile.h"

#include <sstream>

namespace {

std::string text(const KString& value)
{
    return value.toUtf8().toStdString();
}

} // namespace

std::string printProject(const CompiledProject& project)
{
    const Helium::Compiler& compiler = *project.compiler;
    std::ostringstream out;
    out << "order:\n";
    std::ostringstream order;
    Helium::CompileScriptPass::dumpOrder(compiler.compoundOrder(), order);
    std::istringstream lines(order.str());
    for (std::string line; std::getline(lines, line);)
        out << "  " << line << '\n';
    out << "errors:\n";
    // Without the "Element contains errors" follow-ups (severity 3).
    for (const Helium::Error& error : compiler.errors()) {
        if (error.severity() != 3)
            out << "  " << text(error.toString()) << '\n';
    }
    return out.str();
}
