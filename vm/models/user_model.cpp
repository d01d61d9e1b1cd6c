/*
 * Keeps an editable list of rows that stay as elements of a JSON array until somebody asks for
 * their objects. A description in the module image, checked once and then kept, gives the row
 * type, its fields and the initial rows; materialise turns JSON into a row object with it, and
 * rowJson goes the other way. The state sits in a Private that privatePart makes on first use, so
 * methods fetch it there and handle null. Methods that change rows update the list first, then the
 * length property, then tell the observers, who therefore find the new state in place.
 */
#include "vm/models/user_model.h"

#include "core/fs/kurl.h"
#include "vm/handles/handle_state.h"
#include "vm/handles/native_members.h"
#include "vm/interpreter/js_context.h"
#include "vm/models/model_index_map.h"
#include "vm/object/frozen_string.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/type_registry.h"
#include "vm/object/type_words.h"
#include "vm/object/vm_log.h"
#include "vm/stdlib/boxed_values.h"
#include "vm/stdlib/stdlib_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using PropertyData = MetaObject::PropertyData;
using MethodData = MetaObject::MethodData;
using Ruda::VM::JSContext;

// Limits on what a description may claim, tested before its numbers are used: at most 4096 fields
// and 65536 bytes of row cells. The first also keeps the size computed for the field records
// small.
constexpr uint32_t MaxFields = 1u << 12;
constexpr uint32_t MaxRowBytes = 1u << 16;

// Whether bytes starting at offset lie inside the image. The subtraction comes after the offset <=
// imageSize test, so it cannot wrap, and no sum is formed that could overflow: with a 100-byte
// image, offset 96 and 8 bytes, 100 - 96 = 4 is too little and the answer is false. Offsets below
// 8 or not a multiple of 8 are refused.
bool fits(size_t imageSize, uint64_t offset, uint64_t bytes)
{
    return offset >= 8 && offset % 8 == 0 && offset <= imageSize && imageSize - offset >= bytes;
}

// The value type a cell must have for each kind. It has to agree with the template arguments
// materialise and rowJson use for the same kind, since those read and write the cell as that C++
// type. A new kind needs a case in all three and in the kind check of readDescription.
uint32_t valueTypeOf(UserModel::FieldKind kind)
{
    switch (kind) {
    case UserModel::BoolField:
        return Ruda::idOf(Ruda::ValueType::Bool);
    case UserModel::IntField:
        return Ruda::idOf(Ruda::ValueType::Int);
    case UserModel::FloatField:
        return Ruda::idOf(Ruda::ValueType::Double);
    case UserModel::StringField:
        return Ruda::idOf(Ruda::ValueType::String);
    case UserModel::UrlField:
        return Ruda::idOf(Ruda::ValueType::Url);
    }
    return 0;
}

// Whether the row type has a plain value cell of the field's type where the
// description says, so that rows are written only as their type lays out.
bool fieldMatches(const UserModel::Field& field, const MetaObject* type)
{
    const int count = type->propertyCount();
    for (int i = 0; i < count; ++i) {
        const PropertyData* p = type->property(i);
        // Offset and dispatcher must both equal the description's; a method or a property at
        // another place is passed over, and the search goes on.
        if (!p || (p->flags & PropertyData::Method) || p->offset != field.reference.offset ||
            p->handleOps != field.reference.dispatcher)
            continue;
        // The low three flag bits equal to 6 mark a list, whose cell is not a plain value even
        // when its type id would match.
        const bool isList = (p->flags & 0x7) == 0x6;
        if (!isList && !(p->flags & PropertyData::ObjectValue) && p->typeId() == valueTypeOf(field.kind))
            return true;
    }
    return false;
}

// Used only by materialise while it fills a new row, hence the write without notification. T must
// be the type fieldMatches checked for this reference.
template <class T>
void writeCell(Object* row, const MemberReference& reference, const T& value)
{
    CellView cell = typedCellView<T>(row, &reference, CellLayout::Full);
    KHandle<T>::write(cell, value, row, HandleState::NoNotify, nullptr, nullptr, 0);
}

