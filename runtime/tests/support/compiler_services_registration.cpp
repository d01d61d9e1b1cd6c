// The run-time tests reach the component language's compiler through the
// services it registers at start, as the programs do: registered here before
// any test runs.

#include "compiler/parser/script_tokenizer.h"

namespace {

const bool g_registered = [] {
    Silver::registerScriptTokenizer();
    return true;
}();

} // namespace
