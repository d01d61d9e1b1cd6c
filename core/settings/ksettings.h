#pragma once

#include "core/string/kstring.h"

#include <vector>

class KDateTime;
class KSettingsPrivate;

// A short-lived accessor of the preferences in the application's domain.
// Keys are the open groups and the key joined by "/", stored with "." in
// place of "/". Keys given as C strings convert to KString.
class KSettings {
public:
    KSettings();
    ~KSettings();
    KSettings(const KSettings&) = delete;
    KSettings& operator=(const KSettings&) = delete;

    static KString applicationId();
    static KString customApplicationId();
    static void setApplicationId(const KString& id);

    void beginGroup(const KString& name);
    void endGroup();
    KString group() const;
    KString fullKey(const KString& key) const;

    bool contains(const KString& key) const;
    bool boolValue(const KString& key, bool defaultValue = false) const;
    int intValue(const KString& key, int defaultValue = 0) const;
    unsigned intValue(const KString& key, unsigned defaultValue) const;
    double doubleValue(const KString& key, double defaultValue = 0) const;
    KString stringValue(const KString& key, const KString& defaultValue = KString()) const;
    KDateTime dateTimeValue(const KString& key, const KDateTime& defaultValue) const;
    KDateTime dateTimeValue(const KString& key) const;
    std::vector<KString> stringListValue(const KString& key, const std::vector<KString>& defaultValue = {}) const;
    static KString stringValueForApplication(
        const KString& applicationId, const KString& key, const KString& defaultValue = KString());
    std::vector<KString> childKeys() const;

    void setBool(const KString& key, bool value);
    void setInt(const KString& key, int value);
    void setInt(const KString& key, unsigned value);
    void setDouble(const KString& key, double value);
    void setString(const KString& key, const KString& value);
    void setString(const KString& key, const char* value);
    void setStringList(const KString& key, const std::vector<KString>& value);
    void setDateTime(const KString& key, const KDateTime& value);
    void remove(const KString& key);
    void clear();

private:
    KSettingsPrivate* d;
};
