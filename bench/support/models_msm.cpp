// The chart of kivo_bench_models on Boost.MSM's back end with functor rows.

#include "bench/support/models_msm.h"

#include <boost/mpl/vector.hpp>
#include <boost/msm/back/state_machine.hpp>
#include <boost/msm/front/functor_row.hpp>
#include <boost/msm/front/state_machine_def.hpp>

namespace ModelsBench {

namespace {

namespace mpl = boost::mpl;
namespace msmf = boost::msm::front;

struct Pick {
    int n;
};

// State S of region R. Its entry action writes to the machine shared by the regions, which is how
// MsmChart reads the current state without asking MSM.
template <int R, int S>
struct Leaf : msmf::state<> {
    template <class Event, class Machine>
    void on_entry(const Event&, Machine& machine)
    {
        ++machine.entries;
        machine.states[R] = S;
    }
};

template <int R, int S>
struct Guard {
    template <class Event, class Machine, class Source, class Target>
    bool operator()(const Event& event, Machine&, Source&, Target&) const
    {
        return guard(R, S, event.n);
    }
};

// The modulo closes the cycle: from state 3 the target is (3 + 1) % 4 = 0.
template <int R, int S>
using Step = msmf::Row<Leaf<R, S>, Pick, Leaf<R, (S + 1) % States>, msmf::none, Guard<R, S>>;

struct Front : msmf::state_machine_def<Front> {
    long entries = 0;
    int states[Regions] = {};
    using initial_state = mpl::vector<Leaf<0, 0>, Leaf<1, 0>, Leaf<2, 0>>;
    // Four rows for each region. With n = 5 only region 1 can move, and only from an odd state;
    // the state is then even, so a second 5 is refused.
    struct transition_table : mpl::vector<Step<0, 0>, Step<0, 1>, Step<0, 2>, Step<0, 3>, Step<1, 0>, Step<1, 1>,
                                  Step<1, 2>, Step<1, 3>, Step<2, 0>, Step<2, 1>, Step<2, 2>, Step<2, 3>> { };
    // A region whose guards all refuse keeps its state, as in the other sides.
    template <class Machine, class Event>
    void no_transition(const Event&, Machine&, int)
    {
    }
};

} // namespace

struct MsmChart::Machine : boost::msm::back::state_machine<Front> { };

MsmChart::MsmChart() : m_machine(new Machine)
{
    // Enters the three initial leaves, so entries() is already 3 before the first pick.
    m_machine->start();
}

MsmChart::~MsmChart()
{
    delete m_machine;
}

void MsmChart::pick(int n)
{
    // The event is offered to the three regions, but their ranges of n do not overlap, so at most
    // one moves.
    m_machine->process_event(Pick{n});
}

int MsmChart::state(int region) const
{
    return m_machine->states[region];
}

long MsmChart::entries() const
{
    return m_machine->entries;
}

} // namespace ModelsBench
