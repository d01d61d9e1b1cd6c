#include "vm/interpreter/module_verifier.h"

#include "core/log/value_type.h"
#include "vm/handles/handle_ops.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/instruction_operands.h"
#include "vm/interpreter/intrinsic_operators.h"
#include "vm/interpreter/state_ref.h"
#include "vm/interpreter/vme.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/frozen_string.h"
#include "vm/object/gc.h"
#include "vm/object/type_registry.h"
#include "vm/object/vm_log.h"
#include "vm/types/type_descriptor.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace Ruda::VM {

namespace {

// The bytes a layout slot of the form takes: a value held in place, else one word.
uint64_t slotBytesOf(uint8_t form)
{
    return RegisterType::addressOfValue(form) ? std::max<uint64_t>(8, TypeDescriptor::at(form).frameSize) : 8;
}

uint32_t s_binaryOperators = VerifierTables::Unchecked;
uint32_t s_unaryOperators = VerifierTables::Unchecked;
uint32_t s_nullaryOperators = VerifierTables::Unchecked;
uint32_t s_stdlibProperties = VerifierTables::Unchecked;
uint32_t s_nativeMembers = VerifierTables::Unchecked;

const std::unordered_map<int64_t, uint32_t>& opcodeByWord()
{
    static const std::unordered_map<int64_t, uint32_t> map = [] {
        std::unordered_map<int64_t, uint32_t> out;
        const int64_t* table = VME::handlerTable();
        for (uint32_t n = 0; n < OpcodeCount; ++n)
            out.emplace(table[n], n);
        return out;
    }();
    return map;
}

std::string hex(uint64_t value)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "0x";
    bool started = false;
    for (int shift = 60; shift >= 0; shift -= 4) {
        const unsigned digit = (value >> shift) & 15;
        if (digit || started || shift == 0) {
            out += digits[digit];
            started = true;
        }
    }
    return out;
}

// Names an instruction in a refusal; the text is made only when a refusal
// needs it, not for every operand that passes.
struct Where {
    uint32_t opcode;
    uint64_t pc;

    std::string text() const { return std::string(opcodeName(opcode)) + " at code offset " + std::to_string(pc); }
};

std::string operator+(const std::string& before, const Where& where)
{
    return before + where.text();
}
std::string operator+(const char* before, const Where& where)
{
    return before + where.text();
}
std::string operator+(const Where& where, const char* after)
{
    return where.text() + after;
}

class FunctionCheck {
public:
    FunctionCheck(const char* image, size_t imageBytes, const VerifierTables& tables, std::vector<uint64_t>& pending,
        ModuleTypes* types, ImageExtents* kept)
        : m_image(image), m_bytes(imageBytes), m_tables(tables), m_pending(pending), m_types(types), m_kept(kept)
    {
    }

    // Checks the function's code: instructions, operands, jumps.
    KResult<void> run(uint64_t entry);
    // Follows what its registers hold, given the layouts of the scopes its
    // code reaches (0 where there is no scope at that depth), the frame's
    // scope first.
    KResult<void> typeWith(const std::vector<uint64_t>& scopes);
    // The layout of the function's own scope (0 for none) and the functions
    // its code makes function values of.
    uint64_t ownLayout() const { return m_ownLayout; }
    const std::vector<uint64_t>& closures() const { return m_closures; }

private:
    // A slot of a scope the code reaches, as its layout sets it up.
    struct Slot {
        uint8_t form = RegisterType::Plain;
        uint64_t bytes = 8;
    };
    // The slot of a scope instruction (its depth and offset operands): a
    // slot a layout entry sets up, a plain word, or, as inside, none (the
    // offset falls inside a value held in place).
    Slot slotOf(const char* instruction, uint32_t opcode, bool& inside) const;
    KError fail(const std::string& what) const
    {
        return refusal(("bytecode of the function at " + hex(m_entry) + ": " + what).c_str());
    }
    Where at(uint64_t pc, uint32_t opcode) const { return Where{opcode, pc}; }
    // Records bytes the code reads in place as it runs (checked here once).
    void keep(uint64_t offset, uint64_t bytes) const
    {
        if (m_kept)
            m_kept->emplace_back(offset, bytes);
    }
    // A frozen string of the image at offset, kept; false when it is none.
    bool keepString(uint64_t offset) const
    {
        const KResult<const KString*> text = FrozenString::tryRead(m_image, m_bytes, offset);
        if (!text)
            return false;
        keep(offset, FrozenString::sizeFor(*text.value()));
        return true;
    }
    // Whether [offset, offset + bytes) lies in the image.
    bool inImage(uint64_t offset, uint64_t bytes) const { return offset <= m_bytes && m_bytes - offset >= bytes; }
    KResult<void> checkReference(uint64_t reference, uint64_t minimumBytes, const Where& where) const
    {
        if (reference < 4)
            return {};
        if (!inImage(reference & ~uint64_t(3), minimumBytes))
            return fail("image reference " + hex(reference) + " outside the image in " + where);
        return {};
    }
    KResult<void> checkOperand(uint64_t pc, uint32_t opcode, const Operand& operand);
    KResult<void> typeRegisters();
    KResult<void> typeInstruction(uint64_t pc, uint32_t opcode, std::vector<uint8_t>& forms) const;
    KResult<void> checkForm(
        uint8_t form, uint8_t wanted, const char* what, uint32_t reg, uint64_t pc, uint32_t opcode) const;
    // A register read as an object's address: one the code shows to hold an
    // object, or none.
    KResult<void> checkObject(uint8_t form, const char* what, uint32_t reg, uint64_t pc, uint32_t opcode) const
    {
        if (form == RegisterType::ObjectForm || form == RegisterType::Null)
            return {};
        return fail(std::string(what) + " in register " + std::to_string(reg) + " of " + at(pc, opcode) + " holds " +
            RegisterType::name(form) + ", not an object");
    }
    KResult<void> checkSuspension(uint64_t pc, uint32_t opcode);
    KResult<void> checkLayout(const char* layout, bool scope, const Where& where) const;
    // A layout entry's set-up, ending and (saved registers) copy name one
    // type, whose value fits the storage.
    // The bytes a layout slot's value takes: a value set up in place, else one word.
    uint64_t slotBytes(int32_t init) const;
    KResult<void> checkSlotTypes(bool scope, uint32_t offset, int32_t init, int32_t destroy, int32_t mark, int32_t copy,
        uint32_t storage, const Where& where) const;
    // An operator id of a layout entry: -1 (none) or an index of its table.
    KResult<void> checkLayoutOp(int32_t op, uint32_t size, const char* table, const Where& where) const
    {
        return op == -1 ? KResult<void>() : checkIndex(static_cast<uint32_t>(op), size, table, where);
    }
    // A nullary operator of the role wanted: a maker given raw storage, or
    // a set-up or ending given a register, would write through a word that
    // holds no address.
    KResult<void> checkNullary(uint32_t op, NullaryRole wanted, const char* use, const Where& where,
        const char* table = "nullary operator") const
    {
        if (auto checked = checkIndex(op, m_tables.nullaryOperators, table, where); !checked)
            return checked;
        if (!m_tables.nullaryRoles || m_tables.nullaryOperators == VerifierTables::Unchecked ||
            m_tables.nullaryRoles[op] == wanted)
            return {};
        static const char* const roles[] = {"makes a value", "sets a value up in place", "ends a value in place"};
        return fail("nullary operator " + std::to_string(op) + " " +
            roles[static_cast<int>(m_tables.nullaryRoles[op])] + ", given as " + use + " in " + where);
    }
    KResult<void> checkIndex(uint32_t value, uint32_t size, const char* table, const Where& where) const
    {
        if (size != VerifierTables::Unchecked && value >= size)
            return fail(std::string(table) + " index " + std::to_string(static_cast<int32_t>(value)) +
                " beyond its table of " + std::to_string(size) + " in " + where);
        return {};
    }
    KResult<void> checkRegister(uint32_t reg, const Where& where) const
    {
        if (reg >= m_cells)
            return fail("register " + std::to_string(reg) + " at or above the register count " +
                std::to_string(m_cells) + " in " + where);
        return {};
    }

    const char* m_image;
    size_t m_bytes;
    const VerifierTables& m_tables;
    std::vector<uint64_t>& m_pending;
    ModuleTypes* m_types; // null: no declarations, no call-site records
    ImageExtents* m_kept; // null: the extents read in place are not recorded
    const FunctionTypes* m_declared = nullptr; // this function's declaration
    std::vector<std::map<uint64_t, Slot>> m_scopes; // by depth: slot offset -> slot
    std::vector<bool> m_scoped; // by depth: whether a scope block is there
    uint64_t m_ownLayout = 0;
    std::vector<uint64_t> m_closures;
    uint64_t m_entry = 0;
    const char* m_code = nullptr;
    uint32_t m_codeBytes = 0;
    uint32_t m_cells = 0;
    std::vector<std::pair<uint64_t, int64_t>> m_jumps; // instruction offset, target offset
    std::vector<std::pair<uint64_t, uint32_t>> m_instructions; // offset, opcode
};

