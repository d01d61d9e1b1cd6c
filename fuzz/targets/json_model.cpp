// The JSON model's readers of outside data, picked by the first byte: the
// schema text of editor data (read, built into a tree, written and read
// again); rows built from arbitrary JSON by a schema text (the two split at
// the first NUL byte) and written back; and a compiled schema table read
// from arbitrary bytes.

#include "vm/models/json_model.h"
#include "compiler/parser/script_tokenizer.h"
#include "core/json/json_value.h"
#include "support/fuzz_support.h"
#include "support/json_model_tables.h"
#include "vm/models/json_model_schema.h"
#include "vm/object/gc.h"
#include "vm/object/model_datum.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    KivoFuzz::quiet();
    Silver::registerScriptTokenizer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0] % 3;
    if (mode == 0) {
        const KString text = KivoFuzz::utf8(data + 1, size - 1);
        int position = -1;
        const std::vector<JsonSchema::SchemaEntry> entries = JsonSchema::parseSchema(text, &position);
        KivoFuzz::check(position <= text.length(), "the position lies inside the text");
        const JsonSchema::Tree tree = JsonSchema::buildNodes(entries);
        (void)JsonSchema::describeSchema(tree.root, tree.nodes);
        // A written tree reads back to the same entries once written again.
        const std::vector<JsonSchema::SchemaEntry> first = JsonSchema::parseSchema(JsonSchema::schemaText(tree.root));
        const std::vector<JsonSchema::SchemaEntry> second =
            JsonSchema::parseSchema(JsonSchema::schemaText(JsonSchema::buildNodes(first).root));
        KivoFuzz::check(first.size() == second.size(), "a written schema reads back");
        return 0;
    }
    if (mode == 1) {
        const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data + 1, 0, size - 1));
        const size_t schemaBytes = split ? size_t(split - (data + 1)) : size - 1;
        const KString schemaText = KivoFuzz::utf8(data + 1, schemaBytes);
        const JsonValue json = split
            ? JsonValue::parse(reinterpret_cast<const char*>(split + 1), int(size - 1 - schemaBytes - 1))
            : JsonValue();
        std::shared_ptr<JsonModel::Schema> schema = KivoTest::schemaFromText(schemaText);
        if (!schema || schema->nodes.empty())
            return 0;
        for (int32_t start = -1; start < int32_t(schema->nodes.size()) && start < 3; ++start) {
            JsonModel::BuiltRows built = JsonModel::buildRows(*schema, nullptr, KString(), json, start);
            JsonModel::registerRows(built);
            for (ModelDatum* row : built.rows)
                (void)JsonModel::datumToJson(row, start < 0 ? 0 : start, *schema, KString());
        }
        GC::requestCollection();
        GC::collect();
        return 0;
    }
    // A compiled table anywhere in a small image.
    if (size < 9)
        return 0;
    uint64_t offset = 0;
    std::memcpy(&offset, data + 1, 8);
    (void)JsonModel::readSchema(reinterpret_cast<const char*>(data + 9), size - 9, offset % (size + 16));
    return 0;
}
