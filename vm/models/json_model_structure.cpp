/*
 * Parses JSON text and derives one schema entry per distinct path in it. Inference walks the
 * parsed values depth first and hands the path and kind of each non-null place to add, which
 * creates an entry or merges into the one already there. The entries therefore stand in the order
 * their paths were first met, parents before children. The text function feeds such a list through
 * buildNodes and describeSchema.
 */
#include "vm/models/json_model_structure.h"

#include "core/json/json_value.h"

#include <cmath>
#include <map>
#include <vector>

namespace JsonSchema {

namespace {

class Inference {
public:
    void walk(const JsonValue& value, const JsonPath& path)
    {
        // Iterative, so that deeply nested data does not exhaust the stack.
        std::vector<std::pair<JsonValue, JsonPath>> pending{{value, path}};
        while (!pending.empty()) {
            // Copied out first, because pop_back destroys the element.
            auto [current, at] = pending.back();
            pending.pop_back();
            std::vector<std::pair<JsonValue, JsonPath>> children;
            if (current.isObject()) {
                add(at, ObjectKind);
                for (int i = 0; i < current.memberCount(); ++i) {
                    JsonPath child = at;
                    child.appendKey(current.keyAt(i));
                    children.push_back({current.valueAt(i), child});
                }
            } else if (current.isArray()) {
                add(at, Array);
                // The elements share one path, so the fields of different rows meet in one set of
                // entries: [{"a":1},{"b":2}] gives the root, index 0, and a and b below it.
                JsonPath element = at;
                element.appendIndex(0);
                for (int i = 0; i < current.length(); ++i)
                    children.push_back({current[i], element});
            } else if (current.isString()) {
                add(at, String);
            } else if (current.isBool()) {
                add(at, Bool);
            } else if (current.isNumber()) {
                const double number = current.toNumber();
                // Whole values up to 2147483647 in magnitude are Integer, so 3.0 is one and
                // 2147483648 is a Number.
                const bool integral =
                    std::isfinite(number) && std::floor(number) == number && std::fabs(number) <= 2147483647.0;
                add(at, integral ? Integer : Number);
            }
            // Depth first, in the members' order.
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }

    std::vector<SchemaEntry> entries;

private:
    // The first kind met at a path stays, except that Integer and Number together become Number:
    // [1, 2.5] ends as Number at index 0, [1, "a"] stays Integer.
    void add(const JsonPath& path, int32_t kind)
    {
        const KString text = path.toString();
        const auto found = m_index.find(text);
        if (found == m_index.end()) {
            SchemaEntry entry;
            entry.kind = kind;
            entry.pathText = text;
            m_index.emplace(text, entries.size());
            entries.push_back(entry);
            return;
        }
        SchemaEntry& entry = entries[found->second];
        if ((entry.kind == Integer && kind == Number) || (entry.kind == Number && kind == Integer))
            entry.kind = Number;
    }

    // Path text to position in entries; positions survive the vector's growth, pointers would not.
    std::map<KString, size_t> m_index;
};

} // namespace

std::vector<SchemaEntry> jsonModelStructure(const KString& jsonText)
{
    KResult<JsonValue> parsed = JsonValue::tryParse(jsonText);
    if (!parsed)
        return {};
    Inference inference;
    inference.walk(parsed.value(), JsonPath());
    return inference.entries;
}

KString jsonModelStructureText(const std::vector<SchemaEntry>& structure)
{
    const Tree tree = buildNodes(structure);
    return describeSchema(tree.root, tree.nodes);
}

} // namespace JsonSchema
