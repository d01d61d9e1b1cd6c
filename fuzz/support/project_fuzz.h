#pragma once

// Helpers of the fuzz targets that compile and run programs: a scratch
// project folder per process and a quiet headless run.

#include "app/tests/support/project_runner.h"
#include "core/string/kstring.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace KivoFuzz {

// The program's own output and the runner's messages are expected by the
// thousand: standard output goes nowhere, and the runner's error stream too.
inline std::FILE* quietRunner()
{
    static std::FILE* sink = [] {
        std::fflush(stdout);
        if (std::FILE* devnull = std::freopen("/dev/null", "w", stdout))
            (void)devnull;
        return std::fopen("/dev/null", "w");
    }();
    return sink;
}

// A folder of this process for the files of one input, emptied before each.
inline std::filesystem::path scratchProject()
{
    static const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kivo-fuzz-" + std::to_string(::getpid()));
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder, ignored);
    return folder;
}

// Writes the files (name, text) into the folder; the first is the main file.
inline KString writeProject(
    const std::filesystem::path& folder, const std::vector<std::pair<std::string, std::string>>& files)
{
    for (const auto& [name, text] : files)
        std::ofstream(folder / name, std::ios::binary) << text;
    return KString((folder / files.front().first).string().c_str());
}

// The headless run of module bytes with the limit the targets use.
inline int runQuietly(const KString& image, unsigned limitMs)
{
    KivoTest::RunOptions options;
    options.timeLimitMs = limitMs;
    return KivoTest::runModule(image, nullptr, options, quietRunner());
}

} // namespace KivoFuzz