KResult<void> FunctionCheck::run(uint64_t entry)
{
    m_entry = entry;
    if (entry % 8 || !inImage(entry, sizeof(InitFrameInstruction)))
        return fail("not an 8-aligned instruction inside the image");
    m_code = m_image + entry;
    const auto* frame = reinterpret_cast<const InitFrameInstruction*>(m_code);
    if (frame->handler != VME::handlerTable()[static_cast<uint32_t>(Opcode::InitFrame)])
        return fail("does not start with InitFrame");
    m_codeBytes = frame->codeBytes;
    if (m_codeBytes < sizeof(InitFrameInstruction) || m_codeBytes % 8 || !inImage(entry, m_codeBytes))
        return fail("code length " + std::to_string(m_codeBytes) + " is not inside the image");
    // The source path is read as a text (relative "(url)" values resolve
    // against it): it must be a whole string of the image.
    if (frame->source >= 4 && !keepString(frame->source & ~uint64_t(3)))
        return fail("its source text is no string of the image");
    keep(entry, m_codeBytes);
    m_cells = registerCells(frame->frameWord);
    if (m_cells > VME::MaxRegisterCells)
        return fail("register count " + std::to_string(m_cells) + " above the limit");
    if (m_types) {
        auto declared = m_types->functions.find(entry);
        m_declared = declared == m_types->functions.end() ? nullptr : &declared->second;
    }

    std::vector<bool> starts(m_codeBytes / 8, false);
    std::vector<bool> resumes(m_codeBytes / 8, false); // Resume instructions: entered only by resuming
    uint32_t previous = static_cast<uint32_t>(Opcode::InitFrame);
    uint64_t pc = 0;
    while (pc < m_codeBytes) {
        const int64_t word = readField<int64_t>(m_code + pc, 0);
        auto found = opcodeByWord().find(word);
        if (found == opcodeByWord().end())
            return fail(
                "unknown handler word " + hex(static_cast<uint64_t>(word)) + " at code offset " + std::to_string(pc));
        const uint32_t opcode = found->second;
        const OpcodeInfo& info = opcodeTable[opcode];
        if (pc + info.size > m_codeBytes)
            return fail(at(pc, opcode) + " runs past the function's end");
        starts[pc / 8] = true;
        m_instructions.emplace_back(pc, opcode);
        for (const Operand& operand : info.operands) {
            if (operand.kind == OperandKind::None)
                break;
            if (auto checked = checkOperand(pc, opcode, operand); !checked)
                return checked;
        }
        if (opcode == static_cast<uint32_t>(Opcode::Await) || opcode == static_cast<uint32_t>(Opcode::AwaitArray)) {
            if (auto checked = checkSuspension(pc, opcode); !checked)
                return checked;
        }
        if (opcode == static_cast<uint32_t>(Opcode::Resume)) {
            // Its frame is rebuilt from the continuation in argument 0: only
            // a suspension may lead to it.
            if (previous != static_cast<uint32_t>(Opcode::Await) &&
                previous != static_cast<uint32_t>(Opcode::AwaitArray))
                return fail(at(pc, opcode) + " does not follow an Await");
            resumes[pc / 8] = true;
        }
        previous = opcode;
        pc += info.size;
    }
    // Control never runs past the function's end: the bytes after it were
    // not checked as its code.
    if (previous != static_cast<uint32_t>(Opcode::Ret) && previous != static_cast<uint32_t>(Opcode::RetBinding) &&
        previous != static_cast<uint32_t>(Opcode::Jump))
        return fail("the last instruction, " + at(m_instructions.back().first, previous) +
            ", lets control run past the function's end");
    for (const auto& [instruction, target] : m_jumps) {
        if (target < 0 || target >= static_cast<int64_t>(m_codeBytes) || target % 8 || !starts[target / 8])
            return fail("the jump of " +
                at(instruction, VME::opcodeOfHandler(readField<int64_t>(m_code + instruction, 0))) +
                " does not land on an instruction of its function");
        if (resumes[target / 8])
            return fail("the jump of " +
                at(instruction, VME::opcodeOfHandler(readField<int64_t>(m_code + instruction, 0))) +
                " lands on a Resume");
    }
    if (frame->scopeLayout >= 4)
        m_ownLayout = frame->scopeLayout & ~uint64_t(3);
    return {};
}

KResult<void> FunctionCheck::typeWith(const std::vector<uint64_t>& scopes)
{
    if (!m_tables.typing)
        return {};
    // Each slot holds a value of the type its layout sets it up as (the
    // layouts were checked with the InitFrames that name them): a value held
    // in place, an object's address (a word the collector marks) or a plain
    // word.
    for (const uint64_t layoutOffset : scopes) {
        std::map<uint64_t, Slot>& slots = m_scopes.emplace_back();
        m_scoped.push_back(layoutOffset != 0);
        if (!layoutOffset)
            continue;
        const char* layout = m_image + layoutOffset;
        const uint32_t count = readField<uint32_t>(layout, 4);
        for (uint32_t i = 0; i < count; ++i) {
            const auto entry = readField<ScopeLayoutEntry>(layout + 8, i * sizeof(ScopeLayoutEntry));
            Slot slot;
            if (entry.initOp >= 0 && m_tables.typing->ofSlotInit) {
                slot.form = m_tables.typing->ofSlotInit(entry.initOp);
                slot.bytes = slotBytesOf(slot.form);
                if (slot.form == RegisterType::Any)
                    slot.form = RegisterType::Conflict; // set up as a value of no form known: no word over it
            } else if (entry.markOp == 0) {
                slot.form = RegisterType::ObjectForm;
            } else if (entry.markOp != -1 || entry.destroyOp != -1) {
                slot.form = RegisterType::Conflict; // read in place by its mark or ending
            }
            auto [at, added] = slots.emplace(entry.offset, slot);
            if (!added && (at->second.form != slot.form || at->second.bytes != slot.bytes))
                at->second.form = RegisterType::Conflict; // one slot laid out twice as different types
        }
        // A slot that starts inside the one before it would be set up over it.
        const Slot* previous = nullptr;
        uint64_t previousOffset = 0;
        for (const auto& [offset, slot] : slots) {
            if (previous && offset < previousOffset + previous->bytes)
                return fail("scope layout " + hex(layoutOffset) + " sets a slot up at " + std::to_string(offset) +
                    " inside the value at " + std::to_string(previousOffset));
            previous = &slot;
            previousOffset = offset;
        }
    }
    return typeRegisters();
}

namespace {

// The offset of an instruction's operand of the role, or -1.
int roleOffset(uint32_t opcode, const char* role)
{
    for (const Operand& operand : opcodeTable[opcode].operands) {
        if (operand.kind == OperandKind::None)
            break;
        if (operand.role && std::strcmp(operand.role, role) == 0)
            return operand.offset;
    }
    return -1;
}

// The typed binary operations (operator ids 0-43) that call out with texts as
// operands; the others compute on numbers.
bool textOperator(uint32_t op)
{
    return op == 7 || op == 27 || op == 31 || op == 35 || op == 39; // Add, Gt, Lt, Ge, Le of strings
}

// The form a typed binary operation leaves in its destination.
uint8_t binaryResult(uint32_t op)
{
    if (op == 7)
        return idOf(ValueType::String);
    if (op == 19 || op == 20)
        return idOf(ValueType::Range);
    return op < IntrinsicOperators::BinaryIntrinsics ? RegisterType::Plain : RegisterType::Any;
}

constexpr uint32_t FirstTypedBinop = 76;

} // namespace

FunctionCheck::Slot FunctionCheck::slotOf(const char* instruction, uint32_t opcode, bool& inside) const
{
    inside = false;
    const int depthAt = roleOffset(opcode, "depth");
    const uint32_t depth = depthAt < 0 ? 0 : readField<uint32_t>(instruction, static_cast<uint32_t>(depthAt));
    const uint64_t offset = readField<uint64_t>(instruction, static_cast<uint32_t>(roleOffset(opcode, "offset")));
    // No scope there: the instruction finds no variable and stops the run.
    if (depth >= m_scopes.size() || !m_scoped[depth])
        return Slot{RegisterType::Any, 8};
    const std::map<uint64_t, Slot>& slots = m_scopes[depth];
    auto after = slots.upper_bound(offset);
    if (after == slots.begin())
        return Slot{};
    const auto& [start, slot] = *std::prev(after);
    if (start == offset)
        return slot;
    inside = offset < start + slot.bytes;
    return Slot{};
}

KResult<void> FunctionCheck::checkForm(
    uint8_t form, uint8_t wanted, const char* what, uint32_t reg, uint64_t pc, uint32_t opcode) const
{
    if (RegisterType::fits(form, wanted))
        return {};
    return fail(std::string(what) + " in register " + std::to_string(reg) + " of " + at(pc, opcode) + " holds " +
        RegisterType::name(form) + ", not " + RegisterType::name(wanted));
}

// Follows what every register holds through the function (a forward pass
// over its blocks to a fixed point) and checks each value a native member,
// property or text operator reads in the form of its type.
KResult<void> FunctionCheck::typeRegisters()
{
    // Blocks start at the entry, at every jump target and after every jump.
    const size_t count = m_instructions.size();
    std::vector<uint32_t> blockOf(m_codeBytes / 8, UINT32_MAX);
    std::vector<size_t> blockStart; // index into m_instructions
    std::vector<bool> isStart(count, false);
    isStart[0] = true;
    std::unordered_map<uint64_t, size_t> indexOf;
    indexOf.reserve(count);
    for (size_t i = 0; i < count; ++i)
        indexOf.emplace(m_instructions[i].first, i);
    for (const auto& [instruction, target] : m_jumps) {
        isStart[indexOf.at(static_cast<uint64_t>(target))] = true;
        const size_t after = indexOf.at(instruction) + 1;
        if (after < count)
            isStart[after] = true;
    }
    for (size_t i = 0; i < count; ++i) {
        const uint32_t opcode = m_instructions[i].second;
        if ((opcode == static_cast<uint32_t>(Opcode::Ret) || opcode == static_cast<uint32_t>(Opcode::RetBinding)) &&
            i + 1 < count)
            isStart[i + 1] = true;
        if (isStart[i]) {
            blockOf[m_instructions[i].first / 8] = static_cast<uint32_t>(blockStart.size());
            blockStart.push_back(i);
        }
    }
    const size_t blocks = blockStart.size();
    // A function too large to keep every block's forms is followed block by
    // block: each block starts with every register untyped.
    constexpr uint64_t MaxStates = uint64_t(1) << 26;
    const bool local = uint64_t(blocks) * m_cells > MaxStates;
    if (local) {
        std::vector<uint8_t> forms(2 * size_t(m_cells));
        for (size_t block = 0; block < blocks; ++block) {
            std::fill_n(forms.begin(), m_cells, RegisterType::Any);
            std::fill(forms.begin() + m_cells, forms.end(), uint8_t(0));
            const size_t end = block + 1 < blocks ? blockStart[block + 1] : count;
            for (size_t i = blockStart[block]; i < end; ++i) {
                if (auto checked = typeInstruction(m_instructions[i].first, m_instructions[i].second, forms); !checked)
                    return checked;
            }
        }
        return {};
    }

    // The forms at each block's start; a block not yet reached has none. The
    // frame starts with every register cleared. Each state holds the forms
    // of the registers, then how long each one's value lasts (typeInstruction).
    const size_t width = 2 * size_t(m_cells);
    std::vector<uint8_t> entry(blocks * width, RegisterType::Any);
    std::fill_n(entry.begin(), m_cells, RegisterType::Null);
    for (size_t block = 0; block < blocks; ++block)
        std::fill_n(entry.begin() + static_cast<std::ptrdiff_t>(block * width + m_cells), m_cells, uint8_t(0));
    std::vector<bool> reached(blocks, false);
    std::vector<size_t> work{0};
    reached[0] = true;
    std::vector<bool> queued(blocks, false);
    queued[0] = true;
    std::vector<uint8_t> forms(width);
    auto flowInto = [&](size_t block) {
        uint8_t* into = entry.data() + block * width;
        bool changed = !reached[block];
        for (uint32_t r = 0; r < m_cells; ++r) {
            const uint8_t merged = reached[block] ? RegisterType::merge(into[r], forms[r]) : forms[r];
            const uint8_t lasting =
                reached[block] ? std::min(into[m_cells + r], forms[m_cells + r]) : forms[m_cells + r];
            changed = changed || merged != into[r] || lasting != into[m_cells + r];
            into[r] = merged;
            into[m_cells + r] = lasting;
        }
        reached[block] = true;
        if (changed && !queued[block]) {
            queued[block] = true;
            work.push_back(block);
        }
    };
    // A block is visited again only when a form at its start rises, so the
    // pass ends; the budget bounds its time for any code.
    constexpr uint64_t MaxWork = uint64_t(1) << 28;
    uint64_t workDone = 0;
    while (!work.empty()) {
        const size_t block = work.back();
        work.pop_back();
        queued[block] = false;
        workDone += m_cells + ((block + 1 < blocks ? blockStart[block + 1] : count) - blockStart[block]);
        if (workDone > MaxWork)
            return fail("too many paths to follow the registers of");
        std::copy_n(entry.data() + block * width, width, forms.data());
        const size_t end = block + 1 < blocks ? blockStart[block + 1] : count;
        bool fallsThrough = true;
        for (size_t i = blockStart[block]; i < end; ++i) {
            const auto [pc, opcode] = m_instructions[i];
            if (auto checked = typeInstruction(pc, opcode, forms); !checked)
                return checked;
            const int jump = roleOffset(opcode, "target");
            if (jump >= 0) {
                const int64_t target = static_cast<int64_t>(pc) + jump + readField<int64_t>(m_code + pc, jump);
                flowInto(blockOf[static_cast<size_t>(target) / 8]);
            }
            if (opcode == static_cast<uint32_t>(Opcode::Jump) || opcode == static_cast<uint32_t>(Opcode::Ret) ||
                opcode == static_cast<uint32_t>(Opcode::RetBinding))
                fallsThrough = false;
        }
        if (fallsThrough && end < count)
            flowInto(blockOf[m_instructions[end].first / 8]);
    }
    return {};
}

