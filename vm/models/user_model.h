#pragma once

// "Model.Data": a list model whose rows are typed records declared in the
// project. The compiler turns the object's schema (its editor data) into a
// row type and a compiled description, which the instance names; at run
// time rows stay JSON until a row is needed as an object, and every change
// of the rows reaches the observers as a change map.

#include "core/json/json_value.h"
#include "core/string/kstring.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/khandle.h"
#include "vm/models/system_model.h"
#include "vm/object/context.h"
#include "vm/object/model_datum.h"

#include <cstdint>
#include <memory>
#include <vector>

class UserModel : public SystemModel {
public:
    class Private;

    // The kinds of a field, as the schema names them.
    enum FieldKind : uint32_t {
        BoolField = 0,
        IntField = 1,
        FloatField = 2,
        StringField = 3,
        UrlField = 4
    };

    // The compiled description (module data): a header, then one record per field.
    struct DescriptionHeader {
        uint64_t typeWord; // the row type's record
        uint32_t rowBytes; // the bytes laid out in front of each row
        uint32_t zero0;
        uint64_t rowsText; // tagged offset of the interned initial rows text
        uint32_t fieldCount;
        uint32_t zero1;
    };
    struct FieldRecord {
        uint32_t kind;
        uint32_t zero;
        uint64_t nameText; // tagged offset of the interned field name
        MemberReference reference; // the field's cell in the row type
    };
    static_assert(sizeof(DescriptionHeader) == 32 && sizeof(FieldRecord) == 32);

    // The description as the run time uses it, checked once against its module.
    struct Field {
        FieldKind kind = BoolField;
        KString name;
        MemberReference reference;
    };
    struct Description {
        ModelDatum::Type rowType;
        KString rowsText;
        std::vector<Field> fields;
    };
    // The description at offset of a module image; null (one log line) when
    // any part of it lies outside the image or does not match its row type.
    static std::shared_ptr<const Description> readDescription(class KivoModule* module, uint64_t offset);

    UserModel() = default;

    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();

    // The initial rows are read when the context is made.
    void initialize() override;

    int32_t count() const override;
    int32_t selectedIndex() const override { return -1; }
    Object* create(int32_t index, const RowInit& init) const override;
    void addNotifier(Notifier* notifier) override;
    void removeNotifier(Notifier* notifier) override;

    // The script members.
    void clear();
    void insertObject(int32_t index, Object* row);
    void insertJson(int32_t index, const JsonValue& value);
    void remove(int32_t index);
    void load(const JsonValue& value);
    JsonValue jsonify();
    int32_t length() { return m_length.read(this); }

    // The description field: the module offset of the compiled description, 0 for none.
    uint64_t descriptionWord() const { return m_description; }
    void setDescriptionWord(uint64_t word) { m_description = word; }
    static size_t descriptionFieldOffset();

    KHandle<int32_t, HandleConfig<>> m_length; // at 32
    KHandle<Object*, HandleConfig<>> m_modelObjectType; // at 40
    uint64_t m_description = 0; // at 48
    Private* d = nullptr; // at 56

private:
    friend struct UserModelMembers;
    Private* privatePart(bool loadInitialRows) const;
    const Description* description() const;
    // The row type's meta-object; null without a checked description.
    const MetaObject* rowMetaObject() const;
    KString baseUrl() const;
    void writeLength();
};
