#pragma once

#include "core/fs/path.h"
#include "core/result/kresult.h"
#include "core/string/kstring.h"

// Where the environment finds what it did not get from the user. Kinds of
// resourcePath:
//   0 the checkout's root (sourceRootFolder), 1 its "ide/ui/" (the UI
//   modules' sources), 2 its "ide/tests/ui/", 3 the PNG crusher, 4 the PNG
//   quantiser, 5 the installation folder (executable folder + "/../"), 6 the
//   installed resources (executable folder + "/../share/kivo/"), 7 the
//   viewer pack (kind 0 + "startup/kivoviewer.kfs" when fromSource is true or
//   the environment runs from the checkout, else kind 6 + "kivoviewer.kfs");
//   any other kind an empty text.
KString resourcePath(unsigned kind, bool fromSource = false);

// Documentation kinds: 0 UI module sources, 1 examples, 2 images, 3 projects,
// 4 the built-in modules folder; any other kind the null path.
FS::Path docPath(unsigned kind);
// "darkTheme.json" in the lab folder (docPath 0), the built-in dark theme.
FS::Path darkThemeFile();
// Hands the resource lookups to the layers below that need them (the
// theme's dark theme file). The environment's start and the test runners
// with the environment's item types call it.
void installShellResourceHooks();

// The documentation folder: the command line's documentation root with
// "/doc" after it, as the option stores it (empty: none). Made absolute
// and ended with "/" here.
void setDocumentationRoot(const KString& folder);

// The environment's bundle: "kivo.bfs" (one Brotli stream) wins over
// "kivo.fs" in the resources folder; without either the IDE drive serves the
// checkout with its module folders mapped in, and runningFromSourceTree is
// true. Resolved once.
FS::Drive* bundlePackDrive();
bool runningFromSourceTree();
// KIVO_INTERNAL_BUILD is set, or the environment runs from the checkout.
bool isInternalBuild();
// The pre-release stream: the version text ends with "-next" or is
// "internal". The version text is the executable's (`Kivo::ideVersion`,
// which lives above this library), so callers hand it in.
bool isNextStream(const KString& versionText);

// The look of desktop previews: 1 (the default) the Mac look, 2 the Windows
// look. Set once at start-up from the command line.
int desktopStyle();
void setDesktopStyle(int style);

// The resolution itself, for a resources folder: a new reference to a drive
// over its bundle pack, or, when it holds none, null with fromSource set.
FS::Drive* openBundleDrive(const KString& resourcesFolder, bool* fromSource);