KResult<void> FunctionCheck::typeInstruction(uint64_t pc, uint32_t opcode, std::vector<uint8_t>& forms) const
{
    using namespace RegisterType;
    const RegisterTyping& typing = *m_tables.typing;
    const char* instruction = m_code + pc;
    auto field = [&](const char* role) -> int64_t {
        const int offset = roleOffset(opcode, role);
        return offset < 0 ? -1 : int64_t(readField<uint32_t>(instruction, static_cast<uint32_t>(offset)));
    };
    // forms holds each register's form, then how long its value lasts: an
    // address may be a temporary of the pool (until StackRollback), a slot of
    // the frame's scope (ScopeLasting: until the frame leaves) or an image's
    // text or a caller's argument (CallerLasting: beyond the frame).
    constexpr uint8_t ScopeLasting = 1, CallerLasting = 2;
    auto set = [&](const char* role, uint8_t form, uint8_t lasting = 0) {
        const int64_t reg = field(role);
        if (reg >= 0) {
            forms[static_cast<size_t>(reg)] = form;
            forms[m_cells + static_cast<size_t>(reg)] = lasting;
        }
    };
    auto formAt = [&](const char* role) -> uint8_t {
        const int64_t reg = field(role);
        return reg >= 0 ? forms[static_cast<size_t>(reg)] : Any;
    };
    // The arguments of a call: registers base + 1 to base + count.
    auto arguments = [&](uint8_t form) {
        const int64_t base = field("args"), n = field("argc");
        for (int64_t i = 1; base >= 0 && i <= n; ++i) {
            forms[static_cast<size_t>(base + i)] = form;
            forms[m_cells + static_cast<size_t>(base + i)] = 0;
        }
    };
    auto dispatcher = [&]() {
        const int offset = roleOffset(opcode, "member");
        return readField<PropertyOperand>(instruction, static_cast<uint32_t>(offset)).dispatcher;
    };
    auto defaultForm = [&]() {
        const int64_t op = field("defaultOp");
        return op < 0 ? Null : typing.ofDefault(static_cast<uint32_t>(op));
    };
    // The form of the value in the own scope slot an instruction names
    // (depth 0); Any for enclosing scopes and slots without a layout entry.
    // The slot a scope instruction names; refused inside a value held in
    // place.
    auto scopeSlot = [&](uint8_t& form) -> KResult<void> {
        bool inside = false;
        form = slotOf(instruction, opcode, inside).form;
        if (inside)
            return fail("a scope slot inside the value held in place before it in " + at(pc, opcode));
        return {};
    };
    // A value that replaces its default: without a default (a cleared
    // register) nothing is known of it.
    auto op0Form = [](uint8_t form) { return form == Null ? Any : form; };

    // A text operator's operands: registers holding texts; a constant would
    // be taken as the address of one.
    auto textOperands = [&]() -> KResult<void> {
        for (const Operand& operand : opcodeTable[opcode].operands) {
            if (operand.kind == OperandKind::None)
                break;
            if (!operand.role || (std::strcmp(operand.role, "lhs") != 0 && std::strcmp(operand.role, "rhs") != 0))
                continue;
            if (operand.kind != OperandKind::Reg) {
                if (readField<uint64_t>(instruction, operand.offset) != 0)
                    return fail("a constant taken as the address of a text in " + at(pc, opcode));
                continue;
            }
            const uint32_t reg = readField<uint32_t>(instruction, operand.offset);
            if (auto checked = checkForm(forms[reg], idOf(ValueType::String), "the operand", reg, pc, opcode); !checked)
                return checked;
        }
        return {};
    };

    // A value type's own binary operator: its register operands hold values
    // of the type; a constant would be taken as the address of one.
    auto typedOperands = [&](uint32_t op) -> KResult<void> {
        const uint8_t wanted = typing.operatorOperand(OperatorTable::Binary, op);
        if (wanted == Any)
            return {};
        for (const Operand& operand : opcodeTable[opcode].operands) {
            if (operand.kind == OperandKind::None)
                break;
            if (!operand.role || (std::strcmp(operand.role, "lhs") != 0 && std::strcmp(operand.role, "rhs") != 0))
                continue;
            if (operand.kind != OperandKind::Reg) {
                if (readField<uint64_t>(instruction, operand.offset) != 0)
                    return fail("a constant taken as the address of a value in " + at(pc, opcode));
                continue;
            }
            const uint32_t reg = readField<uint32_t>(instruction, operand.offset);
            if (auto checked = checkForm(forms[reg], wanted, "the operand", reg, pc, opcode); !checked)
                return checked;
        }
        return {};
    };

    // An operation in place: the stored value (of the form cell) is the left
    // operand and takes the result, the value register the right one. Text
    // operators read both as texts, a type's own operators as values of it.
    auto inplaceOperands = [&](uint8_t cell) -> KResult<void> {
        const uint32_t op = static_cast<uint32_t>(field("op"));
        const uint8_t operand =
            textOperator(op) ? idOf(ValueType::String) : typing.operatorOperand(OperatorTable::Binary, op);
        if (auto checked =
                checkForm(formAt("value"), operand, "the value", static_cast<uint32_t>(field("value")), pc, opcode);
            !checked)
            return checked;
        if (!RegisterType::fits(cell, operand))
            return fail("a stored value of " + std::string(RegisterType::name(cell)) + " is the left operand of " +
                at(pc, opcode) + ", which takes " + RegisterType::name(operand));
        const uint8_t result = op < IntrinsicOperators::BinaryIntrinsics
            ? binaryResult(op)
            : typing.operatorResult(OperatorTable::Binary, op);
        if (result != Any && !RegisterType::fits(result, cell == Plain ? Any : cell))
            return fail("the result of " + at(pc, opcode) + ", " + RegisterType::name(result) +
                ", is stored over a value of " + RegisterType::name(cell));
        return {};
    };

    if (opcode >= FirstTypedBinop && opcode < FirstTypedBinop + 3 * IntrinsicOperators::BinaryIntrinsics) {
        const uint32_t op = (opcode - FirstTypedBinop) % IntrinsicOperators::BinaryIntrinsics;
        if (textOperator(op)) {
            if (auto checked = textOperands(); !checked)
                return checked;
        }
        set("dst", binaryResult(op));
        return {};
    }

    // The object a member instruction works on is read through its address.
    for (const Operand& operand : opcodeTable[opcode].operands) {
        if (operand.kind == OperandKind::None)
            break;
        if (operand.kind == OperandKind::Reg && operand.role && std::strcmp(operand.role, "object") == 0) {
            const uint32_t reg = readField<uint32_t>(instruction, operand.offset);
            if (auto checked = checkObject(forms[reg], "the object", reg, pc, opcode); !checked)
                return checked;
        }
    }

    switch (static_cast<Opcode>(opcode)) {
    case Opcode::LoadSubscriptModel:
        // A model's rows are read through the model object.
        if (auto checked =
                checkObject(formAt("container"), "the model", static_cast<uint32_t>(field("container")), pc, opcode);
            !checked)
            return checked;
        set("dst", ObjectForm); // the row's object
        return {};
    case Opcode::LoadSubscriptArray:
    case Opcode::LoadSubscriptDict:
    case Opcode::StoreSubscriptArray:
    case Opcode::StoreSubscriptDict:
    case Opcode::InplaceSubscriptOp: {
        // The container register holds the address of an array or a
        // dictionary reference.
        const bool dictionary = opcode == static_cast<uint32_t>(Opcode::LoadSubscriptDict) ||
            opcode == static_cast<uint32_t>(Opcode::StoreSubscriptDict);
        if (auto checked = checkForm(formAt("container"), idOf(dictionary ? ValueType::Dictionary : ValueType::Array),
                "the container", static_cast<uint32_t>(field("container")), pc, opcode);
            !checked)
            return checked;
        // The element, key and value types the code names by their default
        // operations are the container's (checked as it runs); the registers
        // written and read hold values of those types.
        // No default names a number, Bool or colour held in the cell.
        auto named = [&](const char* role) -> uint8_t {
            const int64_t op = field(role);
            return op <= 0 ? Plain : typing.ofDefault(static_cast<uint32_t>(op));
        };
        auto holds = [&](const char* reg, const char* role, const char* what) -> KResult<void> {
            const uint32_t r = static_cast<uint32_t>(field(reg));
            if (static_cast<uint32_t>(field(role)) == m_tables.objectDefault)
                return checkObject(forms[r], what, r, pc, opcode);
            const uint8_t wanted = named(role);
            return checkForm(forms[r], wanted == Plain ? Any : wanted, what, r, pc, opcode);
        };
        switch (static_cast<Opcode>(opcode)) {
        case Opcode::InplaceSubscriptOp: {
            if (auto checked = inplaceOperands(op0Form(named("defaultOp"))); !checked)
                return checked;
            set("value", Any);
            return {};
        }
        case Opcode::StoreSubscriptArray:
            return holds("value", "valueOp", "the element");
        case Opcode::StoreSubscriptDict:
            if (auto checked = holds("key", "keyOp", "the key"); !checked)
                return checked;
            return holds("value", "valueOp", "the value");
        case Opcode::LoadSubscriptDict:
            if (auto checked = holds("key", "keyOp", "the key"); !checked)
                return checked;
            [[fallthrough]];
        default:
            set("dst", named("defaultOp"));
            return {};
        }
    }
    case Opcode::InitFrame:
        // A frame of its own, every register cleared.
        std::fill_n(forms.begin(), m_cells, Null);
        std::fill(forms.begin() + m_cells, forms.end(), uint8_t(0));
        return {};
    case Opcode::LoadClosure:
        set("dst", idOf(ValueType::Closure));
        return {};
    case Opcode::NewKivo:
        // The component is an object whose class is checked as it runs.
        if (auto checked = checkObject(
                formAt("component"), "the component", static_cast<uint32_t>(field("component")), pc, opcode);
            !checked)
            return checked;
        arguments(Any);
        set("dst", ObjectForm);
        return {};
    case Opcode::LoadKivo:
    case Opcode::LoadKivoAttached:
    case Opcode::LoadKivoAttachedComponent:
    case Opcode::LoadElementClosure:
    case Opcode::NewKivoElement:
    case Opcode::NewKivoComponent:
    case Opcode::NewModelDatum:
    case Opcode::Cast:
        // An object made, found or cast (none where it fails).
        arguments(Any);
        set("dst", ObjectForm);
        return {};
    case Opcode::NewRangeFExpr:
    case Opcode::NewArrayFExpr:
    case Opcode::NewNativeFExpr:
    case Opcode::NewModelFExpr:
    case Opcode::NewRefFExpr: {
        // A repeater's source expression, made from what the register holds:
        // a range, an array, a model or native object, a property reference.
        const uint32_t src = static_cast<uint32_t>(field("src"));
        const Opcode kind = static_cast<Opcode>(opcode);
        if (kind == Opcode::NewNativeFExpr || kind == Opcode::NewModelFExpr) {
            if (auto checked = checkObject(formAt("src"), "the source", src, pc, opcode); !checked)
                return checked;
        } else {
            const uint8_t wanted = kind == Opcode::NewRangeFExpr ? idOf(ValueType::Range)
                : kind == Opcode::NewArrayFExpr                  ? idOf(ValueType::Array)
                                                                 : idOf(ValueType::PropertyReference);
            if (auto checked = checkForm(formAt("src"), wanted, "the source", src, pc, opcode); !checked)
                return checked;
        }
        set("dst", idOf(ValueType::ForEachExpression));
        return {};
    }
    case Opcode::LoadKivoPropRef:
    case Opcode::LoadKivoStaticPropRef:
        set("dst", idOf(ValueType::PropertyReference));
        return {};
    case Opcode::ConnectEventHandler:
        // The sender is read as an object and the handler as a function value.
        if (auto checked =
                checkObject(formAt("sender"), "the sender", static_cast<uint32_t>(field("sender")), pc, opcode);
            !checked)
            return checked;
        if (auto checked = checkForm(formAt("function"), idOf(ValueType::Closure), "the handler",
                static_cast<uint32_t>(field("function")), pc, opcode);
            !checked)
            return checked;
        set("dst", Any);
        return {};
    case Opcode::Move:
        set("dst", formAt("src"), forms[m_cells + static_cast<size_t>(field("src"))]);
        return {};
    case Opcode::StackRollback:
        // Every temporary of the frame is destroyed: a register that held
        // one must not be read again.
        for (uint32_t r = 0; r < m_cells; ++r) {
            if (addressOfValue(forms[r]) && !forms[m_cells + r])
                forms[r] = Released;
        }
        return {};
    case Opcode::LoadNull:
        set("dst", Null);
        return {};
    case Opcode::LoadBool:
    case Opcode::LoadNumber:
    case Opcode::LoadInt:
    case Opcode::LoadUInt:
    case Opcode::LoadUIntPtr:
    case Opcode::LoadColor:
    case Opcode::LoadDynamicColor:
    case Opcode::LoadDeviceTest:
    case Opcode::LoadOptTest:
    case Opcode::TestState:
        set("dst", Plain);
        return {};
    case Opcode::EnumFromString:
        // The case is looked up by the name the text holds.
        if (auto checked = checkForm(formAt("src"), idOf(ValueType::String), "the case's name",
                static_cast<uint32_t>(field("src")), pc, opcode);
            !checked)
            return checked;
        set("dst", Plain);
        return {};
    case Opcode::EnumToDebuggerVariant:
        set("dst", idOf(ValueType::DebuggerVariant));
        return {};
    case Opcode::LoadString:
        set("dst", idOf(ValueType::String), CallerLasting);
        return {};
    case Opcode::LoadSubscriptString:
        // A character of a text.
        if (auto checked = checkForm(formAt("container"), idOf(ValueType::String), "the text",
                static_cast<uint32_t>(field("container")), pc, opcode);
            !checked)
            return checked;
        set("dst", idOf(ValueType::String));
        return {};
    case Opcode::EnumToString:
        set("dst", idOf(ValueType::String));
        return {};
    case Opcode::LoadRegex:
        set("dst", idOf(ValueType::Regex));
        return {};
    case Opcode::LoadSubscriptJson:
    case Opcode::LoadSubscriptJsonArray:
    case Opcode::StoreSubscriptJson:
    case Opcode::StoreSubscriptJsonArray: {
        // A JSON value's member (by a text) or element (by a number): the
        // container and a value stored are JSON values.
        constexpr uint8_t Json = idOf(ValueType::Json);
        auto holds = [&](const char* role, uint8_t wanted, const char* what) -> KResult<void> {
            return field(role) < 0
                ? KResult<void>()
                : checkForm(formAt(role), wanted, what, static_cast<uint32_t>(field(role)), pc, opcode);
        };
        if (auto checked = holds("container", Json, "the container"); !checked)
            return checked;
        if (auto checked = holds("key", idOf(ValueType::String), "the key"); !checked)
            return checked;
        if (auto checked = holds("value", Json, "the value"); !checked)
            return checked;
        set("dst", Json);
        return {};
    }
    case Opcode::LoadKivoMember:
    case Opcode::LoadKivoStatic:
    case Opcode::LoadKivoObjMember: {
        // The default first; the member's value replaces it when it is read.
        // A cell reads its value into the default's storage: the two are
        // values of one type.
        // An alias reads as the member it stands for, found as it runs: the
        // read is refused there unless that member's values are of the
        // default's form.
        if (dispatcher() == HandleOps::AliasDispatcherId) {
            set("dst", op0Form(defaultForm()));
            return {};
        }
        const uint8_t read = merge(defaultForm(), typing.ofDispatcher(dispatcher()));
        if (read == Conflict)
            return fail("a member of " + std::string(RegisterType::name(typing.ofDispatcher(dispatcher()))) +
                " read over a default of " + RegisterType::name(defaultForm()) + " in " + at(pc, opcode));
        set("dst", read);
        return {};
    }
    case Opcode::StoreKivoMember:
    case Opcode::StoreKivoStatic:
    case Opcode::StoreKivoObjMember:
        // A store through an alias reaches a member found as it runs: what
        // it stores is recorded, and compared with that member there.
        if (dispatcher() == HandleOps::AliasDispatcherId) {
            if (m_types)
                m_types->handedForms[m_entry + pc] = formAt("value");
            return {};
        }
        // The cell copies the value in as its own type.
        return checkForm(formAt("value"), typing.ofDispatcher(dispatcher()), "the value stored",
            static_cast<uint32_t>(field("value")), pc, opcode);
    case Opcode::Binop:
    case Opcode::BinopConstLeft:
    case Opcode::BinopConstRight: {
        const uint32_t op = static_cast<uint32_t>(field("op"));
        if (textOperator(op)) {
            if (auto checked = textOperands(); !checked)
                return checked;
        }
        if (op >= IntrinsicOperators::BinaryIntrinsics) {
            if (auto checked = typedOperands(op); !checked)
                return checked;
            set("dst", typing.operatorResult(OperatorTable::Binary, op));
            return {};
        }
        set("dst", binaryResult(op));
        return {};
    }
    case Opcode::Unop: {
        const uint32_t op = static_cast<uint32_t>(field("op"));
        const uint8_t operand = typing.operatorOperand(OperatorTable::Unary, op);
        if (auto checked =
                checkForm(formAt("src"), operand, "the operand", static_cast<uint32_t>(field("src")), pc, opcode);
            !checked)
            return checked;
        // A copy or an append writes into the value its destination holds
        // the address of, which keeps its form.
        if (typing.writesThrough && typing.writesThrough(op))
            return checkForm(
                formAt("dst"), operand, "the destination", static_cast<uint32_t>(field("dst")), pc, opcode);
        set("dst", typing.operatorResult(OperatorTable::Unary, op));
        return {};
    }
    case Opcode::LoadOptArgument: {
        // A named argument, or the default named where it is missing: a value
        // of the default's type. Calls through function values hand over
        // named values of the forms read here (compared as they run).
        const uint8_t form = op0Form(defaultForm());
        if (m_types && form != Any) {
            const uint32_t name = static_cast<uint32_t>(field("name"));
            auto& named = m_types->namedReads[m_entry].named;
            auto found = std::find_if(named.begin(), named.end(), [&](const auto& read) { return read.first == name; });
            if (found == named.end())
                named.emplace_back(name, form);
            else if (found->second != form)
                return fail("named argument " + std::to_string(name) + " read as two types in " + at(pc, opcode));
        }
        set("dst", form);
        return {};
    }
    case Opcode::LoadArgument: {
        // A declared parameter holds a value of its type (or nothing: a
        // caller may pass fewer arguments); the call boundary compares the
        // declaration with what the caller hands over.
        const uint32_t index = static_cast<uint32_t>(field("index"));
        set("dst", m_declared && index < m_declared->parameters.size() ? m_declared->parameters[index] : Any,
            CallerLasting);
        return {};
    }
    case Opcode::CallFunction:
    case Opcode::CallKivoMember:
    case Opcode::CallKivoStatic:
    case Opcode::CallKivoObjMember: {
        // The callee is known only at run time: the site's record (what the
        // arguments hold, what the result's default says it expects) is
        // compared with the callee's declaration before it runs (a script
        // function; a component's method; natives keep their default).
        if (opcode == static_cast<uint32_t>(Opcode::CallFunction)) {
            if (auto checked = checkForm(formAt("function"), idOf(ValueType::Closure), "the function",
                    static_cast<uint32_t>(field("function")), pc, opcode);
                !checked)
                return checked;
        }
        const uint8_t expected = op0Form(defaultForm());
        if (m_types) {
            FunctionTypes& site = m_types->callSites[m_entry + pc];
            site.result = expected;
            const int64_t base = field("args"), n = field("argc");
            site.parameters.assign(forms.begin() + (base + 1), forms.begin() + (base + 1 + n));
            site.named.clear();
            const uint64_t list = readField<uint64_t>(instruction, static_cast<uint32_t>(roleOffset(opcode, "named")));
            if (list >= 4) {
                const char* at = m_image + (list & ~uint64_t(3));
                const uint32_t count = readField<uint32_t>(at, 0);
                for (uint32_t i = 0; i < count; ++i) {
                    const auto entry = readField<NamedArgumentEntry>(at + 4, i * sizeof(NamedArgumentEntry));
                    site.named.emplace_back(entry.nameId, forms[entry.registerIndex]);
                }
            }
        }
        // The callee reads its arguments and writes none of them.
        set("dst", expected);
        return {};
    }
    case Opcode::LoadLoc:
    case Opcode::LoadLocPointer: {
        // A slot that holds a value in place: its address is a value of the
        // slot's type, its first word none. A word slot holds a number or an
        // object's address; the address of a word is not typed.
        uint8_t slot = Any;
        if (auto checked = scopeSlot(slot); !checked)
            return checked;
        if (addressOfValue(slot) || slot == Conflict)
            set("dst", opcode == static_cast<uint32_t>(Opcode::LoadLocPointer) ? slot : Conflict, ScopeLasting);
        else
            set("dst", opcode == static_cast<uint32_t>(Opcode::LoadLoc) ? slot : Any);
        return {};
    }
    case Opcode::StoreLoc: {
        // A word stored over a value held in place would leave the slot
        // holding no value of its type; a slot the collector marks as an
        // object takes objects only.
        uint8_t slot = Any;
        if (auto checked = scopeSlot(slot); !checked)
            return checked;
        if (addressOfValue(slot) || slot == Conflict)
            return fail("a word stored over the scope slot of " + std::string(RegisterType::name(slot)) + " in " +
                at(pc, opcode));
        if (slot == ObjectForm)
            return checkObject(
                formAt("value"), "the value stored in a scope slot", static_cast<uint32_t>(field("value")), pc, opcode);
        return {};
    }
    case Opcode::Ret:
    case Opcode::StoreLocPointer: {
        if (opcode == static_cast<uint32_t>(Opcode::StoreLocPointer)) {
            // The copy writes a value of the slot's type: a word into a word
            // slot, a value type's copy into a slot of that type.
            uint8_t slot = Any;
            if (auto checked = scopeSlot(slot); !checked)
                return checked;
            const bool wordCopy = static_cast<int32_t>(field("copyOp")) == WordCopyOperator;
            if (slot == Conflict || (addressOfValue(slot) == wordCopy && slot != Any))
                return fail("a copy into the scope slot of " + std::string(RegisterType::name(slot)) +
                    " that writes another size of value in " + at(pc, opcode));
            if (auto checked = checkForm(formAt("value"), slot == Plain ? Any : slot,
                    "the value stored in a scope slot", static_cast<uint32_t>(field("value")), pc, opcode);
                !checked)
                return checked;
            // The copy writes into the slot as its operand's type.
            const uint8_t copied =
                wordCopy ? Any : typing.operatorOperand(OperatorTable::Unary, static_cast<uint32_t>(field("copyOp")));
            if (!RegisterType::fits(copied, slot == Plain ? Any : slot) && copied != Any)
                return fail("a copy of " + std::string(RegisterType::name(copied)) + " into the scope slot of " +
                    RegisterType::name(slot) + " in " + at(pc, opcode));
        }
        if (opcode == static_cast<uint32_t>(Opcode::Ret) && m_declared) {
            if (auto checked = checkForm(formAt("value"), m_declared->result, "the returned value",
                    static_cast<uint32_t>(field("value")), pc, opcode);
                !checked)
                return checked;
            // The caller's result takes a value of the declared type.
            const int32_t copyOp = static_cast<int32_t>(field("copyOp"));
            const uint8_t copied = copyOp == WordCopyOperator
                ? Any
                : typing.operatorOperand(OperatorTable::Unary, static_cast<uint32_t>(copyOp));
            if (copied != Any && !RegisterType::fits(copied, m_declared->result))
                return fail("a return copying " + std::string(RegisterType::name(copied)) + " from a function of " +
                    RegisterType::name(m_declared->result) + " in " + at(pc, opcode));
        }
        // The copy operator reads the value through the address the
        // register holds. A returned word outlives the frame: the address of
        // a temporary or of a slot of the frame's scope may not be it.
        const uint32_t op = static_cast<uint32_t>(field("copyOp"));
        // (Register 0 is the one results are dropped into: returning it
        // returns nothing.)
        const uint32_t value = static_cast<uint32_t>(field("value"));
        const uint8_t form = forms[value];
        if (opcode == static_cast<uint32_t>(Opcode::Ret) && static_cast<int32_t>(op) == WordCopyOperator &&
            value != 0 && (form == Released || (addressOfValue(form) && forms[m_cells + value] < CallerLasting)))
            return fail("the value returned as a word in register " + std::to_string(value) + " of " + at(pc, opcode) +
                " holds " + RegisterType::name(form) + ", the address of a value");
        if (static_cast<int32_t>(op) != WordCopyOperator) {
            // A conversion in its place would leave the caller's result
            // holding a new temporary of this frame, released as it leaves.
            if (opcode == static_cast<uint32_t>(Opcode::Ret) && typing.isCopy && !typing.isCopy(op))
                return fail("the value of " + at(pc, opcode) + " is written by unary operator " + std::to_string(op) +
                    ", which copies no value");
            if (auto checked = checkForm(formAt("value"), typing.operatorOperand(OperatorTable::Unary, op), "the value",
                    static_cast<uint32_t>(field("value")), pc, opcode);
                !checked)
                return checked;
        }
        return {};
    }
    case Opcode::InplaceKivoStaticOp:
    case Opcode::InplaceKivoMemberOp:
    case Opcode::InplaceKivoObjMemberOp: {
        // The member's value, read over the default, is the left operand
        // and takes the result; an alias's is that of its default (the read
        // is checked against it as it runs).
        uint8_t cell = op0Form(defaultForm());
        if (dispatcher() != HandleOps::AliasDispatcherId) {
            cell = merge(defaultForm(), typing.ofDispatcher(dispatcher()));
            if (cell == Conflict)
                return fail("a member of " + std::string(RegisterType::name(typing.ofDispatcher(dispatcher()))) +
                    " read over a default of " + RegisterType::name(defaultForm()) + " in " + at(pc, opcode));
        }
        if (auto checked = inplaceOperands(cell); !checked)
            return checked;
        set("value", Any);
        return {};
    }
    case Opcode::Nullop: {
        const int64_t op = field("op");
        set("dst", op > 0 ? typing.ofDefault(static_cast<uint32_t>(op)) : Any);
        return {};
    }
    case Opcode::CallCallable: {
        const uint32_t member = static_cast<uint32_t>(field("member"));
        if (auto checked = checkForm(formAt("receiver"), typing.memberReceiver(member), "the receiver",
                static_cast<uint32_t>(field("receiver")), pc, opcode);
            !checked)
            return checked;
        const int64_t base = field("args"), n = field("argc");
        for (int64_t i = 1; i <= n; ++i) {
            const uint32_t reg = static_cast<uint32_t>(base + i);
            const uint8_t wanted = typing.memberArgument(member, static_cast<uint32_t>(i - 1));
            // A value of any type is handed over as the debugger variant made
            // for it just before the call: nothing of another form, nor a
            // register the code does not type, may stand for one.
            if (wanted == idOf(ValueType::DebuggerVariant) && forms[reg] == Any)
                return fail("an argument in register " + std::to_string(reg) + " of " + at(pc, opcode) +
                    " holds any value, not a DebuggerVariant");
            if (auto checked = checkForm(forms[reg], wanted, "an argument", reg, pc, opcode); !checked)
                return checked;
        }
        // Named arguments are read by their name id as the member's list
        // types them; an id it does not list is never handed over.
        const uint64_t list = readField<uint64_t>(instruction, static_cast<uint32_t>(roleOffset(opcode, "named")));
        if (list >= 4 && typing.memberNamedArgument) {
            const char* record = m_image + (list & ~uint64_t(3));
            const uint32_t count = readField<uint32_t>(record, 0);
            for (uint32_t i = 0; i < count; ++i) {
                const auto entry = readField<NamedArgumentEntry>(record + 4, i * sizeof(NamedArgumentEntry));
                const uint8_t wanted = typing.memberNamedArgument(member, entry.nameId);
                if (wanted == Conflict)
                    return fail("named argument " + std::to_string(entry.nameId) + " of " + at(pc, opcode) +
                        " is none that native member " + std::to_string(member) + " takes");
                if (auto checked = checkForm(
                        forms[entry.registerIndex], wanted, "a named argument", entry.registerIndex, pc, opcode);
                    !checked)
                    return checked;
            }
        }
        // What the site hands over, for the members that take their
        // receiver's elements or keys (checked against them as they run).
        if (m_types)
            m_types->callSites[m_entry + pc].parameters.assign(
                forms.begin() + (base + 1), forms.begin() + (base + 1 + n));
        // A member reads its arguments (as cells it is handed, never
        // written) and writes its result alone: argument registers keep
        // what they held, so a local handed to two calls stays typed.
        set("dst", merge(Null, typing.memberResult(member)));
        return {};
    }
    case Opcode::LoadStdlibMember:
    case Opcode::StoreStdlibMember: {
        const uint32_t property = static_cast<uint32_t>(field("property"));
        if (auto checked = checkForm(formAt("receiver"), typing.propertyReceiver(property), "the receiver",
                static_cast<uint32_t>(field("receiver")), pc, opcode);
            !checked)
            return checked;
        // A task's value is of the type the instruction names (the task is
        // checked to hold it as it runs); without one it is untyped, and a
        // value written must be a number.
        if (typing.propertyOfReceiverType && typing.propertyOfReceiverType(property)) {
            const bool load = opcode == static_cast<uint32_t>(Opcode::LoadStdlibMember);
            const int64_t op = field(load ? "defaultOp" : "valueOp");
            const uint8_t named = op > 0 ? typing.ofDefault(static_cast<uint32_t>(op)) : Null;
            if (load) {
                set("dst", op0Form(named));
                return {};
            }
            return checkForm(
                formAt("value"), op0Form(named), "the value", static_cast<uint32_t>(field("value")), pc, opcode);
        }
        // A setter changes the value it is given in place: the receiver
        // keeps its form. It reads the value as the property's type.
        if (opcode == static_cast<uint32_t>(Opcode::LoadStdlibMember)) {
            set("dst", typing.propertyResult(property));
            return {};
        }
        const uint8_t stored = typing.propertyResult(property);
        return checkForm(formAt("value"), stored == Plain ? Any : stored, "the value stored",
            static_cast<uint32_t>(field("value")), pc, opcode);
    }
    case Opcode::Await:
    case Opcode::AwaitArray: {
        // What is awaited: a task, or an array of tasks.
        const bool one = opcode == static_cast<uint32_t>(Opcode::Await);
        if (auto checked = checkForm(formAt(one ? "task" : "tasks"), idOf(one ? ValueType::Task : ValueType::Array),
                "what is awaited", static_cast<uint32_t>(field(one ? "task" : "tasks")), pc, opcode);
            !checked)
            return checked;
        // The saved registers are copied by their layout's copy operators,
        // which read the values as their types.
        const int offset = roleOffset(opcode, "savedLayout");
        const uint64_t layout = readField<uint64_t>(instruction, static_cast<uint32_t>(offset));
        if (layout < 4)
            return {};
        const char* header = m_image + (layout & ~uint64_t(3));
        const uint32_t count = readField<uint32_t>(header, 4);
        for (uint32_t i = 0; i < count; ++i) {
            const auto entry = readField<SavedRegistersLayoutEntry>(header + 8, i * sizeof(SavedRegistersLayoutEntry));
            const uint32_t reg = entry.registerNumber + 1;
            if (entry.copyOp == WordCopyOperator) {
                // A word saved is the address alone: a temporary of the
                // frame it names is gone once the frame is suspended.
                if (addressOfValue(forms[reg]) && !forms[m_cells + reg])
                    forms[reg] = Released;
                continue;
            }
            if (typing.isCopy && !typing.isCopy(static_cast<uint32_t>(entry.copyOp)))
                return fail("saved register " + std::to_string(reg) + " of " + at(pc, opcode) +
                    " is copied by unary operator " + std::to_string(entry.copyOp) + ", which copies no value");
            if (auto checked = checkForm(forms[reg],
                    typing.operatorOperand(OperatorTable::Unary, static_cast<uint32_t>(entry.copyOp)), "a saved value",
                    reg, pc, opcode);
                !checked)
                return checked;
        }
        return {};
    }
    case Opcode::UnpackTaskArray: {
        // The values of an array of tasks, appended to the array the default
        // makes.
        if (auto checked = checkForm(formAt("tasks"), idOf(ValueType::Array), "the tasks",
                static_cast<uint32_t>(field("tasks")), pc, opcode);
            !checked)
            return checked;
        const uint8_t made = defaultForm();
        if (made != idOf(ValueType::Array))
            return fail(
                "the values of " + at(pc, opcode) + " are put in " + RegisterType::name(made) + ", not an Array");
        set("dst", made);
        return {};
    }
    case Opcode::RetBinding:
        if (m_types)
            m_types->handedForms[m_entry + pc] = formAt("value");
        return {};
    case Opcode::Resume:
        // The frame comes back with its saved registers holding what they
        // held at the Await (copies of the same types) and every other
        // register cleared; on the path of a task already done nothing
        // changed. Either way each register keeps its form.
        return {};
    default:
        // Calls may write their argument cells; every other destination
        // holds a value the code does not type.
        arguments(Any);
        set("dst", Any);
        return {};
    }
}