// The counterpart of writeCell, with the same demand on T.
template <class T>
T readCell(Object* row, const MemberReference& reference)
{
    CellView cell = typedCellView<T>(row, &reference, CellLayout::Full);
    return KHandle<T>::load(cell, row);
}

// Numbers beyond the 32-bit range saturate; NaN is 0.
int32_t saturatedInt(double d)
{
    // NaN has to be caught first: it compares false with both limits and would reach the cast.
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    // Only values strictly between the limits get here, where the cast is defined and cuts the
    // fraction: 3.9 gives 3, while 3e9 has already become 2147483647.
    return int32_t(d);
}

// Describes a property stored in a cell, at offset from the object.
PropertyData cell(uint64_t offset, uint32_t dispatcher, uint64_t type, uint32_t flags)
{
    PropertyData data;
    data.offset = offset;
    data.handleOps = dispatcher;
    data.typeWord = type;
    data.flags = flags;
    return data;
}

// Describes a method: it has no cell, so the offset is all ones, and the type word carries the
// pointer to the signature instead of a value type.
PropertyData method(uint32_t dispatcher, MethodData* signature)
{
    PropertyData data;
    data.offset = ~uint64_t(0);
    data.handleOps = dispatcher;
    data.typeWord = reinterpret_cast<uint64_t>(signature);
    data.flags = PropertyData::Method;
    return data;
}

} // namespace

// The rows, as JSON until a row is needed as an object. A value of the
// model's context; its mark keeps the row objects alive.
class UserModel::Private final : public Context::Mark {
public:
    // A stored row has json >= 0 and no object; a materialised or inserted one has json -1. The
    // number counts elements of the loaded array, not row positions, so edits leave the other
    // rows' numbers valid: removing the middle one of rows 0, 1, 2 leaves rows holding 0 and 2.
    struct Row {
        Object* object = nullptr;
        int32_t json = -1; // element of json holding a stored row's data
    };

    explicit Private(UserModel* owner) : Context::Mark(owner->context()), model(owner) { }

    bool mark(GC::Marker* marker) override
    {
        // Stored rows have no object yet. A row object dropped from this list is no longer kept
        // alive from here, which is why the methods that drop rows request a collection.
        for (const Row& row : rows) {
            if (row.object)
                GC::markObject(marker, row.object);
        }
        return true;
    }

    // One stored row per element of value (none for a non-array).
    void store(const JsonValue& value)
    {
        // Array and rows are replaced together because the row numbers index this very array. No
        // object is made here, so loading a long array costs one small entry per element.
        json = value;
        rows.clear();
        const int n = value.isArray() ? value.length() : 0;
        rows.reserve(size_t(std::max(n, 0)));
        for (int i = 0; i < n; ++i)
            rows.push_back({nullptr, i});
    }

    // A row object from value (undefined: every field its default); null
    // without a description or when memory runs out.
    Object* materialise(const JsonValue& value) const
    {
        const Description* described = model->description();
        if (!described)
            return nullptr;
        ModelDatum* row = ModelDatum::create(&described->rowType, model->context());
        if (!row)
            return nullptr;
        const KString base = model->baseUrl();
        for (const Field& field : described->fields) {
            // A value that is not an object, such as a number in the array, has no members, so the
            // row keeps its defaults. The same holds for a field the object lacks.
            const JsonValue member = value.isObject() ? value[field.name] : JsonValue();
            if (member.isUndefined())
                continue;
            // A member of the wrong JSON type is ignored, not converted: the string "5" for an
            // IntField leaves the field at its default.
            switch (field.kind) {
            case BoolField:
                if (member.isBool())
                    writeCell<bool>(row, field.reference, member.toBool());
                break;
            case IntField:
                if (member.isNumber())
                    writeCell<int32_t>(row, field.reference, saturatedInt(member.toNumber()));
                break;
            case FloatField:
                if (member.isNumber())
                    writeCell<double>(row, field.reference, member.toNumber());
                break;
            case StringField:
                if (member.isString())
                    writeCell<KString>(row, field.reference, member.toString());
                break;
            case UrlField:
                if (member.isString()) {
                    const KString text = member.toString();
                    // Relative text is resolved against the model's base location, and kept as it
                    // is when there is none. rowJson makes the text relative again.
                    writeCell<KUrl>(row, field.reference, KUrl(base.isEmpty() ? text : KUrl::resolvePath(base, text)));
                }
                break;
            }
        }
        return row;
    }

