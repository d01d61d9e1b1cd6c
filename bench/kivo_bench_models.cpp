// kivo_bench_models: 10,000 trigger events on a compiled machine of three
// parallel regions of four states each (12 states), whose guards read the
// event's argument and whose entered handlers count, against Boost.Statechart
// with the same chart as orthogonal regions and the same guards. Each event
// moves at most one region (the guards of the regions take disjoint ranges
// of the argument), so both libraries' rules give the same configuration;
// the configurations are compared after every event before anything is
// timed. Medians of 5 runs.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "compiler/components/compiler.h"
#include "support/project_compile.h"
#include "support/running_module.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/state_machine.hpp>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sc = boost::statechart;
namespace mpl = boost::mpl;
using KivoBench::Clock;
using KivoBench::median;
using KivoBench::seconds;

namespace {

constexpr int Events = 10000;
constexpr int Runs = 5;
constexpr int Regions = 3;
constexpr int States = 4;

// Region r reacts to n in [4r, 4r + 4); its state s moves to s + 1 (mod 4)
// when n % 2 == s % 2.
bool guard(int region, int state, int n)
{
    return n >= 4 * region && n < 4 * region + 4 && n % 2 == state % 2;
}

// The argument sequence: a linear congruential generator over 0..11.
std::vector<int> arguments()
{
    std::vector<int> values(Events);
    uint32_t x = 12345;
    for (int& v : values) {
        x = x * 1103515245u + 12345u;
        v = int((x >> 16) % (4 * Regions));
    }
    return values;
}

// --- the Kivo side ---

std::map<std::string, std::string> project()
{
    std::string main = "Object as root {\n    property Int entries: 0\n    event pick(Int n)\n";
    for (int r = 0; r < Regions; ++r) {
        const char region = char('a' + r);
        main += "    property Int " + std::string(1, region) + ": 0\n";
        for (int s = 1; s < States; ++s)
            main += "    " + std::string(1, region) + "@" + char('A' + r) + std::to_string(s) + ": " +
                std::to_string(s) + "\n";
    }
    main += "}\n";
    for (int r = 0; r < Regions; ++r) {
        for (int s = 0; s < States; ++s)
            main += std::string("on @") + char('A' + r) + std::to_string(s) + " entered { root.entries += 1 }\n";
    }
    std::string states;
    int id = 1;
    for (int r = 0; r < Regions; ++r) {
        states += "System.Vador.Machine {\n    elementName: \"Main\"\n";
        const int first = id;
        for (int s = 0; s < States; ++s, ++id) {
            const int low = 4 * r, high = 4 * r + 4;
            const int target = first + (s + 1) % States;
            states += "    State {\n        id: " + std::to_string(id) + "\n        name: \"" + char('A' + r) +
                std::to_string(s) +
                "\"\n        transitions: [ System.Vador.Transition { to: " + std::to_string(target) +
                "; trigger: \"pick(n)\"; condition: \"n >= " + std::to_string(low) + " && n < " + std::to_string(high) +
                " && n % 2 == " + std::to_string(s % 2) + "\" } ]\n    }\n";
        }
        states += "}\n";
    }
    return {{"p/Main.kivo", main}, {"p/Main.states.kivo", states}};
}

class KivoChart {
public:
    explicit KivoChart(const KString& module) : m_run(module)
    {
        Object* root = m_run.root();
        if (!root)
            return;
        const MetaObject::PropertyData* pick = root->metaObject()->findProperty(KString("pick"));
        if (pick)
            m_pick = MemberReference{pick->offset, pick->handleOps, 0};
        for (int r = 0; r < Regions; ++r)
            m_regions[r] = m_run.member(std::string(1, char('a' + r)).c_str());
        m_entries = m_run.member("entries");
    }
    bool ready() const { return m_run.root() && m_pick.dispatcher; }

