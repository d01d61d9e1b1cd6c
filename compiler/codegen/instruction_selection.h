#pragma once

// Instruction selection: IR functions to direct-threaded bytecode. One
// selector serves one compilation: selectFunction appends each function's
// fixed-size instruction records to one code buffer, finish places the
// buffer in the module data and resolves closure references and literal
// positions. Records hold the interpreter's handler words, so the code runs
// as it is once the module is loaded.

#include "compiler/codegen/ir.h"
#include "vm/interpreter/bytecode.h"
#include "vm/interpreter/instruction_operands.h"

#include <cstdint>
#include <cstring>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class FrozenImageWriter;
class MetaObject;
namespace Helium::Debug {
class Data;
}

namespace Ruda {

// What the selector needs of the compilation it serves.
struct SelectionContext {
    FrozenImageWriter* image = nullptr; // the module data being written
    Helium::Debug::Data* debug = nullptr; // may be null: no locations, no literal records
    KString sourcePath;
    uint16_t sourceFileId = 0;
    // Classes whose descendants take the model forms of subscripts and
    // for-each expressions ("System.Model" and "Model.$Native"); null: none.
    const MetaObject* modelClass = nullptr;
    const MetaObject* nativeModelClass = nullptr;
    // Where the module positions of words naming a static member's place
    // in the static object are noted; null: nowhere.
    std::vector<uint64_t>* staticWords = nullptr;
};

// One diagnostic of the selector: a broken IR invariant.
struct SelectionError {
    KString path;
    IR::SourceLocation location;
    KString message;
};

// Where a constant of the source ended up in the code, for the editor's live
// literal changes.
struct LiteralRecord {
    enum Kind : uint8_t {
        Int = 1,
        UInt = 2,
        Enum = 3,
        Bool = 4,
        Float = 6,
        Color = 7
    };
    uint16_t fileId = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint8_t kind = 0;
    uint64_t value = 0; // bool as its first byte, integers as integers, Float and Color bit for bit
    const void* enumRecord = nullptr;
    uint64_t owner[2] = {0, 0};
    uint64_t ownerObject = 0; // the object it is registered for (above 1), else 0
    uint32_t flags = 0; // bit 0: no component context and an owner
    uint64_t codePosition = 0; // module-data offset of the value, set by finish
};

// An instruction record being built: zeroed, filled at byte offsets.
struct InstructionRecord {
    alignas(8) uint8_t bytes[72] = {};

    template <class T>
    void put(uint32_t offset, T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        std::memcpy(bytes + offset, &value, sizeof value);
    }
};

class InstructionSelection : public IR::StmtVisitor {
public:
    struct Result {
        uint64_t entryWord = 0; // untagged module-data offset of the main function's entry word
        uint64_t codeOffset = 0;
        uint64_t codeLength = 0;
    };

    explicit InstructionSelection(const SelectionContext& context);
    ~InstructionSelection() override;
    // Empties the selection for another compilation with the same context,
    // keeping its lists' room: a unit's directly selected functions go
    // through one selection instead of each making and tearing down its own.
    // A selection kept for a thread's whole life (restarted for each
    // compilation) gives its lists to no spare when it goes: the thread's
    // spares may be gone by then.
    void restart();
    void setKeptForTheThread() { m_keptForTheThread = true; }
    const SelectionContext& context() const { return m_context; }
    InstructionSelection(const InstructionSelection&) = delete;
    InstructionSelection& operator=(const InstructionSelection&) = delete;

    // The owner of the compilation's literals: an object word (0 and 1 are
    // none) and a two-word owner reference.
    void setOwner(uint64_t objectWord, uint64_t owner0, uint64_t owner1);
    // Appends the function's code; once per function, in module order.
    void selectFunction(IR::Function* function);
    // Places the code in the module data (the main function's entry word is
    // a tagged module-data reference); once, after every selectFunction.
    Result finish(uint64_t mainEntryWord, IR::Function* main);

    // A function selected without IR (a binding compiled straight from its
    // tree, without debug data): beginDirectFunction declares its result
    // type and emits its InitFrame, the caller emits its records, and
    // endDirectFunction sets the frame's register count and code length, as
    // selectFunction does for an IR function of the kind.
    // A method's formals are declared with parameters: parameterCount of
    // parameterType.
    void beginDirectFunction(
        int32_t functionKind, const IR::Typed& result, const IR::Typed& parameterType = {}, size_t parameterCount = 0);
    // The same without parameters, the result's declared type given.
    void beginDirectFunctionDeclared(int32_t functionKind, int32_t declaredResult);
    void endDirectFunction(uint32_t temps);
    // Points the jump operand at field (a code offset) to the record at
    // target, for a direct function that lays out its own blocks.
    void setJumpTarget(size_t field, size_t target);
    // True when other selected the same records and declared the same
    // functions: the direct path's check against the general one.
    bool selectsTheSameAs(const InstructionSelection& other) const;

