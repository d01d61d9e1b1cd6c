// The repeated body of a for-each object expression: the function scan of
// the environment map reserves the loop variable as the body's one formal.

#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/tests/support/project_compile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Compound order decides the order in which bodies are met, so the collected strings are sorted
// before the comparison. Comparing the complete list also makes a second reservation of i or j
// show up as an extra element.
TEST(ForEachBodies, TheLoopVariableIsReservedOnceInItsBody)
{
    registerFixtureTypes();
    const std::string main = "FixtureItem {\n"
                             "    for (var i in 0...3) { FixtureItem { } }\n"
                             "    for (var j in [1, 2]) { FixtureItem { } }\n"
                             "}\n";
    auto project = compileProject({{"p/Main.kivo", main}}, "p/Main.kivo", 0);
    ASSERT_TRUE(project && project->compiler);
    std::vector<std::string> reserved;
    for (Helium::CompoundUnit* compound : project->compiler->compoundOrder()) {
        Helium::ComponentCompoundUnit* body = compound->asComponent();
        // A compound that is not a component has no formals to read and is passed over.
        if (!body)
            continue;
        for (const auto& formal : body->formalReservations) {
            reserved.push_back(formal.name.toStdString() + "@" + std::to_string(formal.line) + ":" +
                std::to_string(formal.column) + (formal.type.kind == Ruda::IR::TypeKind::Undefined ? "" : " typed"));
        }
    }
    std::sort(reserved.begin(), reserved.end());
    EXPECT_EQ(reserved, (std::vector<std::string>{"i@2:5", "j@3:5"}));
}

} // namespace
