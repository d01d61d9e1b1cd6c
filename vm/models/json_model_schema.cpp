/*
 * Converts between a compact text form of a JSON schema and a tree of typed nodes with named
 * members. Reading goes from text through parseSchema to a flat list of entries, which buildNodes
 * sorts by path and nests; writing goes from the root member through writeEntries to schemaText.
 * Names and types that were made up rather than given are marked in the tree and left out on
 * writing, so reading the text again derives them afresh. The naming helpers turn arbitrary JSON
 * keys into usable property and type names, and describeSchema prints the tree for people. The
 * only state that changes between calls is the installable test for taken type names.
 */
#include "vm/models/json_model_schema.h"

#include "core/string/script_tokenizer.h"
#include "vm/object/component_type_registry.h"
#include "vm/object/type_registry.h"

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

namespace JsonSchema {

namespace {

// Null until setTakenTypeNameTest installs a test, so readers must check it before calling. Being
// atomic, it can be set on one thread while another reads it.
std::atomic<bool (*)(const KString&)> g_takenTest{nullptr};

struct Letter {
    char letter;
    int32_t kind;
    int32_t flags;
};
// Maps the first character of each entry to a kind and flags. Letters must stay unique, since
// parseSchema scans the whole table and the last match would win. The letters 'o' and 'a' are
// accepted on reading but letterFor does not produce them.
constexpr Letter kLetters[] = {
    {'u', Undefined, 0},
    {'l', Null, 0},
    {'b', Bool, 0},
    {'n', Number, 0},
    {'s', String, 0},
    {'O', ObjectKind, 0},
    {'o', ObjectKind, DictionaryFlag},
    {'P', ObjectKind, RowTypeFlag},
    {'D', ObjectKind, DictionaryFlag | RowTypeFlag},
    {'A', Array, 0},
    {'a', Array, 0},
    {'B', Array, RowTypeFlag},
    {'i', Integer, 0},
    {'r', Url, 0},
    {'c', Color, 0},
};

// Inverse of kLetters for writing, though not one to one: an object with DictionaryFlag becomes
// 'D' whether or not RowTypeFlag is set. Null and unlisted kinds fall through to 'l'.
char letterFor(int32_t kind, int32_t flags)
{
    switch (kind) {
    case Undefined:
        return 'u';
    case Bool:
        return 'b';
    case Number:
        return 'n';
    case String:
        return 's';
    case ObjectKind:
        return (flags & DictionaryFlag) ? 'D' : (flags & RowTypeFlag) ? 'P' : 'O';
    case Array:
        return (flags & RowTypeFlag) ? 'B' : 'A';
    case Integer:
        return 'i';
    case Url:
        return 'r';
    case Color:
        return 'c';
    default:
        return 'l';
    }
}

bool isAsciiLetter(uint16_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isAsciiDigit(uint16_t c)
{
    return c >= '0' && c <= '9';
}
// Changes ASCII letters only, so the result doesn't depend on locale and other characters pass
// through untouched.
uint16_t lower(uint16_t c)
{
    return (c >= 'A' && c <= 'Z') ? uint16_t(c + 32) : c;
}
uint16_t upper(uint16_t c)
{
    return (c >= 'a' && c <= 'z') ? uint16_t(c - 32) : c;
}
// Returns -1 for anything that isn't a hex digit, which unescapePath uses to reject a malformed
// escape.
int hexValue(uint16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::u16string units(const KString& text)
{
    std::u16string out;
    out.reserve(size_t(text.length()));
    for (int i = 0; i < text.length(); ++i)
        out.push_back(char16_t(text.at(i).unicode()));
    return out;
}

KString fromUnits(const std::u16string& text)
{
    return KString::fromUtf16(std::u16string_view(text));
}

// A '$' is refused here whatever the tokenizer says about it, so such names get rewritten by
// propertyNameForm.
bool isValidPropertyName(const KString& name)
{
    return !name.isEmpty() && !name.contains(KChar('$')) && ScriptTokenizer::isPropertyName(name);
}

void describeNode(KString& out, const Node& node)
{
    out += node.typeName;
    out += KString(" {\n");
    for (const Member& m : node.members) {
        out += KString("    ");
        // A member with a child prints that node's type name, with "[]" for a list; the kind is
        // consulted only when there is no child.
        if (m.child) {
            out += m.child->typeName;
            if (m.list)
                out += KString("[]");
            out += KString(" ");
        } else {
            switch (m.kind) {
            case Bool:
                out += KString("Bool ");
                break;
            case Number:
                out += KString("Float ");
                break;
            case String:
                out += KString("String ");
                break;
            case ObjectKind:
                out += KString("Object ");
                break;
            case Integer:
                out += KString("Int ");
                break;
            case Url:
                out += KString("Url ");
                break;
            case Color:
                out += KString("Color ");
                break;
            case Undefined:
            case Null:
            case Array:
                out += KString("Json ");
                break;
            default:
                break;
            }
        }
        out += m.name;
        out += KString(": ");
        out += m.path.toString();
        out += KString("\n");
    }
    out += KString("}");
}

// Appends the member, then its descendants depth first, so a parent's entry precedes those of its
// children.
void writeEntries(const Member& member, std::vector<SchemaEntry>& out, int depth)
{
    // A tree deeper than any text could describe is a damaged one: stop.
    if (depth > 4096)
        return;
    SchemaEntry entry;
    entry.kind = member.kind;
    // An array already implies a list through its kind; only an object needs the flag to show that
    // it is keyed by row.
    if (member.list && member.kind == ObjectKind)
        entry.flags |= DictionaryFlag;
    // With no members, no deeper path would tell buildNodes that a node exists here. The flag
    // makes it create the empty node anyway.
    if (member.child && member.child->members.empty())
        entry.flags |= RowTypeFlag;
    entry.pathText = member.pathText;
    // Derived names and automatic type names are omitted because buildNodes can work them out
    // again; writing them would turn them into explicit ones.
    if (!member.derivedName)
        entry.name = member.name;
    if (member.child && !member.child->autoNamed)
        entry.typeName = member.child->typeName;
    out.push_back(entry);
    if (member.child) {
        for (const Member& m : member.child->members)
            writeEntries(m, out, depth + 1);
    }
}

} // namespace

bool SchemaEntry::operator==(const SchemaEntry& other) const
{
    return kind == other.kind && flags == other.flags && pathText == other.pathText && name == other.name &&
        typeName == other.typeName;
}

bool Member::operator==(const Member& other) const
{
    if (kind != other.kind || list != other.list || name != other.name || path != other.path ||
        pathText != other.pathText)
        return false;
    // Covers both a shared node and two null children without descending. Otherwise both must be
    // present and are compared by content.
    if (child == other.child)
        return true;
    return child && other.child && *child == *other.child;
}

// The index is not compared, so equal nodes may sit at different positions in their trees.
bool Node::operator==(const Node& other) const
{
    return typeName == other.typeName && autoNamed == other.autoNamed && members == other.members;
}

// Returns a usable name unchanged. Otherwise it drops characters until the first ASCII letter,
// lowercases that, removes unsupported characters and capitalises after a space: "First name"
// becomes "firstName". The result is empty if the input holds no ASCII letter.
KString propertyNameForm(const KString& name)
{
    if (name.isEmpty() || isValidPropertyName(name))
        return name;
    std::u16string out;
    bool upperNext = false;
    for (int i = 0; i < name.length(); ++i) {
        const uint16_t c = name.at(i).unicode();
        if (out.empty()) {
            if (isAsciiLetter(c))
                out.push_back(char16_t(lower(c)));
            continue;
        }
        if (c == ' ') {
            upperNext = true;
        } else if (isAsciiLetter(c) || isAsciiDigit(c) || c == '_') {
            out.push_back(char16_t(upperNext ? upper(c) : c));
            upperNext = false;
        }
    }
    KString result = fromUnits(out);
    // The characters are already restricted, so what still fails is a word the tokenizer refuses.
    // If "class" is refused, it becomes "myClass".
    if (!result.isEmpty() && !isValidPropertyName(result)) {
        // A reserved word.
        out[0] = char16_t(upper(out[0]));
        result = KString("my") + fromUnits(out);
    }
    return result;
}

// Uniqueness is judged against the members already in this node, so a new member must be added
// before the next name is requested. Earlier members keep their names and later ones give way.
KString Node::makeValidPropertyName(const KString& name) const
{
    KString base = propertyNameForm(name);
    if (base.isEmpty())
        base = KString("value");
    auto isFree = [this](const KString& candidate) {
        for (const Member& m : members) {
            if (m.name == candidate)
                return false;
        }
        return true;
    };
    return makeUniqueName(base, isFree);
}

void setTakenTypeNameTest(bool (*test)(const KString& name))
{
    g_takenTest.store(test);
}

// Checks the fixed names first, then value types, registered components and finally the installed
// test, if there is one.
bool isTakenTypeName(const KString& name)
{
    static const char* const kReserved[] = {"Apple", "Project", "Kivo", "States"};
    for (const char* reserved : kReserved) {
        if (name.equalsLiteral(reserved))
            return true;
    }
    if (TypeRegistry::valueTypeByName(name) != 0)
        return true;
    if (ComponentTypeRegistry::instance()->find(name))
        return true;
    bool (*test)(const KString&) = g_takenTest.load();
    return test && test(name);
}

// Keeps ASCII letters, digits and underscores, starting at the first letter, which is capitalised.
// Unlike propertyNameForm, a space does not capitalise what follows: "row item" gives "Rowitem". A
// taken name gets a prefix, so "apple" becomes "MyApple". Empty means nothing usable was left.
KString validTypeName(const KString& name)
{
    std::u16string out;
    for (int i = 0; i < name.length(); ++i) {
        const uint16_t c = name.at(i).unicode();
        if (out.empty()) {
            if (isAsciiLetter(c))
                out.push_back(char16_t(upper(c)));
        } else if (isAsciiLetter(c) || isAsciiDigit(c) || c == '_') {
            out.push_back(char16_t(c));
        }
    }
    KString result = fromUnits(out);
    if (!result.isEmpty() && isTakenTypeName(result))
        result = KString("My") + result;
    return result;
}

// Offers a camel case alternative for a key with underscores: "first_name" gives "firstName". An
// empty result means there is no alternative that differs from propertyNameForm.
KString camelCaseName(const KString& key)
{
    if (!key.contains(KChar('_')))
        return KString();
    const KString form = propertyNameForm(key);
    if (form.isEmpty())
        return KString();
    std::u16string out;
    bool afterRemoved = false;
    for (int i = 0; i < form.length(); ++i) {
        const uint16_t c = form.at(i).unicode();
        if (c == '_') {
            afterRemoved = true;
            continue;
        }
        // The flag is cleared by whichever character comes next, so in "a_1b" the digit uses it up
        // and the result is "a1b".
        out.push_back(char16_t(afterRemoved && c >= 'a' && c <= 'z' ? upper(c) : c));
        afterRemoved = false;
    }
    const KString result = fromUnits(out);
    return result == form ? KString() : result;
}

KString escapePath(const KString& path)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::u16string out;
    for (int i = 0; i < path.length(); ++i) {
        const uint16_t c = path.at(i).unicode();
        if (isAsciiLetter(c) || isAsciiDigit(c) || c == ' ' || c == '"' || c == '-' || c == '.' || c == '[' ||
            c == ']' || c == '_') {
            out.push_back(char16_t(c));
        } else {
            out += u"\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                out.push_back(char16_t(kHex[(c >> shift) & 0xF]));
        }
    }
    return fromUnits(out);
}

KString unescapePath(const KString& text)
{
    const std::u16string in = units(text);
    std::u16string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        // A complete escape takes six units, so the bound ensures that all four digits exist. An
        // incomplete or malformed escape is copied through literally.
        if (in[i] == u'\\' && i + 5 < in.size() && in[i + 1] == u'u') {
            int value = 0;
            bool ok = true;
            for (size_t k = 2; k < 6; ++k) {
                const int digit = hexValue(in[i + k]);
                if (digit < 0) {
                    ok = false;
                    break;
                }
                value = value * 16 + digit;
            }
            if (ok) {
                out.push_back(char16_t(value));
                // Skips five units; the loop's own increment covers the sixth.
                i += 5;
                continue;
            }
        }
        out.push_back(in[i]);
    }
    return fromUnits(out);
}

// Reads either a bare list or one headed by 'v', a version and a colon. In the headed form a
// second colon ends the list, and position is set just past it so that the caller can continue
// with what follows. The version itself is not examined. If the first colon is missing, the result
// is empty and position is left untouched.
std::vector<SchemaEntry> parseSchema(const KString& text, int* position)
{
    std::vector<SchemaEntry> entries;
    KString list;
    if (!text.isEmpty() && text.at(0) == KChar('v')) {
        const int colon = text.indexOf(KChar(':'), 1);
        if (colon < 0)
            return entries;
        const int end = text.indexOf(KChar(':'), colon + 1);
        if (end < 0) {
            list = text.mid(colon + 1);
            if (position)
                *position = text.length();
        } else {
            list = text.mid(colon + 1, end - colon - 1);
            if (position)
                *position = end + 1;
        }
    } else {
        list = text;
        if (position)
            *position = text.length();
    }

    static const KString arrow("->");
    static const KString bar("|");
    for (const KString& part : list.split(KChar(','), true)) {
        const uint16_t first = part.at(0).unicode();
        const Letter* letter = nullptr;
        for (const Letter& l : kLetters) {
            if (uint16_t(l.letter) == first)
                letter = &l;
        }
        if (!letter)
            continue;
        SchemaEntry entry;
        entry.kind = letter->kind;
        entry.flags = letter->flags;
        KString rest = part;
        // The type is cut off before the name because it is written last. "Oitems|rows->Row"
        // yields type "Row", then name "rows", then path "items". Requiring an index of at least 1
        // protects the kind letter at index 0.
        const int typeAt = rest.lastIndexOf(arrow);
        if (typeAt >= 1) {
            entry.typeName = rest.mid(typeAt + 2);
            rest = rest.left(typeAt);
        }
        const int nameAt = rest.lastIndexOf(bar);
        if (nameAt >= 1) {
            entry.name = rest.mid(nameAt + 1);
            rest = rest.left(nameAt);
        }
        entry.pathText = unescapePath(rest.mid(1));
        // At the root, these two letters stand for a plain object, not for the dictionary or array
        // they mean elsewhere.
        if (entry.pathText.isEmpty() && (letter->letter == 'o' || letter->letter == 'a')) {
            entry.kind = ObjectKind;
            entry.flags = 0;
        }
        entries.push_back(std::move(entry));
    }
    if (!entries.empty()) {
        const bool hasRoot =
            std::any_of(entries.begin(), entries.end(), [](const SchemaEntry& e) { return e.pathText.isEmpty(); });
        // Adds a plain object root when entries exist but none has an empty path. An empty list
        // stays empty, which buildNodes treats as no schema.
        if (!hasRoot)
            entries.insert(entries.begin(), SchemaEntry{ObjectKind, 0, KString(), KString(), KString()});
    }
    return entries;
}

// Builds the tree in one pass over entries sorted by path, keeping a stack of the nodes that
// enclose the current path. No entries gives a root member named "data" with no child and no
// nodes.
Tree buildNodes(const std::vector<SchemaEntry>& entries)
{
    Tree tree;
    tree.root.name = KString("data");
    tree.root.derivedName = true;
    if (entries.empty())
        return tree;

    std::vector<std::pair<JsonPath, const SchemaEntry*>> pairs;
    pairs.reserve(entries.size());
    for (const SchemaEntry& e : entries)
        pairs.emplace_back(e.pathText.isEmpty() ? JsonPath() : JsonPath(e.pathText), &e);
    // The pass below relies on a parent sorting directly before its descendants. The stable sort
    // keeps entries with equal paths in their input order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    struct Open {
        JsonPath path;
        Node* node;
        bool list;
    };
    auto root = std::make_shared<Node>();
    bool rootList = false;
    size_t first = 0;
    if (pairs.front().second->pathText.isEmpty()) {
        const SchemaEntry& e = *pairs.front().second;
        root->typeName = e.typeName;
        rootList = e.kind == Array || (e.kind == ObjectKind && (e.flags & DictionaryFlag));
        first = 1;
    }
    tree.nodes.push_back(root);
    std::vector<Open> stack{{JsonPath(), root.get(), rootList}};

