// The selector's core: emitting records, function prologues, block layout,
// jumps, module data and finishing.

#include "compiler/codegen/instruction_selection.h"

#include "compiler/codegen/bytecode_encoding.h"
#include "compiler/codegen/bytecode_printer.h"
#include "vm/debug/debug_data.h"
#include "vm/interpreter/vme.h"
#include "vm/object/enum_type.h"
#include "vm/object/frozen_image_writer.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_words.h"

#include <array>
#include <atomic>

namespace Ruda {

using namespace IR;
using VM::Opcode;

// Notes every operand of the code at codeOffset that names a position of
// the image, by the opcode table's operand kinds: image references other
// than none, compiled classes and compiled enumerations.
namespace {

// The operands of an opcode that can name module data or a debug location:
// members, locations, and the 8-byte operands whose kind holds an image
// offset, a class word or an enumeration. The others (registers, numbers)
// never need a note, so the walk over a block skips them.
struct NotedOperands {
    uint8_t count = 0;
    VM::Operand operands[VM::MaxOperands] = {};
};

constexpr bool mayNeedNote(VM::OperandKind kind)
{
    if (kind == VM::OperandKind::PropRef || kind == VM::OperandKind::Loc)
        return true;
    return VM::operandWidth(kind) == 8 &&
        (VM::isImageReference(kind) || kind == VM::OperandKind::ClassWord || kind == VM::OperandKind::EnumRef);
}

constexpr std::array<NotedOperands, VM::OpcodeCount> notedOperandTable()
{
    std::array<NotedOperands, VM::OpcodeCount> table{};
    for (uint32_t opcode = 0; opcode < VM::OpcodeCount; ++opcode) {
        NotedOperands& noted = table[opcode];
        for (const VM::Operand& operand : VM::opcodeTable[opcode].operands) {
            if (operand.kind == VM::OperandKind::None)
                break;
            if (mayNeedNote(operand.kind))
                noted.operands[noted.count++] = operand;
        }
    }
    return table;
}

constexpr std::array<NotedOperands, VM::OpcodeCount> NotedOperandTable = notedOperandTable();

// The dispatcher of a compiled function's member: its word is the
// function's code cell in the module.
constexpr uint32_t FunctionDispatcher = 5;

// The accesses whose member is a place in the static object.
bool isStaticAccess(uint32_t opcode)
{
    return opcode == uint32_t(Opcode::LoadKivoStatic) || opcode == uint32_t(Opcode::LoadKivoStaticPropRef) ||
        opcode == uint32_t(Opcode::StoreKivoStatic) || opcode == uint32_t(Opcode::InplaceKivoStaticOp) ||
        opcode == uint32_t(Opcode::CallKivoStatic);
}

} // namespace

// Per opcode: the opcode its handler word reads back as (opcodes that share
// a handler read back as the lowest of them), and whether an instruction of
// it can need a note without debug data and with it. Made once, from the
// VM's handler table. walkAll is set when two opcodes sharing a handler
// differ in size, where only a walk over the whole code reads the
// instructions as the VM does.
struct InstructionSelection::EmittedNotes {
    std::array<uint16_t, VM::OpcodeCount> readsAs{};
    std::array<uint8_t, VM::OpcodeCount> noted{}; // bit 0: without debug data, bit 1: with it
    // Whether, without debug data, the only operands that may need a note
    // are members (locations are noted only with debug data): a member is
    // patched once emitted only when an open one is filled, which notes it
    // then, so whether one needs a note is known when it has its words.
    std::array<bool, VM::OpcodeCount> membersOnly{};
    bool walkAll = false;
};

const InstructionSelection::EmittedNotes& InstructionSelection::emittedNotes()
{
    static const EmittedNotes notes = [] {
        EmittedNotes made;
        for (uint32_t opcode = 0; opcode < VM::OpcodeCount; ++opcode) {
            const int found = VM::VME::opcodeOfHandler(VM::VME::handlerTable()[opcode]);
            const uint32_t readsAs = found < 0 ? opcode : uint32_t(found);
            made.readsAs[opcode] = uint16_t(readsAs);
            if (found < 0 || VM::instructionSize(readsAs) != VM::instructionSize(opcode))
                made.walkAll = true;
            const NotedOperands& noted = NotedOperandTable[readsAs];
            bool members = false;
            bool others = false;
            for (uint32_t i = 0; i < noted.count; ++i) {
                const VM::OperandKind kind = noted.operands[i].kind;
                made.noted[opcode] |= kind == VM::OperandKind::Loc ? 2 : 3;
                members = members || kind == VM::OperandKind::PropRef;
                others = others || (kind != VM::OperandKind::PropRef && kind != VM::OperandKind::Loc);
            }
            made.membersOnly[opcode] = members && !others;
        }
        return made;
    }();
    return notes;
}

namespace {

// Per opcode, the last layout found to cover it, plus one (0: none yet). The
// check walks both operand lists, and a compile emits the same few pairs
// over and over; selections on several threads share the table, whose
// entries are only ever verified answers.
std::array<std::atomic<uint16_t>, VM::OpcodeCount> coveringLayout{};

bool coversLayout(Opcode layout, Opcode opcode)
{
    if (layout == opcode)
        return true;
    // An opcode outside the table has no layout.
    if (static_cast<uint32_t>(opcode) >= VM::OpcodeCount || static_cast<uint32_t>(layout) >= VM::OpcodeCount)
        return false;
    std::atomic<uint16_t>& known = coveringLayout[static_cast<uint32_t>(opcode)];
    const uint16_t word = uint16_t(static_cast<uint32_t>(layout) + 1);
    if (known.load(std::memory_order_relaxed) == word)
        return true;
    if (!VM::operandLayoutCovers(layout, opcode))
        return false;
    known.store(word, std::memory_order_relaxed);
    return true;
}

} // namespace

bool InstructionSelection::layoutCovers(Opcode layout, Opcode opcode)
{
    return coversLayout(layout, opcode);
}

void InstructionSelection::noteEmitted(size_t at, uint32_t opcode)
{
    if (opcode >= VM::OpcodeCount || !(m_notes->noted[opcode] & m_notedMask))
        return;
    const uint16_t readsAs = m_notes->readsAs[opcode];
    // An instruction whose members (all it may note) name neither a
    // compiled function nor a static place is left out of the list: most
    // member loads and calls of a binding are of properties.
    if (!m_context.debug && m_notes->membersOnly[opcode] && !membersNeedNotes(at, readsAs))
        return;
    m_noted.push_back({uint32_t(at), readsAs});
}

namespace {

// Whether a member operand of the instruction at pc of code (read as
// opcode) names a compiled function or a static place, which the finish
// notes.
bool membersNeedNotesIn(const uint8_t* code, size_t pc, uint32_t opcode, const std::vector<uint64_t>* staticWords)
{
    const NotedOperands& noted = NotedOperandTable[opcode];
    for (uint32_t i = 0; i < noted.count; ++i) {
        if (noted.operands[i].kind != VM::OperandKind::PropRef)
            continue;
        const auto member = VM::readField<VM::PropertyOperand>(code + pc, noted.operands[i].offset);
        if (member.word < 4 || (member.word >> 63))
            continue;
        if (member.dispatcher == FunctionDispatcher || (isStaticAccess(opcode) && staticWords))
            return true;
    }
    return false;
}

// Notes in image the operands of the instruction at pc of code, placed at
// codeOffset of the module data, that name module data or a static place.
void noteOperandsIn(FrozenImageWriter& image, const uint8_t* code, uint64_t codeOffset, size_t pc, uint32_t opcode,
    bool debug, std::vector<uint64_t>* staticWords)
{
    const NotedOperands& noted = NotedOperandTable[opcode];
    for (uint32_t i = 0; i < noted.count; ++i) {
        const VM::Operand& operand = noted.operands[i];
        if (operand.kind == VM::OperandKind::PropRef) {
            // A compiled function's member, called or loaded, is its code
            // cell in the module (the function dispatcher's data word); the
            // member of any other static access is its place in the static
            // object.
            const auto member = VM::readField<VM::PropertyOperand>(code + pc, operand.offset);
            if (member.word < 4 || (member.word >> 63))
                continue;
            if (member.dispatcher == FunctionDispatcher) {
                image.noteOffsetWord(codeOffset + pc + operand.offset);
                continue;
            }
            if (isStaticAccess(opcode) && staticWords)
                staticWords->push_back(codeOffset + pc + operand.offset);
            continue;
        }
        // A location operand names an entry of the debug locations,
        // which the link numbers again.
        if (operand.kind == VM::OperandKind::Loc) {
            if (debug && VM::readField<uint32_t>(code + pc, operand.offset) != 0)
                image.noteLocationWord(codeOffset + pc + operand.offset);
            continue;
        }
        if (VM::operandWidth(operand.kind) != 8)
            continue;
        const uint64_t word = VM::readField<uint64_t>(code + pc, operand.offset);
        const bool named = VM::isImageReference(operand.kind) ? word >= 4
            : operand.kind == VM::OperandKind::ClassWord      ? (word & 3) == 2
            : operand.kind == VM::OperandKind::EnumRef        ? word >= 4 && !(word & 1)
                                                              : false;
        if (named)
            image.noteOffsetWord(codeOffset + pc + operand.offset);
    }
}

// Notes the operands of every instruction of code, decoded as the VM reads
// them (see EmittedNotes::walkAll).
void noteEveryInstruction(FrozenImageWriter& image, const uint8_t* code, size_t size, uint64_t codeOffset, bool debug,
    std::vector<uint64_t>* staticWords)
{
    size_t pc = 0;
    while (pc + 8 <= size) {
        const int found = opcodeOf(code + pc);
        const uint32_t opcode = found < 0 ? 0 : uint32_t(found);
        const uint32_t length = found < 0 ? 0 : VM::instructionSize(opcode);
        if (!length || pc + length > size)
            return;
        noteOperandsIn(image, code, codeOffset, pc, opcode, debug, staticWords);
        pc += length;
    }
}

} // namespace

bool InstructionSelection::membersNeedNotes(size_t pc, uint32_t opcode) const
{
    return membersNeedNotesIn(m_code.data(), pc, opcode, m_context.staticWords);
}

#if defined(__SANITIZE_ADDRESS__)
// A sanitized build must see every selection's lists freed.
constexpr bool KeepsSpares = false;
#else
constexpr bool KeepsSpares = true;
#endif

struct InstructionSelection::Spare {
    std::vector<std::pair<const IR::BasicBlock*, int64_t>> pendingJumps;
    std::vector<std::pair<LiteralRecord*, size_t>> literalFixups;
    std::vector<size_t> imageWords;
    std::vector<FunctionStart> functionStarts;
    std::vector<uint8_t> code;
    std::vector<NotedInstruction> noted;
};

thread_local std::vector<InstructionSelection::Spare> InstructionSelection::t_spares;

InstructionSelection::InstructionSelection(const SelectionContext& context)
    : m_context(context), m_notes(&emittedNotes()), m_notedByOpcode(m_notes->noted.data()),
      m_handlers(VM::VME::handlerTable()), m_notedMask(context.debug ? 2 : 1)
{
    if (KeepsSpares && !t_spares.empty()) {
        Spare& spare = t_spares.back();
        m_pendingJumps = std::move(spare.pendingJumps);
        m_literalFixups = std::move(spare.literalFixups);
        m_imageWords = std::move(spare.imageWords);
        m_functionStarts = std::move(spare.functionStarts);
        m_code = std::move(spare.code);
        m_noted = std::move(spare.noted);
        t_spares.pop_back();
        return;
    }
    // Room for a small binding's code at once, instead of the vector
    // growing through four sizes on the way.
    m_code.reserve(256);
}

InstructionSelection::~InstructionSelection()
{
    // At most a few spares (one per selection running at once on the
    // thread), and none holding a large function's code.
    constexpr size_t MostSpares = 4;
    constexpr size_t LargestKeptCode = size_t(64) << 10;
    if (!KeepsSpares || m_keptForTheThread || t_spares.size() >= MostSpares || m_code.capacity() > LargestKeptCode)
        return;
    m_pendingJumps.clear();
    m_literalFixups.clear();
    m_imageWords.clear();
    m_functionStarts.clear();
    m_code.clear();
    m_noted.clear();
    t_spares.push_back(Spare{std::move(m_pendingJumps), std::move(m_literalFixups), std::move(m_imageWords),
        std::move(m_functionStarts), std::move(m_code), std::move(m_noted)});
}

void InstructionSelection::restart()
{
    m_function = nullptr;
    m_block = nullptr;
    m_statement = nullptr;
    m_blockIndex = 0;
    m_scopeElided = false;
    m_ownerObject = 0;
    m_owner[0] = m_owner[1] = 0;
    m_pendingJumps.clear();
    m_closurePatches.clear();
    m_closureOrder.clear();
    m_literalFixups.clear();
    m_imageWords.clear();
    m_functionStarts.clear();
    m_code.clear();
    m_noted.clear();
    m_outgoing = 0;
    m_directStart = 0;
    m_directFlags = 0;
    m_errors.clear();
    m_literals.clear();
}

void InstructionSelection::setOwner(uint64_t objectWord, uint64_t owner0, uint64_t owner1)
{
    m_ownerObject = objectWord;
    m_owner[0] = owner0;
    m_owner[1] = owner1;
}

int64_t InstructionSelection::blockOffset(const BasicBlock* block) const
{
    return block ? block->codeOffset : -1;
}

void InstructionSelection::error(SourceLocation location, const char* what)
{
    m_errors.push_back({m_context.sourcePath, location, KString::fromUtf8(std::string(what))});
}

uint32_t InstructionSelection::temps() const
{
    return m_function ? static_cast<uint32_t>(m_function->temps.size()) : 0;
}

uint32_t InstructionSelection::debugLocationId(SourceLocation location)
{
    const int32_t index = m_context.debug->addLocation(m_context.sourceFileId, location.offset);
    if (m_context.image)
        m_context.image->noteLocationAdded(uint32_t(index));
    return static_cast<uint32_t>(index);
}

size_t InstructionSelection::append(Opcode opcode, Opcode layout, void* instruction)
{
    if (!coversLayout(layout, opcode)) {
        error({}, "Internal error: an instruction emitted with another opcode's layout");
        return m_code.size();
    }
    const uint32_t n = static_cast<uint32_t>(opcode);
    const int64_t handler = m_handlers[n];
    std::memcpy(instruction, &handler, sizeof handler);
    const size_t at = m_code.size();
    const auto* bytes = static_cast<const uint8_t*>(instruction);
    m_code.insert(m_code.end(), bytes, bytes + VM::instructionSize(n));
    // Most instructions have no operand that may need a note.
    if (n < VM::OpcodeCount && (m_notes->noted[n] & m_notedMask))
        noteEmitted(at, n);
    return at;
}

size_t InstructionSelection::emit(Opcode opcode, InstructionRecord& record, SourceLocation location, bool withLocation)
{
    const uint32_t n = static_cast<uint32_t>(opcode);
    record.put<int64_t>(0, m_handlers[n]);
    if (withLocation && VM::opcodeTable[n].operands[0].kind == VM::OperandKind::Loc)
        record.put<uint32_t>(VM::opcodeTable[n].operands[0].offset, locationId(location));
    const size_t at = m_code.size();
    const uint32_t size = VM::instructionSize(n);
    m_code.insert(m_code.end(), record.bytes, record.bytes + size);
    noteEmitted(at, n);
    return at;
}

bool InstructionSelection::frameWordFor(uint64_t registers, uint32_t flags, uint32_t* word)
{
    if (registers > (0xFFFFFFFFu >> 2))
        return false;
    *word = static_cast<uint32_t>(registers << 2) | (flags & 3);
    return true;
}

uint64_t InstructionSelection::allocateData(const void* bytes, size_t size)
{
    char* at = m_context.image->allocate(size);
    std::memcpy(at, bytes, size);
    return static_cast<uint64_t>(at - m_context.image->dataPointer());
}

uint64_t InstructionSelection::internText(const KString& text)
{
    return m_context.image->internString(text);
}

uint64_t InstructionSelection::metaObjectWord(const MetaObject* meta)
{
    if (!meta)
        return 0;
    const char* at = reinterpret_cast<const char*>(meta);
    const char* base = m_context.image ? m_context.image->dataPointer() : nullptr;
    if (meta->isFrozen() && base && at >= base && at < base + m_context.image->size())
        return static_cast<uint64_t>(at - base) | 2;
    return NativeMembers::objectTypeWordOf(meta);
}

uint64_t InstructionSelection::enumWord(const void* record)
{
    if (!record)
        return 0;
    const char* at = static_cast<const char*>(record);
    const char* base = m_context.image ? m_context.image->dataPointer() : nullptr;
    if (base && at >= base && at < base + m_context.image->size())
        return static_cast<uint64_t>(at - base) | 2;
    return uint64_t(static_cast<const EnumType*>(record)->index()) * 2 + 1;
}

// A function declaration whose environment holds no slot, awaits nothing and
// makes no closure needs no scope block of its own: its frame runs on the
// scope its function value captured (an InitFrame without layout leaves that
// as the frame's scope), and its slot operands are one level shallower. A
// recursive function reached through a variable of its defining scope then
// makes and destroys no block per call.
bool InstructionSelection::elidesScope(const Function* function) const
{
    const Environment* e = function->environment;
    return function->functionKind == BodyKind::Declaration && e && e->parent && e->frameSize == 0 &&
        !(e->flags & (Environment::Awaits | Environment::HasNestedFunctions));
}

uint32_t InstructionSelection::slotDepth(const Loc* location)
{
    const uint32_t depth = static_cast<uint32_t>(location->depth);
    if (!m_scopeElided)
        return depth;
    if (depth == 0) {
        error(location->loc, "Internal error: a frame slot in a function without a scope block");
        return 0;
    }
    return depth - 1;
}

// The image reference of the environment layout record of the function
// being selected; 0 for none.
uint64_t InstructionSelection::scopeLayoutWord()
{
    const Environment* e = m_function->environment;
    if (m_scopeElided)
        return 0;
    if (!e ||
        (e->frameSize == 0 && !e->parent && !(e->flags & (Environment::Awaits | Environment::HasNestedFunctions))))
        return 0;
    std::vector<VM::ScopeLayoutEntry> entries;
    auto add = [&](const std::vector<Variable*>& list) {
        for (const Variable* v : list) {
            if (v->storage != 2)
                continue;
            const VM::ScopeLayoutEntry entry{static_cast<uint32_t>(v->storageIndex), TypeValues::initOperation(v->type),
                TypeValues::destroyOperation(v->type), TypeValues::markOperation(v->type)};
            if (entry.initOp != -1 || entry.destroyOp != -1 || entry.markOp != -1)
                entries.push_back(entry);
        }
    };
    add(e->locals);
    add(e->formals);
    std::vector<uint8_t> bytes(sizeof(VM::ScopeLayoutHeader) + entries.size() * sizeof(VM::ScopeLayoutEntry));
    const VM::ScopeLayoutHeader header{e->frameSize, static_cast<uint32_t>(entries.size())};
    std::memcpy(bytes.data(), &header, sizeof header);
    if (!entries.empty())
        std::memcpy(bytes.data() + sizeof header, entries.data(), entries.size() * sizeof(VM::ScopeLayoutEntry));
    return allocateData(bytes.data(), bytes.size()) | 2;
}

void InstructionSelection::literal(const Const* constant, uint8_t kind, uint64_t value, size_t codeOffset)
{
    if (!m_context.debug || !constant || constant->loc.length == 0)
        return;
    LiteralRecord& r = m_literals.emplace_back();
    r.fileId = m_context.sourceFileId;
    r.offset = constant->loc.offset;
    r.length = constant->loc.length;
    r.kind = kind;
    r.value = value;
    if (kind == LiteralRecord::Enum)
        r.enumRecord = constant->enumRecord();
    r.owner[0] = m_owner[0];
    r.owner[1] = m_owner[1];
    if (m_ownerObject > 1)
        r.ownerObject = m_ownerObject;
    else if (m_function && m_function->hasNoComponentContext() && m_owner[1] != 0)
        r.flags |= 1;
    m_literalFixups.emplace_back(&r, codeOffset);
}

// The 8-byte constant a Const is written as: a bool in its first byte, Int,
// UInt and enum values in the first four, a double or colour in all eight.
uint64_t InstructionSelection::constantBits(const Const* constant)
{
    const double value = constant->number();
    switch (constant->kind) {
    case TypeKind::Value:
        switch (constant->a) {
        case 1:
            return value != 0 || value != value ? 1 : 0;
        case 2:
            return static_cast<uint32_t>(static_cast<int32_t>(value));
        case 3:
            return static_cast<uint32_t>(static_cast<int64_t>(value));
        default:
            return constant->bits;
        }
    case TypeKind::Enum:
        return static_cast<uint32_t>(static_cast<int64_t>(value));
    default:
        return 0;
    }
}

void InstructionSelection::constantLiteral(const Const* constant, size_t codeOffset)
{
    uint8_t kind = 0;
    if (constant->kind == TypeKind::Enum)
        kind = LiteralRecord::Enum;
    else if (constant->kind == TypeKind::Value) {
        switch (constant->a) {
        case 1:
            kind = LiteralRecord::Bool;
            break;
        case 2:
            kind = LiteralRecord::Int;
            break;
        case 3:
            kind = LiteralRecord::UInt;
            break;
        case 5:
            kind = LiteralRecord::Float;
            break;
        case 23:
            kind = LiteralRecord::Color;
            break;
        default:
            break;
        }
    }
    if (kind == 0)
        return;
    uint64_t value = constantBits(constant);
    if (kind == LiteralRecord::Int)
        value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
    literal(constant, kind, value, codeOffset);
}

void InstructionSelection::selectFunction(Function* function)
{
    Function* saved = m_function;
    const bool savedElided = m_scopeElided;
    m_function = function;
    function->codeOffset = m_code.size();
    const bool prologue = function->functionKind != IR::BodyKind::Initialiser;
    m_scopeElided = prologue && elidesScope(function);
    if (prologue) {
        // What the function takes and gives, declared beside the module's
        // function list: the verifier types the function's arguments and
        // returns by it, and calls through function values compare it with
        // what their site hands over.
        // Handlers that await run on their caller's task and return nothing.
        const int32_t kind = function->functionKind;
        const Typed& result = function->result;
        const bool returnsNothing =
            (kind == IR::BodyKind::AwaitingMemberHandler || kind == IR::BodyKind::AwaitingRootHandler) &&
            result.kind == IR::TypeKind::Task && !(result.a && result.elementType().kind != IR::TypeKind::Undefined);
        FunctionStart start{m_code.size(), returnsNothing ? 0 : TypeValues::declaredType(result), {}};
        start.parameters.reserve(function->formals.size());
        for (const Typed& formal : function->formals)
            start.parameters.push_back(TypeValues::declaredType(formal));
        m_functionStarts.push_back(std::move(start));
    }
    size_t frameAt = 0;
    uint32_t flags = 0;
    if (function->functionKind == IR::BodyKind::Binding || function->functionKind == IR::BodyKind::Condition)
        flags |= VM::FrameFlags::Binding;
    if (function->environment && function->environment->awaitsOrHasNestedFunctions())
        flags |= VM::FrameFlags::HeapScope;
    if (prologue) {
        uint32_t word = 0;
        frameWordFor(temps(), flags, &word);
        const uint64_t layout = scopeLayoutWord();
        frameAt = emit<VM::Op::InitFrame>(
            {.frameWord = word, .scopeLayout = layout, .source = internText(m_context.sourcePath)},
            function->functionLocation);
    }
    for (m_blockIndex = 0; m_blockIndex < function->blocks.size(); ++m_blockIndex) {
        m_block = function->blocks[m_blockIndex];
        m_block->codeOffset = static_cast<int64_t>(m_code.size());
        for (Stmt* s : m_block->statements) {
            m_statement = s;
            s->accept(this);
        }
    }
    m_statement = nullptr;
    m_block = nullptr;
    if (prologue) {
        uint32_t word = 0;
        if (!frameWordFor(uint64_t(temps()) + m_outgoing, flags, &word))
            error(function->functionLocation, "Internal error: the frame's register count does not fit the frame word");
        VM::InitFrameInstruction frame;
        std::memcpy(&frame, m_code.data() + frameAt, sizeof frame);
        frame.frameWord = word;
        frame.codeBytes = static_cast<uint32_t>(m_code.size() - function->codeOffset);
        std::memcpy(m_code.data() + frameAt, &frame, sizeof frame);
    }
    // Jumps resolve once their function is laid out. Only this function's
    // patches are visited, so a module of many functions stays linear; patches
    // whose target lies in no selected block keep their zero displacement.
    for (const auto& [block, p] : m_pendingJumps) {
        if (!block || block->codeOffset < 0)
            continue;
        const int64_t displacement = block->codeOffset - p;
        std::memcpy(m_code.data() + p, &displacement, 8);
    }
    m_pendingJumps.clear();
    m_function = saved;
    m_scopeElided = savedElided;
}

void InstructionSelection::beginDirectFunction(
    int32_t functionKind, const Typed& result, const Typed& parameterType, size_t parameterCount)
{
    beginDirectFunctionDeclared(functionKind, TypeValues::declaredType(result));
    if (parameterCount != 0)
        m_functionStarts.back().parameters.assign(parameterCount, TypeValues::declaredType(parameterType));
}

void InstructionSelection::beginDirectFunctionDeclared(int32_t functionKind, int32_t declaredResult)
{
    m_directStart = m_code.size();
    m_functionStarts.emplace_back(FunctionStart{m_code.size(), declaredResult, {}});
    m_directFlags = functionKind == IR::BodyKind::Binding || functionKind == IR::BodyKind::Condition
        ? uint32_t(VM::FrameFlags::Binding)
        : 0;
    // The register count and code length are written at the end; without
    // module data the source is named where the function is placed.
    const uint64_t source = m_context.image ? internText(m_context.sourcePath) : 0;
    emit<VM::Op::InitFrame>({.frameWord = 0, .scopeLayout = 0, .source = source});
}

bool InstructionSelection::keepDirectFunction(
    std::vector<uint8_t>& records, std::vector<NotedInstruction>& notes, KeptFunction& kept) const
{
    if (m_context.image || !m_errors.empty() || m_functionStarts.size() != 1 || m_functionStarts[0].offset != 0 ||
        m_code.size() < sizeof(VM::InitFrameInstruction) || m_code.size() > UINT32_MAX || !m_imageWords.empty() ||
        !m_closureOrder.empty() || !m_literals.empty() || !m_literalFixups.empty() || !m_pendingJumps.empty() ||
        records.size() > UINT32_MAX - m_code.size() || notes.size() > UINT32_MAX - m_noted.size())
        return false;
    const FunctionStart& start = m_functionStarts[0];
    const int32_t parameterType = start.parameters.empty() ? 0 : start.parameters[0];
    for (const int32_t parameter : start.parameters)
        if (parameter != parameterType)
            return false;
    kept.codeAt = uint32_t(records.size());
    kept.codeLength = uint32_t(m_code.size());
    kept.notedAt = uint32_t(notes.size());
    kept.notedCount = uint32_t(m_noted.size());
    kept.result = start.result;
    kept.parameterType = parameterType;
    kept.parameterCount = uint32_t(start.parameters.size());
    kept.outgoing = m_outgoing;
    records.insert(records.end(), m_code.begin(), m_code.end());
    notes.insert(notes.end(), m_noted.begin(), m_noted.end());
    return true;
}

void InstructionSelection::placeKeptFunction(
    const uint8_t* records, const NotedInstruction* notes, const KeptFunction& kept)
{
    FunctionStart& start = m_functionStarts.emplace_back(FunctionStart{0, kept.result, {}});
    if (kept.parameterCount != 0)
        start.parameters.assign(kept.parameterCount, kept.parameterType);
    VM::InitFrameInstruction frame;
    std::memcpy(&frame, records, sizeof frame);
    frame.source = internText(m_context.sourcePath);
    m_code.assign(records, records + kept.codeLength);
    std::memcpy(m_code.data(), &frame, sizeof frame);
    m_noted.assign(notes, notes + kept.notedCount);
    m_outgoing = kept.outgoing;
}

bool InstructionSelection::fillOpenMembers(
    const OpenMember* open, size_t count, const uint64_t* objects, const uint64_t* words, const uint32_t* dispatchers)
{
    static_assert(offsetof(VM::Op::LoadKivoObjMember, object) == offsetof(VM::Op::CallKivoObjMember, object) &&
        offsetof(VM::Op::LoadKivoObjMember, member) == offsetof(VM::Op::CallKivoObjMember, member));
    constexpr size_t ObjectAt = offsetof(VM::Op::LoadKivoObjMember, object);
    constexpr size_t MemberAt = offsetof(VM::Op::LoadKivoObjMember, member);
    // The maker noted none of these unless its note does not depend on the
    // words (a member word of 0 needs none); one that needs a note with its
    // words is noted now in its place among the kept ones, as emission
    // would have.
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t pc = open[i].pc;
        const uint32_t n = open[i].opcode;
        if ((n != uint32_t(Opcode::LoadKivoObjMember) && n != uint32_t(Opcode::CallKivoObjMember)) ||
            pc + VM::instructionSize(n) > m_code.size())
            return false;
        const uint32_t name = open[i].name;
        const VM::PropertyOperand member{.word = words[name], .dispatcher = dispatchers[name]};
        std::memcpy(m_code.data() + pc + ObjectAt, &objects[name], sizeof objects[name]);
        std::memcpy(m_code.data() + pc + MemberAt, &member, sizeof member);
        if (!(m_notedByOpcode[n] & m_notedMask) || m_context.debug || !m_notes->membersOnly[n])
            continue;
        // Their one member operand (neither is a static access) needs a note
        // only when it names a compiled function.
        const uint16_t readsAs = m_notes->readsAs[n];
        const bool needed = readsAs == n
            ? member.word >= 4 && !(member.word >> 63) && member.dispatcher == FunctionDispatcher
            : membersNeedNotes(pc, readsAs);
        if (!needed)
            continue;
        while (kept < m_noted.size() && m_noted[kept].pc < pc)
            ++kept;
        m_noted.insert(m_noted.begin() + ptrdiff_t(kept), NotedInstruction{uint32_t(pc), readsAs});
    }
    return true;
}