KResult<void> FunctionCheck::checkLayout(const char* layout, bool scope, const Where& where) const
{
    const uint32_t storage = readField<uint32_t>(layout, 0);
    const uint32_t count = readField<uint32_t>(layout, 4);
    if (storage > VerifierTables::MaxLayoutStorage)
        return fail("layout storage of " + std::to_string(storage) + " bytes above the limit in " + where);
    // Where each entry lies (offset, bytes): no two may share a byte, or one
    // value would be set up over another and ended twice.
    std::vector<std::pair<uint64_t, uint64_t>> extents;
    extents.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Every slot holds at least one 8-byte cell.
        uint32_t offset = 0;
        int32_t init = -1, destroy = -1, mark = -1, copy = WordCopyOperator;
        if (scope) {
            const auto entry = readField<ScopeLayoutEntry>(layout + 8, i * sizeof(ScopeLayoutEntry));
            offset = entry.offset;
            init = entry.initOp;
            destroy = entry.destroyOp;
            mark = entry.markOp;
        } else {
            const auto entry = readField<SavedRegistersLayoutEntry>(layout + 8, i * sizeof(SavedRegistersLayoutEntry));
            offset = entry.offset;
            init = entry.initOp;
            destroy = entry.destroyOp;
            mark = entry.markOp;
            copy = entry.copyOp;
            if (uint64_t(entry.registerNumber) + 1 >= m_cells)
                return fail("saved register " + std::to_string(uint64_t(entry.registerNumber) + 1) +
                    " at or above the register count " + std::to_string(m_cells) + " in " + where);
            if (entry.copyOp != WordCopyOperator) {
                if (auto checked = checkIndex(
                        static_cast<uint32_t>(entry.copyOp), m_tables.unaryOperators, "unary operator", where);
                    !checked)
                    return checked;
            }
        }
        if (uint64_t(offset) + 8 > storage)
            return fail("layout slot at " + std::to_string(offset) + " outside its storage of " +
                std::to_string(storage) + " bytes in " + where);
        if (init != -1) {
            if (auto checked = checkNullary(static_cast<uint32_t>(init), NullaryRole::SetsUp, "a slot's set-up", where);
                !checked)
                return checked;
        }
        if (destroy != -1) {
            if (auto checked =
                    checkNullary(static_cast<uint32_t>(destroy), NullaryRole::TearsDown, "a slot's ending", where);
                !checked)
                return checked;
        }
        if (auto checked = checkLayoutOp(mark, m_tables.markFunctions, "mark function", where); !checked)
            return checked;
        if (auto checked = checkSlotTypes(scope, offset, init, destroy, mark, copy, storage, where); !checked)
            return checked;
        extents.emplace_back(offset, slotBytes(init));
    }
    std::sort(extents.begin(), extents.end());
    for (size_t i = 1; i < extents.size(); ++i) {
        if (extents[i].first < extents[i - 1].first + extents[i - 1].second)
            return fail("layout slot at " + std::to_string(extents[i].first) + " overlaps the slot at " +
                std::to_string(extents[i - 1].first) + " in " + where);
    }
    return {};
}

