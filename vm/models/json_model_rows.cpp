// The rows of a JSON model: the compiled schema table read and checked, JSON
// turned into rows in one block, and rows turned back into JSON.

#include "core/color/color.h"
#include "core/json/json_key_reader.h"
#include "core/log/klog.h"
#include "vm/containers/list_cell_impl.h"
#include "vm/handles/cell_adopt.h"
#include "vm/handles/handle_state.h"
#include "vm/models/json_model.h"
#include "vm/object/context.h"
#include "vm/object/frozen_string.h"
#include "vm/object/gc.h"
#include "vm/object/kivo_module.h"
#include "vm/object/meta_object.h"
#include "vm/object/model_datum.h"
#include "vm/object/value_run.h"
#include "vm/object/vm_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <new>

namespace {

using Schema = JsonModel::Schema;
using ObjectList = Ruda::VM::List<Object*, 0>;

// Limits that readSchema holds a table to. A row size of 65536 bytes still passes and 65537
// refuses the whole table. The node limit also keeps a node count well inside int32_t, which the
// child index check relies on when it casts.
constexpr uint32_t MaxRowBytes = 1u << 16;
constexpr uint32_t MaxNodes = 1u << 16;
constexpr uint32_t MaxMembers = 1u << 16;
// Nesting of rows below rows; JSON deeper than this gives no rows below.
constexpr int MaxDepth = 512;

// Tests a range of an image for use: aligned to 8, not at the very start, and wholly inside. The
// comparison order matters, because imageSize - offset is unsigned and is only meaningful once
// offset <= imageSize holds. With an image of 100 bytes, offset 80 and 24 bytes wanted, 20 remain
// and the answer is false.
bool fits(size_t imageSize, uint64_t offset, uint64_t bytes)
{
    return offset >= 8 && offset % 8 == 0 && offset <= imageSize && imageSize - offset >= bytes;
}

size_t round8(size_t n)
{
    // Rounds up to a multiple of 8: 13 becomes 20 and then 16, while 16 stays 16.
    return (n + 7) & ~size_t(7);
}

// A keyed row has one more word in front of its fields: the address of its
// key, held by the block's context.
size_t strideOf(const JsonModel::TableNode& node)
{
    // For a keyed row of rowSize 20 the layout is the key word in bytes 0-7, 24 bytes for the
    // cells in 8-31, and the object from byte 32. buildRows, fill and keyOf each work out the same
    // positions by hand, so a change to this layout has to be made in all of them.
    return round8(node.rowSize) + (node.keyed ? 8 : 0) + round8(sizeof(ModelDatum));
}

// The rows hold plain addresses of these strings. A deque keeps its elements in place when more
// are pushed at the end; a vector would move them as it grew and leave earlier rows pointing at
// freed memory.
struct DictionaryKeys final : Context::ValueCleanup {
    std::deque<KString> keys;
};

const KString* keyOf(const Object* row, const JsonModel::TableNode& node)
{
    // Only a keyed node's rows have the extra word, so reading it for another node would pick up
    // bytes that belong to something else. For a keyed node the result can still be null: a row
    // that came from an array or a single object member has no key, and its word keeps the block's
    // zero.
    if (!row || !node.keyed)
        return nullptr;
    const KString* key = nullptr;
    std::memcpy(&key, reinterpret_cast<const char*>(row) - round8(node.rowSize) - 8, sizeof key);
    return key;
}

// A member's value as the filling pass reads it: found by a node's key
// reader (a path of one key) or by the path's walk. Its text is empty for an
// undefined or null value.
struct KeyedMember {
    // The reader is borrowed and answers for the object it last selected, so a KeyedMember has to
    // be used up before the reader selects another one.
    const JsonKeyReader& reader;
    int key;
    bool isNumber() const { return reader.isNumber(key); }
    bool toBool() const { return reader.toBool(key); }
    double toNumber() const { return reader.toNumber(key); }
    int32_t toInt() const { return reader.toInt(key); }
    KString text() const { return reader.text(key); }
    JsonValue value() const { return reader.value(key); }
};

struct WalkedMember {
    JsonValue held;
    bool isNumber() const { return held.isNumber(); }
    bool toBool() const { return held.toBool(); }
    double toNumber() const { return held.toNumber(); }
    int32_t toInt() const { return held.toInt(); }
    KString text() const { return held.isUndefined() || held.isNull() ? KString() : held.toString(); }
    JsonValue value() const { return held; }
};

// Integers beyond the 32-bit range saturate; NaN is 0.
template <class Value>
int32_t saturatedInt(const Value& value)
{
    // Values that are not numbers take their own conversion. For numbers the range checks come
    // before the cast, since converting an out-of-range double to int32_t is undefined in C++.
    // 3000000000 gives 2147483647, and -2.9 gives -2 because the cast drops the fraction.
    if (!value.isNumber())
        return value.toInt();
    const double d = value.toNumber();
    if (std::isnan(d))
        return 0;
    if (d >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return int32_t(d);
}

// What get(path) answers; a path of one key (a schema member named by its
// key, the common case) is looked up at once, without the walk's copies.
JsonValue valueAt(const JsonValue& v, const JsonPath& path)
{
    // An empty path finds nothing and gives an undefined value; count makes the one exception, for
    // array members of node 0.
    if (path.isEmpty())
        return JsonValue();
    if (path.size() == 1 && !path.isIndex(0))
        return v[path.steps().front().key];
    return v.get(path);
}

bool isOneKey(const JsonPath& path)
{
    return path.size() == 1 && !path.isIndex(0);
}

// The members of one node that the filling pass reads by a path of one key,
// read through one key reader: rows of one shape find their keys where the
// row before had them. keyOf[j] is member j's key in the reader, -1 for a
// member read otherwise.
struct NodeKeys {
    JsonKeyReader reader;
    std::vector<int> keyOf;

    static std::vector<KString> keys(const JsonModel::TableNode& node, const JsonModel::LiveConfiguration& live)
    {
        // Picks the keys with the same test, in the same member order, as the constructor uses for
        // keyOf. The two must stay in step, because a key's position in this list is the number
        // that keyOf stores.
        std::vector<KString> out;
        for (size_t j = 0; j < node.members.size(); ++j) {
            if (readsByKey(node.members[j].kind) && isOneKey(live.paths[j]))
                out.push_back(live.paths[j].steps().front().key);
        }
        return out;
    }
    // Object and array members are left out because the filling pass takes their values from the
    // recorded ones.
    static bool readsByKey(int32_t kind) { return kind != JsonSchema::Array && kind != JsonSchema::ObjectKind; }

    // Numbers the keyed members in order. For a String at key "name", an Array, a Number at a
    // two-step path and an Integer at key "id", the reader gets the keys "name" and "id" and keyOf
    // becomes 0, -1, -1, 1.
    NodeKeys(const JsonModel::TableNode& node, const JsonModel::LiveConfiguration& live) : reader(keys(node, live))
    {
        int next = 0;
        for (size_t j = 0; j < node.members.size(); ++j)
            keyOf.push_back(readsByKey(node.members[j].kind) && isOneKey(live.paths[j]) ? next++ : -1);
    }
};

// Writes with NoNotify, as the rows are still being built. T has to be the type the member's kind
// stands for, since the reference is viewed as a cell of T without a check here.
template <class T>
void writeCell(Object* row, const MemberReference& reference, const T& value)
{
    CellView cell = typedCellView<T>(row, &reference, CellLayout::Full);
    KHandle<T>::write(cell, value, row, HandleState::NoNotify, nullptr, nullptr, 0);
}

template <class T>
T readCell(Object* row, const MemberReference& reference)
{
    CellView cell = typedCellView<T>(row, &reference, CellLayout::Full);
    return KHandle<T>::load(cell, row);
}

// Values held outside their cells, made for the whole block at once: one run
// per type, handed out in the order the filling pass writes them. A run
// that could not be made leaves its cells to writeCell.
template <class T>
struct ValueSupply {
    T* next = nullptr;
    T* end = nullptr;

    // Run this after counting and before the first fill: the count is the exact number of put
    // calls expected. If no run is made, both pointers are null, and put sees that as an exhausted
    // run.
    void make(Context* context, size_t count)
    {
        next = ContextValues::newRun<T>(context, count);
        end = next ? next + count : nullptr;
    }
    void put(Object* row, const MemberReference& reference, T&& value)
    {
        // Covers a used-up run and one that could not be made alike, so a failed allocation costs
        // speed and not the value.
        if (next == end) {
            writeCell<T>(row, reference, value);
            return;
        }
        *next = std::move(value);
        CellView cell = typedCellView<T>(row, &reference, CellLayout::Full);
        adoptFirstValue<T>(cell, next, row);
        ++next;
    }
};

// The offset is negative, as cells lie in front of the row. readSchema has checked that a whole
// list cell fits between that offset and the row.
ObjectList* listCell(Object* row, const MemberReference& reference)
{
    return reinterpret_cast<ObjectList*>(reinterpret_cast<char*>(row) + int64_t(reference.offset));
}

// The two passes over one traversal: the counting pass records the value of
// every object and array member, the filling pass takes them back in order.
struct Builder {
    // The schema and base address are held by reference and must outlive the builder. The count
    // vector gets one zero per node, so nodes that the JSON does not reach simply take no space.
    Builder(const Schema& s, const KString& base) : schema(s), baseUrl(base), counts(s.nodes.size(), 0) { }
    const Schema& schema;
    const KString& baseUrl;
    std::vector<uint32_t> counts;
    // Values in the order count visits them, parents before the rows below them. Both passes must
    // walk members and elements identically, or fill would pair a member with another member's
    // value.
    std::vector<JsonValue> recorded;
    // filling
    size_t readAt = 0;
    // How many rows of each node fill has handed out so far; added to firstRow it gives the next
    // free row of that node.
    std::vector<uint32_t> used;
    std::vector<size_t> firstRow;
    std::vector<ModelDatum*> all;
    JsonModel::BuiltRows* out = nullptr;
    DictionaryKeys* keys = nullptr;
    ValueSupply<KString> texts;
    ValueSupply<KUrl> urls;
    ValueSupply<JsonValue> jsons;

    // How many values of the kind the rows counted so far hold.
    size_t valuesOfKind(std::initializer_list<int32_t> kinds) const
    {
        // Multiplies the members of these kinds in a node by the rows counted for it. A node with
        // 2 string members and 3 rows adds 6, whether or not the JSON has those strings, since
        // fill writes a value for each such member.
        size_t total = 0;
        for (size_t n = 0; n < schema.nodes.size(); ++n) {
            size_t perRow = 0;
            for (const JsonModel::TableMember& m : schema.nodes[n].members)
                perRow += std::find(kinds.begin(), kinds.end(), m.kind) != kinds.end();
            total += perRow * counts[n];
        }
        return total;
    }

    // Whether members of node n's rows hold rows (an object or array kind).
    bool holdsRows(int32_t n) const
    {
        for (const JsonModel::TableMember& m : schema.nodes[size_t(n)].members)
            if (m.kind == JsonSchema::Array || m.kind == JsonSchema::ObjectKind)
                return true;
        return false;
    }

    // Counts the row for v, then goes down into its object and array members. Scalar members are
    // not looked at, so this pass costs little for flat rows. It counts v whatever its type;
    // callers decide whether a null gets a row.
    void count(int32_t n, const JsonValue& v, int depth)
    {
        counts[size_t(n)] += 1;
        const JsonModel::TableNode& node = schema.nodes[size_t(n)];
        const JsonModel::LiveConfiguration& live = schema.live[size_t(n)];
        for (size_t j = 0; j < node.members.size(); ++j) {
            const JsonModel::TableMember& m = node.members[j];
            if (m.kind == JsonSchema::Array) {
                // In node 0 an array member without a path stands for the whole value, so a
                // document that is itself an array can fill a member of an object root. Other
                // members without a path find nothing.
                const JsonValue w = (n == 0 && live.paths[j].isEmpty()) ? v : valueAt(v, live.paths[j]);
                // Recorded before the type is tested, even when the value is missing or not an
                // array: fill takes one entry per member and would otherwise fall out of step.
                recorded.push_back(w);
                if (w.isArray() && m.child >= 0 && depth < MaxDepth) {
                    const int length = w.length();
                    for (int i = 0; i < length; ++i) {
                        const JsonValue e = w[i];
                        if (!e.isNull())
                            count(m.child, e, depth + 1);
                    }
                }
            } else if (m.kind == JsonSchema::ObjectKind) {
                const JsonValue w = valueAt(v, live.paths[j]);
                recorded.push_back(w);
                if (w.isObject() && m.child >= 0 && depth < MaxDepth) {
                    // A list member reads the object as a dictionary, one row per value. {"a": {},
                    // "b": null} counts one row, because the null under "b" becomes an empty list
                    // entry without a row. Without the list flag the object itself is the one row.
                    if (m.list) {
                        const int members = w.memberCount();
                        for (int i = 0; i < members; ++i) {
                            const JsonValue e = w.valueAt(i);
                            if (!e.isNull())
                                count(m.child, e, depth + 1);
                        }
                    } else {
                        count(m.child, w, depth + 1);
                    }
                }
            }
        }
    }

    // Held by pointer and sized once, so the reference that fill keeps to a node's keys stays good
    // while the rows below it create keys for further nodes.
    std::vector<std::unique_ptr<NodeKeys>> nodeKeys;

    NodeKeys& keysOf(int32_t n)
    {
        if (nodeKeys.empty())
            nodeKeys.resize(schema.nodes.size());
        std::unique_ptr<NodeKeys>& keys = nodeKeys[size_t(n)];
        if (!keys)
            keys = std::make_unique<NodeKeys>(schema.nodes[size_t(n)], schema.live[size_t(n)]);
        return *keys;
    }

    // A member of a kind that holds one value.
    template <class Value>
    void writeScalar(ModelDatum* row, const JsonModel::TableMember& m, const Value& value)
    {
        // The member's kind picks the cell type. Strings, URLs and JSON values go through the
        // supplies made for the block, the other kinds straight into their cells. Kinds that
        // readSchema marked as -1 reach the default case and write nothing.
        const MemberReference& ref = m.reference;
        switch (m.kind) {
        case JsonSchema::Bool:
            writeCell<bool>(row, ref, value.toBool());
            break;
        case JsonSchema::Number:
            writeCell<double>(row, ref, value.toNumber());
            break;
        case JsonSchema::Integer:
            writeCell<int32_t>(row, ref, saturatedInt(value));
            break;
        case JsonSchema::String:
            texts.put(row, ref, value.text());
            break;
        case JsonSchema::Color:
            writeCell<Color>(row, ref, Color::parse(value.text()));
            break;
        case JsonSchema::Url: {
            // An absent or empty URL names no file: it stays empty rather
            // than becoming the folder of the base.
            const KString text = value.text();
            urls.put(row, ref, KUrl(text.isEmpty() ? text : KUrl::resolvePath(baseUrl, text)));
            break;
        }
        // These two kinds keep the JSON value as it is, with no conversion, so nested arrays and
        // objects inside it survive.
        case JsonSchema::Undefined:
        case JsonSchema::Null:
            jsons.put(row, ref, value.value());
            break;
        default:
            break;
        }
    }

    // Fills the next free row of node n from v and returns it. Scalars are written at once;
    // members that hold rows are filled by recursion and only noted in out->lists, for
    // registerRows to put into their cells.
    ModelDatum* fill(int32_t n, const JsonValue& v, int depth)
    {
        // Rows of a node lie together, so with counts of 3 and 6 node 1 starts at position 3 and
        // its third row is at 5. The position is taken before any recursion, which may hand out
        // more rows of this same node.
        const size_t position = firstRow[size_t(n)] + used[size_t(n)];
        used[size_t(n)] += 1;
        if (position >= all.size())
            return nullptr;
        ModelDatum* row = all[position];
        const JsonModel::TableNode& node = schema.nodes[size_t(n)];
        const JsonModel::LiveConfiguration& live = schema.live[size_t(n)];
        NodeKeys& byKey = keysOf(n);
        byKey.reader.select(v);
        for (size_t j = 0; j < node.members.size(); ++j) {
            const JsonModel::TableMember& m = node.members[j];
            switch (m.kind) {
            case JsonSchema::Array:
            case JsonSchema::ObjectKind:
                break;
            default:
                // A negative entry means that the member has an empty path, an index or several
                // steps, and has to be looked up from v itself.
                if (byKey.keyOf[j] >= 0)
                    writeScalar(row, m, KeyedMember{byKey.reader, byKey.keyOf[j]});
                else
                    writeScalar(row, m, WalkedMember{valueAt(v, live.paths[j])});
                continue;
            }
            const MemberReference& ref = m.reference;
            switch (m.kind) {
            case JsonSchema::Array: {
                // Advances readAt before any test can leave the case, matching the unconditional
                // push in count.
                const JsonValue w = readAt < recorded.size() ? recorded[readAt++] : JsonValue();
                if (!w.isArray() || m.child < 0)
                    break;
                JsonModel::PendingList list{row, ref, {}, false};
                const int length = w.length();
                list.entries.reserve(size_t(length));
                for (int i = 0; i < length; ++i) {
                    const JsonValue e = w[i];
                    // A null element, or one at the depth limit, got no row in count and must get
                    // none here. It still takes a place in the list, so [x, null, y] gives three
                    // entries with the middle one empty.
                    list.entries.push_back(e.isNull() || depth >= MaxDepth ? nullptr : fill(m.child, e, depth + 1));
                }
                out->lists.push_back(std::move(list));
                break;
            }
            case JsonSchema::ObjectKind: {
                const JsonValue w = readAt < recorded.size() ? recorded[readAt++] : JsonValue();
                // At the depth limit the member is skipped altogether, so its cell stays empty,
                // unlike an array, which keeps its length.
                if (!w.isObject() || m.child < 0 || depth >= MaxDepth)
                    break;
                if (m.list) {
                    JsonModel::PendingList list{row, ref, {}, false};
                    const int members = w.memberCount();
                    for (int i = 0; i < members; ++i) {
                        const JsonValue e = w.valueAt(i);
                        ModelDatum* entry = e.isNull() ? nullptr : fill(m.child, e, depth + 1);
                        if (entry && schema.nodes[size_t(m.child)].keyed) {
                            // Made on the first key, so JSON without dictionary rows allocates
                            // nothing here. Ownership goes on through built.keys to the context in
                            // registerRows.
                            if (!keys)
                                keys = new DictionaryKeys;
                            keys->keys.push_back(w.keyAt(i).makeOwned());
                            // The row stores the address of the string inside the deque, not the
                            // string, and keyOf reads it back from the same place in front of the
                            // row.
                            const KString* key = &keys->keys.back();
                            std::memcpy(
                                reinterpret_cast<char*>(entry) - round8(schema.nodes[size_t(m.child)].rowSize) - 8,
                                &key, sizeof key);
                        }
                        list.entries.push_back(entry);
                    }
                    out->lists.push_back(std::move(list));
                } else {
                    out->lists.push_back({row, ref, {fill(m.child, w, depth + 1)}, true});
                }
                break;
            }
            default:
                break;
            }
            // Rows below may be of this node and have selected theirs: this
            // row's object is selected again for the members after them.
            byKey.reader.select(v);
        }
        return row;
    }
};

} // namespace

// Checks each offset and count before reading through it, and copies records out with memcpy. The
// other functions here index nodes and cells without testing them again, so they depend on these
// checks. One bad part refuses the whole table.
std::shared_ptr<JsonModel::Schema> JsonModel::readSchema(const char* image, size_t imageSize, uint64_t offset)
{
    auto refuse = [](const char* what) {
        Ruda::VM::logRefusal(what);
        return std::shared_ptr<Schema>();
    };
    if (!image || !fits(imageSize, offset, sizeof(TableHeader)))
        return refuse("a JSON model's schema table lies outside its module");
    TableHeader top;
    std::memcpy(&top, image + offset, sizeof top);
    // The word packs two values: 7 means 3 nodes and, by its lowest bit, a list root.
    const uint32_t count = top.word >> 1;
    if (count == 0 || count > MaxNodes || !fits(imageSize, offset, 8 + 8 * uint64_t(count)))
        return refuse("a JSON model's schema table has a bad node count");
    auto schema = std::make_shared<Schema>();
    schema->rootList = top.word & 1;
    schema->nodes.resize(count);
    schema->live.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t ref;
        std::memcpy(&ref, image + offset + 8 + 8 * i, 8);
        // The two low bits are not part of the offset: 0x103 refers to 0x100. What is left must
        // still be a multiple of 8 to pass fits.
        ref &= ~uint64_t(3);
        if (!fits(imageSize, ref, sizeof(NodeHeader)))
            return refuse("a JSON model's schema node lies outside its module");
        NodeHeader header;
        std::memcpy(&header, image + ref, sizeof header);
        // The count is limited first and the size then computed in 64 bits, so a huge count cannot
        // wrap round to a small size that would seem to fit.
        if (header.memberCount > MaxMembers ||
            !fits(imageSize, ref, sizeof(NodeHeader) + sizeof(MemberRecord) * uint64_t(header.memberCount)))
            return refuse("a JSON model's schema node has a bad member count");
        // At least 8 bytes are needed because buildRows writes the type word into the 8 bytes
        // right in front of the object.
        if (header.rowSize < 8 || header.rowSize > MaxRowBytes)
            return refuse("a JSON model's row type has a bad size");
        const uint64_t typeOffset = header.typeWord & ~uint64_t(3);
        if (!fits(imageSize, typeOffset, sizeof(MetaObject::FrozenHeader)))
            return refuse("a JSON model's row type lies outside its module");
        TableNode& node = schema->nodes[i];
        node.typeWord = header.typeWord;
        node.rowSize = header.rowSize;
        for (uint32_t j = 0; j < header.memberCount; ++j) {
            MemberRecord record;
            std::memcpy(&record, image + ref + sizeof(NodeHeader) + sizeof(MemberRecord) * j, sizeof record);
            TableMember member;
            member.kind = record.kind;
            member.list = record.listFlags & 1;
            member.child = record.child;
            member.reference = record.reference;
            if (member.child < -1 || member.child >= int32_t(count))
                return refuse("a JSON model's schema member names a missing node");
            // Cells lie in front of the row, inside its laid-out bytes.
            const int64_t cellAt = int64_t(record.reference.offset);
            // With a rowSize of 32, offsets from -32 to -1 pass. Kinds above 9 are not checked, as
            // their cells are neither read nor written.
            if (member.kind <= 9 && (cellAt >= 0 || cellAt < -int64_t(header.rowSize)))
                return refuse("a JSON model's schema member lies outside its row");
            // A list is stored in the cell itself, so it must start at least its own size before
            // the row; otherwise it would run into the object behind it.
            if ((member.kind == JsonSchema::Array || (member.kind == JsonSchema::ObjectKind && member.list)) &&
                cellAt > -int64_t(sizeof(ObjectList)))
                return refuse("a JSON model's schema member lies outside its row");
            KString pathText;
            const uint64_t textRef = record.pathText & ~uint64_t(3);
            // A reference of zero, once the low bits are off, means that the member has no path.
            if (textRef >= 4) {
                const KString* text = FrozenString::read(image, imageSize, textRef);
                if (!text)
                    return std::shared_ptr<Schema>();
                pathText = *text;
            }
            if (member.kind > 9)
                member.kind = -1; // skipped wherever members are read or written
            node.members.push_back(member);
            schema->live[i].paths.push_back(pathText.isEmpty() ? JsonPath() : JsonPath(pathText.makeOwned()));
        }
    }
    // Needs a pass of its own after all nodes are read, since a member may name a node that comes
    // later in the table. The flag belongs to the node: one dictionary member that uses it gives
    // the key word to all its rows, also those made through other members.
    for (const TableNode& node : schema->nodes) {
        for (const TableMember& m : node.members) {
            if (m.kind == JsonSchema::ObjectKind && m.list && m.child >= 0)
                schema->nodes[size_t(m.child)].keyed = true;
        }
    }
    return schema;
}