bool InstructionSelection::finishKeptFunction(const KeptTarget& target, const uint8_t* records,
    const NotedInstruction* notes, const KeptFunction& kept, const OpenMember* open, size_t count,
    const uint64_t* objects, const uint64_t* words, const uint32_t* dispatchers, uint64_t mainEntryWord, Result& result)
{
    constexpr size_t ObjectAt = offsetof(VM::Op::LoadKivoObjMember, object);
    constexpr size_t MemberAt = offsetof(VM::Op::LoadKivoObjMember, member);
    FrozenImageWriter& image = *target.image;
    const size_t length = kept.codeLength;
    if (length < sizeof(VM::InitFrameInstruction))
        return false;
    // The path is interned first, where placeKeptFunction interns it, and
    // the open members checked before the code's block is allocated, as
    // fillOpenMembers checks them before finish allocates it.
    const uint64_t source = image.internString(*target.sourcePath);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t n = open[i].opcode;
        if ((n != uint32_t(Opcode::LoadKivoObjMember) && n != uint32_t(Opcode::CallKivoObjMember)) ||
            open[i].pc + VM::instructionSize(n) > length)
            return false;
    }
    char* block = image.allocate(length);
    // The allocation leaves the image's buffer the writer's own: its bytes
    // are written in place.
    const uint64_t codeOffset = static_cast<uint64_t>(block - image.image().constData());
    auto* code = reinterpret_cast<uint8_t*>(block);
    std::memcpy(code, records, length);
    VM::InitFrameInstruction frame;
    std::memcpy(&frame, code, sizeof frame);
    frame.source = source;
    std::memcpy(code, &frame, sizeof frame);
    // The kept notes, and those a filled member needs in their place among
    // them by position, as fillOpenMembers inserts them.
    const EmittedNotes& table = emittedNotes();
    thread_local std::vector<NotedInstruction> t_noted;
    std::vector<NotedInstruction>& noted = t_noted;
    noted.assign(notes, notes + kept.notedCount);
    size_t at = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t pc = open[i].pc;
        const uint32_t n = open[i].opcode;
        const uint32_t name = open[i].name;
        const VM::PropertyOperand member{.word = words[name], .dispatcher = dispatchers[name]};
        std::memcpy(code + pc + ObjectAt, &objects[name], sizeof objects[name]);
        std::memcpy(code + pc + MemberAt, &member, sizeof member);
        if (!(table.noted[n] & 1) || !table.membersOnly[n])
            continue;
        const uint16_t readsAs = table.readsAs[n];
        const bool needed = readsAs == n
            ? member.word >= 4 && !(member.word >> 63) && member.dispatcher == FunctionDispatcher
            : membersNeedNotesIn(code, pc, readsAs, target.staticWords);
        if (!needed)
            continue;
        while (at < noted.size() && noted[at].pc < pc)
            ++at;
        noted.insert(noted.begin() + ptrdiff_t(at), NotedInstruction{uint32_t(pc), readsAs});
    }
    if (table.walkAll)
        noteEveryInstruction(image, code, length, codeOffset, false, target.staticWords);
    else {
        for (const NotedInstruction& note : noted)
            noteOperandsIn(image, code, codeOffset, note.pc, note.opcode, false, target.staticWords);
    }
    image.addFunction(codeOffset, kept.result,
        kept.parameterCount ? std::vector<int32_t>(kept.parameterCount, kept.parameterType) : std::vector<int32_t>());
    const uint64_t entryOffset = mainEntryWord & ~uint64_t(3);
    image.writeOffsetWord(entryOffset, codeOffset);
    result = {entryOffset, codeOffset, length};
    return true;
}

