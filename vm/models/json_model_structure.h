#pragma once

// The member structure a "Model.Json" derives from a sample of its JSON data:
// the schema entries of every place the sample holds, and their text dump.

#include "core/string/kstring.h"
#include "vm/models/json_model_schema.h"

#include <vector>

namespace JsonSchema {

// One entry per place of the JSON text (the root first): objects, arrays
// (the elements of all of an array's elements merged at index 0), strings,
// booleans, integers and numbers (a place that holds both is a number);
// null values give no entry. Empty when the text is not JSON.
std::vector<SchemaEntry> jsonModelStructure(const KString& jsonText);
// The row types and members built from the entries (describeSchema).
KString jsonModelStructureText(const std::vector<SchemaEntry>& structure);

} // namespace JsonSchema
