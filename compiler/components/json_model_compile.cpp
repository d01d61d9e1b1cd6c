#include "compiler/components/json_model_compile.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/script_globals.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "compiler/parser/script_tokenizer.h"
#include "vm/models/json_model.h"
#include "vm/models/json_model_schema.h"
#include "vm/object/component_type.h"
#include "vm/object/frozen_image_writer.h"

#include <cstring>

namespace Helium {

namespace {

using Ruda::IR::Typed;
using ExtraMember = Object::MetaObjectTypePassData::ExtraMember;

Typed memberType(int32_t kind)
{
    switch (kind) {
    case JsonSchema::Undefined:
    case JsonSchema::Null:
        return Typed::value(Ruda::ValueType::Json);
    case JsonSchema::Bool:
        return Typed::value(Ruda::ValueType::Bool);
    case JsonSchema::Number:
        return Typed::value(Ruda::ValueType::Double);
    case JsonSchema::String:
        return Typed::value(Ruda::ValueType::String);
    case JsonSchema::Integer:
        return Typed::value(Ruda::ValueType::Int);
    case JsonSchema::Url:
        return Typed::value(Ruda::ValueType::Url);
    case JsonSchema::Color:
        return Typed::value(Ruda::ValueType::Color);
    default:
        return Typed();
    }
}

Typed rowType(Compiler& compiler, uint64_t reference, bool list)
{
    const Typed row = Typed::object(reinterpret_cast<const MetaObject*>(compiler.imageBase() + reference));
    return list ? Typed::array(compiler.pool(), row) : row;
}

bool isGlobalName(const KString& name)
{
    return Ruda::isGlobalNamespace(name);
}

void compileHook(Object::MetaObjectTypePassData* pass)
{
    if (!pass || !pass->compiler || !pass->object)
        return;
    Compiler& compiler = *pass->compiler;
    JsonModelCompile& extra = Compiler::ObjectDataExtra<JsonModelCompile>::of(compiler, pass->object);
    if (pass->phase != 0) {
        // The image may have moved since the first call: the member's type
        // is made again from the row type's offset.
        if (extra.table) {
            for (ExtraMember& member : pass->extraMembers) {
                if (member.name == KString("data"))
                    member.type = rowType(compiler, extra.rootType, extra.rootList);
            }
        }
        return;
    }
    if (extra.table)
        return;

    // Member paths are read with the language's lexer.
    Silver::registerScriptTokenizer();
    JsonSchema::setTakenTypeNameTest(&isGlobalName);
    const std::vector<JsonSchema::SchemaEntry> entries = JsonSchema::parseSchema(editorDataTextOf(pass->object));
    if (entries.size() <= 1)
        return;
    const JsonSchema::Tree tree = JsonSchema::buildNodes(entries);
    if (tree.nodes.empty())
        return;

    // The row types name each other by their place in the image, as pointers
    // while they are made: room for everything written below is made first,
    // so that the image does not move meanwhile.
    const size_t count = tree.nodes.size();
    size_t room = 4096 + 8 + 8 * count;
    const size_t ownerName = compiler.metaObjectClassName(Compiler::nestedDatumOwner(pass->object)).length();
    for (const std::shared_ptr<JsonSchema::Node>& node : tree.nodes) {
        room += 128 + 2 * size_t(node->typeName.length()) + 2 * ownerName;
        for (const JsonSchema::Member& m : node->members)
            room += 40 + 44 + 32 + 64 + 3 * size_t(m.name.length()) + 24 + 2 * size_t(m.path.toString().length());
    }
    compiler.image().reserve(room);

    // Row types, last node first, so that each child has its type before the
    // node that holds it.
    std::vector<Compiler::DatumRecord> records(count);
    // For each node, the field index of each member (-1: no field).
    std::vector<std::vector<int32_t>> fields(count);
    for (size_t k = count; k-- > 0;) {
        const JsonSchema::Node& node = *tree.nodes[k];
        Compiler::DatumType datum;
        datum.name = node.typeName;
        for (const JsonSchema::Member& m : node.members) {
            Typed type;
            if (m.child && size_t(m.child->index) < count && size_t(m.child->index) > k)
                type = rowType(compiler, records[size_t(m.child->index)].reference, m.list);
            else if (!m.child)
                type = memberType(m.kind);
            if (m.name.isEmpty() || type.kind == Ruda::IR::TypeKind::Undefined) {
                fields[k].push_back(-1);
                continue;
            }
            fields[k].push_back(int32_t(datum.fields.size()));
            datum.fields.push_back({type, m.name});
        }
        KResult<Compiler::DatumRecord> written = pass->createNestedDatumType(datum);
        if (!written.ok())
            return;
        records[k] = written.value();
    }

    // The schema table: the top table, then one table per node.
    FrozenImageWriter& image = compiler.image();
    const uint64_t top = uint64_t(image.allocate(8 + 8 * count) - image.dataPointer());
    std::vector<uint64_t> nodeTables(count);
    for (size_t i = 0; i < count; ++i) {
        const JsonSchema::Node& node = *tree.nodes[i];
        std::vector<uint64_t> paths;
        for (const JsonSchema::Member& m : node.members)
            paths.push_back(image.internString(m.path.toString()));
        const size_t bytes = sizeof(JsonModel::NodeHeader) + sizeof(JsonModel::MemberRecord) * node.members.size();
        nodeTables[i] = uint64_t(image.allocate(bytes) - image.dataPointer());
        char* at = image.dataPointer() + nodeTables[i];
        JsonModel::NodeHeader header{};
        header.typeWord = records[i].reference;
        header.rowSize = records[i].instanceSize;
        header.memberCount = uint32_t(node.members.size());
        std::memcpy(at, &header, sizeof header);
        if (header.typeWord)
            image.noteOffsetWord(size_t(nodeTables[i] + offsetof(JsonModel::NodeHeader, typeWord)));
        const char* typeRecord = image.dataPointer() + records[i].reference;
        for (size_t j = 0; j < node.members.size(); ++j) {
            const JsonSchema::Member& m = node.members[j];
            JsonModel::MemberRecord record{};
            record.kind = uint8_t(m.kind);
            record.listFlags = m.list ? 1 : 0;
            record.child = m.child ? m.child->index : -1;
            const int32_t field = fields[i][j];
            if (field >= 0) {
                // The descriptor the row type's record holds for the field.
                std::memcpy(&record.reference, typeRecord + 40 + 40 * size_t(field), sizeof record.reference);
            } else {
                record.kind = 0xFF; // no field: skipped at run time
            }
            record.pathText = paths[j];
            std::memcpy(at + sizeof(JsonModel::NodeHeader) + sizeof record * j, &record, sizeof record);
            image.noteOffsetWord(size_t(nodeTables[i] + sizeof(JsonModel::NodeHeader) + sizeof record * j +
                offsetof(JsonModel::MemberRecord, pathText)));
        }
    }
    const JsonModel::TableHeader header{uint32_t(tree.root.list ? 1 : 0) | uint32_t(count << 1), 0};
    std::memcpy(image.dataPointer() + top, &header, sizeof header);
    for (size_t i = 0; i < count; ++i)
        image.writeOffsetWord(size_t(top + 8 + 8 * i), nodeTables[i]);

    extra.table = top;
    extra.rootType = records[0].reference;
    extra.rootList = tree.root.list;
    pass->extraMembers.push_back(ExtraMember{rowType(compiler, extra.rootType, extra.rootList), KString("data"),
        KString(extra.rootList ? "$list" : "$data")});
}

void instanceHook(Object::MetaObjectTypePassData* pass, char* instance)
{
    if (!pass || !pass->compiler || !pass->object || !instance)
        return;
    const JsonModelCompile& extra = Compiler::ObjectDataExtra<JsonModelCompile>::of(*pass->compiler, pass->object);
    const uint64_t word = extra.table;
    std::memcpy(instance + JsonModel::schemaFieldOffset(), &word, sizeof word);
    // Written past the image writer: noted for relocation here.
    if (CompoundUnit* compound = pass->compiler->currentCompound())
        compound->noteInstanceOffsetAt(instance + JsonModel::schemaFieldOffset());
}

} // namespace

KString editorDataTextOf(const IR::Object* object)
{
    if (!object || object->objectId.isEmpty() || !object->source || !object->source->program)
        return KString();
    const Silver::AST::UiProgram* program = object->source->program->node;
    if (!program)
        return KString();
    for (const Silver::AST::UiEditorDataList* entry = program->editorData; entry; entry = entry->next) {
        const Silver::AST::UiEditorData* data = entry->data;
        if (data && data->firstValue.toString() == object->objectId)
            return data->secondValue.toString();
    }
    return KString();
}

void JsonModelCompile::installOn(ComponentType* type)
{
    if (!type || type->metaObject != JsonModel::staticMetaObject())
        return;
    type->compileHook = &compileHook;
    type->instanceHook = &instanceHook;
}

} // namespace Helium
