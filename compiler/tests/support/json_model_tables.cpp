/*
 * Turns a parsed JSON schema tree into the row tables of a JsonModel. Each node becomes a table
 * node and a live configuration at the same index, and each member gets a cell whose operations
 * and size come from the type descriptors. A final pass over the finished nodes marks the ones
 * used as list rows.
 */
#include "support/json_model_tables.h"

#include "vm/types/type_descriptor.h"

namespace KivoTest {

namespace {

// Gives the value type whose cell holds a scalar of the kind. Undefined and Null share the Json
// cell; 0 means that the kind has no cell here.
uint32_t valueIdOf(int32_t kind)
{
    switch (kind) {
    case JsonSchema::Bool:
        return uint32_t(Ruda::ValueType::Bool);
    case JsonSchema::Number:
        return uint32_t(Ruda::ValueType::Double);
    case JsonSchema::String:
        return uint32_t(Ruda::ValueType::String);
    case JsonSchema::Integer:
        return uint32_t(Ruda::ValueType::Int);
    case JsonSchema::Url:
        return uint32_t(Ruda::ValueType::Url);
    case JsonSchema::Color:
        return uint32_t(Ruda::ValueType::Color);
    case JsonSchema::Undefined:
    case JsonSchema::Null:
        return uint32_t(Ruda::ValueType::Json);
    default:
        return 0;
    }
}

} // namespace

std::shared_ptr<JsonModel::Schema> schemaFromTree(const JsonSchema::Tree& tree)
{
    // The cell sizes and operations read below come from these descriptors, so they are set up
    // first.
    Ruda::VM::TypeDescriptor::setUpAll();
    auto schema = std::make_shared<JsonModel::Schema>();
    schema->rootList = tree.root.list;
    for (const std::shared_ptr<JsonSchema::Node>& node : tree.nodes) {
        JsonModel::TableNode table;
        table.typeName = KString("Test.") + node->typeName;
        JsonModel::LiveConfiguration live;
        std::vector<uint64_t> at;
        uint64_t running = 0;
        for (const JsonSchema::Member& m : node->members) {
            JsonModel::TableMember member;
            member.kind = m.kind;
            member.list = m.list;
            member.child = m.child ? m.child->index : -1;
            const uint32_t id = m.child ? uint32_t(Ruda::ValueType::Object) : valueIdOf(m.kind);
            const Ruda::VM::TypeDescriptor& cell = Ruda::VM::TypeDescriptor::at(id);
            const bool list = m.child && m.list;
            if (!m.child && id == 0) {
                // The member keeps its place, so that members and live paths stay parallel, but
                // takes no room in the row; kind -1 marks it.
                member.kind = -1;
                at.push_back(0);
            } else {
                member.reference.dispatcher = list ? cell.listCellOps : cell.fullCellOps;
                at.push_back(running);
                running += list ? cell.listCellSize : cell.cellSize;
            }
            table.members.push_back(member);
            live.paths.push_back(m.path);
        }
        table.rowSize = uint32_t(running + 8);
        // Offsets count back from the row's end, so they wait for the final size. Cells of 16 and
        // 24 bytes give a row of 48 and offsets of -48 and -32, stored as wrapped unsigned values.
        for (size_t j = 0; j < table.members.size(); ++j)
            table.members[j].reference.offset = uint64_t(int64_t(at[j]) - int64_t(table.rowSize));
        schema->nodes.push_back(table);
        schema->live.push_back(live);
    }
    // A child may come later in the list than its parent, so this needs all nodes in place. It
    // also relies on a node's index being its position in the tree.
    for (const JsonModel::TableNode& node : schema->nodes) {
        for (const JsonModel::TableMember& m : node.members) {
            if (m.kind == JsonSchema::ObjectKind && m.list && m.child >= 0)
                schema->nodes[size_t(m.child)].keyed = true;
        }
    }
    return schema;
}

std::shared_ptr<JsonModel::Schema> schemaFromText(const KString& text)
{
    return schemaFromTree(JsonSchema::buildNodes(JsonSchema::parseSchema(text)));
}

} // namespace KivoTest