    // An instruction whose operands finish may note in the image: its
    // position and the opcode its handler word reads back as.
    struct NotedInstruction {
        uint32_t pc = 0;
        uint32_t opcode = 0;
    };
    // A direct function selected by a selection without module data (its
    // context's image null, as on a worker thread): its records, whose
    // InitFrame names no source yet, are kept in lists shared by many such
    // functions, and placed later by a selection of the compile.
    struct KeptFunction {
        uint32_t codeAt = 0; // in the kept records
        uint32_t codeLength = 0;
        uint32_t notedAt = 0; // in the kept notes
        uint32_t notedCount = 0;
        int32_t result = 0; // declared types, as beginDirectFunction gives them
        int32_t parameterType = 0;
        uint32_t parameterCount = 0;
        uint32_t outgoing = 0;
    };
    // Appends the one direct function this selection holds to records and
    // notes and describes it in kept; false, with nothing appended, when the
    // selection holds anything else (errors, more functions, literals,
    // closures, image words) or was made with module data.
    bool keepDirectFunction(
        std::vector<uint8_t>& records, std::vector<NotedInstruction>& notes, KeptFunction& kept) const;
    // Takes a kept function as beginDirectFunction, the records and
    // endDirectFunction would have left it: its InitFrame's source is the
    // context's path, interned now, where beginDirectFunction interns it.
    // The selection must be empty (new or restarted).
    void placeKeptFunction(const uint8_t* records, const NotedInstruction* notes, const KeptFunction& kept);
    // A member load or call of a kept function whose object word and member
    // were left 0 by its maker (which had no answer for the name): its
    // position, the name it reads, by the maker's numbering, and its opcode.
    struct OpenMember {
        uint32_t pc = 0;
        uint16_t name = 0;
        uint16_t opcode = 0;
    };
    // Fills the open members of the function just placed with the words of
    // their names (object words, member words and dispatchers by name
    // number) and notes those that then need a note, as emitting them with
    // the words would have. False when one is not a member load or call
    // within the code.
    bool fillOpenMembers(const OpenMember* open, size_t count, const uint64_t* objects, const uint64_t* words,
        const uint32_t* dispatchers);
    // Where a kept function is placed without a selection: the module data
    // of a compile without debug data, the unit's path its InitFrame names
    // and the list of static places' words (null: none), as a selection's
    // context gives them.
    struct KeptTarget {
        FrozenImageWriter* image = nullptr;
        const KString* sourcePath = nullptr;
        std::vector<uint64_t>* staticWords = nullptr;
    };
    // Places a kept function straight into target's module data, its open
    // members (count of them) filled with the words of their names, and
    // points the entry word (a tagged module-data reference) at its code:
    // the bytes, notes and declared function that placeKeptFunction,
    // fillOpenMembers and finish of an empty selection of target leave,
    // without copying the records through a selection's lists. False, with
    // only the path interned, when an open member is not a member load or
    // call within the code.
    static bool finishKeptFunction(const KeptTarget& target, const uint8_t* records, const NotedInstruction* notes,
        const KeptFunction& kept, const OpenMember* open, size_t count, const uint64_t* objects, const uint64_t* words,
        const uint32_t* dispatchers, uint64_t mainEntryWord, Result& result);

    const std::vector<SelectionError>& errors() const { return m_errors; }
    const std::list<LiteralRecord>& literals() const { return m_literals; }
    const std::vector<uint8_t>& code() const { return m_code; }
    uint32_t outgoingArgumentCount() const { return m_outgoing; }
    // The byte offset of a block's first record; -1 for a block not selected.
    int64_t blockOffset(const IR::BasicBlock* block) const;