void InstructionSelection::endDirectFunction(uint32_t temps)
{
    uint32_t word = 0;
    if (!frameWordFor(uint64_t(temps) + m_outgoing, m_directFlags, &word))
        error({}, "Internal error: the frame's register count does not fit the frame word");
    VM::InitFrameInstruction frame;
    std::memcpy(&frame, m_code.data() + m_directStart, sizeof frame);
    frame.frameWord = word;
    frame.codeBytes = static_cast<uint32_t>(m_code.size() - m_directStart);
    std::memcpy(m_code.data() + m_directStart, &frame, sizeof frame);
}

void InstructionSelection::setJumpTarget(size_t field, size_t target)
{
    const int64_t displacement = static_cast<int64_t>(target) - static_cast<int64_t>(field);
    if (field + sizeof displacement <= m_code.size())
        std::memcpy(m_code.data() + field, &displacement, sizeof displacement);
}

bool InstructionSelection::selectsTheSameAs(const InstructionSelection& other) const
{
    if (m_code != other.m_code || m_outgoing != other.m_outgoing || m_imageWords != other.m_imageWords ||
        m_closureOrder.size() != other.m_closureOrder.size() || m_literals.size() != other.m_literals.size() ||
        m_functionStarts.size() != other.m_functionStarts.size() || !m_errors.empty() || !other.m_errors.empty())
        return false;
    for (size_t i = 0; i < m_functionStarts.size(); ++i) {
        const FunctionStart& a = m_functionStarts[i];
        const FunctionStart& b = other.m_functionStarts[i];
        if (a.offset != b.offset || a.result != b.result || a.parameters != b.parameters)
            return false;
    }
    return true;
}

