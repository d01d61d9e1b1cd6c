#pragma once

// What the compile tests ask of a project on disk: a copy of a fixture
// project to edit, a file's path on the project drive, and a compile's
// errors as the texts a user reads.

#include "compiler/components/compile_errors.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "ide/project/drives/ide_drive.h"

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
