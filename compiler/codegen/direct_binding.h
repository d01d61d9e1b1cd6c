#pragma once

// Bindings selected straight from their syntax tree. A binding whose body is
// one expression of Int properties of its object, Int literals and the
// operators + - * % (or a conditional of two such values chosen by an
// ordering comparison of two more), bound to an Int or Float property, needs
// no function scan, IR, block order or peephole: its records are emitted as
// the general path would give them (the same temps, evaluation order, block
// layout, constants and final fold) into the compile's selection.
// Any other body, and any compile with debug data, listings or suggestions,
// goes the general way.

#include "compiler/codegen/ir_types.h"
#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstdint>
#include <string>
#include <vector>

class FrozenImageWriter;
class MemoryPool;
namespace Silver {
struct SourceLocation;
namespace AST {
class Node;
}
} // namespace Silver

namespace Ruda {

class ComponentServices;
class InstructionSelection;

// The plain names the direct bindings of one object in one unit read, each
// asked of the services once. A body of one expression declares nothing, so
// the services answer its names the same way in every binding of that
// object (a script declaration of the name answers wherever it lies), and
// the table keeps what the direct path takes from an answer: whether the
// name is an Int property read or a method it calls, and the words the code
// names. It keeps none of the services' pointers into the module data,
// which moves as the data grows.
class DirectBindingNames {
public:
    struct Entry {
        // The name's units as the source text holds them (wide: UTF-16,
        // in the machine's order), compared byte for byte with a name of the
        // same width and unit by unit with one of the other.
        std::string units;
        int length = 0; // in units
        bool wide = false;
        bool readable = false; // an Int value property of the object
        bool callable = false; // one of its methods taking and giving an Int
        uint64_t object = 0;
        uint64_t memberWord = 0;
        uint32_t dispatcher = 0;
    };

    // The table for the bindings of object (with its base word) in unit:
    // the names of another object or unit are forgotten.
    void select(const void* unit, const void* object, uint64_t base);
    void forget();
    const Entry* find(KStringRef name) const;
    // Null when the table is full: the name is then asked each time.
    Entry* add(KStringRef name);

    // The entry of the name numbered number by numbering (the numbers a
    // worker gave the names of one compound's shapes, one for each text),
    // when it was noted by that number; null when not.
    const Entry* findNumbered(uint64_t numbering, uint16_t number) const
    {
        return numbering == m_numbering && number < m_byNumber.size() && m_byNumber[number]
            ? &m_entries[m_byNumber[number] - 1u]
            : nullptr;
    }
    // Notes entry (one of the table's) as the one of number in numbering.
    void noteNumbered(uint64_t numbering, uint16_t number, const Entry* entry);

private:
    const void* m_unit = nullptr;
    const void* m_object = nullptr;
    uint64_t m_base = 0;
    std::vector<Entry> m_entries;
    // By number in m_numbering: an entry's place in m_entries plus 1, 0 for
    // none. Emptied with the entries.
    uint64_t m_numbering = 0;
    std::vector<uint8_t> m_byNumber;
};

// What one binding's direct selection reads.
struct DirectBindingRequest {
    ComponentServices* services = nullptr;
    Silver::AST::Node* body = nullptr;
    // Where the names' property types are decoded, as the code generator
    // decodes them.
    MemoryPool* pool = nullptr;
    IR::CompilerContext irContext;
    FrozenImageWriter* image = nullptr;
    // The declared type of the bound property.
    IR::Typed expected;
    // The unit's table of names, selected for the binding's object; null
    // asks the services for every name.
    DirectBindingNames* names = nullptr;
};

// Appends the binding's function to selection and returns true; false, with
// nothing appended, when the body is not of the form above or a name does
// not resolve to an Int property of the binding's object. Only names are
// asked of the services, which the general path asks again.
bool selectDirectBinding(const DirectBindingRequest& request, InstructionSelection& selection);

// An anchor's function (the value of one axis of an anchor record, as a
// Float): its one load into the result and its return, the records the
// general path selects for the function it generates, with location at both.
// specWord is the record's module-data offset tagged 2.
void selectDirectAnchor(uint64_t specWord, uint32_t axis, uint32_t valueKind, const Silver::SourceLocation& location,
    InstructionSelection& selection);

// Whether compiles take the direct path: Checked also compiles each binding
// it takes the general way and compares the two selections, counting those
// that differ (the equality tests run with it).
enum class DirectBindingMode {
    Off,
    On,
    Checked
};
void setDirectBindingMode(DirectBindingMode mode);
DirectBindingMode directBindingMode();

struct DirectBindingCounts {
    uint64_t taken = 0; // bindings selected directly
    uint64_t checked = 0; // of them, compared with the general path
    uint64_t differing = 0; // of those, selected differently
    // The same for anchors' functions.
    uint64_t anchorsTaken = 0;
    uint64_t anchorsChecked = 0;
    uint64_t anchorsDiffering = 0;
    // The same for methods (compiler/codegen/direct_method.h).
    uint64_t methodsTaken = 0;
    uint64_t methodsChecked = 0;
    uint64_t methodsDiffering = 0;
    // Of the methods taken, those placed from a worker's selection made
    // ahead of their compound's layout (ahead_methods.h).
    uint64_t methodsAhead = 0;
    // Of the bindings taken, those placed from a worker's shape.
    uint64_t bindingsAhead = 0;
};
DirectBindingCounts directBindingCounts();
void resetDirectBindingCounts();
// Called by the compile driver for each binding taken, and with the
// comparison's outcome in Checked mode.
void noteDirectBinding();
void noteDirectBindingAhead();
void noteDirectBindingChecked(bool same);
void noteDirectAnchor();
void noteDirectAnchorChecked(bool same);
void noteDirectMethod();
void noteDirectMethodAhead();
void noteDirectMethodChecked(bool same);

} // namespace Ruda
