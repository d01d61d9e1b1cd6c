#include "ide/shell/main_bundle.h"

#include "core/file/kfile.h"
#include "core/json/json_value.h"
#include "core/log/kdebug.h"
#include "ide/shell/process_environment.h"

#include <sys/stat.h>

#include <map>
#include <mutex>

namespace MainBundle {

namespace {

std::mutex g_mutex;
KString g_environmentVersion;

struct Info {
    // The resources folder holds an "info.json" (read or not).
    bool exported = false;
    std::map<KString, KString> values;
};

// "info.json" of the resources folder. One that is too large, not a regular
// file or not a JSON object gives no values (logged): such a bundle is still
// no environment, and has no name.
Info readInfo()
{
    Info info;
    const KString path = resourcesFolder() + KString::fromCString(infoFileName);
    struct stat status { };
    if (::lstat(path.toUtf8().toStdString().c_str(), &status) != 0)
        return info;
    info.exported = true;
    if (!S_ISREG(status.st_mode) || status.st_size > maxInfoBytes) {
        KDebug() << "the bundle info " << path << " is not a regular file of at most " << maxInfoBytes
                 << " bytes; not read\n";
        return info;
    }
    const KResult<KString> text = KFile::tryReadFile(path);
    const JsonValue object = text.ok() ? JsonValue::parse(text.value()) : JsonValue();
    if (!object.isObject()) {
        KDebug() << "the bundle info " << path << " is not a JSON object; not read\n";
        return info;
    }
    for (int i = 0; i < object.memberCount(); ++i) {
        const JsonValue entry = object.valueAt(i);
        if (entry.isString())
            info.values[object.keyAt(i)] = entry.toString();
    }
    return info;
}

const Info& info()
{
    static const Info read = readInfo();
    return read;
}

} // namespace

KString value(const KString& key)
{
    const Info& bundle = info();
    if (!bundle.exported) {
        // The environment's own bundle.
        if (key == KString::fromLiteral("CFBundleIdentifier"))
            return KString::fromCString(environmentIdentifier);
        if (key == KString::fromLiteral("CFBundleName"))
            return KString::fromLiteral("Kivo");
        if (key == KString::fromLiteral("CFBundleShortVersionString")) {
            const std::lock_guard<std::mutex> lock(g_mutex);
            return g_environmentVersion;
        }
        return KString();
    }
    const auto found = bundle.values.find(key);
    return found == bundle.values.end() ? KString() : found->second;
}

KString identifier()
{
    return value(KString::fromLiteral("CFBundleIdentifier"));
}

bool isEnvironment()
{
    return identifier().startsWith(KString::fromCString(environmentIdentifier));
}

void setEnvironmentVersion(const KString& version)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    g_environmentVersion = version;
}

} // namespace MainBundle
