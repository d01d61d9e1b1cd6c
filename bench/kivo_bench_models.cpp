// kivo_bench_models: 10,000 trigger events on a compiled machine of three
// parallel regions of four states each (12 states), whose guards read the
// event's argument and whose entered handlers count, against Boost.MSM and
// Boost.Statechart with the same chart as orthogonal regions and the same
// guards. Each event moves at most one region (the guards of the regions take
// disjoint ranges of the argument), so every library's rules give the same
// configuration; the configurations and entry counts are compared after every
// event before anything is timed, and the heap allocations of the timed
// events are counted on every side (a module's first event, which checks
// its receiver's table, untimed and counted apart). Medians of 5 runs, the
// sides interleaved.
//
// Second case: a 100,000-row native model taking 1,000 random inserts and
// removals per frame, published once a frame to an observer that remaps
// 1,000 remembered rows the way a repeater does (the changes composed into
// one map, then each remembered row mapped), against the floor: a sorted
// vector of the remembered rows shifted by each change in one pass. The
// remapped rows are compared after every frame first.

#include "bench/support/bench_report.h"
#include "bench/support/bench_timing.h"
#include "bench/support/counting_allocator.h"
#include "bench/support/models_msm.h"
#include "compiler/components/compiler.h"
#include "support/project_compile.h"
#include "support/running_module.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/models/model_index_map.h"
#include "vm/models/native_model.h"
#include "vm/models/native_model_data.h"
#include "vm/object/context.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <boost/mpl/list.hpp>
#include <boost/statechart/custom_reaction.hpp>
#include <boost/statechart/event.hpp>
#include <boost/statechart/state.hpp>
#include <boost/statechart/state_machine.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <new>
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
using ModelsBench::Regions;
using ModelsBench::States;

using ModelsBench::guard;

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

// --- the native-model case ---

constexpr int ModelRows = 100000;
constexpr int ChangesPerFrame = 1000;
constexpr int RememberedRows = 1000;
constexpr int Frames = 5;

// One change: an insert of one row at index, or a removal of the row there.
struct RowChange {
    bool insert;
    int32_t index;
};

// The changes of every frame, valid against the row count as it goes.
std::vector<std::vector<RowChange>> rowChanges()
{
    std::vector<std::vector<RowChange>> frames(Frames);
    uint32_t x = 777;
    int32_t rows = ModelRows;
    for (auto& frame : frames) {
        for (int i = 0; i < ChangesPerFrame; ++i) {
            x = x * 1103515245u + 12345u;
            const bool insert = (x >> 8) & 1;
            x = x * 1103515245u + 12345u;
            const int32_t index = int32_t((x >> 4) % uint32_t(insert ? rows + 1 : rows));
            frame.push_back({insert, index});
            rows += insert ? 1 : -1;
        }
    }
    return frames;
}

std::vector<int32_t> rememberedRows()
{
    std::vector<int32_t> rows;
    for (int i = 0; i < RememberedRows; ++i)
        rows.push_back(i * (ModelRows / RememberedRows) + 7);
    return rows;
}

// What a repeater's observer does with the changes: composes them until its
// polish, then maps each remembered row (a removed row gives -1 and is
// dropped).
struct RemapObserver : SystemModel::Notifier {
    std::vector<int32_t> rows = rememberedRows();
    ModelIndexMap pending;
    void modelFlush() override { }
    void modelReset() override { pending.reset(); }
    void modelRowsChanged(const ModelIndexMap& changes) override { pending.append(changes); }
    void polish()
    {
        size_t kept = 0;
        for (int32_t row : rows) {
            const int32_t now = pending.map(row);
            if (now >= 0)
                rows[kept++] = now;
        }
        rows.resize(kept);
        pending.reset();
    }
};

// The floor: each change shifts the sorted remembered rows in one pass.
void shiftFloor(std::vector<int32_t>& rows, const RowChange& change)
{
    size_t kept = 0;
    for (int32_t row : rows) {
        if (change.insert)
            row += row >= change.index ? 1 : 0;
        else if (row == change.index)
            continue;
        else if (row > change.index)
            --row;
        rows[kept++] = row;
    }
    rows.resize(kept);
}

