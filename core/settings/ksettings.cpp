#include "core/settings/ksettings.h"

#include "core/settings/platform/preferences_store.h"
#include "core/string/platform/foundation_bridge.h"
#include "core/time/kdatetime.h"

#include <mutex>
#include <optional>
#include <set>

namespace {

// Seconds from 1970-01-01 to 2001-01-01, the reference date of stored dates.
constexpr double kReferenceSince1970 = 978307200.0;

std::mutex g_idMutex;
KString g_customId;

using Platform::PreferenceValue;

// A string as the store keeps it: text as UTF-8, or an 8-bit string with
// bytes of 128 and above as data, byte for byte.
PreferenceValue stringValueOf(const KString& text)
{
    PreferenceValue value;
    if (!text.isUtf16() && !text.isAscii()) {
        value.kind = PreferenceValue::Data;
        value.text = Platform::toPlatformData(text);
    } else {
        value.kind = PreferenceValue::String;
        value.text = Platform::toPlatformString(text);
    }
    return value;
}

KString stringFrom(const PreferenceValue& value, const KString& defaultValue)
{
    if (value.kind == PreferenceValue::String)
        return Platform::fromPlatformString(value.text);
    if (value.kind == PreferenceValue::Data)
        return Platform::fromPlatformData(value.text);
    return defaultValue;
}

} // namespace

class KSettingsPrivate {
public:
    bool modified = false;
    std::vector<KString> groups;
    std::string applicationId;

    std::optional<PreferenceValue> read(const KSettings& settings, const KString& key) const
    {
        return Platform::PreferencesStore::value(applicationId, Platform::toPlatformString(settings.fullKey(key)));
    }
    void write(const KSettings& settings, const KString& key, const PreferenceValue& value)
    {
        modified = true;
        Platform::PreferencesStore::setValue(applicationId, Platform::toPlatformString(settings.fullKey(key)), value);
    }
};

KSettings::KSettings() : d(new KSettingsPrivate)
{
    d->applicationId = Platform::toPlatformString(applicationId());
}

KSettings::~KSettings()
{
    if (d->modified)
        Platform::PreferencesStore::synchronize(d->applicationId);
    delete d;
}

KString KSettings::applicationId()
{
    std::lock_guard<std::mutex> lock(g_idMutex);
    return g_customId.isEmpty() ? KString::fromLiteral("com.example.kivo") : g_customId;
}

KString KSettings::customApplicationId()
{
    std::lock_guard<std::mutex> lock(g_idMutex);
    return g_customId;
}

void KSettings::setApplicationId(const KString& id)
{
    std::lock_guard<std::mutex> lock(g_idMutex);
    g_customId = id;
}

void KSettings::beginGroup(const KString& name)
{
    d->groups.push_back(d->groups.empty() ? name : d->groups.back() + KString::fromLiteral("/") + name);
}

void KSettings::endGroup()
{
    if (!d->groups.empty())
        d->groups.pop_back();
}

KString KSettings::group() const
{
    return d->groups.empty() ? KString() : d->groups.back();
}

KString KSettings::fullKey(const KString& key) const
{
    KString full;
    if (d->groups.empty())
        full = key;
    else if (key.isEmpty())
        full = d->groups.back();
    else
        full = d->groups.back() + KString::fromLiteral("/") + key;
    return full.replaced(KChar('/'), KChar('.'));
}

bool KSettings::contains(const KString& key) const
{
    return d->read(*this, key).has_value();
}

bool KSettings::boolValue(const KString& key, bool defaultValue) const
{
    const auto value = d->read(*this, key);
    return value && value->kind == PreferenceValue::Bool ? value->boolValue : defaultValue;
}

int KSettings::intValue(const KString& key, int defaultValue) const
{
    const auto value = d->read(*this, key);
    return value && value->kind == PreferenceValue::Int ? value->intValue : defaultValue;
}

unsigned KSettings::intValue(const KString& key, unsigned defaultValue) const
{
    const auto value = d->read(*this, key);
    return value && value->kind == PreferenceValue::Int ? static_cast<unsigned>(value->intValue) : defaultValue;
}

double KSettings::doubleValue(const KString& key, double defaultValue) const
{
    const auto value = d->read(*this, key);
    return value && value->kind == PreferenceValue::Double ? value->number : defaultValue;
}

KString KSettings::stringValue(const KString& key, const KString& defaultValue) const
{
    const auto value = d->read(*this, key);
    return value ? stringFrom(*value, defaultValue) : defaultValue;
}

