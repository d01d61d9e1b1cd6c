#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// One stored preference; the kinds stay distinct on disk and in memory.
struct PreferenceValue {
    enum Kind {
        Bool,
        Int,
        Double,
        String,
        Data,
        StringList,
        Date
    };
    Kind kind = Bool;
    bool boolValue = false;
    int32_t intValue = 0;
    double number = 0; // Double, and Date as seconds since 2001-01-01 UTC
    std::string text; // String (UTF-8) or Data (bytes)
    std::vector<std::string> list; // StringList (UTF-8)
};

// The preferences of every domain of the process, held in memory and kept in
// one file per domain under $XDG_CONFIG_HOME/kivo/. A change is visible to the
// whole process at once; files are written atomically (a crash keeps the
// previous file), at most once every few hundred milliseconds and at exit.
class PreferencesStore {
public:
    static std::optional<PreferenceValue> value(const std::string& domain, const std::string& key);
    static void setValue(const std::string& domain, const std::string& key, const PreferenceValue& value);
    static bool removeValue(const std::string& domain, const std::string& key);
    static std::vector<std::string> keys(const std::string& domain);
    // Asks for the domain's file to be written soon.
    static void synchronize(const std::string& domain);
    // Writes every changed domain now; false when a file could not be written.
    static bool flush();
    // Forgets what is held in memory, so that the next read loads the files.
    static void discardCache();
    static std::string domainFile(const std::string& domain);

    // Text form of a domain's values (the file's contents), and back.
    static std::string serialize(const std::vector<std::pair<std::string, PreferenceValue>>& values);
    static std::vector<std::pair<std::string, PreferenceValue>> parse(const std::string& text);

    static constexpr int SyncIntervalMs = 300;
};

} // namespace Platform
