#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/passes/meta_object_type_pass.h"
#include "compiler/states/state_machine_compiler.h"
#include "support/project_compile.h"
#include "support/running_module.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_record.h"
#include "vm/object/context_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One behaviour table entry as the table stores it.
struct Entry {
    int32_t zero = 0;
    int32_t deviceMask = 0;
    int32_t stateId = 0;
    int32_t pad = 0;
    uint64_t environment = 0;
    uint64_t behaviour = 0;
};
static_assert(sizeof(Entry) == 32);

// Main.kivo and its companion compiled through the pipeline.
struct StateProject {
    StateProject(const std::string& main, const std::string& states)
    {
        registerFixtureTypes();
        project = compileProject({{"p/Main.kivo", main}, {"p/Main.states.kivo", states}}, "p/Main.kivo", 0);
        Helium::Compiler& compiler = *project->compiler;
        compound = compiler.fileUnitOf(compiler.mainUnit());
        Vador::MachineCompiler* machines = compiler.unitRecord(compiler.mainUnit()).machine;
        if (machines && compound)
            machine = machines->machineAt(compound->stateMachine);
    }

    const Helium::IR::Object* root() const { return compound->roots.front(); }
    uint64_t rootSlot() const { return compound->instances.at(root()) & ~uint64_t(3); }

    // The binding holder on the root's property, or null.
    BindingInstance* holder(const char* property) const
    {
        const MetaObject* meta = Helium::MetaObjectTypePass::objectMetaObject(*project->compiler, root());
        const MetaObject::PropertyData* data = meta ? meta->findProperty(KString(property)) : nullptr;
        if (!data)
            return nullptr;
        const MemberReference reference{data->offset, data->handleOps, 0};
        auto* object = reinterpret_cast<Object*>(compound->instanceImage->data() + rootSlot());
        return static_cast<BindingInstance*>(HandleOps::dispatch(HandleOps::BindingInstance, object, &reference));
    }

    // The behaviour table of the root's property: its entries.
    std::vector<Entry> behaviours(const char* property) const
    {
        std::vector<Entry> out;
        const BindingInstance* instance = holder(property);
        if (!instance || instance->behaviors < 4)
            return out;
        const char* module = project->compiler->image().dataPointer();
        uint32_t count = 0;
        std::memcpy(&count, module + instance->behaviors, 4);
        for (uint32_t i = 0; i < count; ++i) {
            Entry entry;
            std::memcpy(&entry, module + instance->behaviors + 8 + 32 * i, sizeof entry);
            out.push_back(entry);
        }
        return out;
    }

    // The state's behaviour (the i-th it holds) as a table entry names it
    // from the root.
    uint64_t heldBehaviour(const char* state, size_t i = 0) const
    {
        const Vador::State* found = machine->statesByName.find(KString(state));
        const Helium::IR::Object* object = found->object->behaviors.at(i)->object;
        return ((compound->instances.at(object) - rootSlot()) & ~uint64_t(3)) | 1;
    }
    uint64_t ownBehaviour(size_t i) const
    {
        const Helium::IR::Object* object = root()->behaviors.at(i)->object;
        return ((compound->instances.at(object) - rootSlot()) & ~uint64_t(3)) | 1;
    }
    uint32_t stateRef(const char* state) const { return machine->statesByName.find(KString(state))->ref(); }
    uint64_t machinePath() const { return ((compound->stateMachineSlot - rootSlot()) & ~uint64_t(3)) | 1; }

    std::unique_ptr<CompiledProject> project;
    Helium::CompoundUnit* compound = nullptr;
    Vador::MachineCompiler::StateMachine* machine = nullptr;
};

std::string machine(const std::string& a, const std::string& b)
{
    return "System.Vador.Machine {\n    elementName: \"Main\"\n    State {\n        id: 1\n        name: \"A\"\n" + a +
        "    }\n    State {\n        id: 2\n        name: \"B\"\n" + b + "    }\n}\n";
}

} // namespace

