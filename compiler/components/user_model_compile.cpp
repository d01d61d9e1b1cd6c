#include "compiler/components/user_model_compile.h"

#include "compiler/ast/ast.h"
#include "compiler/codegen/script_globals.h"
#include "compiler/components/compiler.h"
#include "compiler/components/compound_unit.h"
#include "compiler/components/ir_program.h"
#include "compiler/components/json_model_compile.h"
#include "compiler/components/meta_object_data.h"
#include "compiler/components/source_unit.h"
#include "vm/models/json_model_schema.h"
#include "vm/models/user_model.h"
#include "vm/object/component_type.h"
#include "vm/object/frozen_image_writer.h"

#include <cstring>
#include <optional>

namespace Helium {

namespace {

using Ruda::IR::Typed;
using ExtraMember = Object::MetaObjectTypePassData::ExtraMember;

Typed fieldType(uint32_t kind)
{
    switch (kind) {
    case UserModel::BoolField:
        return Typed::value(Ruda::ValueType::Bool);
    case UserModel::IntField:
        return Typed::value(Ruda::ValueType::Int);
    case UserModel::FloatField:
        return Typed::value(Ruda::ValueType::Double);
    case UserModel::StringField:
        return Typed::value(Ruda::ValueType::String);
    default:
        return Typed::value(Ruda::ValueType::Url);
    }
}

Typed rowTypeOf(Compiler& compiler, uint64_t reference)
{
    return Typed::object(reinterpret_cast<const MetaObject*>(compiler.imageBase() + reference));
}

bool isGlobalName(const KString& name)
{
    return Ruda::isGlobalNamespace(name);
}

Typed method(Compiler& compiler, std::initializer_list<Typed> formals)
{
    auto* signature = compiler.pool()->make<Ruda::IR::FunctionSignature>();
    signature->formals = formals;
    signature->requiredCount = uint32_t(signature->formals.size());
    return Typed::closure(signature);
}

// The members the hook adds, in order: the row type as the element type,
// then the typed overloads of insert and append.
void typeMembers(Compiler& compiler, std::vector<ExtraMember>& members, uint64_t rowType)
{
    const Typed row = rowTypeOf(compiler, rowType);
    const Typed integer = Typed::value(Ruda::ValueType::Int);
    const Typed json = Typed::value(Ruda::ValueType::Json);
    const Typed types[] = {row, method(compiler, {integer, json}), method(compiler, {integer, row}),
        method(compiler, {json}), method(compiler, {row})};
    for (size_t i = 0; i < members.size() && i < std::size(types); ++i)
        members[i].type = types[i];
}

void compileHook(Object::MetaObjectTypePassData* pass)
{
    if (!pass || !pass->compiler || !pass->object)
        return;
    Compiler& compiler = *pass->compiler;
    UserModelCompile& extra = Compiler::ObjectDataExtra<UserModelCompile>::of(compiler, pass->object);
    if (pass->phase != 0) {
        // The image may have moved since the first call: the types are made
        // again from the row type's offset.
        if (extra.description)
            typeMembers(compiler, pass->extraMembers, extra.rowType);
        return;
    }
    if (extra.description)
        return;
    const KString text = editorDataTextOf(pass->object);
    if (text.isEmpty())
        return;
    const UserModelCompile::Schema schema = UserModelCompile::parseSchema(text);
    JsonSchema::setTakenTypeNameTest(&isGlobalName);
    KString name = JsonSchema::validTypeName(schema.typeName);
    if (name.isEmpty())
        name = KString("Datum");

    // Room for everything written below is made first, so that the image
    // does not move between the row type and the description naming it.
    size_t room = 4096 + 2 * size_t(name.length()) + 2 * size_t(schema.rows.length()) +
        2 * size_t(compiler.metaObjectClassName(Compiler::nestedDatumOwner(pass->object)).length());
    for (const UserModelCompile::Field& field : schema.fields)
        room += 40 + 44 + 32 + 64 + 5 * size_t(field.name.length());
    compiler.image().reserve(room);

    Compiler::DatumType datum;
    datum.name = name;
    for (const UserModelCompile::Field& field : schema.fields)
        datum.fields.push_back({fieldType(field.kind), field.name});
    KResult<Compiler::DatumRecord> written = pass->createNestedDatumType(datum);
    if (!written.ok())
        return;
    const Compiler::DatumRecord record = written.value();

    FrozenImageWriter& image = compiler.image();
    const uint64_t rowsText = schema.rows.isEmpty() ? 0 : image.internString(schema.rows);
    std::vector<uint64_t> names;
    for (const UserModelCompile::Field& field : schema.fields)
        names.push_back(image.internString(field.name));
    const size_t count = schema.fields.size();
    const size_t bytes = sizeof(UserModel::DescriptionHeader) + sizeof(UserModel::FieldRecord) * count;
    const uint64_t at = uint64_t(image.allocate(bytes) - image.dataPointer());
    UserModel::DescriptionHeader header{};
    header.typeWord = record.reference;
    header.rowBytes = record.instanceSize;
    header.rowsText = rowsText;
    header.fieldCount = uint32_t(count);
    std::memcpy(image.dataPointer() + at, &header, sizeof header);
    if (header.typeWord)
        image.noteOffsetWord(size_t(at + offsetof(UserModel::DescriptionHeader, typeWord)));
    if (rowsText)
        image.noteOffsetWord(size_t(at + offsetof(UserModel::DescriptionHeader, rowsText)));
    const char* typeRecord = image.dataPointer() + record.reference;
    for (size_t i = 0; i < count; ++i) {
        UserModel::FieldRecord field{};
        field.kind = schema.fields[i].kind;
        field.nameText = names[i];
        // The descriptor the row type's record holds for the field.
        std::memcpy(&field.reference, typeRecord + 40 + 40 * i, sizeof field.reference);
        std::memcpy(image.dataPointer() + at + sizeof header + sizeof field * i, &field, sizeof field);
        image.noteOffsetWord(
            size_t(at + sizeof header + sizeof field * i + offsetof(UserModel::FieldRecord, nameText)));
    }
    extra.description = at;
    extra.rowType = record.reference;

    const Typed row = rowTypeOf(compiler, record.reference);
    pass->extraMembers.push_back(ExtraMember{row, KString("$__modelObjectType"), KString()});
    pass->extraMembers.push_back(ExtraMember{Typed(), KString("insert"), KString("$insertJson")});
    pass->extraMembers.push_back(ExtraMember{Typed(), KString("insert"), KString("$insertObject")});
    pass->extraMembers.push_back(ExtraMember{Typed(), KString("append"), KString("$appendJson")});
    pass->extraMembers.push_back(ExtraMember{Typed(), KString("append"), KString("$appendObject")});
}

void instanceHook(Object::MetaObjectTypePassData* pass, char* instance)
{
    if (!pass || !pass->compiler || !pass->object || !instance)
        return;
    const UserModelCompile& extra = Compiler::ObjectDataExtra<UserModelCompile>::of(*pass->compiler, pass->object);
    const uint64_t word = extra.description;
    std::memcpy(instance + UserModel::descriptionFieldOffset(), &word, sizeof word);
    // Written past the image writer: noted for relocation here.
    if (CompoundUnit* compound = pass->compiler->currentCompound())
        compound->noteInstanceOffsetAt(instance + UserModel::descriptionFieldOffset());
}

std::optional<uint32_t> kindOf(const KString& word)
{
    static const char* const words[] = {"Bool", "Int", "Float", "String", "Url"};
    for (uint32_t k = 0; k < std::size(words); ++k) {
        if (word.equalsLiteral(words[k]))
            return k;
    }
    return std::nullopt;
}

} // namespace

UserModelCompile::Schema UserModelCompile::parseSchema(const KString& text)
{
    Schema out;
    out.typeName = KString("Datum");
    const int bar = text.indexOf(KChar('|'));
    if (bar < 0)
        return out;
    const std::vector<KString> parts = text.left(bar).split(KChar(','));
    size_t first = 0;
    if (parts.size() % 2 == 1) {
        if (!parts[0].startsWith(KString("->")))
            return out;
        out.typeName = parts[0].mid(2);
        first = 1;
    }
    for (size_t i = first; i + 1 < parts.size(); i += 2) {
        const std::optional<uint32_t> kind = kindOf(parts[i]);
        if (kind && !parts[i + 1].isEmpty())
            out.fields.push_back({*kind, parts[i + 1]});
    }
    out.rows = text.mid(bar + 1);
    return out;
}

void UserModelCompile::installOn(ComponentType* type)
{
    if (!type || type->metaObject != UserModel::staticMetaObject())
        return;
    type->compileHook = &compileHook;
    type->instanceHook = &instanceHook;
}

} // namespace Helium