void InstructionSelection::jumpTo(BasicBlock* target, size_t patchOffset)
{
    m_pendingJumps.emplace_back(target, static_cast<int64_t>(patchOffset));
}

void InstructionSelection::visitJump(IR::Jump* node)
{
    const bool isTerminator = m_block->terminator() == node;
    const bool next =
        m_blockIndex + 1 < m_function->blocks.size() && m_function->blocks[m_blockIndex + 1] == node->target;
    if (isTerminator && next)
        return;
    if (isTerminator && inlineJumpTarget(node->target))
        return;
    const size_t at = emit<VM::Op::Jump>({}, m_block->location);
    jumpTo(node->target, at + offsetof(VM::Op::Jump, target));
}

namespace {

// A statement the selector may place twice: a scalar operation into a temp.
bool isRepeatable(Stmt* s)
{
    Move* m = s->asMove();
    if (!m || !m->target || !m->source || !m->target->asTemp() || !m->target->isPrimitive())
        return false;
    Expr* e = m->source;
    if (Binop* b = e->asBinop())
        return b->isPrimitive() && b->left && b->right && (b->left->asTemp() || b->left->asConst()) &&
            (b->right->asTemp() || b->right->asConst());
    return e->asTemp() || e->asConst();
}

} // namespace

// A jump to a block that only returns becomes the return; a jump back to a
// loop's test (a few scalar operations and a conditional jump) repeats the
// test in place, so each turn runs one jump fewer.
bool InstructionSelection::inlineJumpTarget(BasicBlock* target)
{
    if (!target || target == m_block || target->statements.empty())
        return false;
    const StmtList& list = target->statements;
    Stmt* last = list.back();
    if (list.size() == 1 && last->asRet()) {
        // Only the kinds whose return is one Ret instruction.
        const int32_t kind = m_function->functionKind;
        if (kind < BodyKind::EventCondition || kind > BodyKind::Initialiser)
            return false;
        last->accept(this);
        return true;
    }
    constexpr size_t MaxTestStatements = 3;
    if (target->codeOffset < 0 || !last->asCJump() || list.size() > MaxTestStatements + 1)
        return false;
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        if (!isRepeatable(list[i]))
            return false;
    }
    Stmt* saved = m_statement;
    for (Stmt* s : list) {
        m_statement = s;
        s->accept(this);
    }
    m_statement = saved;
    return true;
}