    // The object of a row, made on the first request and then kept, so later requests get the same
    // one. The index must be in range; create checks it.
    Object* objectOf(int32_t index)
    {
        Row& row = rows[size_t(index)];
        if (!row.object) {
            // A row with neither object nor JSON, as insertObject leaves for a null argument, is
            // made from undefined and so holds defaults.
            row.object = materialise(row.json >= 0 ? json[row.json] : JsonValue());
            // From here on the object is the row's data: changes made to it must show in jsonify,
            // so the JSON element is no longer used.
            row.json = -1;
        }
        return row.object;
    }

    // The JSON of a materialised row: the fields that do not hold their defaults.
    JsonValue rowJson(Object* row) const
    {
        const Description* described = model->description();
        const MetaObject* type = row ? row->metaObject() : nullptr;
        const MetaObject* rowType = model->rowMetaObject();
        // insertObject takes objects of any type, but the field references are valid only for the
        // described row type. Reading another object's cells through them would hit unrelated
        // memory, so such a row becomes null.
        if (!described || !type || !rowType || !type->inherits(rowType))
            return JsonValue(JsonValue::Null); // not a row of this model's type
        JsonValue out(JsonValue::Dictionary);
        const KString base = model->baseUrl();
        for (const Field& field : described->fields) {
            // False, 0 and empty text are left out, and materialise restores them as defaults on
            // reading. With one IntField a, the stored row {"a":0,"x":1} is written unchanged by
            // jsonify, but once materialised it becomes {}.
            switch (field.kind) {
            case BoolField:
                if (readCell<bool>(row, field.reference))
                    out.insert(field.name, JsonValue(true));
                break;
            case IntField:
                if (const int32_t i = readCell<int32_t>(row, field.reference))
                    out.insert(field.name, JsonValue(int(i)));
                break;
            case FloatField: {
                const double d = readCell<double>(row, field.reference);
                if (d != 0.0 || std::isnan(d))
                    out.insert(field.name, JsonValue(d));
                break;
            }
            case StringField: {
                const KString s = readCell<KString>(row, field.reference);
                if (!s.isEmpty())
                    out.insert(field.name, JsonValue(s));
                break;
            }
            case UrlField: {
                KString text = readCell<KUrl>(row, field.reference).text();
                if (!base.isEmpty())
                    text = model->context()->relativeUrl(text);
                if (!text.isEmpty())
                    out.insert(field.name, JsonValue(text));
                break;
            }
            }
        }
        return out;
    }

    UserModel* model;
    JsonValue json;
    std::vector<Row> rows;
    std::vector<Notifier*> notifiers;
    std::shared_ptr<const Description> described;
    // Set at the first attempt, so a refused description is not read and logged again on each
    // call.
    bool descriptionRead = false;
    // Filled together with described; read it through rowMetaObject, which makes sure of that.
    const MetaObject* rowType = nullptr;
};

