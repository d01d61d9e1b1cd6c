#include "core/settings/platform/preferences_store.h"
#include "core/string/kchar.h"

#include "core/file/platform/file_manager.h"
#include "core/fs/platform/user_folders.h"
#include "core/log/kdebug.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace Platform {

namespace {

constexpr const char* kHeader = "kivo-preferences 1";

struct Domain {
    std::map<std::string, PreferenceValue> values;
    bool loaded = false;
    bool dirty = false;
};

// Never destroyed: the writer thread and the exit handler may use it while
// static objects go away.
struct Store {
    std::mutex mutex; // the domains
    std::map<std::string, Domain> domains;

    std::mutex writerMutex; // the pending set and the writer's state
    std::condition_variable wake;
    std::set<std::string> pending;
    bool writerStarted = false;
    bool exiting = false;
    std::chrono::steady_clock::time_point lastWrite{};

    std::mutex fileMutex; // one file write at a time
};

Store& store()
{
    static Store* s = new Store;
    return *s;
}

std::string escaped(const std::string& bytes)
{
    static const char* hex = "0123456789ABCDEF";
    std::string out = "=";
    for (unsigned char c : bytes) {
        if (c <= 0x20 || c == 0x7F || c == '%') {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(char(c));
        }
    }
    return out;
}

bool unescaped(const std::string& token, std::string& out)
{
    if (token.empty() || token[0] != '=')
        return false;
    out.clear();
    for (size_t i = 1; i < token.size(); ++i) {
        if (token[i] != '%') {
            out.push_back(token[i]);
            continue;
        }
        const int high = i + 1 < token.size() ? KChar::hexDigitValue(static_cast<unsigned char>(token[i + 1])) : -1;
        const int low = i + 2 < token.size() ? KChar::hexDigitValue(static_cast<unsigned char>(token[i + 2])) : -1;
        if (high < 0 || low < 0)
            return false;
        out.push_back(char(high * 16 + low));
        i += 2;
    }
    return true;
}

std::string numberText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

bool parseDouble(const std::string& text, double& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

bool parseInt(const std::string& text, int64_t& value)
{
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::vector<std::string> splitSpaces(const std::string& line)
{
    std::vector<std::string> tokens;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t end = line.find(' ', start);
        tokens.push_back(line.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return tokens;
}

std::string safeFileName(const std::string& domain)
{
    std::string name;
    for (char c : domain) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-' || c == '_';
        name.push_back(ok ? c : '_');
    }
    if (name.empty() || name[0] == '.')
        name.insert(0, "_");
    return name;
}

std::string configFolder()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    return (config && *config == '/' ? std::string(config) : UserFolders::home() + "/.config") + "/kivo";
}

// Called with the store's mutex held.
Domain& loadedDomain(const std::string& name)
{
    Domain& domain = store().domains[name];
    if (domain.loaded)
        return domain;
    domain.loaded = true;
    std::ifstream in(PreferencesStore::domainFile(name), std::ios::binary);
    if (!in)
        return domain;
    std::stringstream text;
    text << in.rdbuf();
    for (auto& entry : PreferencesStore::parse(text.str()))
        domain.values[entry.first] = std::move(entry.second);
    return domain;
}

// Called with the file mutex held, so that a flush waits for a write in flight.
bool writeDomainLocked(const std::string& name)
{
    std::string text;
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        auto it = store().domains.find(name);
        if (it == store().domains.end() || !it->second.dirty)
            return true;
        std::vector<std::pair<std::string, PreferenceValue>> values(it->second.values.begin(), it->second.values.end());
        text = PreferencesStore::serialize(values);
        it->second.dirty = false;
    }
    const std::string folder = configFolder();
    const bool ok = FileManager::createDirectory(folder, true) &&
        FileManager::writeAtomically(PreferencesStore::domainFile(name), text.data(), text.size());
    if (!ok) {
        KDebug::errorFormat("KSettings: could not write the preferences of %s", name.c_str());
        std::lock_guard<std::mutex> lock(store().mutex);
        store().domains[name].dirty = true;
    }
    return ok;
}

bool writeDomain(const std::string& name)
{
    std::lock_guard<std::mutex> fileLock(store().fileMutex);
    return writeDomainLocked(name);
}

void writerLoop()
{
    Store& s = store();
    std::unique_lock<std::mutex> lock(s.writerMutex);
    for (;;) {
        s.wake.wait(lock, [&s] { return !s.pending.empty() || s.exiting; });
        if (s.exiting)
            return;
        // Coalesce: one write per interval, whatever the number of requests.
        const auto due = s.lastWrite + std::chrono::milliseconds(PreferencesStore::SyncIntervalMs);
        s.wake.wait_until(lock, due, [&s] { return s.exiting; });
        if (s.exiting)
            return;
        std::set<std::string> domains;
        domains.swap(s.pending);
        lock.unlock();
        for (const std::string& domain : domains)
            writeDomain(domain);
        lock.lock();
        s.lastWrite = std::chrono::steady_clock::now();
    }
}

void flushAtExit()
{
    {
        std::lock_guard<std::mutex> lock(store().writerMutex);
        store().exiting = true;
    }
    store().wake.notify_all();
    PreferencesStore::flush();
}

// The first change of the process arms the write at exit, so that a change
// whose KSettings is still alive when the process ends is not lost.
void armFlushAtExit()
{
    static std::once_flag armed;
    std::call_once(armed, [] { std::atexit(flushAtExit); });
}

// Dates are seconds since 2001; beyond about 290,000 years either side no
// date holds them (and the conversion to milliseconds would overflow).
constexpr double kDateSecondsLimit = 9.2e12;

} // namespace

