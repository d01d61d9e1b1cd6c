/*
 * Works out which device the process runs on, or should imitate, and answers questions about it
 * from a table of known models. A platform name is matched by prefix against the rows, and the row
 * found is cached until the name is set again. Rows with the same names share a group number,
 * which becomes a bit in the device masks. Scale and status bar height can be overridden
 * separately from the row. The last function stands apart and reads the memory use of the process.
 */
#include "core/device/device_info.h"

#include "core/device/process_mode.h"
#include "core/log/kdebug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace {

// Ordered from broad to narrow: platform, device family, screen. A null leaves that position out,
// and deviceMask derives its level from the position.
struct NameList {
    const char* names[3];
};

// Plain constants from which buildTable makes the Device rows. modelId is a prefix, not a full id:
// "iPad4" covers any name that begins with it.
struct RowData {
    const char* modelId;
    const char* displayName;
    NameList names;
    int32_t flags;
    float scale;
    int32_t highDensity;
    int32_t statusBarHeight;
};

// A macro because the screen name differs from row to row while the first two names stay fixed.
#define IPHONE(screen)                                                                                                 \
    {                                                                                                                  \
        {                                                                                                              \
            "iOS", "iPhone", screen                                                                                    \
        }                                                                                                              \
    }
constexpr NameList kIPad = {{"iOS", "iPad", nullptr}};
constexpr NameList kIPad129 = {{"iOS", "iPad", "iPadScreen129"}};

