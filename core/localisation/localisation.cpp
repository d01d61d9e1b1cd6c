/*
 * Answers text lookups by key, table and language from one JSON document, which is either given as
 * text, read from a path or put together from ".strings" files. Each of these routes ends in
 * setJson, which parses the document, rebuilds the index and only then emits changed. translate
 * reads the index alone, while availableLanguages walks the parsed document. A watched path feeds
 * later changes through fileChanged and reload into setJson again. The locale functions are
 * separate from the document and rest on the fixed rows of LocaleTable.
 */
#include "core/localisation/localisation.h"

#include "core/eventloop/event_loop.h"
#include "core/file/kdir.h"
#include "core/file/kfile.h"
#include "core/fs/path.h"
#include "core/json/json_value.h"
#include "core/localisation/locale_table.h"
#include "core/string/kstring_ref.h"
#include "core/string/script_tokenizer.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

// Holds the document in three forms that setJson replaces together: the text, the parsed value and
// the index. Its address is also the user data of the watcher, so it must be in liveObjects for as
// long as a change may be acted on.
class LocalisationPrivate {
public:
    explicit LocalisationPrivate(Localisation* owner) : owner(owner) { }

    void stopWatching();
    void reload();
    // Built afresh for adding and for removing, so watchLoop must hold the same loop both times.
    FS::Watcher watcher() { return FS::Watcher{watchLoop, &LocalisationPrivate::fileChanged, this}; }
    static void fileChanged(FS::Drive* drive, KString path, void* userData);

    // The texts of one language of one table, by key.
    struct KeyHash {
        size_t operator()(const KString& text) const { return text.hash(); }
    };
    using Texts = std::unordered_map<KString, KString, KeyHash>;
    using Languages = std::unordered_map<KString, Texts, KeyHash>;

    // Indexes the tables by name, language and key; where a name occurs twice
    // the first occurrence wins, as a scan of the document would find it.
    void buildIndex();

    Localisation* owner;
    KString json;
    KString language;
    // The parsed document, kept beside the index because it preserves member order, which the
    // unordered maps lose.
    JsonValue tables;
    std::unordered_map<KString, Languages, KeyHash> index;
    // Null while nothing is watched; stopWatching and fileChanged both test this.
    FS::Path watched;
    EventLoop* watchLoop = nullptr; // the loop the watcher was registered with
};

namespace {

// The objects whose watchers may still call back. A drive may deliver a
// change that was queued before the watcher was removed; such a call finds
// its object gone and does nothing.
std::mutex g_liveMutex;
// The set is allocated once and never freed, so it can still be used while static objects are
// being destroyed. Take g_liveMutex before touching it.
std::set<const LocalisationPrivate*>& liveObjects()
{
    static auto* live = new std::set<const LocalisationPrivate*>;
    return *live;
}

// The bytes of a drive's answer or of a file as an 8-bit string.
KString bytesOf(const KStringRef& view)
{
    if (view.isNull() || view.isEmpty())
        return KString();
    if (view.isUtf16())
        return view.toString().toUtf8();
    return KString(view.latin1Data(), view.length());
}

// The file at path, read through its drive and decoded as text.
KString readText(const FS::Path& path)
{
    const PackFile::Content content = path.file();
    return KString::decodeText(content.entry(0));
}

// The document member that holds the texts of files without a language, and the one translate
// falls back to.
const KString& defaultMember()
{
    static const KString text = KString::fromLiteral("default");
    return text;
}

// Code to row index, built once.
const std::unordered_map<std::string_view, int>& localeIndex()
{
    // The keys are views into the table's own strings, not copies, so the rows must stay in place
    // for the life of the program. If a code occurred twice, emplace would keep the lower row.
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> map;
        map.reserve(LocaleTable::RowCount);
        const LocaleTable::Row* rows = LocaleTable::rows();
        for (int i = 0; i < LocaleTable::RowCount; ++i)
            map.emplace(rows[i].code, i);
        return map;
    }();
    return index;
}

