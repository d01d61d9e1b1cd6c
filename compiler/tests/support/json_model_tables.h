#pragma once

// JSON model schemas for tests, fuzzing and benchmarks: the schema text's
// tree laid out as run-time row types without a compiled module (rows with
// the cells a compiled row type would give them, no meta-object of their own).

#include "vm/models/json_model.h"

#include <memory>

namespace KivoTest {

std::shared_ptr<JsonModel::Schema> schemaFromText(const KString& text);
std::shared_ptr<JsonModel::Schema> schemaFromTree(const JsonSchema::Tree& tree);

} // namespace KivoTest