    for (size_t i = first; i < pairs.size(); ++i) {
        const JsonPath& p = pairs[i].first;
        const SchemaEntry& e = *pairs[i].second;
        // Closes nodes that do not contain this path. The root at the bottom is kept, so the stack
        // is never empty.
        while (stack.size() > 1 && !p.hasPrefix(stack.back().path))
            stack.pop_back();
        const Open& top = stack.back();
        JsonPath r;
        if (p.hasPrefix(top.path)) {
            r = p.relativeTo(top.path);
        } else if (top.path.isEmpty()) {
            r = p;
        }
        // Below a list, the first step of the relative path selects a row, while members belong to
        // the row type. For "items[0].title" under the list "items", dropping that step leaves
        // "title". If nothing remains, the entry is for the row itself and adds no member.
        if (top.list) {
            r = r.tail();
            if (r.isEmpty())
                continue;
        }
        Member m;
        m.kind = e.kind;
        if (e.kind == ObjectKind || e.kind == Array) {
            // Looking at the next entry alone is enough, because sorting places descendants right
            // after their parent.
            const bool below = i + 1 < pairs.size() && pairs[i + 1].first.hasPrefix(p);
            if ((e.flags & RowTypeFlag) || below) {
                m.child = std::make_shared<Node>();
                m.child->typeName = e.typeName;
                tree.nodes.push_back(m.child);
                m.list = e.kind == Array || (e.flags & DictionaryFlag);
            } else {
                // An object or array with no known content gets no node and is treated as an
                // untyped value, which describeNode prints as "Json".
                m.kind = Undefined;
            }
        }
        KString name = e.name;
        m.derivedName = name.isEmpty();
        if (name.isEmpty())
            name = r.isEmpty() ? KString("root") : r.lastKey();
        m.name = top.node->makeValidPropertyName(name);
        m.path = r;
        m.pathText = e.pathText;
        // Taken before the member is moved from. The raw pointer stays valid because tree.nodes
        // also owns the node.
        Node* child = m.child.get();
        const bool childList = m.list;
        top.node->members.push_back(std::move(m));
        if (child)
            stack.push_back({p, child, childList});
    }

