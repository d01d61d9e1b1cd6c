#pragma once

#include "core/string/khashed_string.h"
#include "core/string/kstring.h"
#include "vm/debug/source_position.h"
#include "vm/object/memory_pool.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

class Context;
class EnumType;
class MetaObject;
class Object;

namespace Helium::Debug {

class Compound;
class Data;

// One source file that took part in a compilation.
struct SourceFile {
    static constexpr uint8_t StatesCompanion = 0x1;
    static constexpr uint8_t ItemRoot = 0x2;
    static constexpr uint8_t ExtendedDialect = 0x4;

    int32_t missing = 0; // looked for and not found, or empty and not needed
    int32_t extra = 0; // loaded as one of the additional units, not by the main file
    KString path;
    KString displayName; // the component name derived from the path
    KString relativePath; // the path as shown to the user
    KString text;
    KString editorNames; // the names after a leading "__editor", joined with "."
    uint8_t flags = 0;
};

// The head every variable record starts with; producers extend it.
struct Variable {
    static constexpr uint32_t Local = 1;
    static constexpr uint32_t Member = 2;

    uint32_t kind = 0;
    int32_t index = 0; // position in the data's variables
    uint16_t fileId = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    int32_t compoundId = 0; // the compound whose instance holds it; 0 when none
    uint64_t instanceOffset = 0; // that instance's position minus the 136-byte header
};

// One compiled script function and the code made for it.
struct Function {
    uint32_t fileId = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint64_t codeOffset = 0;
    uint64_t codeSize = 0;
    KString listing; // the instruction listing, when asked for
};

// The inferred type of one declared script variable.
struct VarDeclaration {
    uint16_t fileId = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    KString typeText;
};

// A constant the code generator wrote into compiled code, so the editor can
// change the literal in place while the program runs.
struct Literal {
    enum Kind : uint8_t {
        Int = 1,
        UInt = 2,
        Enum = 3,
        Bool = 4,
        Float = 6,
        Color = 7
    };
    // The code has no component context but the literal has an owner.
    static constexpr uint8_t OwnerWithoutContext = 0x1;

    uint8_t flags = 0;
    int32_t index = 0; // position in the data's literals
    uint16_t fileId = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint8_t kind = 0;
    uint64_t value = 0; // bool as its first byte, integers as integers, Float and Color bit for bit
    const void* enumRecord = nullptr; // the enumeration of an enum value
    uint64_t owner[2] = {0, 0};
    uint64_t codePosition = 0; // module-data offset of the value inside the code
};

// The debug record of one compiled or static property value.
struct Binding {
    static constexpr uint32_t PropertyDeclaration = 3;

    uint64_t head = 1; // 1 as made
    int32_t index = 0; // position in the data's bindings
    uint16_t fileId = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    int32_t line = 0;
    int32_t column = 0;
    uint32_t serial = 0; // the serial of the compound being compiled
    uint64_t target = 0; // the frozen reference of the bound object
    int32_t propertyIndex = 0;
    uint64_t function = 0;
    uint32_t flags = 0;
};

// The debug record of a value stored without a binding (a constant written
// into a property cell), one entry of the data's record list.
struct ValueRecord {
    static constexpr uint32_t InUse = 0x1; // a live value the device may change
    static constexpr uint32_t PropertyFlagged = 0x2; // the property carries flag 0x800000
    static constexpr uint32_t HasValueReference = 0x4;
    // Bit of programFlags: the value belongs to the program's root object
    // (the main file's own root), so a change re-evaluates it there alone.
    static constexpr uint32_t WholeProgram = 0x1;

    uint32_t flags = 0;
    uint32_t programFlags = 0;
    int32_t index = 0; // position in the data's records
    uint16_t fileId = 0;
    int32_t locationIndex = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    int32_t compoundId = 0;
    int64_t objectReference = 0; // frozen reference relative to the main image
    uint64_t function = 0;
    uint64_t cellOffset = 0; // the first two words of the property's record
    uint64_t dispatcher = 0;
    uint8_t constantKind = 0; // 1 Int, 2 UInt, 3 enum, 4 Bool, 5 Float, 6 Double, 7 Color
    uint64_t constantValue = 0;
    const EnumType* enumType = nullptr; // kind 3: the enumeration the value belongs to
    uint64_t valueReference = 0; // with HasValueReference: where the constant lies
    // The binding instance that reads a frozen value: its offset in the
    // compound's instance (the object reference's frame); 0: none.
    uint64_t bindingHolder = 0;
};

// A text the debug data gives a span of a source file, which the code
// editor shows beside the cursor while it stands in the span.
struct TextRecord {
    uint16_t fileId = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    KString text;
};

// The debug record of the state machine of one compound.
struct Machine {
    struct State {
        uint16_t userId = 0;
        KString name;
        uint32_t stateRef = 0;
    };

