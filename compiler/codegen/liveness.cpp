#include "compiler/codegen/liveness.h"

#include "compiler/codegen/use_def.h"

#include <algorithm>

namespace Ruda::IR {

namespace {

// The blocks numbered by their position in the function's list for the
// pass (finished functions already are); the numbers are given back after.
class Positions {
public:
    explicit Positions(Function* function) : m_blocks(function->blocks)
    {
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            if (m_blocks[i]->number != int32_t(i))
                m_renumbered = true;
        }
        if (!m_renumbered)
            return;
        m_saved.reserve(m_blocks.size());
        for (size_t i = 0; i < m_blocks.size(); ++i) {
            m_saved.push_back(m_blocks[i]->number);
            m_blocks[i]->number = int32_t(i);
        }
    }
    ~Positions()
    {
        if (m_renumbered) {
            for (size_t i = 0; i < m_blocks.size(); ++i)
                m_blocks[i]->number = m_saved[i];
        }
    }
    Positions(const Positions&) = delete;
    Positions& operator=(const Positions&) = delete;

    // The block's position, -1 for a block outside the list.
    int32_t of(const BasicBlock* block) const
    {
        const int32_t n = block ? block->number : -1;
        return n >= 0 && size_t(n) < m_blocks.size() && m_blocks[size_t(n)] == block ? n : -1;
    }

private:
    const BlockList& m_blocks;
    std::vector<int32_t> m_saved;
    bool m_renumbered = false;
};

// Post-order of the blocks reached from the first: each block after all its
// successors that were not visited yet. Blocks not reached follow in list
// order, so every block gets its sets.
std::vector<BasicBlock*> postOrder(Function* function, const Positions& positions)
{
    std::vector<BasicBlock*> order;
    const size_t count = function->blocks.size();
    if (count == 0)
        return order;
    order.reserve(count);
    std::vector<uint8_t> visited(count, 0);
    struct Frame {
        BasicBlock* block;
        size_t next;
    };
    std::vector<Frame> stack;
    auto start = [&](size_t first) {
        visited[first] = 1;
        stack.push_back({function->blocks[first], 0});
        while (!stack.empty()) {
            Frame& top = stack.back();
            if (top.next < top.block->successors.size()) {
                BasicBlock* successor = top.block->successors[top.next++];
                const int32_t at = positions.of(successor);
                if (at >= 0 && !visited[size_t(at)]) {
                    visited[size_t(at)] = 1;
                    stack.push_back({successor, 0});
                }
                continue;
            }
            order.push_back(top.block);
            stack.pop_back();
        }
    };
    for (size_t i = 0; i < count; ++i) {
        if (!visited[i])
            start(i);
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
    const Positions positions(function);
    const std::vector<BasicBlock*> order = postOrder(function, positions);
    std::vector<Summary> summaries(function->blocks.size());
    {
        Scratch reads(function->temps.size());
        Scratch writes(function->temps.size());
        for (BasicBlock* block : order) {
            block->liveIn.clear();
            block->liveOut.clear();
            summaries[size_t(positions.of(block))] = summarise(block, reads, writes);
        }
    }

    // live-out = union of the successors' live-in; live-in = reads + (live-out - writes).
    // A block's live-in changes only when its live-out does, after the
    // first pass has computed it once.
    TempSet out;
    for (bool first = true, changed = true; changed; first = false) {
        changed = false;
        for (BasicBlock* block : order) {
            out.clear();
            for (BasicBlock* successor : block->successors) {
                if (positions.of(successor) >= 0)
                    out.unite(successor->liveIn);
            }
            const bool outChanged = !(out == block->liveOut);
            if (outChanged) {
                block->liveOut = out;
                changed = true;
            }
            if (!outChanged && !first)
                continue;
            const Summary& summary = summaries[size_t(positions.of(block))];
            TempSet in = out;
            in.subtract(summary.writes);
            in.unite(summary.reads);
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
