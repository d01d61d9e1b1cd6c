#pragma once

#include "core/string/kstring.h"

namespace Helium {

class Compiler;

namespace IR {
struct PropertyValue;
}

// True when the assignment gives the property a value under a condition
// (a state or a device); the plain value, if any, is kept apart from those.
bool isConditionalAssignment(const IR::PropertyValue& assignment);

// Reports message once per conditional value of the assignment, at that
// value, in the error list of the unit that owns the value's source file.
// Used by the property forms that take no conditional values; returns the
// number of reports.
int reportConditionalValues(Compiler& compiler, const IR::PropertyValue& assignment, const KString& message);

} // namespace Helium