    Data* data = nullptr;
    Compound* compound = nullptr;
    int32_t machineIndex = -1;
    uint64_t instanceOffset = 0;
    uint16_t slotCount = 0;
    std::vector<State> states;
};

// One compiled component and the objects it lays out.
class Compound {
public:
    static constexpr uint32_t FileUnit = 0x1;
    static constexpr uint32_t ComponentDefinition = 0x2;
    static constexpr uint32_t ForEachDelegate = 0x4;

    // One slot of a compound's instance: a leaf (an object of a built-in or
    // compiled class) or the whole instance of a nested compound.
    class Object {
    public:
        Object(Data* data, Compound* nested);
        Object(Data* data, const MetaObject* metaObject);
        // A slot of owner (added by Compound::addObject) at start, size bytes.
        Object(Data* data, Compound* owner, const KString& name, uint64_t start, uint64_t size, Compound* nested);
        Object(Data* data, Compound* owner, const KString& name, uint64_t start, uint64_t size,
            const MetaObject* metaObject);

        // The object's span in lines and columns.
        LineColumnRange range() const;
        // The leaf's meta-object, or that of a nested compound's first object.
        const MetaObject* leafMetaObject() const;
        // The offset of the first leaf inside the enclosing instance.
        uint64_t firstLeafStart() const;
        bool isLeaf() const { return !nested; }
        // The leaves the object stands for: 1, or the nested compound's count.
        int32_t leafCount() const;

        Data* data = nullptr;
        uint64_t start = 0; // slot offset inside the instance, after the header
        uint64_t size = 0;
        Compound* compound = nullptr;
        int32_t index = 0; // running number of the object's first leaf
        KString name;
        int32_t typeNameLength = 0;
        uint16_t fileId = 0;
        uint32_t offset = 0;
        uint32_t length = 0;
        int32_t locationIndex = 0;
        Compound* nested = nullptr;
        const MetaObject* metaObject = nullptr;
        uint64_t encodedMetaObject = 0; // above 3: offset of a frozen class in the module data
        int32_t definedCompoundId = 0;
        std::vector<Binding*> bindings; // the binding records of the object's values
    };

    explicit Compound(Data* data) : data(data) { }

    // Appends an object in layout order: its index is the count so far, and
    // the count grows by the leaves it stands for.
    void addObject(Object* object);

    const SourceFile* sourceFile() const;
    LineColumnRange range() const;
    // The object with running index n, descending into nested compounds.
    const Object* objectByIndex(int32_t n) const;
    // As objectByIndex, but only an object with a meta-object answers.
    const Object* leafObjectByIndex(int32_t n) const;
    const Object* firstObject() const { return objects.empty() ? nullptr : objects.front(); }
    bool hasMachine() const { return machine != nullptr; }

    Data* data = nullptr;
    int32_t id = 0;
    uint16_t fileId = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    uint32_t flags = 0;
    Compound* parent = nullptr;
    Machine* machine = nullptr;
    int32_t objectCount = 0;
    std::vector<Object*> objects;
};

// What a compilation leaves for the tools that look at a running program:
// its source files, the location table compiled code refers to, the compounds
// with their objects, variables and functions. Records live in the data's own
// pool and go with it. Held through a shared pointer; no locking.
class Data {
public:
    struct RootPosition {
        uint32_t compoundId = 0;
        uint32_t unitId = 0;
        uint64_t position = 0;
    };

    explicit Data(const KString& name = KString());
    ~Data();
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;

    const KString& name() const { return m_name; }
    void setName(const KString& name) { m_name = name; }
    int32_t id() const { return m_id; }
    void setId(int32_t id) { m_id = id; }
    MemoryPool& pool() { return m_pool; }

