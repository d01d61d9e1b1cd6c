#include "compiler/components/property_values.h"

#include "compiler/components/compiler.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/source_unit.h"

namespace Helium {

bool isConditionalAssignment(const IR::PropertyValue& assignment)
{
    return !assignment.conditionalValues.empty();
}

int reportConditionalValues(Compiler& compiler, const IR::PropertyValue& assignment, const KString& message)
{
    int reports = 0;
    for (const IR::Value* value : assignment.conditionalValues) {
        const SourceUnit* source = value->source ? value->source : assignment.source;
        const KString path = source ? source->path : KString();
        compiler.unitRecord(source).errors.push_back(Error(path, value->valueRange, message));
        ++reports;
    }
    return reports;
}

void suggestOnLastError(
    Compiler& compiler, const SourceUnit* source, const KString& suggestion, const IR::SourceRange& range)
{
    ErrorList& errors = compiler.unitRecord(source).errors;
    if (suggestion.isEmpty() || errors.empty())
        return;
    Error& last = errors.back();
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
