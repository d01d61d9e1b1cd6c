#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace KivoTest {

// A fresh folder for scratch files: under KIVO_TEST_TMP when CTest set it,
// else a new mkdtemp folder.
inline std::string scratchDir(const char* name)
{
    const char* base = std::getenv("KIVO_TEST_TMP");
    std::string root = base && *base ? base : "/tmp";
    ::mkdir(root.c_str(), 0755);
    std::string pattern = root + "/" + name + ".XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::string();
    return pattern;
}

} // namespace KivoTest