std::string PreferencesStore::domainFile(const std::string& domain)
{
    return configFolder() + "/" + safeFileName(domain) + ".prefs";
}

std::optional<PreferenceValue> PreferencesStore::value(const std::string& domain, const std::string& key)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    const Domain& d = loadedDomain(domain);
    const auto it = d.values.find(key);
    if (it == d.values.end())
        return std::nullopt;
    return it->second;
}

void PreferencesStore::setValue(const std::string& domain, const std::string& key, const PreferenceValue& value)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    armFlushAtExit();
    Domain& d = loadedDomain(domain);
    d.values[key] = value;
    d.dirty = true;
}

bool PreferencesStore::removeValue(const std::string& domain, const std::string& key)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    Domain& d = loadedDomain(domain);
    if (d.values.erase(key) == 0)
        return false;
    armFlushAtExit();
    d.dirty = true;
    return true;
}

std::vector<std::string> PreferencesStore::keys(const std::string& domain)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    const Domain& d = loadedDomain(domain);
    std::vector<std::string> result;
    result.reserve(d.values.size());
    for (const auto& entry : d.values)
        result.push_back(entry.first);
    return result;
}

void PreferencesStore::synchronize(const std::string& domain)
{
    Store& s = store();
    {
        std::lock_guard<std::mutex> lock(s.writerMutex);
        if (s.exiting) {
            // Too late for the writer: write at once.
        } else {
            s.pending.insert(domain);
            if (!s.writerStarted) {
                s.writerStarted = true;
                armFlushAtExit();
                std::thread(writerLoop).detach();
            }
            s.wake.notify_all();
            return;
        }
    }
    writeDomain(domain);
}

bool PreferencesStore::flush()
{
    std::lock_guard<std::mutex> fileLock(store().fileMutex);
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        for (const auto& entry : store().domains) {
            if (entry.second.dirty)
                names.push_back(entry.first);
        }
    }
    {
        std::lock_guard<std::mutex> lock(store().writerMutex);
        store().pending.clear();
    }
    bool ok = true;
    for (const std::string& name : names)
        ok = writeDomainLocked(name) && ok;
    return ok;
}

void PreferencesStore::discardCache()
{
    std::lock_guard<std::mutex> lock(store().mutex);
    store().domains.clear();
}

std::string PreferencesStore::serialize(const std::vector<std::pair<std::string, PreferenceValue>>& values)
{
    std::string out = kHeader;
    out += '\n';
    for (const auto& [key, value] : values) {
        std::string line;
        switch (value.kind) {
        case PreferenceValue::Bool:
            line = "b " + escaped(key) + (value.boolValue ? " 1" : " 0");
            break;
        case PreferenceValue::Int:
            line = "i " + escaped(key) + " " + std::to_string(value.intValue);
            break;
        case PreferenceValue::Double:
            line = "f " + escaped(key) + " " + numberText(value.number);
            break;
        case PreferenceValue::String:
            line = "s " + escaped(key) + " " + escaped(value.text);
            break;
        case PreferenceValue::Data:
            line = "d " + escaped(key) + " " + escaped(value.text);
            break;
        case PreferenceValue::StringList:
            line = "l " + escaped(key) + " " + std::to_string(value.list.size());
            for (const std::string& element : value.list)
                line += " " + escaped(element);
            break;
        case PreferenceValue::Date:
            line = "t " + escaped(key) + " " + numberText(value.number);
            break;
        }
        out += line;
        out += '\n';
    }
    return out;
}

std::vector<std::pair<std::string, PreferenceValue>> PreferencesStore::parse(const std::string& text)
{
    std::vector<std::pair<std::string, PreferenceValue>> values;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        if (!text.empty())
            KDebug::error("KSettings: a preferences file without its header was ignored");
        return values;
    }
    int bad = 0;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        const std::vector<std::string> t = splitSpaces(line);
        PreferenceValue value;
        std::string key;
        bool ok = t.size() >= 3 && t[0].size() == 1 && unescaped(t[1], key);
        if (ok) {
            int64_t number = 0;
            switch (t[0][0]) {
            case 'b':
                value.kind = PreferenceValue::Bool;
                ok = t.size() == 3 && (t[2] == "0" || t[2] == "1");
                value.boolValue = t[2] == "1";
                break;
            case 'i':
                value.kind = PreferenceValue::Int;
                ok = t.size() == 3 && parseInt(t[2], number) && number >= INT32_MIN && number <= INT32_MAX;
                value.intValue = int32_t(number);
                break;
            case 'f':
            case 't':
                value.kind = t[0][0] == 'f' ? PreferenceValue::Double : PreferenceValue::Date;
                ok = t.size() == 3 && parseDouble(t[2], value.number);
                // A date must be one that a date value holds.
                if (ok && value.kind == PreferenceValue::Date)
                    ok = value.number > -kDateSecondsLimit && value.number < kDateSecondsLimit;
                break;
            case 's':
            case 'd':
                value.kind = t[0][0] == 's' ? PreferenceValue::String : PreferenceValue::Data;
                ok = t.size() == 3 && unescaped(t[2], value.text);
                break;
            case 'l':
                value.kind = PreferenceValue::StringList;
                ok = parseInt(t[2], number) && number >= 0 && size_t(number) == t.size() - 3;
                for (size_t k = 3; ok && k < t.size(); ++k) {
                    std::string element;
                    ok = unescaped(t[k], element);
                    value.list.push_back(std::move(element));
                }
                break;
            default:
                ok = false;
                break;
            }
        }
        if (ok)
            values.emplace_back(std::move(key), std::move(value));
        else
            ++bad;
    }
    if (bad)
        KDebug::errorFormat("KSettings: %d malformed preference lines were ignored", bad);
    return values;
}

} // namespace Platform
