#pragma once

#include <string>

namespace Helium::Debug {
class Data;
}

namespace KivoTest {

// The first difference between two compiles' debug data, empty when they are
// the same: every record of every list, field by field and in order (source
// files, locations, compounds by id with their objects and machines,
// variables, functions, declarations, bindings, value records, literals,
// text records, root positions, unit offsets, referenced files, module
// data). A record naming another is
// compared by what it names (a nested compound by id, a binding by index,
// an enumeration by name); a pointer into the compile's own memory (a
// literal's enumeration, a leaf's class when it is encoded as a module
// offset) is compared by presence or by the encoded word only. The data's
// name (the caller's) and its id and the module's first word (the compile
// serial) are left out.
std::string debugDataDifference(const Helium::Debug::Data& a, const Helium::Debug::Data& b);

} // namespace KivoTest
