/*
 * Holds the debug records of a compiled module and answers lookups by source position, by index
 * and by live object. Compounds form a tree whose objects are numbered by counting leaves, and the
 * lookups walk that tree level by level, rebasing an index or byte offset at each step. A live
 * object is first matched to its data through its context's module and debug id, then found by its
 * distance from the context. Records are made in a pool and mostly listed by pointer, while source
 * files sit in a table that several data may share until one changes it. A nested compound must be
 * complete before an object holding it is added, because its leaf count is taken at that moment.
 */
#include "vm/debug/debug_data.h"

#include "core/log/kdebug.h"
#include "vm/object/context.h"
#include "vm/object/enum_type.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/object.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <iostream>
#include <ostream>

namespace Helium::Debug {

namespace {

// Compounds cannot contain themselves; a walk deeper than this follows a
// broken record and gives up.
constexpr int MaxNesting = 1024;

// Object flag-byte bits of objects the compiler did not lay out in an instance.
constexpr uint64_t NotLaidOut = Object::CompilerLayout | Object::NativeCreated;

// Size of a frozen class record's fixed part.
constexpr size_t FrozenClassHeader = 40;

const Context* contextOf(const ::Object* object)
{
    // An object outside any context keeps the offset 0 it was made with.
    if (!object || object->contextOffset == 0)
        return nullptr;
    return object->context();
}

// The range is half open: an object with index 3 and 4 nested leaves covers 3 to 6. An empty
// nested compound covers nothing.
bool covers(const Compound::Object* object, int32_t n)
{
    return object->nested && object->index <= n && n < object->index + object->nested->objectCount;
}

} // namespace

// --- Compound::Object ---

Compound::Object::Object(Data* data, Compound* nested) : data(data), nested(nested)
{
}

Compound::Object::Object(Data* data, const MetaObject* metaObject) : data(data), metaObject(metaObject)
{
}

// Stores the owner but does not enter the object in the owner's list; addObject does that and
// assigns the index.
Compound::Object::Object(
    Data* data, Compound* owner, const KString& name, uint64_t start, uint64_t size, Compound* nested)
    : data(data), start(start), size(size), compound(owner), name(name), nested(nested)
{
}

Compound::Object::Object(
    Data* data, Compound* owner, const KString& name, uint64_t start, uint64_t size, const MetaObject* metaObject)
    : data(data), start(start), size(size), compound(owner), name(name), metaObject(metaObject)
{
}

LineColumnRange Compound::Object::range() const
{
    return data ? data->lineColumnRange(fileId, offset, length) : LineColumnRange();
}

// An object with an empty nested compound counts 0, so the object after it gets the same index.
int32_t Compound::Object::leafCount() const
{
    return nested ? nested->objectCount : 1;
}

// Follows the first object of each nested compound down to a leaf and answers for that leaf.
const MetaObject* Compound::Object::leafMetaObject() const
{
    const Object* object = this;
    for (int depth = 0; object && depth < MaxNesting; ++depth) {
        if (!object->nested) {
            // Apart from the two low bits the word is empty, so there is no frozen record to look
            // for and the direct pointer answers.
            if (object->encodedMetaObject <= 3)
                return object->metaObject;
            // A frozen class inside the module data; null when the word leads outside it.
            if (!object->data)
                return nullptr;
            const KString& bytes = object->data->moduleData();
            const uint64_t at = object->encodedMetaObject & ~uint64_t(3);
            const uint64_t size = static_cast<uint64_t>(bytes.length());
            // Testing at > size first keeps the subtraction from wrapping. In 100 bytes of module
            // data, offset 56 leaves 44 and passes, while 64 leaves 36 and is refused.
            if (at % 8 || at > size || size - at < FrozenClassHeader)
                return nullptr;
            // The result points into the module data's own buffer and is good only as long as that
            // buffer is.
            return reinterpret_cast<const MetaObject*>(bytes.constData() + at);
        }
        object = object->nested->firstObject();
    }
    return nullptr;
}

// Each start is relative to the compound that holds the object, so the starts add up: an object at
// 16 whose first nested object starts at 8 gives 24. An empty nested compound ends the walk with
// the sum so far.
uint64_t Compound::Object::firstLeafStart() const
{
    uint64_t start = this->start;
    const Object* object = this;
    for (int depth = 0; object->nested && depth < MaxNesting; ++depth) {
        const Object* first = object->nested->firstObject();
        if (!first)
            break;
        start += first->start;
        object = first;
    }
    return start;
}

// --- Compound ---

void Compound::addObject(Object* object)
{
    if (!object)
        return;
    object->compound = this;
    // The index is the number of leaves before this object. Objects with 1, 3 and 1 leaves get the
    // indexes 0, 1 and 4, and objectCount ends at 5. Leaves added to a nested compound later would
    // not be counted here.
    object->index = objectCount;
    objectCount += object->leafCount();
    objects.push_back(object);
}

const SourceFile* Compound::sourceFile() const
{
    return data ? data->sourceFile(fileId) : nullptr;
}

LineColumnRange Compound::range() const
{
    return data ? data->lineColumnRange(fileId, offset, length) : LineColumnRange();
}

namespace {

// The object with running index n, descending into the nested compound that
// covers n; with leafOnly, only an object with a meta-object answers.
const Compound::Object* objectWithIndex(const Compound* compound, int32_t n, bool leafOnly)
{
    for (int depth = 0; compound && depth < MaxNesting; ++depth) {
        const Compound* next = nullptr;
        for (const Compound::Object* object : compound->objects) {
            // Tested before descending, so a plain lookup can answer with an object that holds a
            // compound, which shares its index with its first leaf. With leafOnly such a holder is
            // passed over and the walk goes on inside it.
            if (object->index == n && (!leafOnly || object->metaObject))
                return object;
            if (covers(object, n)) {
                // Nested compounds number their leaves from 0 again: looking for 3 under an object
                // with index 1 continues with 2.
                n -= object->index;
                next = object->nested;
                break;
            }
        }
        compound = next;
    }
    return nullptr;
}

} // namespace

const Compound::Object* Compound::objectByIndex(int32_t n) const
{
    return objectWithIndex(this, n, false);
}

const Compound::Object* Compound::leafObjectByIndex(int32_t n) const
{
    return objectWithIndex(this, n, true);
}

// --- Data ---

Data::Data(const KString& name) : m_name(name), m_files(std::make_shared<SourceTable>())
{
}

Data::~Data() = default;

// --- source files ---

Data::SourceTable& Data::ownSourceTable()
{
    // use_count gives no ordering of its own, which is why the fence follows before the table is
    // handed out for writing.
    if (m_files.use_count() == 1) {
        // The last other holder's release (another thread's, after its
        // reads) comes before this side's writes.
        std::atomic_thread_fence(std::memory_order_acquire);
        return *m_files;
    }
    // Another data holds the table: this one changes a copy of it, which
    // shares the files' records.
    m_files = std::make_shared<SourceTable>(*m_files);
    return *m_files;
}

// Adds a new record on each call, also for a path already listed. The path then names the newest
// id, whereas an id goes on naming its first file.
SourceFile* Data::addSourceFile(uint16_t id, const KString& path)
{
    // Id 0 stands for "no file" everywhere; it cannot name one.
    if (id == 0)
        return nullptr;
    SourceTable& table = ownSourceTable();
    auto record = std::make_shared<SourceFile>();
    // Taken before the record is moved into the table; the shared pointer keeps the object at the
    // same address.
    SourceFile* file = record.get();
    file->path = path;
    table.records.push_back(std::move(record));
    table.files.push_back(file);
    table.paths.push_back(path);
    // Copying a table copies only the pointer to this map, so the map may still be shared when the
    // table is not and needs its own check before a write.
    if (!table.idsByPath)
        table.idsByPath = std::make_shared<FileIds>();
    else if (table.idsByPath.use_count() > 1)
        table.idsByPath = std::make_shared<FileIds>(*table.idsByPath);
    (*table.idsByPath)[KHashedString(path)] = id;
    // A second file of one id is listed, but the id names the first.
    if (table.placeById.size() <= id)
        table.placeById.resize(size_t(id) + 1, 0);
    // Places count from 1 so that 0 can mean "no file". The record is already in the list, so the
    // first file gets place 1, and readers subtract 1.
    if (!table.placeById[id])
        table.placeById[id] = uint32_t(table.records.size());
    return file;
}

// An unknown path gives 0, which sourceFile and objectAt both answer with null.
uint16_t Data::sourceFileId(const KString& path) const
{
    const SourceTable& table = *m_files;
    if (!table.idsByPath)
        return 0;
    auto it = table.idsByPath->find(KHashedString(path));
    return it == table.idsByPath->end() ? 0 : it->second;
}

SourceFile* Data::editableSourceFile(uint16_t id)
{
    // Only a file the data has makes a shared table or record its own.
    if (!sourceFile(id))
        return nullptr;
    // This must come before the record's use count is tested: copying a shared table adds a holder
    // to each record, and that is what makes the test below see the sharing.
    SourceTable& table = ownSourceTable();
    const size_t at = table.placeById[id] - 1;
    std::shared_ptr<SourceFile>& record = table.records[at];
    if (record.use_count() > 1) {
        record = std::make_shared<SourceFile>(*record);
        // files mirrors records with bare pointers; without this line sourceFile would go on
        // answering with the shared record.
        table.files[at] = record.get();
    } else {
        std::atomic_thread_fence(std::memory_order_acquire);
    }
    return record.get();
}

// The pointer is for short use: an edit through editableSourceFile may put another record in its
// place.
const SourceFile* Data::sourceFile(uint16_t id) const
{
    const SourceTable& table = *m_files;
    if (id >= table.placeById.size() || !table.placeById[id])
        return nullptr;
    return table.files[table.placeById[id] - 1];
}

namespace {

KString textOf(const SourceFile* file, KString SourceFile::*field)
{
    return file ? file->*field : KString();
}

} // namespace

KString Data::sourcePath(uint16_t id) const
{
    return textOf(sourceFile(id), &SourceFile::path);
}

KString Data::componentName(uint16_t id) const
{
    return textOf(sourceFile(id), &SourceFile::displayName);
}

KString Data::relativeSourcePath(uint16_t id) const
{
    return textOf(sourceFile(id), &SourceFile::relativePath);
}

KString Data::sourceText(uint16_t id) const
{
    return textOf(sourceFile(id), &SourceFile::text);
}

// Replaces the text only. Offsets recorded against the old text stay as they are, unlike with
// applyEdit.
void Data::setSourceText(uint16_t id, const KString& text)
{
    if (SourceFile* file = editableSourceFile(id))
        file->text = text;
}

bool Data::isMainProgramFile(uint16_t id) const
{
    const SourceFile* file = sourceFile(id);
    return file && file->extra == 0;
}

// An unknown file counts as outside. A file whose extra is neither 0 nor 1 answers false both here
// and in isMainProgramFile.
bool Data::isOutsideMainProgram(uint16_t id) const
{
    const SourceFile* file = sourceFile(id);
    return !file || file->extra == 1;
}

// Changes the text and then shifts the recorded spans of the same file, so that they keep pointing
// at the same source.
void Data::applyEdit(uint16_t id, int32_t position, int32_t removed, const KString& inserted)
{
    // Checked on the shared record first, so a refused edit does not cause a copy of the table or
    // the text.
    const SourceFile* shared = sourceFile(id);
    // An edit outside the text changes nothing; the removed count stops at the end.
    if (!shared || position < 0 || position > shared->text.length())
        return;
    SourceFile* file = editableSourceFile(id);
    const int32_t textLength = file->text.length();
    // With 10 characters and position 8, a request to remove 5 removes 2; a negative count removes
    // nothing.
    removed = std::clamp(removed, 0, textLength - position);
    file->text.remove(position, removed);
    file->text.insert(position, inserted);
    const int32_t insertedLength = inserted.length();
    // Equal lengths move nothing behind the edit, so the spans stay valid as they are.
    if (insertedLength == removed)
        return;

    // Signed 64-bit values are used because the delta can be negative and the stored offsets are
    // unsigned 32-bit.
    const int64_t end = int64_t(position) + removed;
    const int64_t delta = int64_t(insertedLength) - removed;
    const int64_t insertedEnd = int64_t(position) + insertedLength;
    auto move = [&](uint32_t& offset, uint32_t& length) {
        const int64_t start = offset;
        // Replacing 4 characters at 10 with 6 gives end 14 and delta 2, so a span at 20 moves to
        // 22. With a pure insertion, a span starting right at the position moves behind the new
        // text instead of growing over it.
        if (start >= end) {
            offset = static_cast<uint32_t>(start + delta);
        } else if (start + length >= end) {
            // The span reaches into or over the edited range: its end moves
            // with the edit. A start that lay in the removed text past what
            // was inserted moves back to the end of the inserted text, so the
            // length never goes below 0.
            const int64_t spanEnd = start + length + delta;
            // Replacing 6 characters at 10 with 2 gives end 16, insertedEnd 12 and delta -4. A
            // span at 14 of length 6 then starts at 12, ends at 16 and has length 4.
            const int64_t newStart = std::min(start, insertedEnd);
            offset = static_cast<uint32_t>(newStart);
            length = static_cast<uint32_t>(std::max<int64_t>(0, spanEnd - newStart));
        }
    };
    for (Variable* variable : m_variables) {
        if (variable->fileId == id)
            move(variable->offset, variable->length);
    }
    for (Function& function : m_functions) {
        if (function.fileId == id)
            move(function.offset, function.length);
    }
    for (auto& entry : m_compounds) {
        Compound* compound = entry.second;
        if (compound->fileId == id)
            move(compound->offset, compound->length);
        // An object carries a file id of its own, so it is tested apart from its compound.
        for (Compound::Object* object : compound->objects) {
            if (object->fileId == id)
                move(object->offset, object->length);
        }
    }
    // The literal, binding and value spans follow the text too: the editor
    // finds a literal to change by them.
    for (Literal* literal : m_literals) {
        if (literal->fileId == id)
            move(literal->offset, literal->length);
    }
    for (Binding* binding : m_bindings) {
        if (binding->fileId == id)
            move(binding->offset, binding->length);
    }
    for (ValueRecord* record : m_records) {
        if (record->fileId == id)
            move(record->offset, record->length);
    }
    for (TextRecord* record : m_textRecords) {
        if (record->fileId == id)
            move(record->offset, record->length);
    }
}

// Goes by id in rising order, so a second file entered under a taken id does not appear.
std::vector<KString> Data::existingSourcePaths() const
{
    std::vector<KString> paths;
    const SourceTable& table = *m_files;
    for (const uint32_t place : table.placeById) {
        if (place && table.files[place - 1]->missing == 0)
            paths.push_back(table.files[place - 1]->path);
    }
    return paths;
}

// Repeats are dropped by a linear search, which keeps the paths in the order they were first
// added.
void Data::addReferencedFile(const KString& path)
{
    if (std::find(m_referencedFiles.begin(), m_referencedFiles.end(), path) == m_referencedFiles.end())
        m_referencedFiles.push_back(path);
}

// --- locations ---

Position Data::location(int32_t index) const
{
    // Indexes count from 1; 0, negative and too large ones give a default Position.
    if (index <= 0 || size_t(index) > m_locations.size())
        return Position();
    // The low 16 bits are the file id and the high 32 bits the offset: 0x0000002A00000003 means
    // file 3, offset 42.
    const uint64_t entry = m_locations[size_t(index) - 1];
    Position position;
    position.fileId = static_cast<uint16_t>(entry & 0xFFFF);
    const LineColumnRange range = lineColumnRange(position.fileId, static_cast<uint32_t>(entry >> 32), 0);
    position.line = range.startLine;
    position.column = range.startColumn;
    return position;
}

// Lines and columns count from 1 and are found by walking the text from its beginning, so the cost
// grows with the offset. An unknown file gives a default range without even the offset.
LineColumnRange Data::lineColumnRange(uint16_t fileId, uint32_t offset, uint32_t length) const
{
    LineColumnRange range;
    const SourceFile* file = sourceFile(fileId);
    if (!file)
        return range;
    range.offset = offset;
    range.length = length;
    const KString& text = file->text;
    const int64_t size = text.length();
    const int64_t start = offset;
    const int64_t stop = start + length;
    int32_t line = 1;
    int32_t column = 1;
    for (int64_t p = 0; p < size;) {
        // The start is tested before the stop, so a range of length 0 gets both at the same
        // character before the loop ends.
        if (p == start) {
            range.startLine = line;
            range.startColumn = column;
        }
        if (p == stop) {
            range.endLine = line;
            range.endColumn = column;
            break;
        }
        const KChar c = text.at(static_cast<int>(p));
        if (c == KChar('\r') && p + 1 < size && text.at(static_cast<int>(p + 1)) == KChar('\n')) {
            p += 2;
            ++line;
            column = 1;
        } else if (c == KChar('\n') || c == KChar('\r')) {
            ++p;
            ++line;
            column = 1;
        } else {
            ++p;
            ++column;
        }
    }
    return range;
}

// --- variables, functions, declarations ---

void Data::addVariable(Variable* variable)
{
    if (!variable)
        return;
    // The index is the variable's place in the list, and sortVariables renews it after moving the
    // variables.
    variable->index = static_cast<int32_t>(m_variables.size());
    m_variables.push_back(variable);
}

void Data::setInstance(Variable* variable, int32_t compoundId, uint64_t position)
{
    if (!variable)
        return;
    variable->compoundId = compoundId;
    // The position counts from the context's start and is stored without the header: HeaderSize +
    // 24 becomes 24. It must be at least HeaderSize, as the subtraction is unsigned.
    variable->instanceOffset = position - Context::HeaderSize;
}

KString Data::sourceTextAt(const Variable* variable) const
{
    const SourceFile* file = variable ? sourceFile(variable->fileId) : nullptr;
    if (!file || variable->offset > uint32_t(file->text.length()))
        return KString();
    // The length is cut to what the text still holds: offset 45 and length 10 in a text of 50 give
    // 5 characters.
    return file->text.mid(static_cast<int>(variable->offset),
        static_cast<int>(std::min<uint32_t>(variable->length, uint32_t(file->text.length()) - variable->offset)));
}

// Orders by file, then offset, then kind. Neither pointer is tested for null; addVariable keeps
// null out of the list.
bool Data::variableBefore(const Variable* a, const Variable* b)
{
    if (a->fileId != b->fileId)
        return a->fileId < b->fileId;
    if (a->offset != b->offset)
        return a->offset < b->offset;
    return a->kind < b->kind;
}

void Data::sortVariables()
{
    std::sort(m_variables.begin(), m_variables.end(), variableBefore);
    for (size_t i = 0; i < m_variables.size(); ++i)
        m_variables[i]->index = static_cast<int32_t>(i);
}

// The pool owns the declaration and the list only refers to it.
VarDeclaration* Data::newVarDeclaration()
{
    VarDeclaration* declaration = m_pool.make<VarDeclaration>();
    m_varDeclarations.push_back(declaration);
    return declaration;
}

// --- compounds and objects ---

Compound* Data::newCompound()
{
    // Not entered in m_compounds yet, because the map is keyed by the id; set the id first and
    // then call addCompound.
    return m_pool.make<Compound>(this);
}

void Data::addCompound(Compound* compound)
{
    // A compound entered under an id already in use replaces the earlier one in the map.
    if (compound)
        m_compounds[static_cast<uint32_t>(compound->id)] = compound;
}

// Needed after the ids of entered compounds have changed, since the map still files them under the
// old ones. If two now have the same id, one of them drops out.
void Data::rekeyCompounds()
{
    std::vector<Compound*> entered;
    entered.reserve(m_compounds.size());
    for (const auto& [id, compound] : m_compounds)
        entered.push_back(compound);
    m_compounds.clear();
    for (Compound* compound : entered)
        m_compounds[static_cast<uint32_t>(compound->id)] = compound;
}

Compound* Data::compound(uint32_t id) const
{
    auto it = m_compounds.find(id);
    return it == m_compounds.end() ? nullptr : it->second;
}

// Belongs to no compound until it is passed to addObject.
Compound::Object* Data::newObject(Compound* nested)
{
    return m_pool.make<Compound::Object>(this, nested);
}

Compound::Object* Data::newObject(const MetaObject* metaObject)
{
    return m_pool.make<Compound::Object>(this, metaObject);
}

// With an owner the object is added at once, so the nested compound must already hold its objects
// for the count to be right.
Compound::Object* Data::newObject(Compound* owner, const KString& name, uint64_t start, uint64_t size, Compound* nested)
{
    Compound::Object* object = m_pool.make<Compound::Object>(this, owner, name, start, size, nested);
    if (owner)
        owner->addObject(object);
    return object;
}

Compound::Object* Data::newObject(
    Compound* owner, const KString& name, uint64_t start, uint64_t size, const MetaObject* metaObject)
{
    Compound::Object* object = m_pool.make<Compound::Object>(this, owner, name, start, size, metaObject);
    if (owner)
        owner->addObject(object);
    return object;
}

// --- bindings, value records and literals ---

Binding* Data::newBinding()
{
    // Has no place in m_bindings until addBinding gives it one, unlike newValueRecord and
    // newLiteral, which list their records at once.
    return m_pool.make<Binding>();
}

void Data::addBinding(Binding* binding)
{
    if (!binding)
        return;
    binding->index = static_cast<int32_t>(m_bindings.size());
    m_bindings.push_back(binding);
}

ValueRecord* Data::newValueRecord()
{
    ValueRecord* record = m_pool.make<ValueRecord>();
    record->index = static_cast<int32_t>(m_records.size());
    m_records.push_back(record);
    return record;
}

// A native record is used as it is; another kind is copied into this data's pool so that the
// result does not depend on the original.
const EnumType* Data::keptEnumeration(const EnumType* record)
{
    if (!record || record->isNative())
        return record;
    return copiedEnumeration(record);
}

const EnumType* Data::copiedEnumeration(const EnumType* record)
{
    const KString name = record->fullName();
    const KHashedString key(name);
    const auto found = m_keptEnumerations.find(key);
    // Copies are known by full name alone: a second record of the same name gets the first one's
    // copy, and its own entries are not looked at.
    if (found != m_keptEnumerations.end())
        return found->second;
    EnumType* copy = m_pool.make<EnumType>(0u, name, false);
    for (const auto& [caseName, value] : record->entries())
        copy->addValue(caseName, value);
    m_keptEnumerations.emplace(key, copy);
    return copy;
}

const EnumType* Data::keptEnumerationOf(const Data& other, const EnumType* record)
{
    if (!record)
        return nullptr;
    // other's own copy is made as a native record is, and goes with other:
    // it is known by its name among other's copies and copied again here.
    const auto found = other.m_keptEnumerations.find(KHashedString(record->fullName()));
    // The name alone is not enough. The record must be the very copy that other holds; otherwise
    // the usual rule for native records decides.
    if (found != other.m_keptEnumerations.end() && found->second == record)
        return copiedEnumeration(record);
    return keptEnumeration(record);
}

TextRecord* Data::newTextRecord()
{
    TextRecord* record = m_pool.make<TextRecord>();
    m_textRecords.push_back(record);
    return record;
}

Literal* Data::newLiteral()
{
    Literal* literal = m_pool.make<Literal>();
    literal->index = static_cast<int32_t>(m_literals.size());
    m_literals.push_back(literal);
    return literal;
}

// A literal may be filed under several words, but it has one pair of owners, which the latest call
// sets.
void Data::registerLiteral(uint64_t objectWord, uint64_t owner0, uint64_t owner1, Literal* literal)
{
    // Words 0 and 1 name no object.
    if (!literal || objectWord <= 1)
        return;
    literal->owner[0] = owner0;
    literal->owner[1] = owner1;
    m_literalsByObject[objectWord].push_back(literal);
}

const std::vector<Literal*>& Data::literalsOf(uint64_t objectWord) const
{
    // One shared empty list lets the function return a reference also for a word that has no
    // literals.
    static const std::vector<Literal*> none;
    auto found = m_literalsByObject.find(objectWord);
    return found == m_literalsByObject.end() ? none : found->second;
}

// Made on first request and kept on the compound, so later calls return the same machine.
Machine* Data::machineFor(Compound* compound)
{
    if (!compound)
        return nullptr;
    if (!compound->machine) {
        Machine* machine = m_pool.make<Machine>();
        machine->data = this;
        machine->compound = compound;
        compound->machine = machine;
    }
    return compound->machine;
}

const Compound::Object* Data::objectAt(uint16_t fileId, uint32_t offset, ObjectLookup lookup) const
{
    if (fileId == 0)
        return nullptr;
    const Compound::Object* best = nullptr;
    for (const auto& entry : m_compounds) {
        const Compound* compound = entry.second;
        if (compound->fileId != fileId)
            continue;
        for (const Compound::Object* object : compound->objects) {
            // The lower bound is tested first, so the subtraction cannot wrap. An object at 10 of
            // length 5 holds the offsets 10 to 14.
            if (object->fileId != fileId || offset < object->offset || offset - object->offset >= object->length)
                continue;
            // Here the first object whose type name covers the offset answers; a negative name
            // length counts as 0.
            if (lookup == ObjectLookup::TypeName) {
                if (offset - object->offset < uint32_t(std::max(object->typeNameLength, 0)))
                    return object;
            } else if (!best || object->offset > best->offset) {
                // Among the objects covering the offset the one starting last wins, which for
                // nested spans is the innermost: of spans starting at 0 and 40, offset 50 picks
                // the one at 40. On equal starts the first one met stays.
                best = object;
            }
        }
    }
    return best;
}

const Compound::Object* Data::objectAtPath(const KString& path, uint32_t offset, ObjectLookup lookup) const
{
    return objectAt(sourceFileId(path), offset, lookup);
}

// Empties the lists without touching the pool, so the records' memory is not released here. The
// id, the source files and m_locations stay.
void Data::clearCompileData()
{
    m_compounds.clear();
    m_variables.clear();
    m_functions.clear();
    m_rootPositions.clear();
    m_bindings.clear();
    m_records.clear();
    m_literals.clear();
    m_textRecords.clear();
    m_keptEnumerations.clear();
    m_literalsByObject.clear();
    m_moduleData = KString();
}

// Copies other's records into this pool and redirects their links to the copies. The copies keep
// the index they had in other, which matches their place here only if this side's lists start out
// empty.
void Data::copyRecordsFrom(const Data& other, VariableCopy copyVariable)
{
    m_id = other.m_id;
    copySourceFilesFrom(other);
    m_locations = other.m_locations;
    m_referencedFiles = other.m_referencedFiles;
    m_rootPositions = other.m_rootPositions;
    m_unitModuleOffsets = other.m_unitModuleOffsets;
    m_moduleData = other.m_moduleData;

    m_variables.reserve(m_variables.size() + other.m_variables.size());
    // A caller can pass copyVariable to decide how a variable is copied; without it a plain
    // Variable is made.
    for (const Variable* variable : other.m_variables)
        m_variables.push_back(copyVariable ? copyVariable(m_pool, *variable) : m_pool.make<Variable>(*variable));
    m_functions = other.m_functions;
    for (const VarDeclaration* declaration : other.m_varDeclarations)
        m_varDeclarations.push_back(m_pool.make<VarDeclaration>(*declaration));
    m_varDeclarations.reserve(m_varDeclarations.size() + other.m_varDeclarations.size());
    // A record of other's lists is found by its place there (its index),
    // checked against the list; one of no list is copied on its own.
    auto copyOf = [](const auto& list, const auto& copies, const auto* record) {
        const size_t at = size_t(record->index);
        // The pointer comparison matters: a record that is not in the list may still carry an
        // index that falls inside it.
        return record->index >= 0 && at < list.size() && list[at] == record ? copies[at] : nullptr;
    };
    // Kept apart from m_bindings, which may already hold other records, so that place i here is
    // the copy of place i in other.
    std::vector<Binding*> bindings;
    bindings.reserve(other.m_bindings.size());
    m_bindings.reserve(m_bindings.size() + other.m_bindings.size());
    for (const Binding* binding : other.m_bindings) {
        Binding* copy = m_pool.make<Binding>(*binding);
        bindings.push_back(copy);
        m_bindings.push_back(copy);
    }
    for (const ValueRecord* record : other.m_records) {
        ValueRecord* copy = m_pool.make<ValueRecord>(*record);
        // An enumeration other copied into its pool is copied into this one.
        copy->enumType = keptEnumerationOf(other, record->enumType);
        m_records.push_back(copy);
    }
    std::vector<Literal*> literals;
    literals.reserve(other.m_literals.size());
    m_literals.reserve(m_literals.size() + other.m_literals.size());
    for (const Literal* literal : other.m_literals) {
        Literal* copy = m_pool.make<Literal>(*literal);
        literals.push_back(copy);
        m_literals.push_back(copy);
    }
    for (const auto& [word, filed] : other.m_literalsByObject) {
        std::vector<Literal*>& list = m_literalsByObject[word];
        list.reserve(filed.size());
        for (const Literal* literal : filed) {
            // Finds the copy made above, so that a literal in both the list and this map stays one
            // object. Only an unlisted literal gets a copy of its own.
            Literal* copy = copyOf(other.m_literals, literals, literal);
            list.push_back(copy ? copy : m_pool.make<Literal>(*literal));
        }
    }
    for (const TextRecord* record : other.m_textRecords)
        m_textRecords.push_back(m_pool.make<TextRecord>(*record));

    // Compounds name their parents, machines and nested compounds; each is
    // copied once, also one no id enters.
    std::unordered_map<const Compound*, Compound*> compounds;
    compounds.reserve(other.m_compounds.size());
    m_compounds.reserve(m_compounds.size() + other.m_compounds.size());
    std::vector<std::pair<const Compound*, Compound*>> pending;
    // Returns the one copy of a compound, making it on first sight. The new copy still has other's
    // links and waits in pending to have them replaced.
    auto compoundCopy = [&](const Compound* compound) -> Compound* {
        if (!compound)
            return nullptr;
        // The copy is in the map before its links are followed, so a link leading back, such as a
        // machine's to its compound, finds it and does not start another.
        auto [at, made] = compounds.emplace(compound, nullptr);
        if (made) {
            at->second = m_pool.make<Compound>(*compound);
            at->second->data = this;
            pending.emplace_back(compound, at->second);
        }
        return at->second;
    };
    // An id this side already has keeps its compound, as emplace does not replace.
    for (const auto& [id, compound] : other.m_compounds)
        m_compounds.emplace(id, compoundCopy(compound));
    while (!pending.empty()) {
        // Taken by value before pop_back, because the calls to compoundCopy below add to pending
        // and may move its storage.
        const auto [from, copy] = pending.back();
        pending.pop_back();
        copy->parent = compoundCopy(from->parent);
        if (from->machine) {
            copy->machine = m_pool.make<Machine>(*from->machine);
            copy->machine->data = this;
            copy->machine->compound = compoundCopy(from->machine->compound);
        }
        // The copied compound still lists other's objects; each entry is replaced in place, which
        // keeps the order and with it the indexes.
        for (Compound::Object*& object : copy->objects) {
            Compound::Object* made = m_pool.make<Compound::Object>(*object);
            // leafMetaObject reads the module data through this pointer, so it has to name the new
            // data.
            made->data = this;
            made->compound = compoundCopy(object->compound);
            made->nested = compoundCopy(object->nested);
            for (Binding*& binding : made->bindings) {
                Binding* copy = copyOf(other.m_bindings, bindings, binding);
                binding = copy ? copy : m_pool.make<Binding>(*binding);
            }
            object = made;
        }
    }
}

// Hands the lists over by swapping, so whatever into held before ends up here. The pool is not
// handed over: records made in it still depend on this data.
void Data::moveRecordsInto(Data& into)
{
    into.m_id = m_id;
    // Shared and not swapped, so both sides can go on reading the source files; the first to
    // change them makes its own copy.
    into.m_files = m_files;
    into.m_variables.swap(m_variables);
    into.m_functions.swap(m_functions);
    into.m_varDeclarations.swap(m_varDeclarations);
    into.m_bindings.swap(m_bindings);
    into.m_records.swap(m_records);
    into.m_literals.swap(m_literals);
    into.m_textRecords.swap(m_textRecords);
    into.m_literalsByObject.swap(m_literalsByObject);
    into.m_compounds.swap(m_compounds);
    into.m_rootPositions.swap(m_rootPositions);
    into.m_unitModuleOffsets.swap(m_unitModuleOffsets);
    into.m_locations.swap(m_locations);
    into.m_referencedFiles.swap(m_referencedFiles);
    // Room for as many again, so that the lists built again grow in place
    // instead of doubling through fresh blocks on every edit.
    m_variables.reserve(into.m_variables.size());
    m_functions.reserve(into.m_functions.size());
    m_varDeclarations.reserve(into.m_varDeclarations.size());
    m_bindings.reserve(into.m_bindings.size());
    m_records.reserve(into.m_records.size());
    m_literals.reserve(into.m_literals.size());
    m_textRecords.reserve(into.m_textRecords.size());
    m_compounds.reserve(into.m_compounds.size());
}

void Data::addValueRecord(ValueRecord* record)
{
    if (!record)
        return;
    record->index = static_cast<int32_t>(m_records.size());
    m_records.push_back(record);
}

void Data::addLiteral(Literal* literal)
{
    if (!literal)
        return;
    // The index has to be the place in m_literals, because copyRecordsFrom finds a literal's copy
    // by it.
    literal->index = static_cast<int32_t>(m_literals.size());
    m_literals.push_back(literal);
}

void Data::addTextRecord(TextRecord* record)
{
    if (record)
        m_textRecords.push_back(record);
}

void Data::addVarDeclaration(VarDeclaration* declaration)
{
    if (declaration)
        m_varDeclarations.push_back(declaration);
}

void Data::copySourceFilesFrom(const Data& other)
{
    // Drops this side's own table and shares other's. The texts are not copied until one side
    // changes something.
    m_files = other.m_files;
}

// --- runtime objects ---

Data* Data::moduleDataOf(const ::Object* object)
{
    // Returns a bare pointer that keeps nothing alive; null when the object has no context or the
    // context no module.
    const Context* context = contextOf(object);
    return context && context->module ? context->module->debugData().get() : nullptr;
}

Data* Data::dataForObject(const ::Object* object)
{
    Data* data = moduleDataOf(object);
    return data && data->ownsObject(object) ? data : nullptr;
}

// Writes *data on success and on failure alike, so data itself must not be null.
const Compound::Object* Data::recordOf(const ::Object* object, const Data** data)
{
    // debugObjectFor checks that the data owns the object.
    const Data* owner = moduleDataOf(object);
    const Compound::Object* record = owner ? owner->debugObjectFor(object) : nullptr;
    *data = record ? owner : nullptr;
    return record;
}

bool Data::ownsObject(const ::Object* object) const
{
    // An object with one of these flags has no slot in a compound, so its distance from the
    // context would tell nothing.
    if (!object || (object->flags & NotLaidOut))
        return false;
    return ownsInstance(contextOf(object));
}

bool Data::ownsInstance(const Context* instance) const
{
    // An id of 0 means unset and is refused on both sides, so two unset ids do not count as a
    // match.
    if (!instance || !instance->module || m_id == 0)
        return false;
    const uint32_t moduleId = instance->module->debugId();
    return moduleId != 0 && moduleId == static_cast<uint32_t>(m_id);
}

Compound* Data::compoundOf(const Context* instance) const
{
    // The context record's first word, which the header keeps, is the compound id.
    return instance ? compound(instance->recordWord) : nullptr;
}

// Finds the leaf slot that holds the object and returns the outermost compound, with the index
// counted from there and the path from outside in. The path may be partly filled when null is
// returned.
const Compound* Data::locate(const ::Object* object, std::vector<const Compound::Object*>* path, int32_t* index) const
{
    if (!ownsObject(object))
        return nullptr;
    const Context* instance = contextOf(object);
    const Compound* const top = compoundOf(instance);
    const int64_t byteOffset = reinterpret_cast<const char*>(object) - reinterpret_cast<const char*>(instance);
    if (!top || byteOffset < int64_t(Context::HeaderSize))
        return nullptr;
    const Compound* compound = top;
    uint64_t offset = static_cast<uint64_t>(byteOffset) - Context::HeaderSize;
    // Counts the leaves passed over. Take a leaf at 0 of size 16, then a nested compound at 16 of
    // size 48 with leaves at 0 and 24. Offset 40 passes the first leaf (1), enters the compound
    // with offset 24, passes its first leaf (2) and stops at index 2.
    int32_t sum = 0;
    for (int depth = 0; depth < MaxNesting; ++depth) {
        const Compound::Object* holder = nullptr;
        for (const Compound::Object* candidate : compound->objects) {
            if (offset >= candidate->start && offset - candidate->start < candidate->size) {
                holder = candidate;
                break;
            }
            sum += candidate->leafCount();
        }
        // No slot holds the offset: the object is none of ours, and counting
        // on would name an unrelated later object.
        if (!holder)
            return nullptr;
        if (path)
            path->push_back(holder);
        if (!holder->nested) {
            if (index)
                *index = sum;
            return top;
        }
        // Starts inside the nested compound count from the holder's start, so the offset is
        // rebased before going on.
        offset -= holder->start;
        compound = holder->nested;
    }
    return nullptr;
}

const Compound::Object* Data::debugObjectFor(const ::Object* object) const
{
    int32_t index = -1;
    const Compound* compound = locate(object, nullptr, &index);
    return compound ? compound->objectByIndex(index) : nullptr;
}

int32_t Data::objectIndex(const ::Object* object) const
{
    int32_t index = -1;
    // 0 is a valid index, so -1 stands for "not found".
    return locate(object, nullptr, &index) ? index : -1;
}

// The reverse of locate: goes from a leaf index to the address of its slot inside the instance.
void* Data::slotAddress(const Context* instance, int32_t n) const
{
    if (!ownsInstance(instance))
        return nullptr;
    const Compound* compound = compoundOf(instance);
    uint64_t base = 0; // where the current compound's instance starts
    for (int depth = 0; compound && depth < MaxNesting; ++depth) {
        const Compound* next = nullptr;
        for (const Compound::Object* object : compound->objects) {
            // Holders are passed over here, since one shares its index with its first leaf and the
            // slot wanted is the leaf's.
            if (!object->nested && object->index == n) {
                // A leaf at 24 in a compound that starts at 16 lies at HeaderSize + 40.
                const uint64_t at = Context::HeaderSize + base + object->start;
                // The slot must lie inside the block the context was made with.
                if (at > instance->blockSize() || object->size > instance->blockSize() - at)
                    return nullptr;
                return const_cast<char*>(reinterpret_cast<const char*>(instance)) + at;
            }
            if (covers(object, n)) {
                n -= object->index;
                base += object->start;
                next = object->nested;
                break;
            }
        }
        compound = next;
    }
    return nullptr;
}

// Finds the instance of target that has n leaves before it in the object's context. The result
// lies HeaderSize bytes ahead of the nested compound's first slot, so offsets from it work as they
// do from a real context.
void* Data::nestedInstanceAddress(const ::Object* object, const Compound* target, int32_t n) const
{
    if (!target || n < 0 || !ownsObject(object))
        return nullptr;
    const Context* instance = contextOf(object);
    const Compound* compound = compoundOf(instance);
    uint64_t base = 0;
    for (int depth = 0; compound && depth < MaxNesting; ++depth) {
        // Compared by id and not by pointer. With n at 0 the outermost compound with that id is
        // taken.
        if (n == 0 && compound->id == target->id) {
            if (base + Context::HeaderSize > instance->blockSize())
                return nullptr;
            return const_cast<char*>(reinterpret_cast<const char*>(instance)) + base;
        }
        const Compound* next = nullptr;
        // Uses up n by leaf counts. For n 3 and a leaf, a compound of 2 and a compound of 4, the
        // leaf leaves 2, the first compound leaves 0, and the second is entered.
        for (const Compound::Object* candidate : compound->objects) {
            if (candidate->nested) {
                const int32_t count = candidate->nested->objectCount;
                if (count > n) {
                    base += candidate->start;
                    next = candidate->nested;
                    break;
                }
                n -= count;
            } else {
                // The position falls on a leaf: no compound instance there.
                if (n == 0)
                    return nullptr;
                --n;
            }
        }
        compound = next;
    }
    return nullptr;
}

void Data::printObjectTrace(const ::Object* object) const
{
    KDebug out;
    printObjectTrace(object, out);
}

// Prints a line per nesting level, outermost first, indented by 4 more spaces each time. Nothing
// is printed for an object that locate cannot place.
void Data::printObjectTrace(const ::Object* object, std::ostream& out) const
{
    std::vector<const Compound::Object*> path;
    if (!locate(object, &path, nullptr))
        return;
    for (size_t level = 0; level < path.size(); ++level) {
        const Compound::Object* record = path[level];
        const Position where = location(record->locationIndex);
        out << std::string(level * 4, ' ') << sourcePath(where.fileId) << ":" << where.line << ":" << where.column
            << " ";
        // A holder is named after the file of its nested compound. The last level is the leaf,
        // which is the object itself, so its name comes from the live object.
        if (record->nested) {
            out << componentName(record->nested->fileId);
        } else {
            const MetaObject* meta = object->metaObject();
            out << (meta ? meta->name() : KString::fromLiteral("null"));
        }
        out << "\n";
    }
    out.flush();
}

} // namespace Helium::Debug
