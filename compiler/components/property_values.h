#pragma once

#include "core/string/kstring.h"

namespace Helium {

class Compiler;
struct SourceUnit;

namespace IR {
struct PropertyValue;
struct SourceRange;
} // namespace IR

// True when the assignment gives the property a value under a condition
// (a state or a device); the plain value, if any, is kept apart from those.
bool isConditionalAssignment(const IR::PropertyValue& assignment);

// Reports message once per conditional value of the assignment, at that
// value, in the error list of the unit that owns the value's source file.
// Used by the property forms that take no conditional values; returns the
// number of reports.
int reportConditionalValues(Compiler& compiler, const IR::PropertyValue& assignment, const KString& message);

// Appends "; did you mean '<suggestion>'?" to the last error of the source's
// unit and sets its fix (the text at range replaced by the suggestion);
// nothing when the suggestion is empty.
void suggestOnLastError(
    Compiler& compiler, const SourceUnit* source, const KString& suggestion, const IR::SourceRange& range);

} // namespace Helium