    // Appends one instruction given as its operand struct, as in
    // emit<VM::Op::Move>({.src = s, .dst = t}): the handler word, and the
    // location id when the instruction carries one and the location is known,
    // are filled in here. Returns the instruction's offset.
    template <class Instruction>
    size_t emit(Instruction instruction, IR::SourceLocation location = {})
    {
        if constexpr (requires { instruction.location; })
            instruction.location = locationId(location);
        // The opcode's own struct needs no layout check.
        return appendInLine(Instruction::Number, instruction);
    }
    // The same for an opcode chosen at run time whose operands the struct
    // covers (LoadLocPointer as Op::LoadLoc, a typed binary form as its
    // family's untyped struct); any other opcode is an internal error.
    template <class Instruction>
    size_t emitAs(VM::Opcode opcode, Instruction instruction, IR::SourceLocation location = {})
    {
        if constexpr (requires { instruction.location; })
            instruction.location = locationId(location);
        // A covering layout is of the opcode's size, so the struct is the
        // whole record; any other opcode is reported by append.
        if (opcode != Instruction::opcode && !layoutCovers(Instruction::opcode, opcode))
            return append(opcode, Instruction::opcode, &instruction);
        return appendInLine(static_cast<uint32_t>(opcode), instruction);
    }
    // Writes the opcode's handler word (and the location index when asked
    // for and known) into a record filled by bytes and appends it; returns
    // its offset. For tests that build arbitrary records.
    size_t emit(VM::Opcode opcode, InstructionRecord& record, IR::SourceLocation location, bool withLocation);

    // The InitFrame frame word for a register count and flag bits; false when
    // the count does not fit the word's 30 bits.
    static bool frameWordFor(uint64_t registers, uint32_t flags, uint32_t* word);

    void visitExp(IR::Exp* node) override;
    void visitMove(IR::Move* node) override;
    void visitCopy(IR::Copy* node) override;
    void visitJump(IR::Jump* node) override;
    void visitCJump(IR::CJump* node) override;
    void visitRet(IR::Ret* node) override;

private:
    // The location id of a source location; 0 when it is unknown or there
    // is no debug data (answered in line: most instructions carry none).
    uint32_t locationId(IR::SourceLocation location)
    {
        return location.length == 0 || !m_context.debug ? 0 : debugLocationId(location);
    }
    uint32_t debugLocationId(IR::SourceLocation location);
    // Appends the instruction whose operand struct is at instruction (of the
    // layout's size) as opcode.
    size_t append(VM::Opcode opcode, VM::Opcode layout, void* instruction);
    // Appends instruction as opcode n, whose record it is whole: its size is
    // known here, so the record is copied in line.
    template <class Instruction>
    size_t appendInLine(uint32_t n, Instruction& instruction)
    {
        instruction.handler = m_handlers[n];
        const size_t at = m_code.size();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&instruction);
        m_code.insert(m_code.end(), bytes, bytes + sizeof(Instruction));
        if (m_notedByOpcode[n] & m_notedMask)
            noteEmitted(at, n);
        return at;
    }
    // Whether instructions of opcode can be written as layout's struct.
    static bool layoutCovers(VM::Opcode layout, VM::Opcode opcode);
    void error(IR::SourceLocation location, const char* what);
    void refuseOperator(IR::SourceLocation location, const IR::Typed& type);
    uint32_t temps() const;
    // Module data.
    uint64_t allocateData(const void* bytes, size_t size);
    void noteImageOperands(FrozenImageWriter& image, uint64_t codeOffset) const;
    void noteInstructionOperands(FrozenImageWriter& image, uint64_t codeOffset, size_t pc, uint32_t opcode) const;
    uint64_t internText(const KString& text);
    uint64_t metaObjectWord(const MetaObject* meta);
    uint64_t enumWord(const void* record);
    uint64_t scopeLayoutWord();
    bool elidesScope(const IR::Function* function) const;
    // The depth operand of a frame slot in the function being selected.
    uint32_t slotDepth(const IR::Loc* location);
    void literal(const IR::Const* constant, uint8_t kind, uint64_t value, size_t codeOffset);
    void constantLiteral(const IR::Const* constant, size_t codeOffset);
    uint64_t constantBits(const IR::Const* constant);
    void jumpTo(IR::BasicBlock* target, size_t patchOffset);
    bool inlineJumpTarget(IR::BasicBlock* target);

    // Moves, loads and stores.
    void selectPlainMove(IR::Move* node);
    void loadInto(uint32_t t, IR::Expr* source);
    void loadArgument(uint32_t t, IR::Argument* argument);
    void loadConstant(uint32_t t, IR::Const* constant);
    void loadLocation(uint32_t t, IR::Loc* location);
    void store(IR::Expr* target, uint32_t value);
    void loadMember(uint32_t t, IR::Member* member);
    void storeMember(IR::Member* member, uint32_t value);
    void loadSubscript(uint32_t t, IR::Subscript* subscript);
    void storeSubscript(IR::Subscript* subscript, uint32_t value);
    void selectUnop(uint32_t t, IR::Unop* unop);
    static VM::PropertyOperand propertyReference(const IR::Member* member);