// Works in two passes: count finds how many rows each node needs, then one block of exactly that
// size is laid out and fill writes it. The result is not usable as a context until registerRows
// has run on it.
JsonModel::BuiltRows JsonModel::buildRows(const Schema& schema, const Context* templateContext, const KString& baseUrl,
    const JsonValue& value, int32_t startNode)
{
    BuiltRows built;
    const size_t nodeCount = schema.nodes.size();
    if (nodeCount == 0 || startNode >= int32_t(nodeCount))
        return built;
    Builder b(schema, baseUrl);
    b.out = &built;
    const bool listRoot = startNode < 0 && schema.rootList;
    const int32_t start = startNode < 0 ? 0 : startNode;
    if (listRoot) {
        if (value.isArray()) {
            const int length = value.length();
            // Rows without rows below are counted without a visit.
            if (b.holdsRows(0)) {
                for (int i = 0; i < length; ++i)
                    b.count(0, value[i], 0);
            } else {
                // Null elements are included here, as they are in the visiting branch. Nothing is
                // recorded, which is right because these rows have no member that would take a
                // recorded value.
                b.counts[0] += uint32_t(length);
            }
        }
    } else {
        b.count(start, value, 0);
    }

    size_t bytes = Context::HeaderSize;
    for (size_t n = 0; n < nodeCount; ++n)
        bytes += size_t(b.counts[n]) * strideOf(schema.nodes[n]);
    // The limit also makes the later cast of the size to uint32_t exact.
    if (bytes > size_t(std::numeric_limits<int32_t>::max())) {
        KLog() << "Model.Json: the rows need more than 2 GiB; none are made";
        return built;
    }
    // The zeros matter: key words that fill does not set read as null in keyOf, and list cells
    // that get no entries are left as they are.
    char* block = static_cast<char*>(Context::allocateZeroed(bytes));
    if (!block)
        return built;
    Context* context = reinterpret_cast<Context*>(block);
    if (templateContext) {
        context->imageBase = templateContext->imageBase;
        context->module = templateContext->module;
    }
    b.firstRow.resize(nodeCount);
    b.used.assign(nodeCount, 0);
    size_t at = Context::HeaderSize;
    for (size_t n = 0; n < nodeCount; ++n) {
        // Rows are laid out node by node, all of node 0 first. The index kept here lets fill find
        // a row by its node and its turn in that node.
        b.firstRow[n] = b.all.size();
        const TableNode& node = schema.nodes[n];
        const size_t stride = strideOf(node);
        for (uint32_t i = 0; i < b.counts[n]; ++i, at += stride) {
            char* objectAt = block + at + (node.keyed ? 8 : 0) + round8(node.rowSize);
            const uint64_t marker = Object::UninitialisedMarker;
            std::memcpy(objectAt + 24, &marker, 8);
            auto* row = new (objectAt) ModelDatum;
            // The word is stored as the table has it, low bits included; only the range check in
            // readSchema masked them.
            std::memcpy(objectAt - 8, &node.typeWord, 8);
            row->flags |= Object::Compiled;
            // A negative distance: the row's address plus this offset is the start of the block,
            // where the context lies.
            row->contextOffset = block - objectAt;
            if (b.all.empty())
                context->rootOffset = objectAt - block;
            b.all.push_back(row);
        }
    }
    built.block = block;
    built.blockBytes = uint32_t(bytes);
    // The counts are final by now, so each run is made at its full size before fill starts to draw
    // on it.
    b.texts.make(context, b.valuesOfKind({JsonSchema::String}));
    b.urls.make(context, b.valuesOfKind({JsonSchema::Url}));
    b.jsons.make(context, b.valuesOfKind({JsonSchema::Undefined, JsonSchema::Null}));

    if (listRoot) {
        if (value.isArray()) {
            const int length = value.length();
            // Each element of the root array gets a row, nulls too, so the rows line up with the
            // array's positions. A null element below the root gets an empty entry instead.
            for (int i = 0; i < length; ++i)
                built.rows.push_back(b.fill(0, value[i], 0));
        }
    } else {
        built.rows.push_back(b.fill(start, value, 0));
    }
    built.keys = b.keys;
    return built;
}