// The row of a code, or -1. Codes are ASCII; any other text is unknown.
int localeRow(const KString& code)
{
    const int n = code.length();
    if (n == 0 || n > 32)
        return -1;
    char ascii[32];
    for (int i = 0; i < n; ++i) {
        const uint16_t unit = code.at(i).unicode();
        // The code is narrowed to one byte per unit, so a wider unit has to be refused first;
        // otherwise U+0165 would be cut to 0x65 and pass for "e".
        if (unit == 0 || unit > 127)
            return -1;
        ascii[i] = static_cast<char>(unit);
    }
    const auto& index = localeIndex();
    // The buffer has no terminator, so the view needs the explicit length.
    const auto it = index.find(std::string_view(ascii, static_cast<size_t>(n)));
    return it == index.end() ? -1 : it->second;
}

// The table name and language of a ".strings" file name: "T.strings" gives
// (T, null), "T.L.strings" gives (T, L); false for any other name.
bool splitStringsName(const KString& name, KString& table, KString& language)
{
    static const KString suffix = KString::fromLiteral(".strings");
    if (!name.endsWith(suffix))
        return false;
    const KString base = name.left(name.length() - suffix.length());
    const int first = base.indexOf(KChar('.'));
    if (first < 0) {
        table = base;
        language = KString();
        return true;
    }
    // Refuses a second dot, as in "T.a.b.strings", and an empty language, as in "T..strings",
    // where the base "T." has its only dot at the end.
    if (base.indexOf(KChar('.'), first + 1) >= 0 || first == base.length() - 1)
        return false;
    table = base.left(first);
    language = base.mid(first + 1);
    return true;
}

JsonValue objectOf(const std::map<KString, KString>& entries)
{
    JsonValue object(JsonValue::Dictionary);
    for (const auto& [key, text] : entries)
        object.insert(key, text);
    return object;
}

} // namespace

// The watcher has to be removed before watchLoop is cleared, because watcher() puts that loop into
// the value handed to removeWatcher. Calling this with no watch active does no harm.
void LocalisationPrivate::stopWatching()
{
    if (!watched.isNull())
        watched.removeWatcher(watcher());
    watched = FS::Path();
    watchLoop = nullptr;
}

void LocalisationPrivate::reload()
{
    owner->setJson(readText(watched));
}

void LocalisationPrivate::fileChanged(FS::Drive*, KString, void* userData)
{
    // The pointer may be stale here, so it is only compared with the set and not followed until it
    // has been found.
    auto* d = static_cast<LocalisationPrivate*>(userData);
    {
        // The lock ends with this block, before reload. reload emits changed, and a listener that
        // made or destroyed a Localisation would lock the same non-recursive mutex again.
        std::lock_guard<std::mutex> lock(g_liveMutex);
        if (!liveObjects().count(d))
            return;
    }
    // A change queued before stopWatching can still arrive for a living object; with watched null
    // it is ignored.
    if (!d->watched.isNull())
        d->reload();
}

Localisation::Localisation() : d(new LocalisationPrivate(this))
{
    std::lock_guard<std::mutex> lock(g_liveMutex);
    liveObjects().insert(d);
}

// The object leaves the live set first, so a late change finds it gone. Deleting it while still
// listed would let fileChanged follow a dangling pointer.
Localisation::~Localisation()
{
    {
        std::lock_guard<std::mutex> lock(g_liveMutex);
        liveObjects().erase(d);
    }
    d->stopWatching();
    delete d;
}

// Replaces the whole document and emits changed even when the text is the same as before. Empty
// text leaves no tables, and translate then returns its keys.
void Localisation::setJson(const KString& json)
{
    d->json = json;
    d->tables = JsonValue();
    if (!json.isEmpty())
        d->tables = JsonValue::parse(json);
    // The index must be rebuilt before the signal, or listeners that call translate would get the
    // old texts.
    d->buildIndex();
    changed.emit();
}

const KString& Localisation::json() const
{
    return d->json;
}

// Ends any earlier watch, even when watch is false, so at most one path is followed at a time.
void Localisation::load(const FS::Path& path, bool watch)
{
    d->stopWatching();
    // Changes are delivered on the main loop; without one (command-line
    // tools) there is nothing to deliver them to.
    if (watch && !path.isNull() && EventLoop::mainLoop()) {
        d->watched = path;
        d->watchLoop = EventLoop::mainLoop();
        // Registered before the file is read, so that a change made between the two steps is
        // reported and not missed.
        path.addWatcher(d->watcher());
    }
    setJson(readText(path));
}

