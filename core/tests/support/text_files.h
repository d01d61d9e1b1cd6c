#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace KivoTest {

// A file's bytes written whole (the folder must exist).
inline void writeText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A file's bytes, empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the first from in the file with to; false when it has none.
inline bool replaceInFile(const std::filesystem::path& path, const std::string& from, const std::string& to)
{
    std::string text = readText(path);
    const size_t at = text.find(from);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    writeText(path, text);
    return true;
}

} // namespace KivoTest
