#pragma once

// Method bodies selected straight from their syntax tree. A method of Int
// formals with an Int result whose body is plain Int code over its formals,
// its locals and Int literals needs no function scan, IR, block order or
// peephole: its records are emitted as the general path gives them (the same
// temps, the unused ones counted, the folds of an operator's temp into the
// variable or result it is moved to, the reuse of formal reads made before the
// first branch, and the block layout). The bodies taken are
//   statements* return value
//   statements* if (comparison) { return value } statements* return value
//   statements* for (var i = value; comparison; i++) { assignments+ } statements* return value
// where a statement is `var x = value`, `x = value` or `x op= value` (op one
// of + - * %) on a local, a value is Int arithmetic (+ - * % & | |^, and
// << >> by a literal) of formals, locals and literals, and a comparison one
// of > < >= <= == != between two values. Anything else goes the general way;
// so does every compile with debug data, listings or suggestions (the caller
// decides that).

namespace Silver::AST {
class Node;
}

namespace Ruda {

class InstructionSelection;

// Appends the method's function to selection and returns true; false, with
// nothing appended, when body (a function declaration) is not of the form
// above. Nothing is asked of the compile's services: every name the body
// reads is a formal or a local.
bool selectDirectMethod(Silver::AST::Node* body, InstructionSelection& selection);

} // namespace Ruda