// Reads through the drive of the path, whereas loadStringsDirectory reads the local file system;
// both hand name and bytes to buildFromStrings.
void Localisation::loadStrings(const FS::Path& directory)
{
    std::vector<std::pair<KString, KString>> files;
    for (const KString& name : directory.entryList(FS::Drive::Files)) {
        if (!name.endsWith(KString::fromLiteral(".strings")))
            continue;
        files.emplace_back(name, bytesOf(directory.child(name).file().entry(0)));
    }
    buildFromStrings(files);
}

void Localisation::loadStringsDirectory(const KString& directory)
{
    std::vector<std::pair<KString, KString>> files;
    for (const KString& path : KDir(directory).entryPaths(KDir::Files)) {
        // Keeps what follows the last slash, since the table and language come from the bare name:
        // "/a/T.de.strings" becomes "T.de.strings".
        const KString name = path.mid(path.lastIndexOf(KChar('/')) + 1);
        if (!name.endsWith(KString::fromLiteral(".strings")))
            continue;
        files.emplace_back(name, KFile::readFile(path));
    }
    buildFromStrings(files);
}

// Merges the files into one document and passes it on as JSON text, so json() returns the merged
// result. "T.strings" and "T.de.strings" become one member "T" with the members "default" and
// "de". The sorted maps make the order of the output independent of the directory listing.
void Localisation::buildFromStrings(const std::vector<std::pair<KString, KString>>& files)
{
    struct Table {
        bool hasDefault = false;
        std::map<KString, KString> defaults;
        std::map<KString, std::map<KString, KString>> languages;
    };
    std::map<KString, Table> tables;
    for (const auto& [name, bytes] : files) {
        KString tableName, language;
        if (!splitStringsName(name, tableName, language))
            continue;
        std::map<KString, KString> entries;
        // The result is not checked: a file with malformed entries still contributes those that
        // could be read.
        parseStringsFile(KString::decodeText(bytes), entries);
        Table& table = tables[tableName];
        std::map<KString, KString>& target = language.isEmpty() ? table.defaults : table.languages[language];
        // Set even when the file has no entries, so the table still gets an empty "default"
        // object.
        if (language.isEmpty())
            table.hasDefault = true;
        for (auto& [key, text] : entries)
            target[key] = std::move(text);
    }
    JsonValue document(JsonValue::Dictionary);
    for (const auto& [name, table] : tables) {
        JsonValue object(JsonValue::Dictionary);
        if (table.hasDefault)
            object.insert(defaultMember(), objectOf(table.defaults));
        for (const auto& [language, entries] : table.languages)
            object.insert(language, objectOf(entries));
        document.insert(name, object);
    }
    setJson(document.toJson());
}

const KString& Localisation::language() const
{
    return d->language;
}

// Any text is accepted, known locale or not. The index covers every language of the document, so a
// switch needs no rebuild, and setting the current language again emits nothing.
void Localisation::setLanguage(const KString& language)
{
    if (language == d->language)
        return;
    d->language = language;
    changed.emit();
}

void LocalisationPrivate::buildIndex()
{
    // Cleared before the check, so a document that is not an object leaves no texts of the
    // previous one behind.
    index.clear();
    if (!tables.isObject())
        return;
    for (int t = 0; t < tables.memberCount(); ++t) {
        const KString name = tables.keyAt(t);
        if (index.count(name))
            continue;
        // The name is entered before its value is checked, so a first occurrence that is not an
        // object still hides a later one of the same name. Languages below follow the same rule.
        Languages& languages = index[name];
        const JsonValue table = tables.valueAt(t);
        if (!table.isObject())
            continue;
        for (int l = 0; l < table.memberCount(); ++l) {
            const KString code = table.keyAt(l);
            if (languages.count(code))
                continue;
            Texts& texts = languages[code];
            const JsonValue entries = table.valueAt(l);
            if (!entries.isObject())
                continue;
            texts.reserve(size_t(entries.memberCount()));
            for (int k = 0; k < entries.memberCount(); ++k) {
                const JsonValue text = entries.valueAt(k);
                if (!text.isUndefined())
                    texts.emplace(entries.keyAt(k), text.toString());
            }
        }
    }
}

