#pragma once

// Methods selected ahead of their compound's layout. A method taken by the
// direct path (direct_method.h) reads nothing but its own tree, so a worker
// thread selects the methods of the next few compounds, without module data,
// while the compile's thread lays out the current one; the compile's thread
// then places each one (its InitFrame naming the unit's path, interned where
// the direct path interns it) instead of selecting it, and the module's bytes
// are the same. Only a few compounds' records are alive at once.

#include "compiler/codegen/direct_binding_shape.h"
#include "compiler/codegen/instruction_selection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace Silver::AST {
class Node;
}

namespace Ruda {

class AheadMethods {
public:
    // What the worker found for one function declaration.
    struct Entry {
        const Silver::AST::Node* function = nullptr;
        // False: the direct path does not take the method (the compile
        // selects it the general way without trying the direct one).
        bool taken = false;
        InstructionSelection::KeptFunction kept;
    };

    // What the worker made of one binding's body (its program) that the
    // direct path may take: its shapes (direct_binding_shape.h) for an Int
    // property and for a Float one, which ask the same names. A property
    // declared Float gets the Float shape alone, one declared otherwise the
    // Int shape alone, and a binding of an inherited property, whose type
    // only the compile knows, both.
    struct Binding {
        struct Shape {
            bool made = false;
            InstructionSelection::KeptFunction kept;
            uint32_t openAt = 0;
            uint32_t openCount = 0;
        };
        const Silver::AST::Node* body = nullptr;
        Shape asInt;
        Shape asFloat;
        uint32_t namesAt = 0;
        uint32_t nameCount = 0;

        const Shape& shape(bool converted) const { return converted ? asFloat : asInt; }
    };

    // Readies what the selection reads on every thread (the value types'
    // tables, set up on first use by whoever asks): called on the compile's
    // thread before any worker selects.
    static void prepare();
    // Selects the functions declared in the count trees at roots (objects or
    // programs), in their nested objects too but not in script bodies, and
    // shapes the bindings' bodies there. Null when they have neither.
    static std::unique_ptr<const AheadMethods> select(Silver::AST::Node* const* roots, size_t count);

    // The entry of a function declaration; null when it was not selected
    // here (the compile then tries the direct path itself).
    const Entry* find(const Silver::AST::Node* function) const;
    // Places a taken entry's function into selection (empty, of the compile).
    void place(const Entry& entry, InstructionSelection& selection) const;
    // Places a taken entry's function straight into target's module data,
    // its entry word pointed at it (InstructionSelection::finishKeptFunction).
    bool finish(const Entry& entry, const InstructionSelection::KeptTarget& target, uint64_t entryWord,
        InstructionSelection::Result& result) const;

    // The shape of a binding's body; null when the worker found none (the
    // compile then selects the binding as before).
    const Binding* findBinding(const Silver::AST::Node* body) const;
    // The binding's shape for a Float property when converted, else for an
    // Int one: binding.shape(converted) must have been made.
    KeptDirectBinding keptBinding(const Binding& binding, bool converted = false) const;

    size_t size() const { return m_entries.size(); }
    size_t bindingCount() const { return m_bindings.size(); }

private:
    // What the names' numbers are numbers of: no two selections share it.
    uint64_t m_numbering = 0;
    std::vector<Entry> m_entries; // by function node
    std::vector<uint8_t> m_records;
    std::vector<InstructionSelection::NotedInstruction> m_notes;
    std::vector<Binding> m_bindings; // by body
    std::vector<DirectBindingName> m_names;
    std::vector<InstructionSelection::OpenMember> m_open;
};

// The compounds' methods selected on a worker thread, at most depth
// compounds ahead of the one the compile's thread has reached. Compound
// place's functions are those of the trees roots[starts[place]..starts[place
// + 1]); the trees must live until the compile's thread has taken place.
class AheadMethodWindow {
public:
    AheadMethodWindow(std::vector<Silver::AST::Node*> roots, std::vector<uint32_t> starts, uint32_t depth);
    // Stops the worker and joins it.
    ~AheadMethodWindow();
    AheadMethodWindow(const AheadMethodWindow&) = delete;
    AheadMethodWindow& operator=(const AheadMethodWindow&) = delete;

    // Called by the compile's thread when it reaches compound place, in
    // order: moves the window on and answers place's selections, waiting
    // only for one the worker is making; null when the worker has not
    // started it (no worker makes it afterwards) or place is past the list.
    const AheadMethods* take(size_t place);
    // Frees what take(place) answered.
    void release(size_t place);

    // How many compounds the worker selected and the compile's thread took.
    size_t served() const { return m_served; }

private:
    enum State : int {
        Queued,
        Running,
        Done,
        Claimed
    };
    struct Slot {
        std::atomic<int> state{Queued};
        std::unique_ptr<const AheadMethods> methods;
    };

    void work();

    std::vector<Silver::AST::Node*> m_roots;
    std::vector<uint32_t> m_starts;
    std::unique_ptr<Slot[]> m_slots;
    uint32_t m_count = 0;
    uint32_t m_depth = 0;
    // The worker selects the compounds below m_limit, m_next being the next
    // one it has not started.
    std::atomic<uint32_t> m_limit{0};
    std::atomic<bool> m_stopping{false};
    uint32_t m_next = 0; // the worker's
    size_t m_served = 0; // the compile's thread's
    std::thread m_worker;
};

} // namespace Ruda
