#pragma once

#include "core/fs/path.h"
#include "core/string/kstring.h"

#include <vector>

// Process-wide facts of the running environment: where the executable and
// its resources are, the build's source tree, the process arguments and the
// outside image tools.

// The folder of the running executable, from /proc/self/exe (argv[0] names
// the wrong file when the program was found through PATH). Any thread.
KString executableFolder();
// Every argument of the process, the program path first. Any thread.
std::vector<KString> processArguments();
// The installed resources: the executable's folder + "/../share/kivo/",
// absolute and cleaned, with its final "/".
KString resourcesFolder();
// The checkout the program was built from, with its final "/". The
// environment variable KIVO_SOURCE_ROOT replaces the built-in value (tests).
KString sourceRootFolder();
// The sources of the environment's UI modules: sourceRootFolder() + "ide/ui/".
KString uiModuleSourceFolder();

// The process-wide debug flag, set from the command line before the
// environment is built; read without a lock (main thread).
bool isDebugMode();
void setDebugMode(bool on);

// The PNG crusher and quantiser: settings, /usr/bin/pngcrush and
// /usr/bin/pngquant unless set otherwise.
KString pngcrushToolPath();
void setPngcrushToolPath(const KString& path);
KString pngquantToolPath();
void setPngquantToolPath(const KString& path);

// True unless the volume that holds the executable is mounted read-only.
bool isBundleVolumeWritable();
// The application update framework's updater. There is none on this
// platform: always null, and the software update decides what follows.
void* sharedUpdater();

// App.kivo gives App.states.kivo on the same drive; other kinds the null path.
FS::Path statesFilePath(const FS::Path& path);
// The ".kivometa" side file of a file; the null path for a folder ("/" at the end).
FS::Path sideFilePath(const FS::Path& path);
