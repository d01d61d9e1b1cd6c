#pragma once

#include <cstdint>

class KString;

// What a texture's load hints text asks for: "maxTextureWidth = 150;
// maxTextureHeight = 50; evictable = false".
struct TextureLoadLimits {
    static constexpr int32_t NotEvictable = 0x1;

    int32_t flags = 0;
    int32_t maxTextureWidth = 0; // 0: no limit
    int32_t maxTextureHeight = 0;

    bool operator==(const TextureLoadLimits&) const = default;

    // Members are name = number, true or false, separated by ";" or line
    // ends; unknown names are ignored and a malformed member is skipped up
    // to the next separator.
    static TextureLoadLimits parse(const KString& hints);
};