// In the order in which model ids are tried.
const RowData kRows[] = {
    {"iPhone4", "iPhone 4S", IPHONE("iPhoneScreen35"), 5, 2, 1, 20},
    {"iPhone5", "iPhone 5", IPHONE("iPhoneScreen4"), 5, 2, 1, 20},
    {"iPhone6", "iPhone 5S", IPHONE("iPhoneScreen4"), 5, 2, 1, 20},
    {"iPhone7,1", "iPhone 6 Plus", IPHONE("iPhoneScreen55"), 5, 3, 1, 20},
    {"iPhone7,2", "iPhone 6", IPHONE("iPhoneScreen47"), 5, 2, 1, 20},
    {"iPhone8,1", "iPhone 6S", IPHONE("iPhoneScreen47"), 5, 2, 1, 20},
    {"iPhone8,2", "iPhone 6S Plus", IPHONE("iPhoneScreen55"), 5, 3, 1, 20},
    {"iPhone8,4", "iPhone SE", IPHONE("iPhoneScreen4"), 5, 2, 1, 20},
    {"iPhone9,1", "iPhone 7", IPHONE("iPhoneScreen47"), 5, 2, 1, 20},
    {"iPhone9,3", "iPhone 7", IPHONE("iPhoneScreen47"), 5, 2, 1, 20},
    {"iPhone10,1", "iPhone 8", IPHONE("iPhoneScreen47"), 5, 2, 1, 20},
    {"iPhone10,4", "iPhone 8", IPHONE("iPhoneScreen47"), 5, 2, 1, 20},
    {"iPhone9,2", "iPhone 7 Plus", IPHONE("iPhoneScreen55"), 5, 3, 1, 20},
    {"iPhone9,4", "iPhone 7 Plus", IPHONE("iPhoneScreen55"), 5, 3, 1, 20},
    {"iPhone10,2", "iPhone 8 Plus", IPHONE("iPhoneScreen55"), 5, 3, 1, 20},
    {"iPhone10,5", "iPhone 8 Plus", IPHONE("iPhoneScreen55"), 5, 3, 1, 20},
    {"iPhone10,3", "iPhone X", IPHONE("iPhoneScreen58"), 5, 3, 1, 44},
    {"iPhone10,6", "iPhone X", IPHONE("iPhoneScreen58"), 5, 3, 1, 44},
    {"iPhone11,2", "iPhone XS", IPHONE("iPhoneScreen58"), 5, 3, 1, 44},
    {"iPhone12,3", "iPhone 11 Pro", IPHONE("iPhoneScreen58"), 5, 3, 1, 44},
    {"iPhone11,4", "iPhone XS Max", IPHONE("iPhoneScreen65"), 5, 3, 1, 44},
    {"iPhone11,6", "iPhone XS Max", IPHONE("iPhoneScreen65"), 5, 3, 1, 44},
    {"iPhone12,5", "iPhone 11 Pro Max", IPHONE("iPhoneScreen65"), 5, 3, 1, 44},
    {"iPhone11,8", "iPhone XR", IPHONE("iPhoneScreen61"), 5, 2, 1, 44},
    {"iPhone12,1", "iPhone 11", IPHONE("iPhoneScreen61"), 5, 2, 1, 44},
    {"iPhone13,1", "iPhone 12 Mini", IPHONE("iPhoneScreen54"), 5, 2, 1, 44},
    {"iPhone13,2", "iPhone 12", IPHONE("iPhoneScreen61"), 5, 2, 1, 44},
    {"iPhone13,3", "iPhone 12 Pro", IPHONE("iPhoneScreen61"), 5, 2, 1, 44},
    {"iPhone13,4", "iPhone 12 Pro Max", IPHONE("iPhoneScreen67"), 5, 2, 1, 44},
    {"iPhone", "iPhone Fallback", IPHONE("iPhoneScreen47"), 5, 2, 1, 20},
    {"iPhone", "iPhone Fallback Plus", IPHONE("iPhoneScreen55"), 5, 2, 1, 20},
    {"iPod5", "iPod Touch 5G", {{"iOS", "iPod", "iPhoneScreen4"}}, 5, 2, 1, 20},
    {"iPod7", "iPod Touch 6G", {{"iOS", "iPod", "iPhoneScreen4"}}, 5, 2, 1, 20},
    {"iPod", "iPod Touch Fallback", {{"iOS", "iPod", "iPhoneScreen4"}}, 5, 2, 1, 20},
    {"iPad2", "iPad 2", kIPad, 4, 1, 0, 20},
    {"iPad3,1", "iPad 3", kIPad, 4, 2, 1, 20},
    {"iPad3,2", "iPad 3", kIPad, 4, 2, 1, 20},
    {"iPad3,3", "iPad 3", kIPad, 4, 2, 1, 20},
    {"iPad3,4", "iPad 4", kIPad, 4, 2, 1, 20},
    {"iPad3,5", "iPad 4", kIPad, 4, 2, 1, 20},
    {"iPad3,6", "iPad 4", kIPad, 4, 2, 1, 20},
    {"iPad4", "iPad Air", kIPad, 4, 2, 1, 20},
    {"iPad5", "iPad Air 2", kIPad, 4, 2, 1, 20},
    {"iPad6,3", "iPad Pro 9.7", kIPad, 4, 2, 1, 20},
    {"iPad6,4", "iPad Pro 9.7", kIPad, 4, 2, 1, 20},
    {"iPad6,7", "iPad Pro 12.9", kIPad129, 4, 2, 1, 20},
    {"iPad6,8", "iPad Pro 12.9", kIPad129, 4, 2, 1, 20},
    {"iPad6,11", "iPad 2017", kIPad, 4, 2, 1, 20},
    {"iPad6,12", "iPad 2017", kIPad, 4, 2, 1, 20},
    {"iPad7,1", "iPad Pro 12.9", kIPad129, 4, 2, 1, 20},
    {"iPad7,2", "iPad Pro 12.9", kIPad129, 4, 2, 1, 20},
    {"iPad7,3", "iPad Pro 10.5", kIPad, 4, 2, 1, 20},
    {"iPad7,4", "iPad Pro 10.5", kIPad, 4, 2, 1, 20},
    {"iPad7,5", "iPad 2018", kIPad, 4, 2, 1, 20},
    {"iPad7,6", "iPad 2018", kIPad, 4, 2, 1, 20},
    {"iPad8,1", "iPad Pro 11", kIPad, 4, 2, 1, 20},
    {"iPad8,2", "iPad Pro 11", kIPad, 4, 2, 1, 20},
    {"iPad8,3", "iPad Pro 11", kIPad, 4, 2, 1, 20},
    {"iPad8,4", "iPad Pro 11", kIPad, 4, 2, 1, 20},
    {"iPad8,5", "iPad Pro 12.9", kIPad129, 4, 2, 1, 20},
    {"iPad8,6", "iPad Pro 12.9", kIPad129, 4, 2, 1, 20},
    {"iPad8,7", "iPad Pro 12.9", kIPad129, 4, 2, 1, 20},
    {"iPad8,8", "iPad Pro 12.9", kIPad129, 4, 2, 1, 20},
    {"iPad", "iPad Fallback", kIPad, 4, 2, 1, 20},
    {"android,small,tv", "Android Small", {{"Android", "TV", "AndroidScreenSmall"}}, 10, 2, 0, 0},
    {"android,normal,tv", "Android Normal", {{"Android", "TV", "AndroidScreenNormal"}}, 10, 2, 0, 0},
    {"android,large,tv", "Android Large", {{"Android", "TV", "AndroidScreenLarge"}}, 10, 2, 0, 0},
    {"android,xlarge,tv", "Android XLarge", {{"Android", "TV", "AndroidScreenXLarge"}}, 10, 2, 0, 0},
    {"android,small", "Android Small", {{"Android", nullptr, "AndroidScreenSmall"}}, 9, 2, 1, 0},
    {"android,normal", "Android Normal", {{"Android", nullptr, "AndroidScreenNormal"}}, 9, 2, 1, 0},
    {"android,large", "Android Large", {{"Android", nullptr, "AndroidScreenLarge"}}, 9, 2, 1, 0},
    {"android,xlarge", "Android XLarge", {{"Android", nullptr, "AndroidScreenXLarge"}}, 9, 2, 1, 0},
    {"android", "Android Fallback", {{"Android", nullptr, "AndroidScreenNormal"}}, 9, 2, 1, 0},
    {"windows", "Windows", {{"Windows", "Desktop", nullptr}}, 17, 1, 0, 20},
    {"mac", "Mac", {{"Mac", "Desktop", nullptr}}, 17, 1, 0, 20},
    {"i386", "Simulator", {{"iOS", "iPhone", nullptr}}, 1, 2, 1, 20},
    {"x86_64", "Simulator", {{"iOS", "iPhone", nullptr}}, 1, 2, 1, 20},
    {"custom720p", "720p", {{nullptr, "TV", nullptr}}, 2, 1, 0, 0},
    {"custom1080p", "1080p", {{nullptr, "TV", nullptr}}, 2, 1, 0, 0},
    {"", "", {{nullptr, nullptr, nullptr}}, 1, 2, 1, 20},
};
#undef IPHONE