// Reads and checks the description at offset. Nothing is returned unless all of it passes, so the
// users of the result need not check offsets or kinds again. Null means no module or a refusal.
std::shared_ptr<const UserModel::Description> UserModel::readDescription(KivoModule* module, uint64_t offset)
{
    auto refuse = [](const char* what) {
        Ruda::VM::logRefusal(what);
        return std::shared_ptr<const Description>();
    };
    if (!module)
        return nullptr;
    const char* image = module->imageBase();
    const size_t imageSize = module->imageSize();
    if (!image || !fits(imageSize, offset, sizeof(DescriptionHeader)))
        return refuse("a data model's description lies outside its module");
    // Copied out of the image before use, so the checks and the later reads work on the same local
    // values.
    DescriptionHeader header;
    std::memcpy(&header, image + offset, sizeof header);
    // The count is limited before it enters the size computation; then header and records are
    // checked as one range.
    if (header.fieldCount > MaxFields ||
        !fits(imageSize, offset, sizeof(DescriptionHeader) + sizeof(FieldRecord) * uint64_t(header.fieldCount)))
        return refuse("a data model's description has a bad field count");
    if (header.rowBytes < 8 || header.rowBytes > MaxRowBytes)
        return refuse("a data model's row type has a bad size");
    // The low two bits of the reference words are not part of the offset and are masked off before
    // each use.
    const uint64_t typeOffset = header.typeWord & ~uint64_t(3);
    if (!fits(imageSize, typeOffset, sizeof(MetaObject::FrozenHeader)))
        return refuse("a data model's row type lies outside its module");
    const MetaObject* type = module->frozenMetaObject(typeOffset);
    if (!type)
        return nullptr;
    auto out = std::make_shared<Description>();
    out->rowType.prefixBytes = header.rowBytes;
    out->rowType.headerWord = header.typeWord;
    // No text here is allowed and means no initial rows, whereas a field without a name below
    // refuses the whole description.
    const uint64_t rowsRef = header.rowsText & ~uint64_t(3);
    if (rowsRef >= 4) {
        const KString* text = FrozenString::read(image, imageSize, rowsRef);
        if (!text)
            return nullptr;
        out->rowsText = text->makeOwned();
    }
    for (uint32_t i = 0; i < header.fieldCount; ++i) {
        FieldRecord record;
        std::memcpy(&record, image + offset + sizeof(DescriptionHeader) + sizeof(FieldRecord) * i, sizeof record);
        if (record.kind > UrlField)
            return refuse("a data model's field has an unknown kind");
        Field field;
        field.kind = FieldKind(record.kind);
        field.reference = record.reference;
        const uint64_t nameRef = record.nameText & ~uint64_t(3);
        const KString* name = nameRef >= 4 ? FrozenString::read(image, imageSize, nameRef) : nullptr;
        if (!name)
            return refuse("a data model's field has no name");
        field.name = name->makeOwned();
        // Cells lie in front of the row, inside its laid-out bytes.
        const int64_t at = int64_t(record.reference.offset);
        // The unsigned offset is read as a signed distance from the row. With rowBytes 24 the
        // accepted distances are -24 to -1: an offset of 2^64 - 16 is -16 and passes, 8 or -32
        // does not. The row type must also declare a matching member there.
        if (at >= 0 || at < -int64_t(header.rowBytes) || !fieldMatches(field, type))
            return refuse("a data model's field is not a member of its row type");
        out->fields.push_back(std::move(field));
    }
    return out;
}

// The meta-object and the methods programs call.
struct UserModelMembers {
    // Measures the distance on a real object, made once per member type and kept for the rest of
    // the run.
    template <class M>
    static uint64_t offsetOf(M UserModel::*member)
    {
        static const UserModel* const object = new UserModel();
        return static_cast<uint64_t>(
            reinterpret_cast<const char*>(&(object->*member)) - reinterpret_cast<const char*>(object));
    }

    // The receiver as this class; the methods below do nothing when it is null.
    static UserModel* self(Object* object)
    {
        return static_cast<UserModel*>(Object::castTo(object, UserModel::staticMetaObject()));
    }
    // The raw argument word, or 0 when the call passed fewer arguments; objectArgument turns that
    // 0 into a null object.
    static uint64_t argument(JSContext* call, uint32_t index)
    {
        return call && index < call->argumentCount && call->arguments ? call->arguments[index] : 0;
    }
    static int32_t intArgument(JSContext* call, uint32_t index)
    {
        return call ? Ruda::VM::Stdlib::intAt(call, index) : 0;
    }
    static Object* objectArgument(JSContext* call, uint32_t index)
    {
        return reinterpret_cast<Object*>(uintptr_t(argument(call, index)));
    }
    static const JsonValue& jsonArgument(JSContext* call, uint32_t index)
    {
        return Ruda::VM::Stdlib::boxedAt<JsonValue>(argument(call, index));
    }

