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

} // namespace Helium
