#pragma once

// The schema of a "Model.Json": typed JSON paths written as one line of
// text ("v1:" and entries), the tree of row types and members built from
// them, and the naming rules for members and row types. Stateless; any
// thread.

#include "core/json/json_path.h"
#include "core/string/kstring.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace JsonSchema {

// Member kinds, shared by the schema, the compiled schema table and the rows.
enum Kind : int32_t {
    Undefined = 0,
    Null = 1,
    Bool = 2,
    Number = 3,
    String = 4,
    ObjectKind = 5,
    Array = 6,
    Integer = 7,
    Url = 8,
    Color = 9,
};

// Entry flags.
inline constexpr int32_t DictionaryFlag = 1; // an object whose values are the rows
inline constexpr int32_t RowTypeFlag = 2; // make a row type even with nothing below

// One typed path of a schema text.
struct SchemaEntry {
    int32_t kind = 0;
    int32_t flags = 0;
    KString pathText; // absolute from the document root; empty for the root
    KString name; // explicit member name, or empty
    KString typeName; // explicit row type name, or empty
    bool operator==(const SchemaEntry& other) const;
};

struct Node;

// A member of a row type.
struct Member {
    int32_t kind = 0;
    bool list = false; // holds a list of rows (arrays, dictionaries of objects)
    std::shared_ptr<Node> child; // the row type of its rows, may be null
    KString name; // valid and unique within its node
    bool derivedName = false; // taken from the path, not given by the entry
    JsonPath path; // relative to the row object of the member's node
    KString pathText; // of the entry it came from
    // Deep; the derived-name flag is not compared.
    bool operator==(const Member& other) const;
};

// A row type.
struct Node {
    int32_t index = 0; // creation order; node 0 is the root
    KString typeName;
    std::vector<Member> members;
    bool autoNamed = false; // "Datum" and a number
    // The name made a valid property name, then unique among the members.
    KString makeValidPropertyName(const KString& name) const;
    // Deep; the index is not compared.
    bool operator==(const Node& other) const;
};

// The root member ("data", kind 5) and every node in creation order.
struct Tree {
    Member root;
    std::vector<std::shared_ptr<Node>> nodes;
};

// Reads a schema text. position, when given, receives the index just after
// the entry list (left alone for a "v" text without ":").
std::vector<SchemaEntry> parseSchema(const KString& text, int* position = nullptr);
Tree buildNodes(const std::vector<SchemaEntry>& entries);
// The text form of a tree (empty for a tree without entries).
KString schemaText(const Member& root);
// A developer's text dump of a tree.
KString describeSchema(const Member& root, const std::vector<std::shared_ptr<Node>>& nodes);
// The name proposed for a key holding "_" ("first_name": "firstName"), or empty.
KString camelCaseName(const KString& key);

// The property-name form of a text (empty stays empty).
KString propertyNameForm(const KString& name);
// A valid row type name for a text: letters first (upper-cased), then
// letters, digits and "_"; "My" before a reserved or taken name; empty when
// no letter is left.
KString validTypeName(const KString& name);
// Whether a type name is taken: "Apple", "Project", "Kivo", "States",
// registered component types, value types and the registered extra test
// (the compiler adds its global namespaces).
bool isTakenTypeName(const KString& name);
void setTakenTypeNameTest(bool (*test)(const KString& name));

// Path escaping of the text form.
KString escapePath(const KString& path);
KString unescapePath(const KString& text);

} // namespace JsonSchema
