// The run-time tests reach the component language's compiler through the
// services it registers at start, as the programs do: registered here before
// any test runs.

#include "compiler/driver/native_compile_services.h"
#include "compiler/parser/script_tokenizer.h"

namespace {

const bool g_registered = [] {
    Silver::registerScriptTokenizer();
    Helium::installNativeCompileServices();
    return true;
}();

} // namespace