// Published once by table() and never replaced or freed afterwards, so references to rows can be
// kept.
std::atomic<const std::vector<DeviceInfo::Device>*> g_table{nullptr};

// Guards g_platformName, a string that cannot be read and written at the same time. The atomics
// below can be read without it.
std::mutex g_stateMutex;
KString g_platformName; // null: none set
std::atomic<bool> g_platformNameSet{false}; // read without the lock by isHighDensity
// Points into the shared table; null means that the row must be looked up again.
std::atomic<const DeviceInfo::Device*> g_current{nullptr};
// Zero means no override, here and for the scale, so setting 0 brings back the value of the row.
std::atomic<float> g_statusBarOverride{0};
std::atomic<float> g_scaleOverride{0};
std::atomic<void (*)()> g_changeCallback{nullptr};

// Turns the constants into Device rows, keeping their order because lookups take the first match.
// The caller owns the result.
const std::vector<DeviceInfo::Device>* buildTable()
{
    auto* rows = new std::vector<DeviceInfo::Device>;
    std::map<std::string, int32_t> groups;
    for (const RowData& data : kRows) {
        DeviceInfo::Device row;
        row.modelId = KString::fromLiteral(data.modelId);
        row.displayName = KString::fromLiteral(data.displayName);
        // The names that are present, joined by commas, form the key of the group. The
        // "android,small" row gives "Android,AndroidScreenSmall".
        std::string joined;
        for (int i = 0; i < 3; ++i) {
            if (!data.names.names[i])
                continue;
            row.names[i] = KString::fromLiteral(data.names.names[i]);
            if (!joined.empty())
                joined += ',';
            joined += data.names.names[i];
        }
        const auto found = groups.find(joined);
        // A new key gets the next free number, counted from 0. "iPhone4" opens group 0 and
        // "iPhone5" group 1; "iPhone6" has the same names as "iPhone5" and reuses 1.
        row.group = found != groups.end() ? found->second : int32_t(groups.size());
        if (found == groups.end())
            groups.emplace(joined, row.group);
        row.flags = data.flags;
        row.scale = data.scale;
        row.highDensity = data.highDensity;
        row.statusBarHeight = data.statusBarHeight;
        rows->push_back(row);
    }
    // Groups 0 to 27 take mask bits 0 to 27, so a 29th group would collide with the agent bit. The
    // present rows make 25 groups.
    if (groups.size() > 28) {
        // Bit 28 of a device mask belongs to the simulator agent.
        KDebug::error("DeviceInfo: more than 28 device groups");
        std::abort();
    }
    return rows;
}

} // namespace