    void fire(int n)
    {
        uint64_t argument = uint64_t(n);
        uint64_t result = 0;
        Ruda::VM::JSContext call(Ruda::VM::Runtime::instance());
        call.arguments = &argument;
        call.argumentCount = 1;
        call.result = &result;
        HandleOps::dispatch(HandleOps::Call, m_run.root(), &m_pick, &call);
    }
    int state(int region) const
    {
        int32_t value = -1;
        HandleOps::dispatch(HandleOps::Read, m_run.root(), &m_regions[region], &value);
        return value;
    }
    int entries() const
    {
        int32_t value = -1;
        HandleOps::dispatch(HandleOps::Read, m_run.root(), &m_entries, &value);
        return value;
    }

private:
    RunningModule m_run;
    MemberReference m_pick;
    MemberReference m_regions[Regions];
    MemberReference m_entries;
};

// --- the Boost side ---

struct Pick : sc::event<Pick> {
    explicit Pick(int value) : n(value) { }
    int n;
};

template <int R, int S>
struct Leaf;
struct Top;
struct Chart : sc::state_machine<Chart, Top> {
    long entries = 0;
    int states[Regions] = {};
};
struct Top : sc::simple_state<Top, Chart, mpl::list<Leaf<0, 0>, Leaf<1, 0>, Leaf<2, 0>>> { };

template <int R, int S>
struct Leaf : sc::state<Leaf<R, S>, typename Top::template orthogonal<R>> {
    using Base = sc::state<Leaf<R, S>, typename Top::template orthogonal<R>>;
    using reactions = sc::custom_reaction<Pick>;
    explicit Leaf(typename Base::my_context context) : Base(context)
    {
        ++this->outermost_context().entries;
        this->outermost_context().states[R] = S;
    }
    sc::result react(const Pick& event)
    {
        if (guard(R, S, event.n))
            return this->template transit<Leaf<R, (S + 1) % States>>();
        return this->forward_event();
    }
};

} // namespace

int main()
{
    registerFixtureTypes();
    const std::vector<int> values = arguments();
    auto compiled = compileProject(project(), "p/Main.kivo", 0);
    if (!compiled->compiler->errors().empty() || compiled->module.isEmpty())
        KivoBench::mismatch("kivo_bench_models", "the chart did not compile");

    // Agreement: the configuration after every event, and the entries.
    {
        KivoChart kivo(compiled->module);
        if (!kivo.ready())
            KivoBench::mismatch("kivo_bench_models", "the chart did not start");
        Chart boost;
        boost.initiate();
        for (int i = 0; i < Events; ++i) {
            kivo.fire(values[i]);
            boost.process_event(Pick(values[i]));
            for (int r = 0; r < Regions; ++r) {
                if (kivo.state(r) != boost.states[r])
                    KivoBench::mismatch("kivo_bench_models",
                        "after event " + std::to_string(i) + " (" + std::to_string(values[i]) + ") region " +
                            std::to_string(r) + ": kivo state " + std::to_string(kivo.state(r)) + ", boost state " +
                            std::to_string(boost.states[r]));
            }
        }
        if (kivo.entries() != boost.entries)
            KivoBench::mismatch("kivo_bench_models",
                "entries: kivo " + std::to_string(kivo.entries()) + ", boost " + std::to_string(boost.entries));
        std::printf("%d events agree; %ld entered handlers ran on each side\n", Events, boost.entries);
    }

    std::vector<double> kivoTimes, boostTimes;
    for (int run = 0; run < Runs; ++run) {
        {
            KivoChart kivo(compiled->module);
            const Clock::time_point start = Clock::now();
            for (int n : values)
                kivo.fire(n);
            kivoTimes.push_back(seconds(start));
        }
        {
            Chart boost;
            boost.initiate();
            const Clock::time_point start = Clock::now();
            for (int n : values)
                boost.process_event(Pick(n));
            boostTimes.push_back(seconds(start));
        }
    }
    const double kivo = median(kivoTimes), boost = median(boostTimes);
    std::printf(
        "%d trigger events, 3 regions of 4 states: kivo %.1f ns per event, Boost.Statechart %.1f ns per event\n",
        Events, kivo / Events * 1e9, boost / Events * 1e9);
    std::printf("  kivo / boost %.2fx (goal <= 1.00x)\n", kivo / boost);
    KivoBench::reportRatio("kivo_bench_models", "trigger_events", "Boost.Statechart", kivo / boost, "<=", 1.0);
    std::printf("kivo_bench_models: the native-model case (100,000 rows, 1,000 changes per frame) is not built: "
                "native models do not exist yet\n");
    return 0;
}
