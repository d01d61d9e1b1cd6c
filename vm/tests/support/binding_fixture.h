#pragma once

// Compiled bindings for tests: a host object with four Int cells, their
// binding instances and a state machine, in a native context of a module
// whose image holds hand-assembled code and binding records.

#include "support/bytecode_assembler.h"
#include "vm/handles/behavior.h"
#include "vm/interpreter/binding_instance.h"
#include "vm/interpreter/binding_state_machine.h"
#include "vm/object/gc.h"
#include "vm/object/object.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class KivoModule;
namespace Ruda::VM {
struct JSContext;
}

namespace BindingFixture {

constexpr int CellCount = 6;

// A machine record of eight slots; the fixture gives it a header in the image.
struct TestMachine : Vador::Machine {
    uint16_t slotValues[8];
};
struct TestBehavior : Behavior { };

struct Host : Object {
    alignas(8) unsigned char cells[CellCount][32] = {};
    BindingInstance bindings[CellCount];
    uint64_t machineLink = 0; // a link word leading to machine
    TestMachine machine;
    TestBehavior behavior; // an object of the host's block, reached by behaviourPath()
    alignas(8) unsigned char spare[128] = {}; // room for records a test lays out in the block

    // The host's class declares note, the one native member its code calls.
    MetaObject* classMetaObject() const override;

    // A native method: records its Int arguments as one entry of notes().
    static void note(Host* self, Ruda::VM::JSContext* call);
    static std::vector<std::vector<int32_t>>& notes();
};

size_t cellOffset(int cell);
size_t bindingOffset(int cell);
MemberReference cellRef(int cell);
// The member path from the host to its machine (through the link word).
uint64_t machinePath();
// The direct member path from the host to its behaviour.
uint64_t behaviorPath();

// The image offset at which assembled data starts (the end of the test module image).
size_t codeBase();

// Record builders (they append to the assembler; entries may be patched later at record + 40).
size_t unconditionalRecord(TestBytecode::Assembler& a, int cell, uint64_t entry);
struct Alternative {
    uint32_t flags = 0;
    std::vector<uint32_t> stateTests; // each on the host's machine
    uint64_t entry = 0;
};
size_t conditionalRecord(TestBytecode::Assembler& a, int cell, const std::vector<Alternative>& alternatives);
// A constant entry: a packed assigned snapshot word and the value.
uint64_t constantEntry(TestBytecode::Assembler& a, int32_t value);
uint32_t stateTest(uint32_t region, uint32_t first, uint32_t count);

// Instructions on the running function's self (the host): load and store a
// cell, and call Host::note with count registers from base + 1.
void emitLoad(TestBytecode::Assembler& a, uint32_t reg, int cell);
void emitStore(TestBytecode::Assembler& a, int cell, uint32_t reg);
void emitNote(TestBytecode::Assembler& a, uint32_t base, uint32_t count);
// A changed-handler node of kind 0 or 1 running function as the notified
// object; returns the node's image offset.
size_t handlerNode(TestBytecode::Assembler& a, uint32_t kind, size_t function);

// A module whose image holds what assemble adds, and a host in a native
// context of that module.
class Fixture {
public:
    explicit Fixture(const std::function<void(TestBytecode::Assembler&)>& assemble);
    ~Fixture();

    Host* host() const { return m_host; }
    Context* context() const { return m_context; }
    // Attaches binding instance cell to its cell, scheduled, with the record.
    BindingInstance* attach(int cell, size_t record, bool conditional);
    int32_t read(int cell);
    void write(int cell, int32_t value, uint32_t flags = 0);
    // Connects a node laid out in the image (kind 0 or 1 changed handler) to a cell.
    void connectImageNode(int cell, size_t nodeOffset);

private:
    KivoModule* m_module = nullptr;
    Context* m_context = nullptr;
    Host* m_host = nullptr;
    GC::Root<Object> m_root;
};

} // namespace BindingFixture
