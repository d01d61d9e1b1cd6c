#pragma once

// What the compile tests ask of a project on disk: the fixture projects
// that compile here, a copy of one to edit, a file's path on the project drive, and a compile's
// errors as the texts a user reads.

#include "compiler/components/compile_errors.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "core/tests/support/text_files.h"
#include "ide/project/drives/ide_drive.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace KivoTest {

// A copy of the project fixtures/run/<fixture> at folder/<as>, so that a
// test edits its files and leaves the source tree alone.
inline std::filesystem::path copiedRunFixture(
    const std::string& folder, const std::string& fixture, const std::string& as = "project")
{
    const std::filesystem::path project = std::filesystem::path(folder) / as;
    std::filesystem::copy(
        std::filesystem::path(KIVO_FIXTURES_DIR) / "run" / fixture, project, std::filesystem::copy_options::recursive);
    return project;
}

// Whether a fixtures/run project runs as a plain program here: it has its
// main file and expected output and is not run inside the environment.
inline bool fixtureCompilesHere(const std::filesystem::path& fixture)
{
    return std::filesystem::exists(fixture / "App.kivo") && std::filesystem::exists(fixture / "expected-output.txt") &&
        readText(fixture / "args.txt").find("-ide") == std::string::npos;
}

// The fixtures/run projects that compile here, in name order.
inline std::vector<std::filesystem::path> runFixturesCompiledHere()
{
    std::vector<std::filesystem::path> fixtures;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(KIVO_FIXTURES_DIR) / "run"))
        if (fixtureCompilesHere(entry.path()))
            fixtures.push_back(entry.path());
    std::sort(fixtures.begin(), fixtures.end());
    return fixtures;
}

inline FS::Path drivePath(const std::filesystem::path& file)
{
    return FS::Path(KivoIDEDrive::shared(), KString::fromUtf8(file.string()));
}

inline std::vector<std::string> errorTexts(const Helium::ErrorList& errors)
{
    std::vector<std::string> out;
    for (const Helium::Error& error : errors)
        out.push_back(error.toString().toUtf8().toStdString());
    return out;
}

} // namespace KivoTest