uint64_t FunctionCheck::slotBytes(int32_t init) const
{
    const RegisterTyping* typing = m_tables.typing;
    const uint8_t made = init >= 0 && typing && typing->ofSlotInit ? typing->ofSlotInit(init) : RegisterType::Null;
    return slotBytesOf(made);
}

KResult<void> FunctionCheck::checkSlotTypes(bool scope, uint32_t offset, int32_t init, int32_t destroy, int32_t mark,
    int32_t copy, uint32_t storage, const Where& where) const
{
    const RegisterTyping* typing = m_tables.typing;
    if (!typing || !typing->ofSlotInit || !typing->ofSlotEnd)
        return {};
    // A value set up in place is ended, and copied into, as a value of the
    // same type, and fits the storage.
    const uint8_t made = init >= 0 ? typing->ofSlotInit(init) : RegisterType::Null;
    const uint8_t ended = destroy >= 0 ? typing->ofSlotEnd(destroy) : RegisterType::Null;
    const std::string at = "layout slot at " + std::to_string(offset) + " in " + where.text();
    if (made != RegisterType::Null && ended != RegisterType::Null && made != RegisterType::Any &&
        ended != RegisterType::Any && made != ended)
        return fail(at + " is set up as " + RegisterType::name(made) + " and ended as " + RegisterType::name(ended));
    if (RegisterType::addressOfValue(made) && uint64_t(offset) + slotBytesOf(made) > storage)
        return fail(at + " holds a value of " + RegisterType::name(made) + " past its storage of " +
            std::to_string(storage) + " bytes");
    // The collector reads the slot as what it holds: a value set up in place
    // through its type's own routine (arrays and dictionaries also through the
    // collector's routines for them), a word as an object. A slot may go
    // unmarked (a value that holds no collected references).
    if (mark != -1 && made != RegisterType::Any) {
        bool reads = false;
        if (RegisterType::addressOfValue(made)) {
            reads = static_cast<uint32_t>(mark) == TypeDescriptor::at(made).markOp ||
                (mark == 1 && made == idOf(ValueType::Array)) || (mark == 2 && made == idOf(ValueType::Dictionary));
        } else {
            reads = mark == 0 && made != RegisterType::Plain;
        }
        if (!reads)
            return fail(at + " holds " +
                (made == RegisterType::Null ? std::string("a word") : std::string(RegisterType::name(made))) +
                " and is marked by the collector's routine " + std::to_string(mark));
    }
    if (scope || init < 0)
        return {};
    if (copy == WordCopyOperator)
        return fail(at + " sets a value up and is copied into as a word");
    const uint8_t copied = typing->operatorOperand
        ? typing->operatorOperand(OperatorTable::Unary, static_cast<uint32_t>(copy))
        : RegisterType::Any;
    if (made != RegisterType::Any && copied != RegisterType::Any && copied != made)
        return fail(
            at + " is set up as " + RegisterType::name(made) + " and copied into as " + RegisterType::name(copied));
    return {};
}

