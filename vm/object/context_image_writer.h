#pragma once

#include "core/string/kstring.h"
#include "vm/object/context_record.h"

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <utility>
#include <vector>

class FrozenImageWriter;

// Builds the image of one context: a 136-byte context header, then the
// component's objects and cells. Finishing appends the image (raw or encoded)
// and its member records to the module image and yields the compiled record.
class ContextImageWriter {
public:
    static constexpr size_t HeaderSize = 136;
    static constexpr size_t ImageBaseOffset = 0;
    static constexpr size_t ParentOffset = 80;
    static constexpr size_t NextDeferredOffset = 96;

    enum MemberKind : uint32_t {
        Construction = 1,
        Initialize = 2,
        CompleteInitialize = 3,
        Binding = 4,
        StateMachine = 5,
        PropertyBinding = 6,
        GlobalEvent = 7,
        AnchorRecord = 8,
    };

    explicit ContextImageWriter(FrozenImageWriter* module);
    // A copy owns its bytes from the start, so that the data pointer each
    // side keeps names its own buffer.
    ContextImageWriter(const ContextImageWriter& other);
    ContextImageWriter& operator=(const ContextImageWriter& other);

    // Starts a new image: an empty body after a zeroed header whose parent
    // word is all ones and whose deferred link holds this writer.
    void reset();

    char* allocate(size_t size);
    // Stores the module's data pointer in the header and returns both data pointers.
    std::pair<char*, char*> basePointers();
    // Kept beside the bytes: the compile asks for it for every cell it
    // reads or writes, and only allocate() moves it.
    char* data() { return m_data; }

    size_t size() const { return static_cast<size_t>(m_image.length()); }
    size_t capacity() const { return m_image.isNull() ? 0 : static_cast<size_t>(m_image.capacity()); }
    size_t objectAreaSize() const { return size() - HeaderSize; }
    static constexpr size_t headerSize() { return HeaderSize; }
    static constexpr size_t alignUp(size_t n) { return (n + 7) & ~size_t(7); }

    void addMemberRecord(uint32_t kind, uint64_t word);
    void addConstruction(uint64_t codeOffset) { addMemberRecord(Construction, codeOffset); }
    void addInitialize(uint64_t objectOffset) { addMemberRecord(Initialize, objectOffset); }
    // At most one record per word.
    void addCompleteInitialize(uint64_t objectOffset) { addMemberRecord(CompleteInitialize, objectOffset); }
    void addBinding(uint64_t offset) { addMemberRecord(Binding, offset); }
    void addStateMachine(uint64_t offset) { addMemberRecord(StateMachine, offset); }
    void addPropertyBinding(uint64_t offset) { addMemberRecord(PropertyBinding, offset); }
    void addGlobalEvent(uint64_t offset) { addMemberRecord(GlobalEvent, offset); }
    // The 64-byte anchor record at recordOffset in the module image belongs
    // to the item at itemOffset; creation checks its target references.
    void addAnchorRecord(uint64_t itemOffset, uint32_t recordOffset)
    {
        m_records.push_back(ContextMemberRecord{itemOffset, AnchorRecord, recordOffset});
    }

    void addTypeFixup(uint32_t offset, const struct ComponentType* type);

    // Words of this image that hold module offsets, noted by whoever writes
    // them: a 64-bit word (tag bits in the low bits, nothing above bit 31), or
    // an untagged 32-bit word. finish() notes them in the module image where
    // their (encoded) literals land; a word that is zero by then names
    // nothing and is dropped. merge() carries another image's notes along.
    void noteModuleOffset(size_t position) { m_offsetWords.push_back(uint64_t(position) << 1); }
    void noteModuleOffset32(size_t position) { m_offsetWords.push_back(uint64_t(position) << 1 | 1); }
    const std::vector<uint64_t>& moduleOffsetWords() const { return m_offsetWords; }

    // State words of property cells that hold a debug location (the low
    // bits a cell's Reset writes, 0 past CellLocationMax), noted by whoever
    // writes them with the index meant: a note of a word replaces the ones
    // before it (index 0: the word no longer holds a location). finish()
    // notes the standing ones in the module image where they land; merge()
    // carries another image's notes along.
    static constexpr uint32_t CellLocationMax = 0xFFFF;
    void noteCellLocation(size_t position, uint32_t index) { m_cellLocations.emplace_back(position, index); }
    // The notes that stand, as (position, index) in position order: the
    // last of each word, when its index is not 0 and the word still holds
    // what the cell was given. unnoted (optional) receives how many noted
    // words hold another location, which nothing then notes.
    std::vector<std::pair<uint64_t, uint32_t>> cellLocations(size_t* unnoted = nullptr) const;

    const std::vector<ContextTypeFixup>& typeFixups() const { return m_fixups; }
    const std::vector<ContextMemberRecord>& memberRecords() const { return m_records; }

    // Appends the image to the module image (encoded or raw) and its member
    // records, and returns the compiled record; appendedSize receives the
    // bytes appended for the image.
    CompiledContextRecord finish(bool encode, uint32_t* appendedSize = nullptr);

private:
    // The noted words to place when the image is appended (nonzero, inside
    // the image; every word when the module traces allocations) as 32-bit
    // word indexes, and where the encoding put them.
    struct Placing {
        std::vector<uint64_t> noted;
        std::vector<std::pair<uint64_t, uint32_t>> cells;
        std::vector<uint32_t> words;
        std::vector<uint32_t> at;
        bool tracing = false;
        size_t unnoted = 0; // noted cell words that hold another location
    };

public:
    // finish(true) in two steps: encode() reads and writes only this
    // writer's bytes and asks the module only whether it traces allocations,
    // so it may run on another thread while the module is written;
    // finishEncoded() then appends what it made, as finish(true) would.
    struct Encoded {
        Placing placing;
        std::vector<uint32_t> words;
    };
    Encoded encode();
    CompiledContextRecord finishEncoded(Encoded encoded, uint32_t* appendedSize = nullptr);

    // Places the image of other inside this one; the position of other's first
    // placed object, or 0 (nothing changed) for this writer or one without objects.
    uint32_t merge(ContextImageWriter* other);

private:
    void writeHeaderWord(size_t offset, uint64_t value);
    Placing wordsToPlace() const;
    // Appends the bytes (encoded or the raw image) and the member records.
    CompiledContextRecord append(
        bool encoded, const std::vector<uint32_t>& words, const Placing& placing, uint32_t* appendedSize);
    // Notes the module offsets of the image appended at start, and when the
    // module traces allocations, labels every word by the object holding it.
    void noteAppendedWords(size_t start, bool encoded, const Placing& placing);

    FrozenImageWriter* m_module;
    KString m_image;
    char* m_data = nullptr; // m_image's bytes, owned by this writer alone
    std::vector<ContextTypeFixup> m_fixups;
    std::vector<ContextMemberRecord> m_records;
    std::unordered_set<uint64_t> m_completed;
    std::vector<uint64_t> m_offsetWords; // position << 1, low bit for 32-bit words
    std::vector<std::pair<uint64_t, uint32_t>> m_cellLocations; // (position, index), in the order noted
};