void InstructionSelection::visitCJump(IR::CJump* node)
{
    const Temp* condition = node->condition ? node->condition->asTemp() : nullptr;
    const size_t at = emit<VM::Op::CJump>({.condition = condition ? condition->number : 0}, m_block->location);
    jumpTo(node->ifTrue, at + offsetof(VM::Op::CJump, target));
    if (node->ifFalse && node->ifFalse->number == m_block->number + 1)
        return;
    const size_t j = emit<VM::Op::Jump>({}, m_block->location);
    jumpTo(node->ifFalse, j + offsetof(VM::Op::Jump, target));
}

void InstructionSelection::noteInstructionOperands(
    FrozenImageWriter& image, uint64_t codeOffset, size_t pc, uint32_t opcode) const
{
    noteOperandsIn(image, m_code.data(), codeOffset, pc, opcode, m_context.debug, m_context.staticWords);
}

void InstructionSelection::noteImageOperands(FrozenImageWriter& image, uint64_t codeOffset) const
{
    if (m_notes->walkAll || m_code.size() > UINT32_MAX) {
        noteEveryInstruction(image, m_code.data(), m_code.size(), codeOffset, m_context.debug, m_context.staticWords);
        return;
    }
    for (const NotedInstruction& noted : m_noted)
        noteInstructionOperands(image, codeOffset, noted.pc, noted.opcode);
}

