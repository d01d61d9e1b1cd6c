#pragma once

#include "core/result/kresult.h"

#include <cstdint>
#include <string>

// A tile server's URL template: http or https, with "{z}", "{x}" and "{y}"
// and optionally "{token}", which takes the access token percent-encoded.
class MapTileTemplate {
public:
    static KResult<MapTileTemplate> parse(const std::string& text);

    const std::string& text() const { return m_text; }
    bool needsToken() const;
    // The URL of one tile; fails for a zoom outside 0 ... 22 or a column or
    // row outside 0 ... 2^z - 1.
    KResult<std::string> url(int z, int64_t x, int64_t y, const std::string& token) const;

    static std::string percentEncode(const std::string& text);

private:
    std::string m_text;
};