// A suspension resumes at the Resume that follows it and goes on after that
// Resume when it does not suspend; the frame it leaves behind keeps its scope,
// so the scope must be a counted one, and an asynchronous function's own task
// (flag bit 0) sits at the start of its scope.
KResult<void> FunctionCheck::checkSuspension(uint64_t pc, uint32_t opcode)
{
    const Where where = at(pc, opcode);
    const uint64_t next = pc + opcodeTable[opcode].size;
    const uint32_t resumeSize = opcodeTable[static_cast<uint32_t>(Opcode::Resume)].size;
    // The instruction after the Resume is where a frame that did not suspend goes on.
    if (next + resumeSize >= m_codeBytes ||
        readField<int64_t>(m_code + next, 0) != VME::handlerTable()[static_cast<uint32_t>(Opcode::Resume)])
        return fail(where + " is not followed by a Resume");
    const auto* frame = reinterpret_cast<const InitFrameInstruction*>(m_code);
    const bool hasScope = frame->scopeLayout >= 4;
    if (hasScope && !(frame->frameWord & FrameFlags::HeapScope))
        return fail(where + " suspends a function whose scope lives on the native stack");
    if (operandsAt<Op::Await>(m_code + pc).flags & 1) {
        const uint32_t storage = hasScope ? readField<uint32_t>(m_image + (frame->scopeLayout & ~uint64_t(3)), 0) : 0;
        if (storage < 8)
            return fail(where + " hands over the function's own task, but its scope holds none");
    }
    return {};
}