// Tries the current language, then "default", and finally returns the key itself. With language
// "de" and a key found only under "default", the first search fails and the default text is
// returned. The language must match a member exactly, so "de-AT" does not fall back to "de". A
// text that is present but empty counts as found.
KString Localisation::translate(const KString& key, const KString& tableName) const
{
    static const KString localizable = KString::fromLiteral("Localizable");
    const auto table = d->index.find(tableName.isEmpty() ? localizable : tableName);
    if (table == d->index.end())
        return key;
    const LocalisationPrivate::Languages& languages = table->second;
    if (!d->language.isEmpty()) {
        const auto texts = languages.find(d->language);
        if (texts != languages.end()) {
            const auto text = texts->second.find(key);
            if (text != texts->second.end())
                return text->second;
        }
    }
    const auto defaults = languages.find(defaultMember());
    if (defaults != languages.end()) {
        const auto text = defaults->second.find(key);
        if (text != defaults->second.end())
            return text->second;
    }
    return key;
}

// Lists codes in the order the document first names them, across all tables. Members that are not
// known locale codes are left out.
std::vector<KString> Localisation::availableLanguages() const
{
    std::vector<KString> out;
    std::set<KString> seen;
    if (!d->tables.isObject())
        return out;
    for (int t = 0; t < d->tables.memberCount(); ++t) {
        const JsonValue table = d->tables.valueAt(t);
        if (!table.isObject())
            continue;
        for (int m = 0; m < table.memberCount(); ++m) {
            const KString code = table.keyAt(m);
            // insert reports whether the code was new, so a language present in several tables is
            // listed once.
            if (isKnownLocale(code) && seen.insert(code).second)
                out.push_back(code);
        }
    }
    return out;
}

std::vector<KString> Localisation::commonLanguages()
{
    std::vector<KString> out;
    out.reserve(LocaleTable::CommonCount);
    const char* const* codes = LocaleTable::commonCodes();
    for (int i = 0; i < LocaleTable::CommonCount; ++i)
        out.push_back(KString::fromLiteral(codes[i]));
    return out;
}

bool Localisation::isKnownLocale(const KString& code)
{
    return localeRow(code) >= 0;
}

// Returns an empty string for an unknown code, so callers can tell it from a known one.
KString Localisation::localeDisplayName(const KString& code)
{
    const int row = localeRow(code);
    if (row < 0)
        return KString();
    const char* name = LocaleTable::rows()[row].name;
    return KString::fromUtf8(name, static_cast<int>(std::strlen(name)));
}

std::vector<std::pair<KString, KString>> Localisation::allLocales()
{
    std::vector<std::pair<KString, KString>> out;
    out.reserve(LocaleTable::RowCount);
    const LocaleTable::Row* rows = LocaleTable::rows();
    for (int i = 0; i < LocaleTable::RowCount; ++i)
        out.emplace_back(KString::fromLiteral(rows[i].code),
            KString::fromUtf8(rows[i].name, static_cast<int>(std::strlen(rows[i].name))));
    return out;
}

// Reads entries of the form "key" = "value"; and returns true only if the whole text had that
// form. After false, entries still holds what could be read. A repeated key keeps its last value,
// unlike a repeated member in buildIndex.
bool parseStringsFile(const KString& text, std::map<KString, KString>& entries)
{
    entries.clear();
    std::unique_ptr<ScriptTokenizer> tokenizer = ScriptTokenizer::create();
    if (!tokenizer)
        return false;
    tokenizer->setText(text);
    using T = ScriptTokenizer;
    // The tokens of one entry, in order.
    static constexpr T::Token entry[] = {T::StringLiteral, T::Equals, T::StringLiteral, T::Semicolon};
    int expected = 0; // index in entry of the next token
    bool skipping = false; // past a malformed token, up to the next ";"
    bool failed = false;
    KString key, value;
    for (T::Token token = tokenizer->next(); token != T::End; token = tokenizer->next()) {
        if (skipping) {
            skipping = token != T::Semicolon;
            continue;
        }
        // In "a" = ; "b" = "c"; the first semicolon comes where index 2 wants a string. That entry
        // is dropped, skipping stays false, and "b" is read as usual.
        if (token != entry[expected]) {
            failed = true;
            expected = 0;
            // A ";" out of place still ends the broken entry, so the entry
            // after it is read.
            skipping = token != T::Semicolon;
            continue;
        }
        if (expected == 0)
            key = tokenizer->literalText();
        else if (expected == 2)
            value = tokenizer->literalText();
        else if (expected == 3)
            entries[key] = value;
        // Runs 0, 1, 2, 3 and back to 0, so 0 means that no entry is open.
        expected = (expected + 1) % 4;
    }
    // A text that ends inside an entry leaves expected above 0 and so also counts as failed.
    return !failed && expected == 0;
}
