#pragma once

// What the compile tests ask of a project on disk: a file's path on the
// project drive, and a compile's errors as the texts a user reads.

#include "compiler/components/compile_errors.h"
#include "core/fs/path.h"
#include "core/string/kstring.h"
#include "ide/project/drives/ide_drive.h"

#include <filesystem>
#include <string>
#include <vector>

namespace KivoTest {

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