KResult<void> FunctionCheck::checkOperand(uint64_t pc, uint32_t opcode, const Operand& operand)
{
    const char* instruction = m_code + pc;
    const Where where = at(pc, opcode);
    const uint32_t word32 = readField<uint32_t>(instruction, operand.offset);
    const uint64_t word64 = operandWidth(operand.kind) == 8 ? readField<uint64_t>(instruction, operand.offset) : 0;
    switch (operand.kind) {
    case OperandKind::Reg:
        return checkRegister(word32, where);
    case OperandKind::ArgBase: {
        // The arguments are registers base + 1 to base + count; the count
        // precedes the base in every call instruction.
        const Operand* count = nullptr;
        for (const Operand& other : opcodeTable[opcode].operands) {
            if (other.kind == OperandKind::Count)
                count = &other;
        }
        const uint32_t n = count ? readField<uint32_t>(instruction, count->offset) : 0;
        if (n && uint64_t(word32) + n >= m_cells)
            return fail("arguments " + std::to_string(word32 + 1) + " to " + std::to_string(uint64_t(word32) + n) +
                " reach past the register count " + std::to_string(m_cells) + " in " + where);
        return {};
    }
    case OperandKind::ImageRef:
        // A text, a pattern or a colour's key is read as a string of the image.
        if (word64 >= 4 && operand.role &&
            (std::strcmp(operand.role, "text") == 0 || std::strcmp(operand.role, "pattern") == 0 ||
                std::strcmp(operand.role, "key") == 0)) {
            if (!keepString(word64 & ~uint64_t(3)))
                return fail("the text of " + where + " is no string of the image");
            return {};
        }
        return checkReference(word64, 1, where);
    case OperandKind::SourceWord:
        return checkReference(word64, 1, where); // InitFrame's own, checked as a string in run
    case OperandKind::FunctionRef: {
        if (auto checked = checkReference(word64, sizeof(FunctionInfo), where); !checked)
            return checked;
        if (word64 >= 4) {
            const uint64_t code = readField<uint64_t>(m_image + (word64 & ~uint64_t(3)), 0);
            if (code < 4)
                return fail("the function record of " + where + " has no code");
            keep(word64 & ~uint64_t(3), sizeof(FunctionInfo));
            m_pending.push_back(code & ~uint64_t(3));
            m_closures.push_back(code & ~uint64_t(3));
        }
        return {};
    }
    case OperandKind::ScopeLayout:
    case OperandKind::SavedLayout: {
        if (word64 < 4)
            return {};
        const uint64_t offset = word64 & ~uint64_t(3);
        if (!inImage(offset, 8))
            return fail("layout reference " + hex(word64) + " outside the image in " + where);
        const uint32_t entries = readField<uint32_t>(m_image + offset, 4);
        const uint64_t entryBytes =
            operand.kind == OperandKind::ScopeLayout ? sizeof(ScopeLayoutEntry) : sizeof(SavedRegistersLayoutEntry);
        if (!inImage(offset + 8, uint64_t(entries) * entryBytes))
            return fail("layout " + hex(word64) + " reaches past the image in " + where);
        keep(offset, 8 + uint64_t(entries) * entryBytes);
        return checkLayout(m_image + offset, operand.kind == OperandKind::ScopeLayout, where);
    }
    case OperandKind::NamedArgs: {
        if (word64 < 4)
            return {};
        const uint64_t offset = word64 & ~uint64_t(3);
        if (!inImage(offset, 4))
            return fail("named-argument list " + hex(word64) + " outside the image in " + where);
        const uint32_t count = readField<uint32_t>(m_image + offset, 0);
        if (!inImage(offset + 4, uint64_t(count) * sizeof(NamedArgumentEntry)))
            return fail("named-argument list " + hex(word64) + " reaches past the image in " + where);
        keep(offset, 4 + uint64_t(count) * sizeof(NamedArgumentEntry));
        for (uint32_t i = 0; i < count; ++i) {
            const auto entry = readField<NamedArgumentEntry>(m_image + offset + 4, i * sizeof(NamedArgumentEntry));
            if (auto checked = checkRegister(entry.registerIndex, where); !checked)
                return checked;
        }
        return {};
    }
    case OperandKind::ClassWord:
        return (word64 & 3) == 2 ? checkReference(word64, 8, where) : KResult<void>();
    case OperandKind::EnumRef:
        if (word64 & 1)
            return checkIndex(
                static_cast<uint32_t>(std::min<uint64_t>(word64 >> 1, 0xFFFFFFFEu)), m_tables.enums, "enum", where);
        // A compiled enumeration's record is read in place as an EnumType.
        if (word64 >= 4 && (word64 & ~uint64_t(3)) % 8)
            return fail("the enumeration record " + hex(word64) + " of " + where + " is not 8-aligned");
        return checkReference(word64, 1, where);
    case OperandKind::BinaryOp:
        return checkIndex(word32, m_tables.binaryOperators, "binary operator", where);
    case OperandKind::UnaryOp:
        return checkIndex(word32, m_tables.unaryOperators, "unary operator", where);
    case OperandKind::NullaryOp:
        // Nullop writes the made value into its register. NullopLocPointer
        // would set a value up over a live scope slot (losing or ending the
        // value there twice); the code generator never emits it.
        if (opcode == static_cast<uint32_t>(Opcode::NullopLocPointer))
            return fail(where + " sets a value up over a live scope slot");
        return checkNullary(word32, NullaryRole::Makes, "a value", where);
    case OperandKind::DefaultId:
        return word32 == 0 ? KResult<void>() : checkNullary(word32, NullaryRole::Makes, "a default", where, "default");
    case OperandKind::StdlibProperty:
        return checkIndex(word32, m_tables.stdlibProperties, "standard library property", where);
    case OperandKind::NativeMember:
        return checkIndex(word32, m_tables.nativeMembers, "native member", where);
    case OperandKind::TypeIndex:
        return checkIndex(word32, m_tables.componentTypes, "type", where);
    case OperandKind::PropRef:
        return checkIndex(readField<PropertyOperand>(instruction, operand.offset).dispatcher, m_tables.dispatchers,
            "dispatcher", where);
    case OperandKind::Jump:
        // Summed as unsigned words: a distance from the image may be any
        // value, and a target that wraps lands on no instruction.
        m_jumps.emplace_back(pc, static_cast<int64_t>(pc + operand.offset + word64));
        return {};
    case OperandKind::BackDistance:
        if (word64 != pc)
            return fail("the back distance of " + where + " does not reach the function's InitFrame");
        return {};
    case OperandKind::FrameWord:
        if (pc != 0 && registerCells(word32) != m_cells)
            return fail("a second InitFrame with another register count in " + where);
        return {};
    default:
        return {};
    }
}

} // namespace

VerifierTables VerifierTables::current()
{
    VerifierTables tables;
    tables.binaryOperators = s_binaryOperators;
    tables.unaryOperators = s_unaryOperators;
    tables.nullaryOperators = s_nullaryOperators;
    tables.stdlibProperties = s_stdlibProperties;
    tables.nativeMembers = s_nativeMembers;
    tables.componentTypes = ComponentTypeRegistry::instance()->typeCount();
    tables.dispatchers = HandleOps::dispatcherCount();
    tables.enums = TypeRegistry::enumCount();
    tables.markFunctions = GC::markFunctionCount();
    tables.nullaryRoles = IntrinsicOperators::nullaryRoles();
    tables.objectDefault = TypeDescriptor::at(ValueType::Object).newOp[0];
    tables.typing = RegisterTyping::process();
    return tables;
}

void VerifierTables::setOperatorTableSizes(uint32_t binary, uint32_t unary, uint32_t nullary)
{
    s_binaryOperators = binary;
    s_unaryOperators = unary;
    s_nullaryOperators = nullary;
}

void VerifierTables::setStdlibTableSizes(uint32_t properties, uint32_t nativeMembers)
{
    s_stdlibProperties = properties;
    s_nativeMembers = nativeMembers;
}

bool ModuleTypes::callFits(const FunctionTypes* site, const FunctionTypes* callee, const FunctionTypes* namedReads)
{
    if (site && namedReads) {
        for (const auto& [name, handed] : site->named) {
            for (const auto& [read, wanted] : namedReads->named) {
                if (read == name && !RegisterType::fits(handed, wanted))
                    return false;
            }
        }
    }
    if (!callee)
        return !site || site->result == RegisterType::Any;
    if (site && !RegisterType::fits(callee->result, site->result))
        return false;
    for (size_t i = 0; i < callee->parameters.size(); ++i) {
        const uint8_t handed = site && i < site->parameters.size() ? site->parameters[i] : RegisterType::Null;
        if (site && !RegisterType::fits(handed, callee->parameters[i]))
            return false;
    }
    return true;
}

