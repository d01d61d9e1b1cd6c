#pragma once

#include "core/string/kstring.h"

#include <cstdint>
#include <vector>

namespace Helium {

class Compiler;
struct SourceUnit;

namespace IR {
struct NamedBase;
struct PropertyValue;
struct SourceRange;
} // namespace IR

// One step of walking a dotted target name: a run of type parts (an attached
// object's qualified type name) or one property part.
struct TargetStep {
    bool typeRun = false;
    int32_t first = 0; // index of the step's first name part
    int32_t count = 1; // parts in the step
};

// The steps of a dotted target name up to the part that is assigned: all
// parts when wholeName is set, else all but the last. A type run that ends
// the name leaves the walk nowhere to go (the caller reports "Unknown
// property"); endsInTypeRun tells so.
std::vector<TargetStep> targetSteps(const IR::NamedBase& name, bool wholeName, bool* endsInTypeRun);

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
