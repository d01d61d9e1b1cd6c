#pragma once

#include "compiler/tests/support/map_drive.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

// A map drive whose files have stamps the test sets: each write stamps the
// file with the test's clock (nowNs), as a file system stamps a write with
// its clock's tick, so two writes at one nowNs leave the same stamp. A file
// written with stamps off has none (as an unsaved text held in memory).
// Counts the reads of each file.
class StampedMapDrive : public MapDrive {
public:
    void write(const std::string& path, const std::string& bytes)
    {
        files[path] = bytes;
        if (!stamping) {
            stampOf.erase(path);
            return;
        }
        FS::FileStamp& stamp = stampOf[path];
        stamp.device = 1;
        stamp.inode = inodeOf.try_emplace(path, inodeOf.size() + 1).first->second;
        stamp.size = bytes.size();
        stamp.modifiedNs = nowNs;
        stamp.changedNs = nowNs;
    }
    KString rawFile(const KString& path) override
    {
        ++reads[path.toStdString()];
        return MapDrive::rawFile(path);
    }
    std::optional<FS::FileStamp> stamp(const KString& path) override
    {
        const auto found = stampOf.find(path.toStdString());
        return found == stampOf.end() ? std::nullopt : std::optional<FS::FileStamp>(found->second);
    }

    int64_t nowNs = 0;
    bool stamping = true;
    std::map<std::string, int> reads;

private:
    std::map<std::string, FS::FileStamp> stampOf;
    std::map<std::string, uint64_t> inodeOf;
};
