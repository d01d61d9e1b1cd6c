/*
 * Builds a module image around code and binding records that a test assembles, then creates a
 * native host object in a context of that module so bindings can be attached to its cells. The
 * record and emit helpers run inside the assemble callback and return or embed offsets into the
 * final image. Once the constructor has laid out the image and linked the host, a test uses those
 * offsets with attach and connectImageNode, and drives cells with read and write.
 */
#include "support/binding_fixture.h"

#include "support/test_module.h"
#include "vm/handles/handle_bits.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/interpreter/runtime.h"
#include "vm/interpreter/state_ref.h"
#include "vm/object/context.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/types/type_descriptor.h"

#include <new>

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

namespace BindingFixture {

size_t cellOffset(int cell)
{
    return offsetof(Host, cells) + 32 * size_t(cell);
}

size_t bindingOffset(int cell)
{
    return offsetof(Host, bindings) + sizeof(BindingInstance) * size_t(cell);
}

MemberReference cellRef(int cell)
{
    return {cellOffset(cell), Ruda::VM::TypeDescriptor::at(2).fullCellOps, 0};
}

uint64_t machinePath()
{
    return offsetof(Host, machineLink); // bit 0 clear: through the link word, a dynamic path
}

uint64_t behaviorPath()
{
    // Bit 0 set, unlike machinePath: the offset is that of the behavior itself, with no link word
    // between.
    return offsetof(Host, behavior) | 1;
}

// Finds where appended code lands by building an image with nothing appended and noting the
// writer's size at the callback. The Fixture constructor passes buildImage the same leading
// arguments, so the offset holds there too; it is computed once.
size_t codeBase()
{
    static const size_t base = [] {
        size_t at = 0;
        TestModule::buildImage(false, nullptr, [&](FrozenImageWriter& writer) { at = writer.size(); });
        return at;
    }();
    return base;
}

namespace {
// Both offsets of a record lead from the instance back to the host.
uint64_t toHost(int cell)
{
    // A negative offset in two's complement: with a binding at 200 this is 2^64 - 200, and adding
    // it to the instance's address wraps back to the host.
    return static_cast<uint64_t>(-static_cast<int64_t>(bindingOffset(cell)));
}
} // namespace

size_t unconditionalRecord(TestBytecode::Assembler& a, int cell, uint64_t entry)
{
    const MemberReference target = cellRef(cell);
    return a.data({toHost(cell), toHost(cell), target.offset, target.dispatcher, uint64_t(1) << 32, entry});
}

// The state tests are written first because the record needs their offsets, and the alternatives
// must follow the five header words without a gap.
size_t conditionalRecord(TestBytecode::Assembler& a, int cell, const std::vector<Alternative>& alternatives)
{
    std::vector<size_t> conditions;
    for (const Alternative& alternative : alternatives) {
        conditions.push_back(a.here());
        for (uint32_t test : alternative.stateTests)
            a.data({test, machinePath()});
    }
    const MemberReference target = cellRef(cell);
    const size_t record =
        a.data({toHost(cell), toHost(cell), target.offset, target.dispatcher, uint64_t(alternatives.size()) << 32});
    for (size_t i = 0; i < alternatives.size(); ++i) {
        const Alternative& alternative = alternatives[i];
        // Flags fill the low half and the test count the high half: flags 1 with two tests gives
        // 0x200000001.
        a.data({alternative.flags | (uint64_t(alternative.stateTests.size()) << 32), conditions[i], alternative.entry});
    }
    return record;
}

uint64_t constantEntry(TestBytecode::Assembler& a, int32_t value)
{
    // The low bits of the offset carry the tag 2. The cast through uint32_t keeps a negative value
    // from spreading into the upper half: -1 is stored as 0xFFFFFFFF.
    return a.data({HandleBits::PackedAssigned, uint32_t(value)}) | 2;
}

uint32_t stateTest(uint32_t region, uint32_t first, uint32_t count)
{
    return Vador::packStateRef(first, count, region);
}

MetaObject* Host::classMetaObject() const
{
    static MetaObject* const meta = [] {
        MetaObject* made = MetaObject::createNative(Object::staticMetaObject(), KString("BindingFixtureHost"));
        made->addMethod(KString("note"), NativeMethod<&Host::note>::dispatcherId());
        return made;
    }();
    return meta;
}

void Host::note(Host*, Ruda::VM::JSContext* call)
{
    std::vector<int32_t> entry;
    for (uint32_t i = 0; i < call->argumentCount; ++i)
        entry.push_back(static_cast<int32_t>(call->arguments[i]));
    notes().push_back(entry);
}

// One list for the whole process, so entries outlast a fixture; the reference lets a caller clear
// it.
std::vector<std::vector<int32_t>>& Host::notes()
{
    static std::vector<std::vector<int32_t>> entries;
    return entries;
}

void emitLoad(TestBytecode::Assembler& a, uint32_t reg, int cell)
{
    const MemberReference r = cellRef(cell);
    a.emit("LoadKivoObjMember", {0, 0, reg, 1, r.offset, r.dispatcher});
}

void emitStore(TestBytecode::Assembler& a, int cell, uint32_t reg)
{
    const MemberReference r = cellRef(cell);
    a.emit("StoreKivoObjMember", {0, reg, 1, r.offset, r.dispatcher});
}

void emitNote(TestBytecode::Assembler& a, uint32_t base, uint32_t count)
{
    // A method member's offset is all ones, as its record's.
    a.emit("CallKivoObjMember", {0, 0, 1, ~uint64_t(0), NativeMethod<&Host::note>::dispatcherId(), 0, count, base, 0});
}

size_t handlerNode(TestBytecode::Assembler& a, uint32_t kind, size_t function)
{
    const size_t record = a.data({function});
    return a.data({0, uint64_t(kind) << HandleBits::ConnectionKindShift, 0, record});
}

Fixture::Fixture(const std::function<void(TestBytecode::Assembler&)>& assemble)
{
    Ruda::VM::Runtime::instance();
    TestBytecode::Assembler a;
    const size_t base = codeBase();
    // Starting at the base makes every offset the assembler hands out an image offset, valid once
    // the bytes are appended there.
    a.startAt(base);
    assemble(a);
    // Has to precede bytesFrom, or the header would be left out of the image.
    const size_t machineHeader = a.data({0, 0, 0, 8});
    const std::vector<uint8_t> code = a.bytesFrom(base);
    const KString image = TestModule::buildImage(
        false, nullptr, [&](FrozenImageWriter& writer) { writer.appendRaw(code.data(), code.size()); });
    m_module = KivoModule::create(image);
    if (!m_module)
        return;
    m_context =
        Context::createNative(m_module, nullptr, sizeof(Host), 0, 0, [](void* at) -> Object* { return new (at) Host; });
    m_host = static_cast<Host*>(m_context->rootObject());
    // The root keeps the host alive through collections until the destructor clears it.
    m_root = GC::Root<Object>(m_host);
    m_host->machine.machineWord = machineHeader;
    m_host->machine.ownerOffset = -static_cast<int64_t>(offsetof(Host, machine));
    Vador::Machine::check(m_context, &m_host->machine);
    // Reaches further back than ownerOffset, past the context header in front of the host: with a
    // header of 64 and the behavior at 40 it is -104.
    m_host->behavior.contextOffset = -static_cast<int64_t>(Context::HeaderSize + offsetof(Host, behavior));
    // Relative to the link word's own address, not to the host.
    m_host->machineLink = offsetof(Host, machine) - offsetof(Host, machineLink);
}

Fixture::~Fixture()
{
    // Cleared before collecting, since a rooted host would survive.
    m_root = nullptr;
    GC::requestCollection();
    GC::collect();
}

BindingInstance* Fixture::attach(int cell, size_t record, bool conditional)
{
    BindingInstance* instance = &m_host->bindings[cell];
    // The record's offset shares the word with the Scheduled bit, so that bit must be clear in the
    // offset. All fields are set before SetBinding sees the instance.
    instance->link = record | BindingInstance::Scheduled;
    instance->flags = conditional ? BindingInstance::Conditional : 0;
    instance->selected = -1;
    const MemberReference r = cellRef(cell);
    HandleOps::dispatch(HandleOps::SetBinding, m_host, &r, instance);
    return instance;
}

int32_t Fixture::read(int cell)
{
    const MemberReference r = cellRef(cell);
    int32_t out = 0;
    HandleOps::dispatch(HandleOps::Read, m_host, &r, &out);
    return out;
}

void Fixture::write(int cell, int32_t value, uint32_t flags)
{
    const MemberReference r = cellRef(cell);
    HandleOps::WriteArgs args{&value, &flags};
    HandleOps::dispatch(HandleOps::Write, m_host, &r, &args);
}

void Fixture::connectImageNode(int cell, size_t nodeOffset)
{
    // The handle state sits 8 bytes into its 32-byte cell, so for cell 1 it is 40 bytes past the
    // start of cells.
    auto* state = reinterpret_cast<HandleState*>(reinterpret_cast<char*>(m_host) + cellOffset(cell) + 8);
    HandleState::addDependent(&state->dependents, nodeOffset, m_context);
}

} // namespace BindingFixture