    // --- source files (ids are 16-bit; 0 means none) ---
    // The source files are one table that copies of the data share (see
    // copySourceFilesFrom); each call below that may change it (adding a
    // file, editableSourceFile, setSourceText, applyEdit) first gives
    // this data a table of its own when another data shares it. A pointer
    // from addSourceFile or editableSourceFile is for filling the file
    // in at once, not for keeping past a copy of the data.
    SourceFile* addSourceFile(uint16_t id, const KString& path);
    uint16_t sourceFileId(const KString& path) const;
    const SourceFile* sourceFile(uint16_t id) const;
    SourceFile* editableSourceFile(uint16_t id);
    // Whether this data and other share one source table (neither has
    // changed its files since one was copied from the other).
    bool sharesSourceFilesWith(const Data& other) const { return m_files == other.m_files; }
    KString sourcePath(uint16_t id) const;
    KString componentName(uint16_t id) const;
    KString relativeSourcePath(uint16_t id) const;
    KString sourceText(uint16_t id) const;
    void setSourceText(uint16_t id, const KString& text);
    bool isMainProgramFile(uint16_t id) const;
    bool isOutsideMainProgram(uint16_t id) const;
    // Edits a file's text and moves the recorded spans of that file.
    void applyEdit(uint16_t id, int32_t position, int32_t removed, const KString& inserted);
    // Read-only: a record may be shared with a copy of the data.
    const std::vector<const SourceFile*>& sourceFiles() const { return m_files->files; }
    const std::vector<KString>& sourcePaths() const { return m_files->paths; }
    std::vector<KString> existingSourcePaths() const;
    const std::vector<KString>& referencedFiles() const { return m_referencedFiles; }
    // Records a referenced path once.
    void addReferencedFile(const KString& path);

    // --- locations ---
    // Appends an entry and returns its 1-based index.
    int32_t addLocation(uint16_t fileId, uint32_t offset)
    {
        m_locations.push_back(uint64_t(fileId) | (uint64_t(offset) << 32));
        return static_cast<int32_t>(m_locations.size());
    }
    // Appends count entries as they are (file id and offset, as
    // locationEntries gives them); returns the index of the first.
    int32_t appendLocations(const uint64_t* entries, size_t count)
    {
        const int32_t first = static_cast<int32_t>(m_locations.size()) + 1;
        if (count)
            m_locations.insert(m_locations.end(), entries, entries + count);
        return first;
    }
    // Room for count entries in all, for a caller that adds many.
    void reserveLocations(size_t count) { m_locations.reserve(count); }
    // Index 0, or one beyond the table, gives file id 0 and line and column -1.
    Position location(int32_t index) const;
    size_t locationCount() const { return m_locations.size(); }
    // The entries in order: file id in the low 16 bits, offset in the high 32.
    const std::vector<uint64_t>& locationEntries() const { return m_locations; }
    // The file id and offset of an entry (1-based); (0, 0) outside the table.
    std::pair<uint16_t, uint32_t> locationEntry(int32_t index) const
    {
        if (index <= 0 || size_t(index) > m_locations.size())
            return {0, 0};
        const uint64_t entry = m_locations[size_t(index) - 1];
        return {static_cast<uint16_t>(entry & 0xFFFF), static_cast<uint32_t>(entry >> 32)};
    }
    LineColumnRange lineColumnRange(uint16_t fileId, uint32_t offset, uint32_t length) const;

    // --- variables, functions, declarations ---
    // Appends a record made by a producer and gives it its index.
    void addVariable(Variable* variable);
    const std::vector<Variable*>& variables() const { return m_variables; }
    static void setInstance(Variable* variable, int32_t compoundId, uint64_t position);
    KString sourceTextAt(const Variable* variable) const;
    // Sorts by (file id, offset, kind) and renumbers.
    void sortVariables();
    // The order sortVariables gives: by file id, offset, then kind.
    static bool variableBefore(const Variable* a, const Variable* b);
    std::vector<Function>& functions() { return m_functions; }
    const std::vector<Function>& functions() const { return m_functions; }
    VarDeclaration* newVarDeclaration();
    const std::vector<VarDeclaration*>& varDeclarations() const { return m_varDeclarations; }

