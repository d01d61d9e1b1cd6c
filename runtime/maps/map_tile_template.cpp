/*
 * Checks a tile URL template once, in parse, and then fills it in for single tiles. Because parse
 * has tested scheme, host and placeholders, url tests just the tile numbers it is given. Both hand
 * bad input back as a KError result.
 */
#include "runtime/maps/map_tile_template.h"

#include <cctype>

namespace {

bool startsWithAsciiInsensitive(const std::string& text, const char* prefix)
{
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i])
            return false;
    }
    return true;
}

void replaceAll(std::string& text, const std::string& key, const std::string& value)
{
    // The search resumes behind the inserted value, so a value that contains its own key is not
    // expanded again and the loop ends.
    for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
        text.replace(at, key.size(), value);
}

} // namespace

KResult<MapTileTemplate> MapTileTemplate::parse(const std::string& text)
{
    const bool http = startsWithAsciiInsensitive(text, "http://");
    const bool https = startsWithAsciiInsensitive(text, "https://");
    if (!http && !https)
        return KError(KErrorCode::InvalidArgument, "A tile URL template must start with http:// or https://");
    const size_t hostStart = http ? 7 : 8;
    if (text.size() <= hostStart || text[hostStart] == '/' || text[hostStart] == '{')
        return KError(KErrorCode::InvalidArgument, "A tile URL template needs a host");
    for (const char* key : {"{z}", "{x}", "{y}"}) {
        if (text.find(key) == std::string::npos)
            return KError(
                KErrorCode::InvalidArgument, KString::fromUtf8(std::string("A tile URL template needs ") + key));
    }
    for (unsigned char c : text) {
        if (c <= ' ' || c == 0x7F)
            return KError(KErrorCode::InvalidArgument, "A tile URL template holds no blanks or control characters");
    }
    MapTileTemplate result;
    result.m_text = text;
    return result;
}

bool MapTileTemplate::needsToken() const
{
    return m_text.find("{token}") != std::string::npos;
}

std::string MapTileTemplate::percentEncode(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep isalnum defined and both hex indexes within 0 ... 15: '/' is 0x2F and
    // becomes "%2F".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

KResult<std::string> MapTileTemplate::url(int z, int64_t x, int64_t y, const std::string& token) const
{
    if (z < 0 || z > 22)
        return KError(KErrorCode::InvalidArgument, "Tile zoom out of range");
    // At zoom 2 count is 4, so columns and rows 0 ... 3 pass. A column from a repeated copy of the
    // world has to be wrapped before it comes here.
    const int64_t count = int64_t(1) << z;
    if (x < 0 || x >= count || y < 0 || y >= count)
        return KError(KErrorCode::InvalidArgument, "Tile column or row out of range");
    std::string out = m_text;
    replaceAll(out, "{z}", std::to_string(z));
    replaceAll(out, "{x}", std::to_string(x));
    replaceAll(out, "{y}", std::to_string(y));
    replaceAll(out, "{token}", percentEncode(token));
    return out;
}