    // Calls and awaits.
    void selectCall(uint32_t t, IR::Call* call);
    struct Arguments {
        uint32_t count = 0;
        uint32_t first = 0;
        uint64_t table = 0;
    };
    Arguments placeArguments(IR::ArgumentList* positional, IR::ArgumentList* named);
    void selectAwait(IR::Exp* statement, IR::Builtin* await);

    // Operators.
    void selectBinop(uint32_t t, IR::Binop* binop);
    void selectInplace(IR::Move* node);

    // Constructions.
    void selectNew(uint32_t t, IR::New* construction);
    void selectBuiltin(uint32_t t, IR::New* construction, IR::Builtin* builtin);
    void selectForEach(uint32_t t, IR::New* construction, IR::Builtin* builtin);

    SelectionContext m_context;
    IR::Function* m_function = nullptr;
    IR::BasicBlock* m_block = nullptr;
    IR::Stmt* m_statement = nullptr;
    size_t m_blockIndex = 0;
    // The function being selected makes no scope block of its own: it runs
    // on the scope it captured, one level nearer to every slot.
    bool m_scopeElided = false;
    uint64_t m_ownerObject = 0;
    uint64_t m_owner[2] = {0, 0};
    std::vector<std::pair<const IR::BasicBlock*, int64_t>> m_pendingJumps; // of the function being selected
    std::unordered_map<const IR::Function*, std::vector<int64_t>> m_closurePatches;
    // The functions of m_closurePatches in the order of their first load.
    std::vector<const IR::Function*> m_closureOrder;
    std::vector<std::pair<LiteralRecord*, size_t>> m_literalFixups;
    // Positions in m_code of 64-bit operands that hold image offsets the
    // operand kinds do not show (a LoadUIntPtr of a program's type word).
    std::vector<size_t> m_imageWords;
    // Where each function with a frame set-up starts in the block: the
    // module's function list, which the VM verifies when it loads.
    // Each function with a frame set-up: its code offset and its declared
    // types (default operations of its result's and positional
    // parameters' types), listed in the module.
    struct FunctionStart {
        size_t offset = 0;
        int32_t result = 0;
        std::vector<int32_t> parameters;
    };
    std::vector<FunctionStart> m_functionStarts;
    std::vector<uint8_t> m_code;
    // Each instruction of m_code with an operand that may need a note in
    // the image (see noteImageOperands; one whose only such operands are
    // members, when one of them does). Kept as the code is emitted, so that
    // the finish need not decode every instruction again.
    std::vector<NotedInstruction> m_noted;
    struct EmittedNotes;
    static const EmittedNotes& emittedNotes();
    const EmittedNotes* m_notes = nullptr;
    // EmittedNotes::noted, read where an instruction is emitted in line.
    const uint8_t* m_notedByOpcode = nullptr;
    // The VM's handler word of each opcode, which starts its instruction.
    const int64_t* m_handlers = nullptr;
    // The bit of EmittedNotes::noted that applies: with debug data or not.
    uint8_t m_notedMask = 1;
    void noteEmitted(size_t at, uint32_t opcode);
    // Whether a member operand of the instruction at pc (read as opcode)
    // names a compiled function or a static place, which finish notes.
    bool membersNeedNotes(size_t pc, uint32_t opcode) const;
    // The lists above as a finished selection leaves them, emptied, to the
    // next selection on its thread: a compile selects one binding after
    // another, and each would otherwise take its lists from the heap again.
    struct Spare;
    static thread_local std::vector<Spare> t_spares;
    uint32_t m_outgoing = 0;
    bool m_keptForTheThread = false;
    // The direct function being selected: its start and frame flags.
    size_t m_directStart = 0;
    uint32_t m_directFlags = 0;
    std::vector<SelectionError> m_errors;
    // A list (stable addresses for the fixups): an empty one takes no
    // memory, and most selections record no literal.
    std::list<LiteralRecord> m_literals;
};

// The selection of one compilation: every function of the module in module
// order, then finish with the main function's entry word (a tagged
// module-data reference). Fails, with the errors, when selection reported
// any; otherwise shows the assembly when KIVO_SHOW_ASM is set, headed by the
// unit's path and the main body's start.
std::optional<InstructionSelection::Result> selectModule(const SelectionContext& context, IR::Module* module,
    IR::Function* main, uint64_t mainEntryWord, std::vector<SelectionError>* errors);

} // namespace Ruda