    // --- bindings, value records and literals ---
    // A binding record (head word 1, the rest 0), not listed yet.
    Binding* newBinding();
    // Appends a binding record and gives it its index.
    void addBinding(Binding* binding);
    const std::vector<Binding*>& bindings() const { return m_bindings; }
    // A value record appended to the record list with its index.
    ValueRecord* newValueRecord();
    const std::vector<ValueRecord*>& records() const { return m_records; }
    // A literal record appended to the literals with its index.
    Literal* newLiteral();
    const std::vector<Literal*>& literals() const { return m_literals; }
    // The enumeration a value record can keep: a native record itself; a
    // module's own record (which lies in a module image that may move or go)
    // copied once per name into the data's pool.
    const EnumType* keptEnumeration(const EnumType* record);
    // The enumeration a record of other names, kept in this data: other's
    // own copy (which goes with other) copied once per name into this pool,
    // any other as keptEnumeration keeps it.
    const EnumType* keptEnumerationOf(const Data& other, const EnumType* record);
    // A text record appended to the text records.
    TextRecord* newTextRecord();
    const std::vector<TextRecord*>& textRecords() const { return m_textRecords; }
    // Files the literal under the object word (above 1) with its owner pair.
    void registerLiteral(uint64_t objectWord, uint64_t owner0, uint64_t owner1, Literal* literal);
    // The literals filed under an object word, in registration order.
    const std::vector<Literal*>& literalsOf(uint64_t objectWord) const;
    const std::unordered_map<uint64_t, std::vector<Literal*>>& literalsByObject() const { return m_literalsByObject; }

    // --- compounds and objects ---
    Compound* newCompound();
    // Enters a filled-in compound under its id.
    void addCompound(Compound* compound);
    // Enters every compound again under its id, after the ids have changed
    // (the compiler numbers its units once their compile order is known).
    void rekeyCompounds();
    Compound* compound(uint32_t id) const;
    const std::unordered_map<uint32_t, Compound*>& compounds() const { return m_compounds; }
    Compound::Object* newObject(Compound* nested);
    Compound::Object* newObject(const MetaObject* metaObject);
    // A named slot appended to owner (when not null) in layout order.
    Compound::Object* newObject(Compound* owner, const KString& name, uint64_t start, uint64_t size, Compound* nested);
    Compound::Object* newObject(
        Compound* owner, const KString& name, uint64_t start, uint64_t size, const MetaObject* metaObject);
    Machine* machineFor(Compound* compound);
    // How objectAt chooses among the objects whose span covers an offset.
    enum class ObjectLookup {
        Innermost, // the object whose span starts last
        TypeName, // the first object whose type name covers the offset, else none
    };
    const Compound::Object* objectAt(uint16_t fileId, uint32_t offset, ObjectLookup lookup) const;
    const Compound::Object* objectAtPath(const KString& path, uint32_t offset, ObjectLookup lookup) const;
    std::unordered_map<uint32_t, std::vector<RootPosition>>& rootPositions() { return m_rootPositions; }
    std::unordered_map<uint32_t, uint64_t>& unitModuleOffsets() { return m_unitModuleOffsets; }
    const KString& moduleData() const { return m_moduleData; }
    void setModuleData(const KString& bytes) { m_moduleData = bytes; }
    // Fills this data, which holds no records yet, with a copy of every
    // record of other and other's id (the name stays this data's): records
    // naming each other name the copies. A variable record is copied by
    // copyVariable, since producers extend its head (null: the head only).
    using VariableCopy = Variable* (*)(MemoryPool& pool, const Variable& variable);
    void copyRecordsFrom(const Data& other, VariableCopy copyVariable = nullptr);
    // Moves this data's lists of records (not the records, which stay in
    // this pool, nor the kept enumerations) into into, which holds none, and
    // gives it this data's id and source files: a join that rebuilds these
    // lists in place reads them from into and appends to this data, whose
    // lists keep room for as many records.
    void moveRecordsInto(Data& into);
    // Append a record of this data's pool again (one moveRecordsInto took
    // out of the lists); a value record gets its index, as the others do
    // where their adders give one.
    void addValueRecord(ValueRecord* record);
    void addLiteral(Literal* literal);
    void addTextRecord(TextRecord* record);
    void addVarDeclaration(VarDeclaration* declaration);
    // Gives this data other's source files: the same files with the same
    // ids, in the same order. The table is shared, not copied, until either
    // side changes it; files this data held are dropped.
    void copySourceFilesFrom(const Data& other);
    // Drops what refers to a module: compounds, variables, functions, root
    // positions, bindings, value records, literals, text records and the
    // module data.
    // Files, texts, locations and declarations stay.
    void clearCompileData();

