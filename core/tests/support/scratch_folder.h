#pragma once

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace KivoTest {

// A fresh folder for one test's files, named after the test: under
// $KIVO_TEST_TMP when CTest sets it, else under the system's temporary folder.
// Tests run in parallel processes, so no two share a folder.
inline std::string scratchFolder(const char* name = "kivo")
{
    const char* base = std::getenv("KIVO_TEST_TMP");
    std::string root = (base && *base) ? std::string(base) : std::string("/tmp");
    ::mkdir(root.c_str(), 0755);
    std::string pattern = root + "/" + name + ".XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return std::string();
    return pattern;
}

} // namespace KivoTest