// Finishes what buildRows left open, in a fixed order: the cells are filled, the keys are handed
// to the context, and then the block is adopted.
void JsonModel::registerRows(BuiltRows& built)
{
    if (!built.block)
        return;
    for (PendingList& list : built.lists) {
        // An object member has a cell for one object, not a list cell, so its row is written as a
        // plain value.
        if (list.single) {
            writeCell<Object*>(list.row, list.reference, list.entries.empty() ? nullptr : list.entries.front());
            continue;
        }
        ObjectList* cell = listCell(list.row, list.reference);
        if (!list.entries.empty())
            cell->insert(list.row, 0, list.entries.data(), int32_t(list.entries.size()), HandleState::NoNotify);
    }
    built.lists.clear();
    Context* context = reinterpret_cast<Context*>(built.block);
    // From here the context owns the keys, and the addresses stored in the rows depend on them
    // staying with it.
    if (built.keys)
        context->linkValue(static_cast<DictionaryKeys*>(built.keys));
    built.keys = nullptr;
    Context::adoptBlock(reinterpret_cast<Context*>(built.block), built.blockBytes);
    GC::requestCollection();
    // Clearing the pointer makes a second call with the same rows return at once instead of
    // adopting the block twice.
    built.block = nullptr;
}

// Reads the cells back by kind and sets each value at the member's path. Members at their default
// (false, 0, empty text, an empty list) are left out, so JSON {"a": 0, "b": 5} comes back as {"b":
// 5}. A null row or an unknown node gives an empty object.
JsonValue JsonModel::datumToJson(Object* row, int32_t n, const Schema& schema, const KString& baseUrl)
{
    JsonValue out(JsonValue::Dictionary);
    if (!row || n < 0 || size_t(n) >= schema.nodes.size())
        return out;
    const TableNode& node = schema.nodes[size_t(n)];
    const LiveConfiguration& live = schema.live[size_t(n)];
    for (size_t j = 0; j < node.members.size(); ++j) {
        const TableMember& m = node.members[j];
        const MemberReference& ref = m.reference;
        JsonValue value;
        switch (m.kind) {
        case JsonSchema::Bool:
            if (readCell<bool>(row, ref))
                value = JsonValue(true);
            break;
        case JsonSchema::Number: {
            const double d = readCell<double>(row, ref);
            if (d != 0.0 || std::isnan(d))
                value = JsonValue(d);
            break;
        }
        case JsonSchema::String: {
            const KString s = readCell<KString>(row, ref);
            if (!s.isEmpty())
                value = JsonValue(s);
            break;
        }
        case JsonSchema::Integer: {
            const int32_t i = readCell<int32_t>(row, ref);
            if (i != 0)
                value = JsonValue(int(i));
            break;
        }
        case JsonSchema::Url: {
            // Written back relative to the folder reads resolve against
            // (KUrl::resolvePath takes the base up to its last "/").
            KString text = readCell<KUrl>(row, ref).text();
            // With the base "app/data/main.json" the folder is "app/data/", so
            // "app/data/img/a.png" is written as "img/a.png". An address outside the folder, or
            // equal to it, is written in full.
            const int slash = baseUrl.lastIndexOf(KChar('/'));
            const KString folder = slash < 0 ? KString() : baseUrl.left(slash + 1);
            if (!folder.isEmpty() && text.length() > folder.length() && text.startsWith(folder))
                text = text.mid(folder.length());
            if (!text.isEmpty())
                value = JsonValue(text);
            break;
        }
        case JsonSchema::Color: {
            const Color c = readCell<Color>(row, ref);
            // A colour whose word is 0 counts as unset, so it is left out even when the JSON had
            // given it.
            if (c.word() != 0)
                value = JsonValue(c.toString());
            break;
        }
        case JsonSchema::Undefined:
        case JsonSchema::Null:
            // Copied out unchanged. A stored null is written as null, because only undefined
            // values are dropped at the end of the loop.
            value = readCell<JsonValue>(row, ref);
            break;
        case JsonSchema::ObjectKind:
            if (m.list) {
                // Dictionary rows keep their keys: the key of each entry is
                // read back from the JSON the row was made from when the row
                // remembers one, else its position.
                const std::vector<Object*> entries = listCell(row, ref)->elements(row);
                if (entries.empty())
                    break;
                value = JsonValue(JsonValue::Dictionary);
                for (size_t i = 0; i < entries.size(); ++i) {
                    KString key = KString::number(int(i));
                    // A row's own key wins. An empty entry has no row to remember one, so if "b"
                    // was null as the second member it comes back as "1": null.
                    if (const KString* kept = keyOf(entries[i], schema.nodes[size_t(m.child)]))
                        key = *kept;
                    value.insert(key,
                        entries[i] ? datumToJson(entries[i], m.child, schema, baseUrl) : JsonValue(JsonValue::Null));
                }
            } else if (Object* child = readCell<Object*>(row, ref)) {
                value = datumToJson(child, m.child, schema, baseUrl);
            }
            break;
        case JsonSchema::Array: {
            const std::vector<Object*> entries = listCell(row, ref)->elements(row);
            if (entries.empty())
                break;
            // Empty entries are written as null so that the entries after them keep their
            // positions.
            value = JsonValue(JsonValue::Array);
            for (Object* entry : entries)
                value.append(entry ? datumToJson(entry, m.child, schema, baseUrl) : JsonValue(JsonValue::Null));
            break;
        }
        default:
            break;
        }
        // A value still undefined here means a default or a skipped kind, and its path is not
        // created in the output.
        if (!value.isUndefined())
            out.set(live.paths[j], value);
    }
    return out;
}