struct NativeSide {
    Context* context = Context::createNative(
        nullptr, nullptr, sizeof(NativeModel), 0, 0, [](void* at) -> Object* { return new (at) NativeModel; });
    NativeModel* model = reinterpret_cast<NativeModel*>(reinterpret_cast<char*>(context) + context->rootOffset);
    RemapObserver observer;
    NativeModelData<int32_t> data{model, {}};

    NativeSide()
    {
        model->attachObserver(&observer);
        for (int32_t i = 0; i < ModelRows; ++i)
            data.append(i);
        data.publish();
        observer.pending.reset();
    }
    ~NativeSide()
    {
        model->detachObserver(&observer);
        Context::destroyExplicitly(context);
    }
    void frame(const std::vector<RowChange>& changes)
    {
        for (const RowChange& change : changes) {
            if (change.insert)
                data.insert(change.index, -1);
            else
                data.remove(change.index);
        }
        data.publish();
        observer.polish();
    }
};

void nativeModelCase()
{
    EventLoop::initMainLoop();
    const auto frames = rowChanges();
    {
        NativeSide kivo;
        std::vector<int32_t> floor = rememberedRows();
        for (size_t f = 0; f < frames.size(); ++f) {
            kivo.frame(frames[f]);
            for (const RowChange& change : frames[f])
                shiftFloor(floor, change);
            if (kivo.observer.rows != floor)
                KivoBench::mismatch("kivo_bench_models",
                    "native model frame " + std::to_string(f) + ": " + std::to_string(kivo.observer.rows.size()) +
                        " remapped rows against " + std::to_string(floor.size()) + " on the floor, or other values");
        }
        std::printf("%d frames agree; %zu remembered rows left\n", Frames, floor.size());
    }

    std::vector<double> kivoTimes, remapTimes, floorTimes;
    for (int run = 0; run < Runs; ++run) {
        NativeSide kivo;
        double whole = 0, remap = 0;
        for (const auto& frame : frames) {
            const Clock::time_point start = Clock::now();
            for (const RowChange& change : frame) {
                if (change.insert)
                    kivo.data.insert(change.index, -1);
                else
                    kivo.data.remove(change.index);
            }
            const Clock::time_point published = Clock::now();
            kivo.data.publish();
            kivo.observer.polish();
            remap += seconds(published);
            whole += seconds(start);
        }
        kivoTimes.push_back(whole / Frames);
        remapTimes.push_back(remap / Frames);

        std::vector<int32_t> floor = rememberedRows();
        const Clock::time_point start = Clock::now();
        for (const auto& frame : frames) {
            for (const RowChange& change : frame)
                shiftFloor(floor, change);
        }
        floorTimes.push_back(seconds(start) / Frames);
    }
    const double whole = median(kivoTimes), remap = median(remapTimes), floor = median(floorTimes);
    std::printf("native model, %d rows, %d changes per frame, %d remembered rows: kivo %.3f ms per frame "
                "(publish and remap %.3f ms), floor %.3f ms per frame\n",
        ModelRows, ChangesPerFrame, RememberedRows, whole * 1e3, remap * 1e3, floor * 1e3);
    std::printf(
        "  kivo / floor %.2fx (goal <= 2.00x); publish and remap / floor %.2fx\n", whole / floor, remap / floor);
    KivoBench::reportRatio("kivo_bench_models", "native_model_frame", "sorted vector", whole / floor, "<=", 2.0);
}

} // namespace

