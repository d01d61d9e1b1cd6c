#pragma once

// Edits a test makes to a project's sources mechanically: a number inside a
// function body changed, a number property's type changed.

#include "core/tests/support/text_files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace KivoTest {

inline bool identifierChar(char c)
{
    return std::isalnum(uint8_t(c)) || c == '_';
}

// The project's source files (no states companions), sorted.
inline std::vector<std::filesystem::path> componentSources(const std::filesystem::path& project)
{
    std::vector<std::filesystem::path> sources;
    for (const auto& file : std::filesystem::recursive_directory_iterator(project)) {
        if (file.is_regular_file() && file.path().extension() == ".kivo" &&
            file.path().filename().string().find(".states.") == std::string::npos)
            sources.push_back(file.path());
    }
    std::sort(sources.begin(), sources.end());
    return sources;
}

// The first digit standing alone as a number after offset from, before
// limit; npos if none.
inline size_t loneDigit(const std::string& text, size_t from, size_t limit)
{
    for (size_t i = std::max<size_t>(from, 1); i + 1 < std::min(limit, text.size()); ++i) {
        const char before = text[i - 1];
        if (std::isdigit(uint8_t(text[i])) && !identifierChar(before) && before != '.' &&
            !identifierChar(text[i + 1]) && text[i + 1] != '.')
            return i;
    }
    return std::string::npos;
}

// Where "property Int <name>: " or "property Float <name>: " names its type
// in text (the type's offset and length), each one.
struct TypeSpot {
    size_t at;
    size_t length;
};
inline std::vector<TypeSpot> numberProperties(const std::string& text)
{
    std::vector<TypeSpot> spots;
    for (size_t at = text.find("property "); at != std::string::npos; at = text.find("property ", at + 1)) {
        if (at > 0 && identifierChar(text[at - 1]))
            continue;
        const size_t type = at + 9;
        for (const std::string name : {"Int ", "Float "}) {
            if (text.compare(type, name.size(), name) == 0)
                spots.push_back({type, name.size() - 1});
        }
    }
    return spots;
}

// The type at spot changed: Int to Float, Float to Int.
inline void changeType(std::string& text, const TypeSpot& spot)
{
    text.replace(spot.at, spot.length, text.compare(spot.at, spot.length, "Int") == 0 ? "Float" : "Int");
}

// In the first source file with a function holding a lone digit, that
// digit changed; false when no file has one.
inline bool editFunctionBody(const std::filesystem::path& project)
{
    for (const std::filesystem::path& source : componentSources(project)) {
        std::string text = readText(source);
        const size_t function = text.find("function ");
        if (function == std::string::npos)
            continue;
        const size_t digit = loneDigit(text, function + 9, text.size());
        if (digit == std::string::npos)
            continue;
        text[digit] = text[digit] == '9' ? '8' : char(text[digit] + 1);
        writeText(source, text);
        return true;
    }
    return false;
}

// The first Int or Float property's type changed, in a component file other
// than main where one has such a property; false when none has.
inline bool changePropertyType(const std::filesystem::path& project, const std::filesystem::path& main)
{
    std::vector<std::filesystem::path> sources = componentSources(project);
    std::stable_partition(
        sources.begin(), sources.end(), [&](const std::filesystem::path& file) { return file != main; });
    for (const std::filesystem::path& source : sources) {
        std::string text = readText(source);
        const std::vector<TypeSpot> spots = numberProperties(text);
        if (spots.empty())
            continue;
        changeType(text, spots.front());
        writeText(source, text);
        return true;
    }
    return false;
}

} // namespace KivoTest