    // --- runtime objects ---
    // The debug data of the object's module, whether or not it holds the
    // object's record; null for an object outside any context.
    static Data* moduleDataOf(const ::Object* object);
    // The debug data of the object's module when it holds the object's record.
    static Data* dataForObject(const ::Object* object);
    // The object's record (as debugObjectFor) in its module's debug data,
    // with that data in *data; null, and *data null, when there is none.
    static const Compound::Object* recordOf(const ::Object* object, const Data** data);
    bool ownsObject(const ::Object* object) const;
    bool ownsInstance(const Context* instance) const;
    Compound* compoundOf(const Context* instance) const;
    const Compound::Object* debugObjectFor(const ::Object* object) const;
    // The running index of the object's slot; -1 when the object is not ours
    // or no slot of its instance holds it.
    int32_t objectIndex(const ::Object* object) const;
    // The slot of leaf n inside the instance; null when not ours.
    void* slotAddress(const Context* instance, int32_t n) const;
    // The instance of compound found at position n in the object's instance.
    void* nestedInstanceAddress(const ::Object* object, const Compound* compound, int32_t n) const;
    // Prints where each level of nested instances holding the object comes from.
    void printObjectTrace(const ::Object* object) const;
    void printObjectTrace(const ::Object* object, std::ostream& out) const;

private:
    struct PathHash {
        size_t operator()(const KHashedString& path) const { return path.hash(); }
    };
    // The compound of the object's instance, with the path of debug objects
    // down to the leaf whose slot holds the object and the leaf's running
    // index; null when the object is not ours or no slot holds it.
    const Compound* locate(const ::Object* object, std::vector<const Compound::Object*>* path, int32_t* index) const;
    // The enumeration copied into this pool once per name.
    const EnumType* copiedEnumeration(const EnumType* record);

    KString m_name;
    int32_t m_id = 0;
    std::vector<Variable*> m_variables;
    std::vector<Function> m_functions;
    std::vector<VarDeclaration*> m_varDeclarations;
    std::vector<Binding*> m_bindings;
    std::vector<ValueRecord*> m_records;
    std::vector<Literal*> m_literals;
    std::vector<TextRecord*> m_textRecords;
    std::unordered_map<uint64_t, std::vector<Literal*>> m_literalsByObject;
    std::unordered_map<uint32_t, Compound*> m_compounds;
    std::unordered_map<uint32_t, std::vector<RootPosition>> m_rootPositions;
    std::unordered_map<uint32_t, uint64_t> m_unitModuleOffsets;
    using FileIds = std::unordered_map<KHashedString, uint16_t, PathHash>;
    // The source files, shared by the datas copied from one another and
    // copied before a change while another holds it. A copy shares each
    // file's record too: only a record one table holds alone is changed in
    // place, so that a copy made to change one file copies one record.
    struct SourceTable {
        std::vector<std::shared_ptr<SourceFile>> records; // in the order files were added
        std::vector<const SourceFile*> files; // records, as pointers
        std::vector<KString> paths;
        // By id: 1 + the file's place in records; 0 for none.
        std::vector<uint32_t> placeById;
        // Shared by the tables copied from one another until one adds a file.
        std::shared_ptr<FileIds> idsByPath;
    };
    // This data's own table: a copy of the shared one when another data
    // holds it too.
    SourceTable& ownSourceTable();
    // Never null.
    std::shared_ptr<SourceTable> m_files;
    std::unordered_map<KHashedString, const EnumType*, PathHash> m_keptEnumerations;
    std::vector<uint64_t> m_locations;
    std::vector<KString> m_referencedFiles;
    MemoryPool m_pool;
    KString m_moduleData;
};

} // namespace Helium::Debug