int main()
{
    registerFixtureTypes();
    const std::vector<int> values = arguments();
    auto compiled = compileProject(project(), "p/Main.kivo", 0);
    if (!compiled->compiler->errors().empty() || compiled->module.isEmpty())
        KivoBench::mismatch("kivo_bench_models", "the chart did not compile");

    // Agreement: the configuration and the entries after every event.
    {
        KivoChart kivo(compiled->module);
        if (!kivo.ready())
            KivoBench::mismatch("kivo_bench_models", "the chart did not start");
        Chart statechart;
        statechart.initiate();
        ModelsBench::MsmChart msm;
        for (int i = 0; i < Events; ++i) {
            kivo.fire(values[i]);
            statechart.process_event(Pick(values[i]));
            msm.pick(values[i]);
            const std::string at = "after event " + std::to_string(i) + " (" + std::to_string(values[i]) + ")";
            for (int r = 0; r < Regions; ++r) {
                if (kivo.state(r) != statechart.states[r] || kivo.state(r) != msm.state(r))
                    KivoBench::mismatch("kivo_bench_models",
                        at + " region " + std::to_string(r) + ": kivo state " + std::to_string(kivo.state(r)) +
                            ", Boost.Statechart " + std::to_string(statechart.states[r]) + ", Boost.MSM " +
                            std::to_string(msm.state(r)));
            }
            if (kivo.entries() != statechart.entries || kivo.entries() != msm.entries())
                KivoBench::mismatch("kivo_bench_models",
                    at + " entries: kivo " + std::to_string(kivo.entries()) + ", Boost.Statechart " +
                        std::to_string(statechart.entries) + ", Boost.MSM " + std::to_string(msm.entries()));
        }
        std::printf("%d events agree; %ld entered handlers ran on each side\n", Events, msm.entries());
    }

    // The sides take turns within each run; allocations are counted over the
    // timed events of every run.
    // Each side's first event of a run is untimed and its allocations are
    // counted apart: on the Kivo side it is the first event a freshly loaded
    // module's receiver gets, which has the verifier check the receiver's
    // table once for the module.
    std::vector<double> kivoTimes, statechartTimes, msmTimes;
    long kivoAllocations = 0, statechartAllocations = 0, msmAllocations = 0, kivoFirstAllocations = 0;
    const int timed = Events - 1;
    for (int run = 0; run < Runs; ++run) {
        {
            KivoChart kivo(compiled->module);
            const long first = KivoBench::g_allocations;
            kivo.fire(values[0]);
            kivoFirstAllocations += KivoBench::g_allocations - first;
            const long before = KivoBench::g_allocations;
            const Clock::time_point start = Clock::now();
            for (int i = 1; i < Events; ++i)
                kivo.fire(values[i]);
            kivoTimes.push_back(seconds(start));
            kivoAllocations += KivoBench::g_allocations - before;
        }
        {
            ModelsBench::MsmChart msm;
            msm.pick(values[0]);
            const long before = KivoBench::g_allocations;
            const Clock::time_point start = Clock::now();
            for (int i = 1; i < Events; ++i)
                msm.pick(values[i]);
            msmTimes.push_back(seconds(start));
            msmAllocations += KivoBench::g_allocations - before;
        }
        {
            Chart statechart;
            statechart.initiate();
            statechart.process_event(Pick(values[0]));
            const long before = KivoBench::g_allocations;
            const Clock::time_point start = Clock::now();
            for (int i = 1; i < Events; ++i)
                statechart.process_event(Pick(values[i]));
            statechartTimes.push_back(seconds(start));
            statechartAllocations += KivoBench::g_allocations - before;
        }
    }
    const double kivo = median(kivoTimes), statechart = median(statechartTimes), msm = median(msmTimes);
    const double perEvent = double(Runs) * timed;
    std::printf("%d trigger events, 3 regions of 4 states: kivo %.1f ns per event, Boost.MSM %.1f ns, "
                "Boost.Statechart %.1f ns\n",
        timed, kivo / timed * 1e9, msm / timed * 1e9, statechart / timed * 1e9);
    std::printf("  a module's first event (its receiver checked): %.1f heap allocations\n",
        double(kivoFirstAllocations) / Runs);
    std::printf(
        "  kivo / Boost.MSM %.2fx (goal <= 2.00x), kivo / Boost.Statechart %.2fx\n", kivo / msm, kivo / statechart);
    std::printf("  heap allocations per event: kivo %.3f, Boost.MSM %.3f, Boost.Statechart %.3f\n",
        double(kivoAllocations) / perEvent, double(msmAllocations) / perEvent,
        double(statechartAllocations) / perEvent);
    KivoBench::reportRatio("kivo_bench_models", "trigger_events", "Boost.MSM", kivo / msm, "<=", 2.0);
    KivoBench::reportRatio("kivo_bench_models", "trigger_events", "Boost.Statechart", kivo / statechart, "<=", 1.0);
    KivoBench::reportRatio(
        "kivo_bench_models", "allocations_per_event", "-", double(kivoAllocations) / perEvent, "<=", 0.0);
    nativeModelCase();
    return 0;
}