InstructionSelection::Result InstructionSelection::finish(uint64_t mainEntryWord, Function* main)
{
    FrozenImageWriter* image = m_context.image;
    char* block = image->allocate(m_code.size());
    // The allocation leaves the image's buffer the writer's own: its bytes
    // are read in place.
    const uint64_t codeOffset = static_cast<uint64_t>(block - image->image().constData());
    // The closures' cells, the function loaded first last: the order the
    // selection has always given them. It is kept by hand, not read from
    // the table, whose order follows the functions' addresses where two of
    // them share a bucket and would make a module's bytes vary from run to
    // run.
    for (auto function = m_closureOrder.rbegin(); function != m_closureOrder.rend(); ++function) {
        const uint64_t entry = codeOffset + (*function)->codeOffset;
        const uint64_t word = allocateData(&entry, 8);
        image->noteOffsetWord(size_t(word)); // the closure's cell names its code
        for (int64_t p : m_closurePatches.at(*function))
            std::memcpy(m_code.data() + p, &word, 8);
    }
    for (auto& [record, offset] : m_literalFixups)
        record->codePosition = codeOffset + offset;
    for (const size_t at : m_imageWords)
        image->noteOffsetWord(size_t(codeOffset + at));
    std::memcpy(image->dataPointer() + codeOffset, m_code.data(), m_code.size());
    noteImageOperands(*image, codeOffset);
    for (FunctionStart& start : m_functionStarts)
        image->addFunction(codeOffset + start.offset, start.result, std::move(start.parameters));
    const uint64_t entryOffset = mainEntryWord & ~uint64_t(3);
    image->writeOffsetWord(entryOffset, codeOffset + (main ? main->codeOffset : 0));
    return {entryOffset, codeOffset, m_code.size()};
}

std::optional<InstructionSelection::Result> selectModule(const SelectionContext& context, IR::Module* module,
    IR::Function* main, uint64_t mainEntryWord, std::vector<SelectionError>* errors)
{
    InstructionSelection selection(context);
    for (Function* f : module->functions)
        selection.selectFunction(f);
    if (!selection.errors().empty()) {
        if (errors)
            errors->insert(errors->end(), selection.errors().begin(), selection.errors().end());
        return std::nullopt;
    }
    const InstructionSelection::Result result = selection.finish(mainEntryWord, main);
    if (showAssemblyEnabled()) {
        const SourceLocation at = main ? main->bodyLocation : SourceLocation{};
        showAssembly(context.sourcePath, at.startLine, at.startColumn,
            reinterpret_cast<const uint8_t*>(context.image->dataPointer() + result.codeOffset),
            static_cast<uint32_t>(result.codeLength));
    }
    return result;
}

} // namespace Ruda