// Builds the table on first use without a lock. Several threads may build one at once, but a
// single copy is published and all callers get that one.
const std::vector<DeviceInfo::Device>& DeviceInfo::table()
{
    const std::vector<Device>* table = g_table.load(std::memory_order_acquire);
    if (table)
        return *table;
    const std::vector<Device>* mine = buildTable();
    const std::vector<Device>* expected = nullptr;
    // On failure the exchange writes the winner's pointer into expected, so the local copy can be
    // deleted and the published one returned.
    if (!g_table.compare_exchange_strong(expected, mine, std::memory_order_acq_rel)) {
        delete mine;
        return *expected;
    }
    return *mine;
}

// Returns a copy made under the lock. Until a name is set the answer is "mac", which selects the
// desktop row of that id.
KString DeviceInfo::platformName()
{
    std::lock_guard<std::mutex> lock(g_stateMutex);
    return g_platformNameSet ? g_platformName : KString::fromLiteral("mac");
}

// Stores the name and drops the cached row under the lock, so that the next call of current()
// matches again.
void DeviceInfo::setPlatformName(const KString& name)
{
    {
        std::lock_guard<std::mutex> lock(g_stateMutex);
        g_platformName = name;
        g_platformNameSet = true;
        g_current.store(nullptr, std::memory_order_release);
    }
    // Called after the lock is released: the callback may ask for platformName() or current(),
    // which would otherwise block on the same mutex.
    if (void (*callback)() = g_changeCallback.load(std::memory_order_acquire))
        callback();
}

void DeviceInfo::setChangeCallback(void (*callback)())
{
    g_changeCallback.store(callback, std::memory_order_release);
}

void DeviceInfo::setStatusBarHeight(float height)
{
    g_statusBarOverride.store(height);
}

void DeviceInfo::setScale(float scale)
{
    g_scaleOverride.store(scale);
}

// The first row whose modelId begins the platform name wins, so specific ids must stand before
// general ones. "android,small,tv" precedes "android,small", which would otherwise catch TV names
// too.
const DeviceInfo::Device& DeviceInfo::current()
{
    if (const Device* known = g_current.load(std::memory_order_acquire))
        return *known;
    const KString name = platformName();
    const std::vector<Device>& rows = table();
    // The last row, with an empty id and no names, is the answer when nothing else matches.
    const Device* found = &rows.back();
    for (const Device& row : rows) {
        if (name.startsWith(row.modelId)) {
            found = &row;
            break;
        }
    }
    g_current.store(found, std::memory_order_release);
    return *found;
}

bool DeviceInfo::isTV()
{
    return current().flags & TV;
}
bool DeviceInfo::isIOS()
{
    return current().flags & IOS;
}
bool DeviceInfo::isAndroid()
{
    return current().flags & Android;
}
bool DeviceInfo::isDesktop()
{
    return current().flags & Desktop;
}

// False until a platform name is set; the flag is tested first, so no row is looked up before
// then.
bool DeviceInfo::isHighDensity()
{
    // Lock-free: the pixel grid asks on every rounding.
    return g_platformNameSet.load(std::memory_order_acquire) && current().highDensity == 1;
}

// With an "iPhone X" row and no override the result is 44; after setStatusBarHeight(30) it is 30.
float DeviceInfo::statusBarHeight()
{
    const float override = g_statusBarOverride.load();
    return override != 0 ? override : float(current().statusBarHeight);
}

