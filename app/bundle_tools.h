#pragma once

#include "core/string/kstring.h"

#include <cstdio>

namespace Kivo {

// The version text of a bundle built by this program: the release, the build
// number and the source revision fixed by the build ("1.0-7-g0123abcd9"),
// then "-" and the suffix when there is one.
KString bundleVersionText(const KString& suffix);

// The template with every "internal" replaced by the version text and every
// "copyrightyear" by the current year, written to the target. False, after one
// line on `err`, when either file fails.
bool stampTemplate(const KString& version, const KString& templatePath, const KString& target, std::FILE* err);

// A "-next" bundle made a release one: its "version" record loses "-next"
// (a ".bfs" bundle is read as Brotli and written beside it as ".fs"), and the
// desktop files beside the program have their version replaced. False, after
// one line, on any failure.
bool stampReleaseBundle(const KString& path, std::FILE* out, std::FILE* err);

// The installation's folders, from the executable's place: <prefix>/kivo for
// the bundle files, <prefix>/share/applications for the desktop files.
KString bundleFolder();
KString desktopFolder();

} // namespace Kivo