    static void clear(Object* object, JSContext*)
    {
        if (UserModel* model = self(object))
            model->clear();
    }
    // Appending is inserting at the largest index, which insertObject cuts down to the row count.
    // appendJson does the same.
    static void appendObject(Object* object, JSContext* call)
    {
        if (UserModel* model = self(object))
            model->insertObject(std::numeric_limits<int32_t>::max(), objectArgument(call, 0));
    }
    static void appendJson(Object* object, JSContext* call)
    {
        if (UserModel* model = self(object))
            model->insertJson(std::numeric_limits<int32_t>::max(), jsonArgument(call, 0));
    }
    static void insertObject(Object* object, JSContext* call)
    {
        if (UserModel* model = self(object))
            model->insertObject(intArgument(call, 0), objectArgument(call, 1));
    }
    static void insertJson(Object* object, JSContext* call)
    {
        if (UserModel* model = self(object))
            model->insertJson(intArgument(call, 0), jsonArgument(call, 1));
    }
    static void remove(Object* object, JSContext* call)
    {
        if (UserModel* model = self(object))
            model->remove(intArgument(call, 0));
    }
    static void jsonify(Object* object, JSContext* call)
    {
        UserModel* model = self(object);
        const JsonValue out = model ? model->jsonify() : JsonValue();
        // The box is made only when the call has a place for the result and a runtime.
        if (call && call->result && call->runtime)
            Ruda::VM::Stdlib::returnBox(call, out);
    }
    static void load(Object* object, JSContext* call)
    {
        if (UserModel* model = self(object))
            model->load(jsonArgument(call, 0));
    }

    // Registers the properties and methods under their script names. Some functions appear twice:
    // append and $appendJson share one, as do insert and $insertJson, so a change to either
    // function affects both names.
    static void build(MetaObject* m)
    {
        using namespace Ruda::VM::Stdlib;
        const uint64_t object = NativeMembers::objectTypeWordOf(Object::staticMetaObject());
        const uint64_t json = typeWord(JsonType);
        const uint64_t integer = typeWord(Ruda::idOf(Ruda::ValueType::Int));
        auto signature = [](uint64_t result, std::initializer_list<std::pair<const char*, uint64_t>> parameters) {
            std::vector<MethodData::Parameter> entries;
            for (const auto& [name, type] : parameters)
                entries.push_back({TypeRegistry::encodeNativeType(name), type});
            return MethodData::createSignature(result, 0, entries);
        };
        m->addProperty(KString::fromLiteral("$__modelObjectType"),
            cell(offsetOf(&UserModel::m_modelObjectType), decltype(UserModel::m_modelObjectType)::dispatcherId(),
                object, PropertyData::ObjectValue | PropertyData::ValueProperty | PropertyData::ReadOnly));
        // Read-only for scripts; writeLength is what keeps it equal to count.
        m->addProperty(KString::fromLiteral("length"),
            cell(offsetOf(&UserModel::m_length), decltype(UserModel::m_length)::dispatcherId(), integer,
                PropertyData::ValueProperty | PropertyData::ReadOnly));
        m->addProperty(KString::fromLiteral("clear"),
            method(NativeMethod<&UserModelMembers::clear>::dispatcherId(), signature(0, {})));
        m->addProperty(KString::fromLiteral("$appendObject"),
            method(NativeMethod<&UserModelMembers::appendObject>::dispatcherId(), signature(0, {{"value", object}})));
        m->addProperty(KString::fromLiteral("append"),
            method(NativeMethod<&UserModelMembers::appendJson>::dispatcherId(), signature(0, {{"value", json}})));
        m->addProperty(KString::fromLiteral("$appendJson"),
            method(NativeMethod<&UserModelMembers::appendJson>::dispatcherId(), signature(0, {{"value", json}})));
        m->addProperty(KString::fromLiteral("$insertObject"),
            method(NativeMethod<&UserModelMembers::insertObject>::dispatcherId(),
                signature(0, {{"index", integer}, {"value", object}})));
        m->addProperty(KString::fromLiteral("insert"),
            method(NativeMethod<&UserModelMembers::insertJson>::dispatcherId(),
                signature(0, {{"index", integer}, {"value", json}})));
        m->addProperty(KString::fromLiteral("$insertJson"),
            method(NativeMethod<&UserModelMembers::insertJson>::dispatcherId(),
                signature(0, {{"index", integer}, {"value", json}})));
        m->addProperty(KString::fromLiteral("remove"),
            method(NativeMethod<&UserModelMembers::remove>::dispatcherId(), signature(0, {{"index", integer}})));
        m->addProperty(KString::fromLiteral("jsonify"),
            method(NativeMethod<&UserModelMembers::jsonify>::dispatcherId(), signature(json, {})));
        m->addProperty(KString::fromLiteral("load"),
            method(NativeMethod<&UserModelMembers::load>::dispatcherId(), signature(0, {{"value", json}})));
    }
};

