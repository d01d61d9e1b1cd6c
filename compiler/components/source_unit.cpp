/*
 * Copies a parsed program's imports and type references into the unit's lookup tables.
 */
#include "compiler/components/source_unit.h"

#include "compiler/components/ir_program.h"
#include "compiler/components/type_reference.h"

namespace Helium {

void SourceUnit::fillTablesFrom(const IR::Program& parsed)
{
    for (const IR::ImportRecord& record : parsed.imports)
        imports.insert(record.localName, record.reference);
    for (const IR::ProgramTypeReference& entry : parsed.typeReferences) {
        // An entry with a scope is left out: a declaration of the file resolves it.
        if (!entry.scope && entry.reference)
            typeReferences.insert(entry.reference->name, entry.reference);
    }
}

} // namespace Helium
