#include "compiler/components/compiler.h"
#include "support/project_compile.h"
#include "support/running_module.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

constexpr const char* Regions = R"K(System.Vador.Machine {
    elementName: "Main"
    State { id: 1; name: "A1"; transitions: [ System.Vador.Transition { to: 2; trigger: "moveA" } ] }
    State { id: 2; name: "A2"; transitions: [ System.Vador.Transition { to: 1; trigger: "moveA" } ] }
}
System.Vador.Machine {
    elementName: "Main"
    State { id: 3; name: "B1"; transitions: [ System.Vador.Transition { to: 4; trigger: "moveB" } ] }
    State { id: 4; name: "B2"; transitions: [ System.Vador.Transition { to: 3; trigger: "moveB" } ] }
}
)K";

void fire(RunningModule& run, const char* event)
{
    const MemberReference member = run.member(event);
    ASSERT_NE(member.dispatcher, 0u) << event;
    uint64_t result = 0;
    Ruda::VM::JSContext call(Ruda::VM::Runtime::instance());
    call.result = &result;
    HandleOps::dispatch(HandleOps::Call, run.root(), &member, &call);
}

size_t dependencies(RunningModule& run, const char* property)
{
    const MemberReference member = run.member(property);
    auto* instance =
        static_cast<BindingInstance*>(HandleOps::dispatch(HandleOps::BindingInstance, run.root(), &member));
    return instance ? BindingInstance::dependencyCount(instance) : 0;
}

} // namespace

// A state value's binding depends once on the machine, however many of its
// alternatives test it, and keeps that one dependency while events move the
// regions and it chooses again: its values follow both regions.
TEST(StateValuesRun, OneDependencyPerMachineThroughEveryChoice)
{
    auto project = compileProject({{"p/Main.kivo",
                                       "Object {\n    property Int mode: 0\n    mode@A2: 1\n    mode@B2: 2\n"
                                       "    property Int shade: 0\n    shade@B2: 5\n"
                                       "    event moveA()\n    event moveB()\n}\n"},
                                      {"p/Main.states.kivo", Regions}},
        "p/Main.kivo", 0);
    ASSERT_TRUE(project->compiler->errors().empty()) << errorText(*project->compiler);
    RunningModule run(project->module);
    ASSERT_NE(run.root(), nullptr);
    EXPECT_EQ(dependencies(run, "mode"), 1u);
    EXPECT_EQ(dependencies(run, "shade"), 1u);

    // The value written last comes first: B2, then A2, then the plain one.
    bool a2 = false, b2 = false;
    const char* const moves = "ABBAABABBBAA";
    for (int i = 0; moves[i]; ++i) {
        const bool region = moves[i] == 'A';
        fire(run, region ? "moveA" : "moveB");
        (region ? a2 : b2) = !(region ? a2 : b2);
        const std::string at = "after move " + std::to_string(i);
        EXPECT_EQ(run.read<int32_t>("mode"), b2 ? 2 : a2 ? 1 : 0) << at;
        EXPECT_EQ(run.read<int32_t>("shade"), b2 ? 5 : 0) << at;
        EXPECT_EQ(dependencies(run, "mode"), 1u) << at;
        EXPECT_EQ(dependencies(run, "shade"), 1u) << at;
    }
}