// An object flagged Compiled answers with its compiled meta-object if it has one, and otherwise
// with the native one.
MetaObject* UserModel::classMetaObject() const
{
    MetaObject* compiled = (flags & Compiled) ? compiledMetaObject() : nullptr;
    return compiled ? compiled : staticMetaObject();
}

MetaObject* UserModel::staticMetaObject()
{
    static MetaObject* meta = nullptr;
    if (!meta) {
        // The pointer is set before build runs, so a call made during the build gets this
        // meta-object and does not start another.
        meta = MetaObject::createNative(SystemModel::staticMetaObject(), KString::fromLiteral("Model.Data"));
        UserModelMembers::build(meta);
    }
    return meta;
}

size_t UserModel::descriptionFieldOffset()
{
    return size_t(UserModelMembers::offsetOf(&UserModel::m_description));
}

// Makes the private part on first use, from const methods too, hence the const_cast.
// loadInitialRows matters only on the call that creates it: later calls return d as it is, so the
// initial rows cannot overwrite edits. Null when it could not be made.
UserModel::Private* UserModel::privatePart(bool loadInitialRows) const
{
    if (!d) {
        auto* self = const_cast<UserModel*>(this);
        self->d = Context::NewValueImpl<Private, false, false>::New(context(), self);
        // d must be set by now, because description keeps its result there and answers null
        // without it.
        if (d && loadInitialRows) {
            const Description* described = description();
            d->store(described && !described->rowsText.isEmpty() ? JsonValue::parse(described->rowsText) : JsonValue());
        }
    }
    return d;
}

// Reads the description on first use and then answers from the private part. It does not create
// that part, so callers go through privatePart first.
const UserModel::Description* UserModel::description() const
{
    Private* p = d;
    if (!p)
        return nullptr;
    if (!p->descriptionRead) {
        p->descriptionRead = true;
        Context* home = context();
        // A value below 4 has only the two low bits, so it refers to nothing.
        if (m_description >= 4 && home && home->module) {
            p->described = readDescription(home->module, m_description & ~uint64_t(3));
            if (p->described)
                p->rowType = home->module->frozenMetaObject(p->described->rowType.headerWord & ~uint64_t(3));
        }
    }
    return p->described.get();
}

const MetaObject* UserModel::rowMetaObject() const
{
    // A non-null description implies that d exists, so it can be dereferenced.
    return description() ? d->rowType : nullptr;
}

KString UserModel::baseUrl() const
{
    // The base location of the model's context: its compiled unit's URL.
    const Context* owner = context();
    return owner ? owner->baseLocation() : KString();
}

void UserModel::initialize()
{
    SystemModel::initialize();
    privatePart(true);
    writeLength();
}

void UserModel::writeLength()
{
    m_length.write(this, count());
}

int32_t UserModel::count() const
{
    Private* p = privatePart(true);
    // The row count is cut to the largest int32_t before the conversion, which would otherwise
    // change its value.
    return p ? int32_t(std::min<size_t>(p->rows.size(), size_t(std::numeric_limits<int32_t>::max()))) : 0;
}

Object* UserModel::create(int32_t index, const RowInit& init) const
{
    Private* p = privatePart(true);
    if (!p || index < 0 || size_t(index) >= p->rows.size())
        return nullptr;
    Object* row = p->objectOf(index);
    // Runs on every call, also for a row whose object already existed.
    if (init)
        init(row);
    return row;
}

// An observer added twice is told twice, and removeNotifier takes out one entry at a time.
void UserModel::addNotifier(Notifier* notifier)
{
    if (Private* p = privatePart(true); p && notifier)
        p->notifiers.push_back(notifier);
}

