#pragma once

// The data of a cut-out character as its data file's entry 0 holds it: a
// version word, a header of six counts, the bone records (depth first), the
// image names, the animations, the configuration tags, the named values,
// the channel table and the channel records. Every count, offset and name
// is checked once when the data is taken; a failed check leaves no data, so
// nothing of it is drawn and its animations end at once.

#include <cstddef>
#include <cstdint>
#include <string_view>

class CharacterData {
public:
    // One bone record, 14 little-endian words.
    struct Bone {
        float x = 0;
        float y = 0;
        float directionX = 0;
        float directionY = 0;
        int32_t image = -1; // the first image's index, -1 for none
        uint32_t drawMask = 0;
        uint32_t subtreeMask = 0;
        float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0; // the image's placement
        uint32_t children = 0;
    };
    static_assert(sizeof(Bone) == 56);

    // The channels of a bone in one animation.
    enum Channel : uint32_t {
        Rotation = 0,
        TranslationX = 1,
        TranslationY = 2,
        Scale = 3,
        Image = 4
    };
    static constexpr uint32_t ChannelCount = 5;

    // Takes entry 0's bytes (not copied: they must outlive the data). False,
    // with no data kept, when a check fails.
    bool load(const char* entry, size_t size);
    bool isValid() const { return m_base != nullptr; }
    // Why the last load failed (empty after a successful one).
    std::string_view failure() const { return m_failure; }

    uint32_t boneCount() const { return m_bones; }
    uint32_t imageCount() const { return m_images; }
    uint32_t animationCount() const { return m_animations; }
    Bone bone(uint32_t index) const;
    std::string_view imageName(uint32_t index) const;
    std::string_view animationName(uint32_t index) const;
    // The length in ms of an animation's own timeline (0 for a bad index).
    uint32_t animationLength(int32_t animation) const;
    // Linear searches: -1, or 0 for a tag, when the name is not listed.
    int32_t animationIndex(std::string_view name) const;
    uint32_t configurationBit(std::string_view tag) const;

    // A value channel (0 to 3) at position p: each key gives the length of
    // the stretch that ends at its value; 0 without the channel.
    float valueAt(int32_t animation, uint32_t bone, uint32_t channel, float p) const;
    // The image offset of the last image key whose (absolute) time is not
    // past p; 0 without the channel.
    int32_t imageAt(int32_t animation, uint32_t bone, float p) const;

private:
    uint32_t word(uint64_t offset) const; // a word of the header area; offset checked by the loader
    std::string_view nameAt(uint32_t offset) const;
    // The channel record's offset and key count, 0 and 0 without one.
    uint32_t channel(int32_t animation, uint32_t bone, uint32_t channel, uint32_t* keys) const;
    bool fail(const char* why);

    const char* m_base = nullptr; // the header (the word after the version)
    uint64_t m_size = 0; // bytes from the header to the entry's end
    uint32_t m_bones = 0;
    uint32_t m_images = 0;
    uint32_t m_animations = 0;
    uint32_t m_tags = 0;
    uint32_t m_values = 0;
    uint64_t m_boneTable = 0, m_imageTable = 0, m_animationTable = 0, m_tagTable = 0, m_valueTable = 0,
             m_channelTable = 0;
    const char* m_failure = "";
};
