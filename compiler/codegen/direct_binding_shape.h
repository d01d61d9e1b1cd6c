#pragma once

// Bindings' direct selections made ahead without their names' answers.

#include "compiler/codegen/direct_binding.h"
#include "compiler/codegen/instruction_selection.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Silver::AST {
class IdentifierExpression;
class Node;
} // namespace Silver::AST

namespace Ruda {

// A binding's selection made without its names' answers (on a worker, ahead
// of its compound's layout): the code depends on a name only through
// whether it is an Int property read or a method called, and through the
// object and member words its load or call carries. So the records are
// made for an Int property with every name taken as the form needs it and
// those words left open, and the compile's thread asks the names as the
// direct path asks them, fills the words and places the records.
struct DirectBindingName {
    static constexpr uint16_t NoNumber = 0xffff;
    const Silver::AST::IdentifierExpression* identifier = nullptr;
    bool call = false; // the method called, else a property read
    // The name's number among the names of its compound's shapes, one for
    // each text (DirectBindingNames keeps its answer by it); NoNumber when
    // it has none.
    uint16_t number = NoNumber;
};

// Selects body into selection (made without module data) as
// selectDirectBinding would for an Int property (a Float one when
// converted) whose names are all what the form needs, appending the names
// in the order the direct path asks them and the member loads and calls, by
// name number from the first appended. False, with nothing appended to the
// lists, when the body is not of the direct form whatever its names are.
bool shapeDirectBinding(Silver::AST::Node* body, bool converted, InstructionSelection& selection,
    std::vector<DirectBindingName>& names, std::vector<InstructionSelection::OpenMember>& open);

// A shape kept for its placing: its records and notes, as
// InstructionSelection::keepDirectFunction keeps them, its names and open
// members.
struct KeptDirectBinding {
    // The records' bound type: an Int's or, converted, a Float's.
    bool converted = false;
    // What the names' numbers are numbers of (their compound's shapes).
    uint64_t numbering = 0;
    const uint8_t* records = nullptr;
    const InstructionSelection::NotedInstruction* notes = nullptr;
    InstructionSelection::KeptFunction kept;
    const DirectBindingName* names = nullptr;
    size_t nameCount = 0;
    const InstructionSelection::OpenMember* open = nullptr;
    size_t openCount = 0;
};

// Selects request's binding from its shape into selection (empty) as
// selectDirectBinding would: Unfit, with nothing asked, when the bound
// property is not the shape's Int or Float (the binding is then selected as
// before);
// else the names are asked in the order the direct path asks them, Refused
// when one is not what the shape took it for (the direct path does not take
// the binding), and Placed with the records filled with the answers' words
// and the names' uses noted.
enum class DirectPlacing {
    Placed,
    Refused,
    Unfit
};
DirectPlacing placeDirectBinding(
    const DirectBindingRequest& request, const KeptDirectBinding& binding, InstructionSelection& selection);

// The words of a shape's names, by name number, as answered for its placing
// (left unset past its names: every open member names one that is answered).
struct DirectBindingAnswers {
    static constexpr size_t MostNames = 64;
    uint64_t objects[MostNames];
    uint64_t words[MostNames];
    uint32_t dispatchers[MostNames];
};

// The questions of placeDirectBinding without the placing: Unfit and
// Refused as there; Placed with the names' words in answers and their uses
// noted, the records left for the caller to place with them.
DirectPlacing answerDirectBinding(
    const DirectBindingRequest& request, const KeptDirectBinding& binding, DirectBindingAnswers& answers);

} // namespace Ruda
