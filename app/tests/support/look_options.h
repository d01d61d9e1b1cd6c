#pragma once

// The look options that both project runners take: -desktop (a desktop
// context), -legacy-scrollers, -windows-look, -scroll-bar-library (the
// program is the scroll bar library), -screen-shape <n> and
// -safe-area <left>,<right>,<top>,<bottom>.

#include "app/tests/support/project_runner.h"
#include "vm/object/context.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace KivoTest {

// Reads argv[i], and its value moving i on, into options: 1 when it is a
// look option, 0 when not, -1 (after one line on stderr) when its value is
// not of its form.
inline int readLookOption(int argc, char** argv, int& i, RunOptions& options)
{
    if (!std::strcmp(argv[i], "-desktop")) {
        options.contextFlags |= Context::DesktopInput | Context::DesktopLook | Context::DesktopTextEditing;
    } else if (!std::strcmp(argv[i], "-legacy-scrollers")) {
        options.legacyScrollers = true;
    } else if (!std::strcmp(argv[i], "-windows-look")) {
        options.windowsLook = true;
    } else if (!std::strcmp(argv[i], "-scroll-bar-library")) {
        options.programIsBarLibrary = true;
    } else if (!std::strcmp(argv[i], "-screen-shape") && i + 1 < argc) {
        options.screenShape = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "-safe-area") && i + 1 < argc) {
        float* v = options.safeArea;
        if (std::sscanf(argv[++i], "%f,%f,%f,%f", &v[0], &v[1], &v[2], &v[3]) != 4) {
            std::fprintf(stderr, "-safe-area: '%s' is not <left>,<right>,<top>,<bottom>\n", argv[i]);
            return -1;
        }
        options.hasSafeArea = true;
    } else {
        return 0;
    }
    return 1;
}

} // namespace KivoTest
