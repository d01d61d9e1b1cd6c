/*
 * Helps with assignments to dotted property names and with the errors they cause. targetSteps
 * splits a name into the steps a caller walks to reach the assigned object, while the other
 * functions detect conditional values, report them one by one and extend an error already
 * reported. Errors go to the compiler's record for the source concerned, and suggestOnLastError
 * relies on the error it extends being the latest one there.
 */
#include "compiler/components/property_values.h"

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"

namespace Helium {

std::vector<TargetStep> targetSteps(const IR::NamedBase& name, bool wholeName, bool* endsInTypeRun)
{
    std::vector<TargetStep> steps;
    *endsInTypeRun = false;
    // For "a.b.c" this is 2, giving steps for a and b and leaving c as the assigned property. An
    // empty name gives 0 or -1, and the loop does not run.
    const int32_t walked = wholeName ? name.count : name.count - 1;
    int32_t i = 0;
    while (i < walked) {
        TargetStep step;
        step.first = i;
        if (IR::isTypeNamePart(name.parts[i])) {
            step.typeRun = true;
            step.count = 0;
            // The run is followed to the end of the name rather than to walked, so it can swallow
            // the last part. If B and C are type parts, "a.B.C" yields the step for a alone and
            // sets the flag.
            while (i < name.count && IR::isTypeNamePart(name.parts[i])) {
                ++step.count;
                ++i;
            }
            // A type run names the attached object only when a property of
            // it follows.
            if (i >= name.count) {
                *endsInTypeRun = true;
                return steps;
            }
        } else {
            ++i;
        }
        steps.push_back(step);
    }
    // The assigned part itself must be a property.
    if (!wholeName && name.count > 0 && IR::isTypeNamePart(name.parts[name.count - 1]))
        *endsInTypeRun = true;
    return steps;
}

bool isConditionalAssignment(const IR::PropertyValue& assignment)
{
    return !assignment.conditionalValues.empty();
}

int reportConditionalValues(Compiler& compiler, const IR::PropertyValue& assignment, const KString& message)
{
    int reports = 0;
    for (const IR::Value* value : assignment.conditionalValues) {
        // A value without a source of its own is reported against the assignment's source; if that
        // is null too, the error has an empty path.
        const SourceUnit* source = value->source() ? value->source() : assignment.source;
        const KString path = source ? source->path : KString();
        compiler.unitRecord(source).errors.push_back(Error(path, value->valueRange(), message));
        ++reports;
    }
    return reports;
}

void suggestOnLastError(
    Compiler& compiler, const SourceUnit* source, const KString& suggestion, const IR::SourceRange& range)
{
    // Call this directly after reporting the error, with the same source, since it changes
    // whichever error is last in that list.
    ErrorList& errors = compiler.unitRecord(source).errors;
    if (suggestion.isEmpty() || errors.empty())
        return;
    Error& last = errors.back();
    // Reading the first character relies on the empty check above. Suggestions starting with an
    // ASCII letter or digit get quotes; others, such as one that begins with its own quote mark,
    // are inserted bare.
    const uint16_t first = suggestion.at(0).ucs;
    const bool plain =
        (first >= '0' && first <= '9') || (first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z');
    KString message = last.message();
    if (plain)
        message += KString::fromLiteral("; did you mean '") + suggestion + KString::fromLiteral("'?");
    else
        message += KString::fromLiteral("; did you mean ") + suggestion + KString::fromLiteral("?");
    last.setMessage(message);
    last.setFix(range.offset, range.length, suggestion);
}

} // namespace Helium
