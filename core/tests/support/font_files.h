#pragma once

#include "core/fs/drive.h"
#include "core/fs/path.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace KivoTest {

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeBytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A font file with its name table replaced: family and style (ids 1 and 2,
// and the typographic ids 16 and 17), full name (4) and PostScript name (6),
// as Windows English UTF-16 records. The new table is appended and the
// table directory points at it; checksums are not kept (readers ignore them).
inline std::string renamedFont(std::string font, const std::string& family, const std::string& style,
    const std::string& fullName, const std::string& postScriptName)
{
    auto u16 = [](const std::string& s, size_t at) { return uint16_t((uint8_t(s[at]) << 8) | uint8_t(s[at + 1])); };
    auto put16 = [](std::string& s, uint16_t v) {
        s.push_back(char(v >> 8));
        s.push_back(char(v & 0xFF));
    };
    auto set32 = [](std::string& s, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s[at + size_t(i)] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    const struct {
        uint16_t id;
        std::string text;
    } records[] = {{1, family}, {2, style}, {4, fullName}, {6, postScriptName}, {16, family}, {17, style}};
    std::string strings, table;
    put16(table, 0);
    put16(table, uint16_t(std::size(records)));
    put16(table, uint16_t(6 + 12 * std::size(records)));
    for (const auto& record : records) {
        std::string text;
        for (char c : record.text)
            put16(text, uint16_t(uint8_t(c)));
        put16(table, 3);
        put16(table, 1);
        put16(table, 0x409);
        put16(table, record.id);
        put16(table, uint16_t(text.size()));
        put16(table, uint16_t(strings.size()));
        strings += text;
    }
    table += strings;
    while (font.size() % 4)
        font.push_back('\0');
    const uint32_t offset = uint32_t(font.size());
    const uint16_t tables = font.size() >= 12 ? u16(font, 4) : 0;
    for (uint16_t i = 0; i < tables; ++i) {
        const size_t entry = 12 + 16 * size_t(i);
        if (entry + 16 <= font.size() && font.compare(entry, 4, "name") == 0) {
            set32(font, entry + 8, offset);
            set32(font, entry + 12, uint32_t(table.size()));
        }
    }
    return font + table;
}

// A watchable drive over a folder of the file system. A file's content holds
// its bytes and, as entry 6, the text of its ".kivometa" side file when there
// is one; notify() calls the watchers as the drive would on a change.
class FontFolderDrive : public FS::Drive {
public:
    explicit FontFolderDrive(std::string root) : FS::Drive(CanWatch), m_root(std::move(root)) { }

    PackFile::Content file(const KString& path) override
    {
        const std::string native = m_root + "/" + path.toStdString();
        struct stat info;
        if (::stat(native.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return PackFile::Content();
        const std::string bytes = readBytes(native);
        PackFile::Content content;
        if (bytes.empty())
            return content;
        content.appendSection(0, KString(bytes.data(), int(bytes.size())));
        if (::stat((native + ".kivometa").c_str(), &info) == 0) {
            const std::string side = readBytes(native + ".kivometa");
            content.appendSection(6, KString(side.data(), int(side.size())));
        }
        return content;
    }

    std::vector<KString> entryList(const KString& path, unsigned flags) override
    {
        std::vector<KString> names;
        const std::string native = m_root + "/" + path.toStdString();
        if (DIR* dir = ::opendir(native.c_str())) {
            while (dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                struct stat info;
                const bool isDir = ::stat((native + "/" + name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
                if ((isDir && (flags & Dirs)) || (!isDir && (flags & Files)))
                    names.push_back(KString(name.data(), int(name.size())));
            }
            ::closedir(dir);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    bool isDir(const KString& path) override
    {
        struct stat info;
        return ::stat((m_root + "/" + path.toStdString()).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    void addWatcher(const KString& path, const FS::Watcher& watcher) override { m_watchers.push_back({path, watcher}); }

    void removeWatcher(const KString& path, const FS::Watcher& watcher) override
    {
        for (auto it = m_watchers.begin(); it != m_watchers.end(); ++it)
            if (it->first == path && it->second == watcher) {
                m_watchers.erase(it);
                return;
            }
    }

    size_t watcherCount() const { return m_watchers.size(); }

    void notify()
    {
        const auto watchers = m_watchers;
        for (const auto& [path, watcher] : watchers)
            watcher.callback(this, path, watcher.userData);
    }

private:
    std::string m_root;
    std::vector<std::pair<KString, FS::Watcher>> m_watchers;
};

} // namespace KivoTest
