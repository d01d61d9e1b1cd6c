#include "compiler/codegen/liveness.h"

#include "compiler/codegen/use_def.h"

#include <algorithm>
#include <unordered_map>

namespace Ruda::IR {

namespace {

// Post-order of the blocks reached from the first: each block after all its
// successors that were not visited yet. Blocks not reached follow in list
// order, so every block gets its sets.
std::vector<BasicBlock*> postOrder(Function* function)
{
    std::vector<BasicBlock*> order;
    if (function->blocks.empty())
        return order;
    order.reserve(function->blocks.size());
    std::unordered_map<BasicBlock*, bool> visited;
    visited.reserve(function->blocks.size());
    struct Frame {
        BasicBlock* block;
        size_t next;
    };
    std::vector<Frame> stack;
    auto start = [&](BasicBlock* block) {
        visited[block] = true;
        stack.push_back({block, 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.block->successors.size()) {
                BasicBlock* successor = top.block->successors[top.next++];
                if (successor && !visited[successor]) {
                    visited[successor] = true;
                    stack.push_back({successor, 0});
                }
                continue;
            }
            order.push_back(top.block);
            stack.pop_back();
        }
    };
    start(function->blocks.front());
    for (BasicBlock* block : function->blocks) {
        if (!visited[block])
            start(block);
    }
    return order;
}

bool suspends(const Stmt* statement)
{
    const Exp* e = const_cast<Stmt*>(statement)->asExp();
    const Builtin* b = e && e->expression ? e->expression->asBuiltin() : nullptr;
    return b && b->code == BuiltinCode::Await;
}

// What one block contributes: the temps it reads before any write in it, and
// every temp it writes.
struct Summary {
    TempSet reads;
    TempSet writes;
};

// A scratch set over the function's temps, emptied in time proportional to
// what was touched, so that summarising many blocks stays linear.
class Scratch {
public:
    explicit Scratch(size_t temps) : m_state(temps, 0) { }

    void insert(uint32_t t)
    {
        if (t >= m_state.size())
            m_state.resize(size_t(t) + 1, 0);
        if (!(m_state[t] & Touched))
            m_touched.push_back(t);
        m_state[t] = Touched | Member;
    }
    void erase(uint32_t t)
    {
        if (t < m_state.size())
            m_state[t] &= uint8_t(~Member);
    }
    // The members, sorted; the scratch is empty afterwards.
    TempSet take()
    {
        std::sort(m_touched.begin(), m_touched.end());
        TempSet out;
        for (uint32_t t : m_touched) {
            if (m_state[t] & Member)
                out.insert(t);
            m_state[t] = 0;
        }
        m_touched.clear();
        return out;
    }

private:
    static constexpr uint8_t Touched = 1;
    static constexpr uint8_t Member = 2;
    std::vector<uint8_t> m_state;
    std::vector<uint32_t> m_touched;
};

Summary summarise(const BasicBlock* block, Scratch& reads, Scratch& writes)
{
    for (auto it = block->statements.rbegin(); it != block->statements.rend(); ++it) {
        const Stmt::Data* d = (*it)->data;
        if (!d)
            continue;
        for (uint32_t t : d->defs) {
            reads.erase(t);
            writes.insert(t);
        }
        for (uint32_t t : d->uses)
            reads.insert(t);
    }
    return {reads.take(), writes.take()};
}

} // namespace

void computeLiveness(Function* function, StatementLiveSets statements)
{
    Codegen::ComputeUseDef::analyseFunction(function);
    const std::vector<BasicBlock*> order = postOrder(function);
    std::unordered_map<const BasicBlock*, Summary> summaries;
    summaries.reserve(order.size());
    {
        Scratch reads(function->temps.size());
        Scratch writes(function->temps.size());
        for (BasicBlock* block : order) {
            block->liveIn.clear();
            block->liveOut.clear();
            summaries.emplace(block, summarise(block, reads, writes));
        }
    }

    // live-out = union of the successors' live-in; live-in = reads + (live-out - writes).
    bool changed = true;
    while (changed) {
        changed = false;
        for (BasicBlock* block : order) {
            TempSet out;
            for (BasicBlock* successor : block->successors) {
                if (successor)
                    out.unite(successor->liveIn);
            }
            const Summary& summary = summaries[block];
            TempSet in = out;
            in.subtract(summary.writes);
            in.unite(summary.reads);
            if (!(out == block->liveOut)) {
                block->liveOut = std::move(out);
                changed = true;
            }
            if (!(in == block->liveIn)) {
                block->liveIn = std::move(in);
                changed = true;
            }
        }
    }

    // Statement sets: walk each block backwards from its live-out.
    const bool all = statements == StatementLiveSets::All;
    for (BasicBlock* block : order) {
        if (!all && std::none_of(block->statements.begin(), block->statements.end(), suspends))
            continue;
        TempSet live = block->liveOut;
        for (auto it = block->statements.rbegin(); it != block->statements.rend(); ++it) {
            Stmt::Data* d = (*it)->data;
            if (!d)
                continue;
            if (all)
                d->liveOut = live;
            for (uint32_t t : d->defs)
                live.erase(t);
            for (uint32_t t : d->uses)
                live.insert(t);
            if (all || suspends(*it))
                d->liveIn = live;
        }
    }
}

} // namespace Ruda::IR
