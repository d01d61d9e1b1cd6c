#pragma once

#include "core/fs/drive.h"

#include <map>

// A writable drive over a map of path texts to file bytes, for tests that
// save files. Folders are the prefixes of the stored paths.
class MapDrive : public FS::Drive {
public:
    MapDrive() : FS::Drive(FS::Drive::InMemory) { }

    bool rawFileExists(const KString& path) override { return files.count(path.toStdString()) != 0; }
    KString rawFile(const KString& path) override
    {
        auto found = files.find(path.toStdString());
        return found == files.end() ? KString() : KString(found->second.data(), int(found->second.size()));
    }
    KResult<void> tryWriteRawFile(const KString& path, const KString& data) override
    {
        std::string bytes;
        for (int i = 0; i < data.length(); ++i)
            bytes.push_back(char(data.at(i).ucs));
        files[path.toStdString()] = bytes;
        return {};
    }

    std::map<std::string, std::string> files;
};