void UserModel::removeNotifier(Notifier* notifier)
{
    // Without a private part nothing can have been added, so none is made just to search it.
    if (!d)
        return;
    auto found = std::find(d->notifiers.begin(), d->notifiers.end(), notifier);
    if (found != d->notifiers.end())
        d->notifiers.erase(found);
}

namespace {

// Tells the observers in the order they were added. One added meanwhile is not told of this
// change.
template <class F>
void tellEach(const std::vector<SystemModel::Notifier*>& notifiers, F&& each)
{
    // A copy: an observer may detach while it is told.
    const std::vector<SystemModel::Notifier*> copy = notifiers;
    for (SystemModel::Notifier* notifier : copy)
        each(notifier);
}

} // namespace

void UserModel::clear()
{
    Private* p = privatePart(true);
    if (!p)
        return;
    p->rows.clear();
    writeLength();
    GC::requestCollection();
    tellEach(p->notifiers, [](Notifier* n) { n->modelReset(); });
}

void UserModel::insertObject(int32_t index, Object* row)
{
    Private* p = privatePart(true);
    if (!p || index < 0)
        return;
    // An index past the end appends: with 3 rows, index 10 becomes 3. Negative indexes were
    // refused above.
    const int32_t at = std::min(index, count());
    p->rows.insert(p->rows.begin() + at, Private::Row{row, -1});
    writeLength();
    // At row at, none removed and one inserted; remove passes 1 and 0 instead.
    const ModelIndexMap changes(at, 0, 1);
    tellEach(p->notifiers, [&](Notifier* n) { n->modelRowsChanged(changes); });
}

// An array inserts one row per element, any other value a single row. With 3 rows, inserting a
// two-element array at 1 gives length 5 and reports two rows inserted at 1.
void UserModel::insertJson(int32_t index, const JsonValue& value)
{
    Private* p = privatePart(true);
    if (!p || index < 0)
        return;
    const int32_t at = std::min(index, count());
    // New rows become objects at once, because a row's json number can only refer to the array
    // given to store.
    std::vector<Private::Row> made;
    if (value.isArray()) {
        const int n = value.length();
        for (int i = 0; i < n; ++i)
            made.push_back({p->materialise(value[i]), -1});
    } else {
        made.push_back({p->materialise(value), -1});
    }
    // An empty array changes nothing, so neither length nor observers are touched.
    if (made.empty())
        return;
    p->rows.insert(p->rows.begin() + at, made.begin(), made.end());
    writeLength();
    const ModelIndexMap changes(at, 0, int32_t(made.size()));
    tellEach(p->notifiers, [&](Notifier* n) { n->modelRowsChanged(changes); });
}

void UserModel::remove(int32_t index)
{
    Private* p = privatePart(true);
    if (!p || index < 0 || size_t(index) >= p->rows.size())
        return;
    p->rows.erase(p->rows.begin() + index);
    writeLength();
    GC::requestCollection();
    const ModelIndexMap changes(index, 1, 0);
    tellEach(p->notifiers, [&](Notifier* n) { n->modelRowsChanged(changes); });
}

// Replaces all rows; a value that is not an array leaves the model empty. Observers get a reset,
// as no old row has a counterpart in the new list.
void UserModel::load(const JsonValue& value)
{
    // Creating the private part here skips parsing the initial rows, which store would discard at
    // once.
    Private* p = privatePart(false);
    if (!p)
        return;
    p->store(value);
    writeLength();
    GC::requestCollection();
    tellEach(p->notifiers, [](Notifier* n) { n->modelReset(); });
}

// The rows as an array in their current order, or undefined without a description. It makes no row
// objects: stored rows are passed on as loaded, including members the description does not name.
JsonValue UserModel::jsonify()
{
    Private* p = privatePart(true);
    if (!p || !description())
        return JsonValue();
    JsonValue out(JsonValue::Array);
    for (const Private::Row& row : p->rows) {
        if (row.object)
            out.append(p->rowJson(row.object));
        else if (row.json >= 0)
            out.append(p->json[row.json]);
        else
            out.append(JsonValue(JsonValue::Null));
    }
    return out;
}