// A behaviour written inside a state animates the root's properties while
// the state is active: its entry carries the state and the machine, beside
// the object's own behaviours, states first.
TEST(StateBehaviours, BehavioursHeldByStatesJoinTheTable)
{
    StateProject p("Object {\n"
                   "    property Int w: 2\n"
                   "    property Float h: 1\n"
                   "    property String s: \"x\"\n"
                   "    property Int k: w + 1\n"
                   "    w@A: 5\n"
                   "    w@B: 6\n"
                   "    h@A: 2\n"
                   "    s@A: \"y\"\n"
                   "    behavior on w { }\n"
                   "    behavior on h @A { }\n"
                   "}\n",
        machine("        behavior on w { }\n", "        behavior on * { }\n"));
    ASSERT_TRUE(p.project->compiler->errors().empty()) << errorText(*p.project->compiler);
    ASSERT_NE(p.machine, nullptr);

    // w: the state B behaviour (the higher state first), state A's, then
    // the object's own unconditional one.
    const std::vector<Entry> w = p.behaviours("w");
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0].stateId, int32_t(p.stateRef("B")));
    EXPECT_EQ(w[0].environment, p.machinePath());
    EXPECT_EQ(w[0].behaviour, p.heldBehaviour("B"));
    EXPECT_EQ(w[1].stateId, int32_t(p.stateRef("A")));
    EXPECT_EQ(w[1].environment, p.machinePath());
    EXPECT_EQ(w[1].behaviour, p.heldBehaviour("A"));
    EXPECT_EQ(w[2].stateId, 0);
    EXPECT_EQ(w[2].environment, 0u);
    EXPECT_EQ(w[2].behaviour, p.ownBehaviour(0));
    for (const Entry& entry : w) {
        EXPECT_EQ(entry.zero, 0);
        EXPECT_EQ(entry.deviceMask, 0);
    }

    // h: the "*" of state B, then the object's own for A (its state named,
    // and written as the packed reference the run time tests); a String
    // property gets no table, and a binding without state values takes none
    // of the states'.
    const std::vector<Entry> h = p.behaviours("h");
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(h[0].stateId, int32_t(p.stateRef("B")));
    EXPECT_EQ(h[0].behaviour, p.heldBehaviour("B"));
    EXPECT_EQ(h[1].stateId, int32_t(p.stateRef("A")));
    EXPECT_EQ(h[1].environment, p.machinePath());
    EXPECT_EQ(h[1].behaviour, p.ownBehaviour(1));
    ASSERT_NE(p.holder("s"), nullptr);
    EXPECT_EQ(p.holder("s")->behaviors, 0u);
    ASSERT_NE(p.holder("k"), nullptr);
    EXPECT_EQ(p.holder("k")->behaviors, 0u);

    // The values' state locators name the states the same way.
    const BindingInstance* holder = p.holder("w");
    ASSERT_NE(holder, nullptr);
    const char* module = p.project->compiler->image().dataPointer();
    CompiledBindingRecord record;
    std::memcpy(&record, module + (holder->link & ~uint64_t(3)), sizeof record);
    ASSERT_EQ(record.alternativeCount, 3u);
    std::vector<uint32_t> states;
    for (uint32_t i = 0; i < 2; ++i) {
        BindingAlternative entry;
        std::memcpy(&entry,
            module + (holder->link & ~uint64_t(3)) + CompiledBindingRecord::EntryOffset + i * sizeof entry,
            sizeof entry);
        ASSERT_EQ(entry.conditionCount, 1u);
        BindingCondition locator;
        std::memcpy(&locator, module + entry.conditions, sizeof locator);
        EXPECT_EQ(locator.path, p.machinePath());
        states.push_back(locator.stateTest);
    }
    EXPECT_EQ(states, (std::vector<uint32_t>{p.stateRef("B"), p.stateRef("A")}));

    EXPECT_FALSE(p.project->module.isEmpty());
}

TEST(StateBehaviours, ReportsOfBehavioursHeldByStates)
{
    StateProject p("Object {\n"
                   "    property Int w: 2\n"
                   "    w@A: 5\n"
                   "    behavior on w @A { }\n"
                   "}\n",
        machine("        behavior on w { }\n        behavior on nothing { }\n", "        behavior on w @A { }\n"));
    EXPECT_EQ(errorText(*p.project->compiler),
        // State A's and the object's own behaviour for A are one set twice.
        "p/Main.states.kivo:6:21:Behavior set multiple times\n"
        // The trigger is checked against the root object.
        "p/Main.states.kivo:7:21:Unknown property\n"
        // State B with a state of its own makes two.
        "p/Main.states.kivo:12:9:Multi states not supported\n");
}
