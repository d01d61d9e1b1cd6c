#pragma once

// "Model.Json": a data model whose rows come from a JSON document, loaded
// from a URL (a project file, a built-in resource or an HTTP address), by an
// HTTP request, or from a JSON value, at once or built on the background
// loop. The compiler turns the model's schema into row types and a compiled
// schema table, which the instance's schema field names; the rows are
// "Model.Datum" objects of those types, held in "$data" (an object root) or
// "$list" (a list root), and turn back into JSON on request.

#include "core/fs/kurl.h"
#include "core/json/json_value.h"
#include "vm/containers/list_cell.h"
#include "vm/handles/handle_ops.h"
#include "vm/handles/khandle.h"
#include "vm/interpreter/task.h"
#include "vm/models/json_model_schema.h"
#include "vm/object/object.h"

#include <cstdint>
#include <memory>
#include <vector>

class Context;
class EnumType;
class HttpRequest;
class JsonModelPrivate;
class MetaObject;
class ModelDatum;
namespace Ruda::VM {
struct JSContext;
}

class JsonModel : public Object {
public:
    // "Model.Json.Status".
    enum Status : int32_t {
        Idle = 0,
        Loading = 1,
        Ready = 2,
        Failed = 3
    };

    using SchemaEntry = JsonSchema::SchemaEntry;
    using Member = JsonSchema::Member;
    using Node = JsonSchema::Node;

    // The compiled schema table (module data, 8-byte words).
    struct TableHeader {
        uint32_t word; // bit 0: the root is a list; bits 1-31: the node count
        uint32_t zero;
    };
    struct NodeHeader {
        uint64_t typeWord; // the row type's reference: the header word of its rows
        uint32_t rowSize; // bytes laid out in front of each row
        uint32_t zero0;
        uint32_t memberCount;
        uint32_t zero1;
    };
    struct MemberRecord {
        uint8_t kind;
        uint8_t listFlags; // bit 0: a list of rows
        uint16_t zero;
        int32_t child; // node index of its rows, -1 when none
        MemberReference reference; // the row type's property descriptor (first 16 bytes)
        uint64_t pathText; // module offset of the interned path text
    };
    static_assert(sizeof(TableHeader) == 8 && sizeof(NodeHeader) == 24 && sizeof(MemberRecord) == 32);

    // The table as the run time uses it: checked once against its module,
    // with each member's path parsed (the live configuration of a node).
    struct LiveConfiguration {
        std::vector<JsonPath> paths; // in member order
    };
    struct TableMember {
        int32_t kind = 0;
        bool list = false;
        int32_t child = -1;
        MemberReference reference;
    };
    struct TableNode {
        uint64_t typeWord = 0;
        uint32_t rowSize = 8;
        KString typeName; // the row type's meta-object name
        std::vector<TableMember> members;
        // Rows of a dictionary member: each keeps the key it came from.
        bool keyed = false;
    };
    struct Schema {
        bool rootList = false;
        std::vector<TableNode> nodes;
        std::vector<LiveConfiguration> live;
    };
    // The table at offset of a module image; null (one log line) when any
    // part of it lies outside the image or is malformed.
    static std::shared_ptr<Schema> readSchema(const char* image, size_t imageSize, uint64_t offset);

    // Rows made by buildRows: one block holding them all, not yet known to
    // any context, and the lists to fill once it is registered (list cells
    // register their storage with the block's context, which only the main
    // thread may do).
    struct PendingList {
        Object* row;
        MemberReference reference;
        std::vector<Object*> entries;
        bool single = false; // an object member: entries holds its one row
    };
    struct BuiltRows {
        char* block = nullptr;
        uint32_t blockBytes = 0;
        std::vector<ModelDatum*> rows; // the rows made for the start
        std::vector<PendingList> lists;
        // The keys of dictionary rows (a value of the block's context once
        // registered); internal to the rows code.
        void* keys = nullptr;
    };
    // Builds rows from value: for the root of a load (startNode -1) one row
    // per array element for a list root, else one; from startNode one row.
    // Any thread; template gives the rows' module and image base.
    static BuiltRows buildRows(const Schema& schema, const Context* templateContext, const KString& baseUrl,
        const JsonValue& value, int32_t startNode);
    // Fills the pending lists and makes the block a context of its own
    // (main thread). Without a block nothing happens.
    static void registerRows(BuiltRows& built);
    // The JSON object of a row of node.
    static JsonValue datumToJson(Object* row, int32_t node, const Schema& schema, const KString& baseUrl);

    JsonModel();
    MetaObject* classMetaObject() const override;
    static MetaObject* staticMetaObject();
    static EnumType* statusEnum();
    // The row class's meta-object ("Model.Datum").
    static MetaObject* datumMetaObject();

    // Loads run when the context is made (the source's first load).
    void initialize() override;

    Status status() { return static_cast<Status>(m_status.read(this)); }
    JsonValue json() { return m_json.read(this); }
    KUrl source() { return m_source.read(this); }
    Object* singleRow() { return m_data.read(this); }
    int32_t rowCount() { return m_list.count(this); }
    Object* rowAt(int32_t index);

    Ruda::TaskVoid loadUrlInternal(const KUrl& url);
    Ruda::TaskVoid loadUrl(const KUrl& url);
    Ruda::TaskVoid load(Ruda::VM::JSContext* call, const HttpRequest& request);
    void loadValue(const JsonValue& value);
    Ruda::TaskVoid loadAsync(Ruda::VM::JSContext* call, const JsonValue& value);
    JsonValue jsonify();
    ModelDatum* parse(const KString& type, const JsonValue& json);
    void reloadSource();
    void urlChanged(void* cell, uint32_t flags);

    // Installs a checked schema in place of the compiled table (models that
    // native code makes); null leaves the model without one.
    void setSchema(std::shared_ptr<const Schema> schema);
    // The schema field: the module offset of the compiled table, 0 for none.
    uint64_t schemaWord() const { return m_schema; }
    void setSchemaWord(uint64_t word) { m_schema = word; }
    // The byte offset of the schema field, which compiled instances fill in.
    static size_t schemaFieldOffset();
    // How many row builds of loadAsync ran on the main thread (none while
    // the background loop runs); the count is process-wide.
    static uint64_t mainThreadBuilds();

private:
    friend class JsonModelPrivate;
    friend struct JsonModelMembers;

    KHandle<JsonValue, HandleConfig<>> m_json;
    KHandle<KUrl, HandleConfig<0, &JsonModel::urlChanged>> m_source;
    KHandle<Object*, HandleConfig<>> m_data;
    Ruda::VM::List<Object*, 0> m_list;
    KHandle<int32_t, HandleConfig<>> m_status;
    uint64_t m_schema = 0;
    JsonModelPrivate* d = nullptr;

    JsonModelPrivate* privatePart();
    const Schema* schema();
    KString baseUrl() const;
    // Rows from value at the root into the cells (no schema: nothing).
    void installRows(const JsonValue& value, class HandleBatch* batch);
    void installBuilt(BuiltRows& built, const JsonValue& value, class HandleBatch* batch);
    // The load failed: rows and json cleared, Failed, one log line.
    void fail(const KString& source, const KString& why, class HandleBatch* batch);
    void clearRows(class HandleBatch* batch, bool clearList);

protected:
    ~JsonModel() = default;
};
