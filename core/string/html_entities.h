#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The named character references of HTML 4.01, plus "apos".
class HtmlEntities {
public:
    struct Entry {
        std::string_view name;
        uint16_t codePoint;
    };

    // The code point of a reference name (without "&" and ";"), matched
    // case-sensitively; -1 when the name is not known.
    static int codePoint(std::string_view name);

    static const Entry* table();
    static size_t count();
};
