#pragma once

// The compile entry of element construction: the constructor code of a
// definition with parameters, which a new instance's context runs with the
// arguments of its `new`.

#include "compiler/codegen/compile_driver.h"

#include <cstdint>
#include <vector>

namespace Ruda {

struct ConstructorRequest {
    // The definition's root object in its compound's image (a direct
    // pointer), and its meta-object.
    uint64_t scopeObject = 0;
    const MetaObject* rootMetaObject = nullptr;
    // Every parameter's type, in order, and the cells the arguments go to.
    std::vector<IR::Typed> parameters;
    std::vector<Codegen::ConstructorStore> stores;
    // The definition's source range.
    Helium::IR::SourceRange range;
};

// Compiles the constructor code into a fresh function cell: the cell's
// untagged offset, 0 when nothing was produced (errors say why).
uint64_t compileConstructor(CompileContext& context, const ConstructorRequest& request, Helium::ErrorList& errors);

} // namespace Ruda