float DeviceInfo::scale()
{
    const float override = g_scaleOverride.load();
    return override != 0 ? override : current().scale;
}

namespace {
// Skips null positions, so an entry's index in the result need not be its position in the row:
// "android,small" gives "Android" at 0 and "AndroidScreenSmall" at 1.
std::vector<KString> namesOf(const DeviceInfo::Device& row)
{
    std::vector<KString> names;
    for (const KString& name : row.names) {
        if (!name.isNull())
            names.push_back(name);
    }
    return names;
}
} // namespace

std::vector<KString> DeviceInfo::screens()
{
    return namesOf(current());
}

// Uses the same first-match rule as current(), but leaves the platform name and the cache
// untouched. An unknown model gives an empty list.
std::vector<KString> DeviceInfo::screensForModel(const char* model)
{
    const KString text(model);
    for (const Device& row : table()) {
        if (text.startsWith(row.modelId))
            return namesOf(row);
    }
    return {};
}

// One bit for the group of the current row, plus the agent bit in process mode 2. "iPhone X" is in
// group 4, which gives 16.
uint32_t DeviceInfo::currentDeviceMask()
{
    uint32_t mask = 1u << current().group;
    if (processMode() == 2)
        mask |= SimulatorAgentBit;
    return mask;
}

// The low 32 bits collect the groups that carry the name; the high 32 bits hold a level, 2 for a
// platform, 1 for a family, 0 for a screen. "iPad" matches groups 10 and 11 at level 1, giving
// 0x100000C00. An unknown name gives 0. "Preview" is in no row and gets level 3 with the agent bit
// alone.
uint64_t DeviceInfo::deviceMask(const KString& name)
{
    if (name == "Preview")
        return (uint64_t(3) << 32) | SimulatorAgentBit;
    uint64_t bits = 0;
    uint64_t level = 0;
    for (const Device& row : table()) {
        for (int position = 0; position < 3; ++position) {
            if (!row.names[position].isNull() && row.names[position] == name) {
                bits |= uint64_t(1) << row.group;
                // Overwritten on every match, which relies on a name keeping the same position in
                // all rows.
                level = uint64_t(2 - position);
            }
        }
    }
    return bits ? (level << 32) | bits : 0;
}

uint64_t DeviceInfo::deviceMask(const KStringRef& name)
{
    return deviceMask(name.toString());
}

// The set removes the many repeats and fixes the order, so the result does not depend on row
// order.
std::vector<KString> DeviceInfo::allScreenNames()
{
    std::set<KString> names;
    for (const Device& row : table()) {
        for (const KString& name : row.names) {
            if (!name.isNull())
                names.insert(name);
        }
    }
    return std::vector<KString>(names.begin(), names.end());
}

std::vector<KString> DeviceInfo::conditionNames()
{
    std::vector<KString> names;
    for (const KString& name : allScreenNames()) {
        if (!(name == "Windows") && !(name == "Mac") && !(name == "Desktop"))
            names.push_back(name);
    }
    return names;
}

// Adds the Pss and SwapPss figures, given in kB, and returns bytes: 1000 and 24 give 1048576. If
// the file cannot be opened the loop does not run and the result is 0.
uint64_t physicalFootprint()
{
    // Proportional resident memory plus proportional swap: the memory that the
    // process is charged with.
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    uint64_t kilobytes = 0;
    bool found = false;
    while (std::getline(in, line)) {
        // Matching at position 0 with the colon included keeps similar fields such as "Pss_Anon:"
        // out of the sum.
        const bool pss = line.rfind("Pss:", 0) == 0;
        const bool swap = line.rfind("SwapPss:", 0) == 0;
        if (!pss && !swap)
            continue;
        const char* number = line.c_str() + line.find(':') + 1;
        char* end = nullptr;
        const unsigned long long value = std::strtoull(number, &end, 10);
        // Counts the value only if digits were read. A swap figure alone does not set found, so
        // without a Pss line the result is 0.
        if (end != number) {
            kilobytes += value;
            found = found || pss;
        }
    }
    return found ? kilobytes * 1024 : 0;
}
