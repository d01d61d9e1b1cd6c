#pragma once

#include "core/eventloop/delegate.h"
#include "core/string/kstring.h"

#include <map>
#include <utility>
#include <vector>

namespace FS {
class Path;
}
class LocalisationPrivate;

// The translation tables of a program: one JSON document whose members are
// tables, each mapping "default" and language codes to objects from keys to
// texts. Keeps the current language, answers translations, and can follow
// the file it was loaded from. Also the fixed table of known locales with
// their English display names. Main thread only.
class Localisation {
public:
    Localisation();
    ~Localisation();
    Localisation(const Localisation&) = delete;
    Localisation& operator=(const Localisation&) = delete;

    // Emitted once after every change of the tables or of the language.
    delegate<void()> changed;

    // Stores the text and parses it (an empty text gives no tables).
    void setJson(const KString& json);
    const KString& json() const;

    // Reads the tables from the file at path. With watch, follows the file:
    // every change reads it again on the main loop; without, stops following
    // whatever was followed before. A file that cannot be read gives no tables.
    void load(const FS::Path& path, bool watch);

    // Builds the tables from the ".strings" files of a directory, read through
    // its drive, or of a directory of the local file system.
    void loadStrings(const FS::Path& directory);
    void loadStringsDirectory(const KString& directory);
    // Builds the tables from (file name, file bytes) pairs: "T.strings" gives
    // the default texts of table T, "T.L.strings" those of language L; other
    // names are skipped.
    void buildFromStrings(const std::vector<std::pair<KString, KString>>& files);

    // The current language code; the null string when none is set.
    const KString& language() const;
    void setLanguage(const KString& language);

    // The text of key in the table (empty name: "Localizable") for the
    // current language, else its default text, else the key itself. No
    // fallback from a regional code to its language, no other tables.
    KString translate(const KString& key, const KString& tableName = KString()) const;

    // The known locale codes that occur as languages of any table, each once.
    std::vector<KString> availableLanguages() const;

    static std::vector<KString> commonLanguages();
    // Exact, case-sensitive.
    static bool isKnownLocale(const KString& code);
    // The English display name of a known code, else the null string.
    static KString localeDisplayName(const KString& code);
    // Every (code, display name) pair of the table, sorted by display name.
    static std::vector<std::pair<KString, KString>> allLocales();

private:
    friend class LocalisationPrivate;
    LocalisationPrivate* d;
};

// Reads the entries `"key" = "text";` of a ".strings" text into entries
// (cleared first; a later key replaces an earlier one). A malformed entry is
// skipped up to its ";" and the others are kept. True when the whole text was
// well formed; false, with no entries, when no tokenizer is registered.
bool parseStringsFile(const KString& text, std::map<KString, KString>& entries);