KResult<void> ModuleVerifier::verify(const char* image, size_t imageBytes, const std::vector<uint64_t>& functions,
    const VerifierTables& tables, ModuleTypes* types, ImageExtents* kept)
{
    // The extents are handed over only for code accepted whole.
    ImageExtents extents;
    std::vector<uint64_t> pending(functions.rbegin(), functions.rend());
    std::unordered_map<uint64_t, std::unique_ptr<FunctionCheck>> checks;
    std::vector<uint64_t> order;
    while (!pending.empty()) {
        const uint64_t entry = pending.back();
        pending.pop_back();
        if (checks.count(entry))
            continue;
        auto check = std::make_unique<FunctionCheck>(
            image, imageBytes, tables, pending, tables.typing ? types : nullptr, kept ? &extents : nullptr);
        if (auto checked = check->run(entry); !checked)
            return checked;
        checks.emplace(entry, std::move(check));
        order.push_back(entry);
    }
    auto accepted = [&]() -> KResult<void> {
        if (kept) {
            // A layout or text named by many instructions is kept once.
            std::sort(extents.begin(), extents.end());
            extents.erase(std::unique(extents.begin(), extents.end()), extents.end());
            kept->insert(kept->end(), extents.begin(), extents.end());
        }
        return {};
    };
    if (!tables.typing)
        return accepted();

    // The scopes a function's code reaches: its frame's (its own, or else
    // the one its function value captured) and those enclosing it. A
    // function value captures the frame scope of the code that makes it;
    // code run otherwise (handlers, bindings, methods) captures none.
    std::unordered_set<uint64_t> made;
    for (const uint64_t entry : order)
        made.insert(checks[entry]->closures().begin(), checks[entry]->closures().end());
    std::unordered_map<uint64_t, std::vector<uint64_t>> captured;
    std::vector<uint64_t> work;
    for (const uint64_t entry : order) {
        if (!made.count(entry)) {
            captured.emplace(entry, std::vector<uint64_t>{});
            work.push_back(entry);
        }
    }
    auto frameScopes = [&](uint64_t entry) {
        std::vector<uint64_t> scopes;
        if (const uint64_t own = checks[entry]->ownLayout())
            scopes.push_back(own);
        const std::vector<uint64_t>& outer = captured[entry];
        scopes.insert(scopes.end(), outer.begin(), outer.end());
        return scopes;
    };
    // Functions made only by functions they make (a function making values
    // of itself) are entered first without a captured scope.
    for (size_t next = 0;;) {
        while (!work.empty()) {
            const uint64_t maker = work.back();
            work.pop_back();
            const std::vector<uint64_t> scopes = frameScopes(maker);
            for (const uint64_t made : checks[maker]->closures()) {
                auto [at, added] = captured.emplace(made, scopes);
                if (added)
                    work.push_back(made);
                else if (at->second != scopes)
                    return refusal(("bytecode of the function at " + hex(made) +
                        ": its function values are made in scopes of different layouts")
                                       .c_str());
            }
        }
        while (next < order.size() && captured.count(order[next]))
            ++next;
        if (next == order.size())
            break;
        captured.emplace(order[next], std::vector<uint64_t>{});
        work.push_back(order[next]);
    }
    for (const uint64_t entry : order) {
        if (auto checked = checks[entry]->typeWith(frameScopes(entry)); !checked)
            return checked;
    }
    return accepted();
}

namespace {

constexpr uint64_t MachineHeaderBytes = 32;
constexpr uint64_t StateEntryBytes = 24;
constexpr uint32_t MaxMachineSlots = 1024;

bool fits(size_t imageBytes, uint64_t offset, uint64_t bytes)
{
    return offset <= imageBytes && imageBytes - offset >= bytes;
}

template <class T>
T readAt(const char* image, uint64_t offset)
{
    T value;
    std::memcpy(&value, image + offset, sizeof value);
    return value;
}

KError machineFail(uint64_t header, const std::string& what)
{
    return refusal(("state machine table at " + hex(header) + ": " + what).c_str());
}

} // namespace

KResult<void> ModuleVerifier::verifyMachine(const char* image, size_t imageBytes, uint64_t header, ImageExtents* kept)
{
    if (header < 4 || header % 8 != 0 || !fits(imageBytes, header, MachineHeaderBytes))
        return machineFail(header, "the header lies outside the image");
    const uint16_t slots = readAt<uint16_t>(image, header + 24);
    if (slots == 0 || slots > MaxMachineSlots)
        return machineFail(header, "slot count " + std::to_string(slots) + " outside 1 to 1024");
    const uint32_t count = readAt<uint32_t>(image, header + 8);
    const uint64_t list = readAt<uint64_t>(image, header + 16) & ~uint64_t(3);
    if (count == 0) {
        if (kept)
            kept->emplace_back(header, MachineHeaderBytes);
        return {};
    }
    if (list < 4 || list % 4 != 0 || !fits(imageBytes, list, 4 * uint64_t(count)))
        return machineFail(
            header, "the eventless list of " + std::to_string(count) + " entries lies outside the image");
    std::vector<uint32_t> offsets(count);
    std::memcpy(offsets.data(), image + list, 4 * size_t(count));
    ImageExtents checked;
    if (auto transitions = verifyTransitions(image, imageBytes, header, offsets.data(), count, &checked); !transitions)
        return transitions;
    if (kept) {
        kept->insert(kept->end(), checked.begin(), checked.end());
        kept->emplace_back(header, MachineHeaderBytes);
        kept->emplace_back(list, 4 * uint64_t(count));
    }
    return {};
}

KResult<void> ModuleVerifier::verifyTransitions(
    const char* image, size_t imageBytes, uint64_t header, const uint32_t* offsets, size_t count, ImageExtents* kept)
{
    // Handed over only when every entry is accepted.
    ImageExtents checked;
    auto keep = [&](uint64_t offset, uint64_t bytes) {
        if (kept)
            checked.emplace_back(offset, bytes);
    };
    const uint16_t slots = readAt<uint16_t>(image, header + 24);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t offset = offsets[i];
        const uint64_t at = header + offset;
        const std::string where = "transition entry at +" + std::to_string(offset);
        if (offset < MachineHeaderBytes || offset % 8 != 0 || !fits(imageBytes, at, 42))
            return machineFail(header, where + " lies outside the image");
        const uint16_t n = readAt<uint16_t>(image, at + 40);
        if (!fits(imageBytes, at, 42 + 2 * uint64_t(n)))
            return machineFail(header, where + " lies outside the image");
        keep(at, 42 + 2 * uint64_t(n));
        // The state entries come before every transition entry: the states
        // an entry may name are those whose entries lie before it.
        const uint64_t states = (offset - MachineHeaderBytes) / StateEntryBytes;
        auto checkState = [&](uint32_t id) -> KResult<void> {
            if (id >= states)
                return machineFail(header, where + " names state " + std::to_string(id) + " beyond the machine");
            const uint64_t entry = header + MachineHeaderBytes + StateEntryBytes * id;
            keep(entry, StateEntryBytes);
            const uint16_t parent = readAt<uint16_t>(image, entry + 2);
            if (id != 0 && parent >= id)
                return machineFail(header,
                    "state " + std::to_string(id) + " has chain parent " + std::to_string(parent) + " not before it");
            for (uint64_t handler : {readAt<uint64_t>(image, entry + 8), readAt<uint64_t>(image, entry + 16)}) {
                if (handler >= 4 && !fits(imageBytes, handler & ~uint64_t(3), 32))
                    return machineFail(header, "a handler of state " + std::to_string(id) + " lies outside the image");
                if (handler >= 4 && (handler & ~uint64_t(3)) % 8)
                    return machineFail(header, "a handler of state " + std::to_string(id) + " is not 8-aligned");
            }
            return {};
        };
        for (uint64_t field : {uint64_t(28), uint64_t(32)}) {
            const uint32_t ref = readAt<uint32_t>(image, at + field);
            const uint32_t id = Vador::refId(ref), size = Vador::refCount(ref), slot = Vador::refSlot(ref);
            if ((ref >> 30) != 0 || size == 0 || id + size > states)
                return machineFail(header, where + " names states beyond the machine");
            if (slot >= slots)
                return machineFail(header, where + " names slot " + std::to_string(slot) + " past the slot count");
            if (auto checked = checkState(id); !checked)
                return checked;
        }
        const uint16_t first = readAt<uint16_t>(image, at + 38);
        if (uint32_t(first) + n > slots)
            return machineFail(header,
                where + " writes slots " + std::to_string(first) + " to " + std::to_string(first + n) +
                    " past the slot count " + std::to_string(slots));
        if (auto checked = checkState(readAt<uint16_t>(image, at + 36)); !checked)
            return checked;
        for (uint16_t s = 0; s < n; ++s) {
            const uint16_t value = readAt<uint16_t>(image, at + 42 + 2 * uint64_t(s));
            if (value == 0)
                continue;
            // The chain of every state written is walked at run time.
            for (uint32_t id = value; id != 0;
                 id = readAt<uint16_t>(image, header + MachineHeaderBytes + StateEntryBytes * id + 2)) {
                if (auto checked = checkState(id); !checked)
                    return checked;
            }
        }
        const uint64_t function = readAt<uint64_t>(image, at + 16) & ~uint64_t(3);
        if (function >= 4 && !fits(imageBytes, function, 8))
            return machineFail(header, where + " has a condition outside the image");
    }
    if (kept) {
        std::sort(checked.begin(), checked.end());
        checked.erase(std::unique(checked.begin(), checked.end()), checked.end());
        kept->insert(kept->end(), checked.begin(), checked.end());
    }
    return {};
}

KResult<void> ModuleVerifier::verifyReceiver(
    const char* image, size_t imageBytes, uint64_t header, uint64_t receiver, ImageExtents* kept)
{
    if (receiver % 8 != 0 || !fits(imageBytes, receiver, 28))
        return machineFail(header, "a receiver lies outside the image");
    const uint32_t count = readAt<uint32_t>(image, receiver + 24);
    if (!fits(imageBytes, receiver + 28, 4 * uint64_t(count)))
        return machineFail(header, "a receiver's " + std::to_string(count) + " transitions do not fit the image");
    std::vector<uint32_t> offsets(count);
    std::memcpy(offsets.data(), image + receiver + 28, 4 * size_t(count));
    ImageExtents checked;
    if (auto transitions = verifyTransitions(image, imageBytes, header, offsets.data(), count, &checked); !transitions)
        return transitions;
    if (kept) {
        kept->insert(kept->end(), checked.begin(), checked.end());
        kept->emplace_back(receiver + 8, 20 + 4 * uint64_t(count));
    }
    return {};
}

bool ModuleVerifier::accept(const char* image, size_t imageBytes, const std::vector<uint64_t>& functions,
    const VerifierTables& tables, ModuleTypes* types, ImageExtents* kept)
{
    auto checked = verify(image, imageBytes, functions, tables, types, kept);
    if (!checked) {
        logRefusal(checked.error());
        return false;
    }
    return true;
}

} // namespace Ruda::VM