KDateTime KSettings::dateTimeValue(const KString& key, const KDateTime& defaultValue) const
{
    const auto value = d->read(*this, key);
    if (!value || value->kind != PreferenceValue::Date)
        return defaultValue;
    // A stored number beyond what milliseconds hold (or NaN) is no date.
    const double milliseconds = (value->number + kReferenceSince1970) * 1000.0;
    if (!(milliseconds > -9.2e18 && milliseconds < 9.2e18))
        return defaultValue;
    return KDateTime::fromMilliseconds(static_cast<int64_t>(milliseconds));
}

KDateTime KSettings::dateTimeValue(const KString& key) const
{
    return dateTimeValue(key, KDateTime());
}

std::vector<KString> KSettings::stringListValue(const KString& key, const std::vector<KString>& defaultValue) const
{
    const auto value = d->read(*this, key);
    if (!value || value->kind != PreferenceValue::StringList)
        return defaultValue;
    std::vector<KString> list;
    list.reserve(value->list.size());
    for (const std::string& element : value->list)
        list.push_back(Platform::fromPlatformString(element));
    return list;
}

KString KSettings::stringValueForApplication(
    const KString& applicationId, const KString& key, const KString& defaultValue)
{
    const auto value =
        Platform::PreferencesStore::value(Platform::toPlatformString(applicationId), Platform::toPlatformString(key));
    return value ? stringFrom(*value, defaultValue) : defaultValue;
}

std::vector<KString> KSettings::childKeys() const
{
    std::string prefix = Platform::toPlatformString(fullKey(KString()));
    if (!prefix.empty())
        prefix.push_back('.');
    std::set<std::string> names;
    for (const std::string& key : Platform::PreferencesStore::keys(d->applicationId)) {
        if (key.compare(0, prefix.size(), prefix) != 0)
            continue;
        const size_t dot = key.find('.', prefix.size());
        names.insert(key.substr(prefix.size(), dot == std::string::npos ? std::string::npos : dot - prefix.size()));
    }
    std::vector<KString> result;
    for (const std::string& name : names)
        result.push_back(Platform::fromPlatformString(name));
    return result;
}

void KSettings::setBool(const KString& key, bool value)
{
    PreferenceValue stored;
    stored.kind = PreferenceValue::Bool;
    stored.boolValue = value;
    d->write(*this, key, stored);
}

void KSettings::setInt(const KString& key, int value)
{
    PreferenceValue stored;
    stored.kind = PreferenceValue::Int;
    stored.intValue = value;
    d->write(*this, key, stored);
}

void KSettings::setInt(const KString& key, unsigned value)
{
    setInt(key, static_cast<int>(value));
}

void KSettings::setDouble(const KString& key, double value)
{
    PreferenceValue stored;
    stored.kind = PreferenceValue::Double;
    stored.number = value;
    d->write(*this, key, stored);
}

void KSettings::setString(const KString& key, const KString& value)
{
    d->write(*this, key, stringValueOf(value));
}

void KSettings::setString(const KString& key, const char* value)
{
    setString(key, KString(value));
}

void KSettings::setStringList(const KString& key, const std::vector<KString>& value)
{
    PreferenceValue stored;
    stored.kind = PreferenceValue::StringList;
    for (const KString& element : value)
        stored.list.push_back(Platform::toPlatformString(element));
    d->write(*this, key, stored);
}

void KSettings::setDateTime(const KString& key, const KDateTime& value)
{
    PreferenceValue stored;
    stored.kind = PreferenceValue::Date;
    stored.number = static_cast<double>(value.toMilliseconds()) / 1000.0 - kReferenceSince1970;
    d->write(*this, key, stored);
}

void KSettings::remove(const KString& key)
{
    const std::string full = Platform::toPlatformString(fullKey(key));
    const std::string prefix = full + ".";
    d->modified = true;
    for (const std::string& stored : Platform::PreferencesStore::keys(d->applicationId)) {
        if (stored == full || stored.compare(0, prefix.size(), prefix) == 0)
            Platform::PreferencesStore::removeValue(d->applicationId, stored);
    }
}

void KSettings::clear()
{
    for (const std::string& stored : Platform::PreferencesStore::keys(d->applicationId)) {
        if (Platform::PreferencesStore::removeValue(d->applicationId, stored))
            d->modified = true;
    }
}
