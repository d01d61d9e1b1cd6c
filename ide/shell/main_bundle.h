#pragma once

#include "core/string/kstring.h"

// The bundle of the running installation: the environment's own, or an
// exported application's. An exported application is this executable in a
// folder of its own whose resources folder (resourcesFolder()) holds its
// pack, "project.kfs", beside "info.json": a JSON object of texts under
// "CFBundleIdentifier", "CFBundleName" and "CFBundleShortVersionString" (an
// unreadable one gives empty texts). The environment's installation ships
// no "info.json"; its bundle is environmentIdentifier, named "Kivo", with the
// version handed to setEnvironmentVersion.
namespace MainBundle {

constexpr const char* environmentIdentifier = "io.kivo.Kivo";
constexpr const char* infoFileName = "info.json";
constexpr const char* packFileName = "project.kfs";
// An "info.json" above this size is not read.
constexpr long long maxInfoBytes = 64 * 1024;

// The bundle's text under a key; empty when it has none. Read once.
KString value(const KString& key);
KString identifier();
// The identifier begins with the environment's own.
bool isEnvironment();
// The environment's version text (the executable knows it).
void setEnvironmentVersion(const KString& version);

} // namespace MainBundle