    // The counter advances only for nodes without a usable type name, so the first such node is
    // "Datum1" wherever it stands. Each node's index equals its position in tree.nodes, with the
    // root at 0.
    int counter = 1;
    for (size_t j = 0; j < tree.nodes.size(); ++j) {
        Node& node = *tree.nodes[j];
        node.index = int32_t(j);
        const KString valid = node.typeName.isEmpty() ? KString() : validTypeName(node.typeName);
        if (!valid.isEmpty()) {
            node.typeName = valid;
        } else {
            node.typeName = KString("Datum") + KString::number(counter++);
            node.autoNamed = true;
        }
    }
    tree.root.kind = ObjectKind;
    tree.root.list = rootList;
    tree.root.child = root;
    return tree;
}

// Returns an empty string for a root of kind 0 without a child. Otherwise the text starts with
// "v1:" and has no closing colon, so parseSchema reads it to its end.
KString schemaText(const Member& root)
{
    std::vector<SchemaEntry> entries;
    if (root.kind != 0 || root.child)
        writeEntries(root, entries, 0);
    if (entries.empty())
        return KString();
    KString out("v1:");
    for (size_t i = 0; i < entries.size(); ++i) {
        const SchemaEntry& e = entries[i];
        if (i)
            out += KString(",");
        out += KChar(letterFor(e.kind, e.flags));
        out += escapePath(e.pathText);
        // The name goes before the type, matching the order in which parseSchema strips them from
        // the end.
        if (!e.name.isEmpty()) {
            out += KString("|");
            out += e.name;
        }
        if (!e.typeName.isEmpty()) {
            out += KString("->");
            out += e.typeName;
        }
    }
    return out;
}

// Prints a heading for the root if it is an object with a child, then each node in the given
// order. A null node leaves only its line break.
KString describeSchema(const Member& root, const std::vector<std::shared_ptr<Node>>& nodes)
{
    KString out;
    if (root.kind == ObjectKind && root.child) {
        out += root.child->typeName;
        if (root.list)
            out += KString("[]");
        out += KString(" ");
        out += root.name;
    }
    for (const std::shared_ptr<Node>& node : nodes) {
        out += KString("\n");
        if (node)
            describeNode(out, *node);
    }
    return out;
}

} // namespace JsonSchema
