/*
 * Checks a character's binary entry once and then answers lookups straight from its bytes. load
 * lays the tables out one after another, then verifies names, the bone tree, channel records and
 * image indexes; a failing check goes through fail, which leaves the object empty. The lookups
 * test only their indexes and rely on load for the offsets they read. Nothing is copied, so the
 * entry must stay in place and unchanged while the object is used.
 */
#include "runtime/animation/character_data.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint64_t HeaderWords = 6;
constexpr uint64_t BoneBytes = sizeof(CharacterData::Bone);
// A tag word packs two numbers: the low 27 bits are the name's offset, the top 5 a bit number from
// 0 to 31. The word 0x18000040 means the name at 0x40 and bit 3, so configurationBit returns 8.
constexpr uint32_t TagOffsetMask = (1u << 27) - 1;

} // namespace

// Zero counts are enough to shut off the lookups, so the table offsets may keep old values. The
// reason is stored as a pointer and must be a string literal or live as long.
bool CharacterData::fail(const char* why)
{
    m_base = nullptr;
    m_size = 0;
    m_bones = m_images = m_animations = m_tags = m_values = 0;
    m_failure = why;
    return false;
}

// Copied bytewise because the entry need not be aligned to four bytes; the result is in the host's
// byte order.
uint32_t CharacterData::word(uint64_t offset) const
{
    uint32_t w;
    std::memcpy(&w, m_base + offset, 4);
    return w;
}

std::string_view CharacterData::nameAt(uint32_t offset) const
{
    // Checked by the loader: the offset and a NUL after it lie inside.
    const char* at = m_base + offset;
    return std::string_view(at, std::strlen(at));
}

bool CharacterData::load(const char* entry, size_t size)
{
    // Drops what an earlier load left, so a repeated load starts empty.
    fail("");
    if (!entry || size < 4 + HeaderWords * 4)
        return fail("shorter than its header");
    m_base = entry + 4; // the version word is not read
    m_size = uint64_t(size) - 4;
    // The word at byte 8 is passed over, though the header size includes it.
    const uint32_t bones = word(0), images = word(4), animations = word(12), tags = word(16), values = word(20);

    // The tables, in file order; each must fit what is left (64-bit sums of
    // 32-bit counts cannot overflow).
    uint64_t at = HeaderWords * 4;
    auto table = [&](uint64_t count, uint64_t bytes, uint64_t* start) {
        *start = at;
        // at never exceeds m_size, so the subtraction cannot wrap. With 2 bones and 3 images the
        // bone table runs from 24 to 136, the image table from 136 to 148, and the animations
        // start at 148.
        if (count * bytes > m_size - at)
            return false;
        at += count * bytes;
        return true;
    };
    if (!table(bones, BoneBytes, &m_boneTable) || !table(images, 4, &m_imageTable) ||
        !table(animations, 8, &m_animationTable) || !table(tags, 4, &m_tagTable) || !table(values, 8, &m_valueTable) ||
        !table(uint64_t(animations) * bones, ChannelCount * 4, &m_channelTable))
        return fail("a count does not fit the entry");
    // Set before the remaining checks because bone(), which they use, answers from m_bones; a
    // later failure clears the counts again.
    m_bones = bones;
    m_images = images;
    m_animations = animations;
    m_tags = tags;
    m_values = values;

    auto validName = [&](uint32_t offset) {
        // The range test must come first to keep the search length positive. A NUL found here is
        // what lets nameAt use strlen.
        return offset < m_size && std::memchr(m_base + offset, 0, size_t(m_size - offset)) != nullptr;
    };
    for (uint32_t i = 0; i < images; ++i) {
        if (!validName(word(m_imageTable + 4ull * i)))
            return fail("an image name lies outside the entry");
    }
    for (uint32_t i = 0; i < animations; ++i) {
        if (!validName(word(m_animationTable + 8ull * i)))
            return fail("an animation name lies outside the entry");
    }
    for (uint32_t i = 0; i < tags; ++i) {
        if (!validName(word(m_tagTable + 4ull * i) & TagOffsetMask))
            return fail("a configuration tag lies outside the entry");
    }
    for (uint32_t i = 0; i < values; ++i) {
        if (!validName(word(m_valueTable + 8ull * i)))
            return fail("a value name lies outside the entry");
    }

    // The tree: walked with a stack of the children still to come, so that
    // the file's depth costs memory, not calls. Every bone is reached once
    // and the children counts add up to the bone count.
    if (bones > 0) {
        // Each entry counts the children its bone still expects. Children counts 2, 1, 0, 0 visit
        // bones 1 and 2, close both, return to the root for bone 3 and end with cursor at 4, the
        // bone count.
        std::vector<uint32_t> pending{bone(0).children};
        uint32_t cursor = 1;
        while (!pending.empty()) {
            if (pending.back() == 0) {
                pending.pop_back();
                continue;
            }
            --pending.back();
            if (cursor >= bones)
                return fail("the children counts exceed the bone count");
            pending.push_back(bone(cursor).children);
            ++cursor;
        }
        if (cursor != bones)
            return fail("bones lie outside the tree");
    }

    // Channel records inside the entry, and every image the bones can show
    // (their own index plus an image key's offset) in -1 .. I - 1.
    const int64_t lastImage = int64_t(images) - 1;
    for (uint32_t b = 0; b < bones; ++b) {
        // Held in 64 bits so that adding a key's offset below cannot wrap. Without images
        // lastImage is -1, and only "none" passes.
        const int64_t own = bone(b).image;
        if (own < -1 || own > lastImage)
            return fail("a bone's image index is out of range");
        for (uint32_t a = 0; a < animations; ++a) {
            for (uint32_t k = 0; k < ChannelCount; ++k) {
                // Ordered by animation, then bone, then channel: with 4 bones, animation 1, bone
                // 2, channel 3 is entry (1 * 4 + 2) * 5 + 3 = 33, at byte 132 of the table. Offset
                // 0 marks an absent channel.
                const uint32_t offset = word(m_channelTable + ((uint64_t(a) * bones + b) * ChannelCount + k) * 4);
                if (offset == 0)
                    continue;
                // A record has 8 bytes ahead of its keys, the first word being the key count; each
                // key takes another 8.
                if (offset > m_size || m_size - offset < 8)
                    return fail("a channel record lies outside the entry");
                const uint64_t keys = word(offset);
                if (keys * 8 > m_size - offset - 8)
                    return fail("a channel's keys lie outside the entry");
                if (k != Image)
                    continue;
                for (uint64_t i = 0; i < keys; ++i) {
                    // Key offsets are signed: a bone with image 2 shows image 1 for -1 and nothing
                    // for -3.
                    const int64_t shown = own + int32_t(word(offset + 8 + i * 8 + 4));
                    if (shown < -1 || shown > lastImage)
                        return fail("an image key gives an image out of range");
                }
            }
        }
    }
    m_failure = "";
    return true;
}

// An index past the end yields the default record: no image, no children and an identity
// placement.
CharacterData::Bone CharacterData::bone(uint32_t index) const
{
    Bone record;
    if (index < m_bones)
        std::memcpy(&record, m_base + m_boneTable + uint64_t(index) * BoneBytes, sizeof record);
    return record;
}

std::string_view CharacterData::imageName(uint32_t index) const
{
    return index < m_images ? nameAt(word(m_imageTable + 4ull * index)) : std::string_view();
}

std::string_view CharacterData::animationName(uint32_t index) const
{
    return index < m_animations ? nameAt(word(m_animationTable + 8ull * index)) : std::string_view();
}

uint32_t CharacterData::animationLength(int32_t animation) const
{
    if (animation < 0 || uint32_t(animation) >= m_animations)
        return 0;
    return word(m_animationTable + 8ull * uint32_t(animation) + 4);
}

int32_t CharacterData::animationIndex(std::string_view name) const
{
    for (uint32_t i = 0; i < m_animations; ++i) {
        // The first match wins when a name occurs twice.
        if (animationName(i) == name)
            return int32_t(i);
    }
    return -1;
}

uint32_t CharacterData::configurationBit(std::string_view tag) const
{
    for (uint32_t i = 0; i < m_tags; ++i) {
        const uint32_t w = word(m_tagTable + 4ull * i);
        if (nameAt(w & TagOffsetMask) == tag)
            return 1u << (w >> 27);
    }
    return 0;
}

uint32_t CharacterData::channel(int32_t animation, uint32_t bone, uint32_t k, uint32_t* keys) const
{
    *keys = 0;
    if (animation < 0 || uint32_t(animation) >= m_animations || bone >= m_bones || k >= ChannelCount)
        return 0;
    const uint32_t offset = word(m_channelTable + ((uint64_t(animation) * m_bones + bone) * ChannelCount + k) * 4);
    if (offset != 0)
        *keys = word(offset);
    return offset;
}

float CharacterData::valueAt(int32_t animation, uint32_t bone, uint32_t k, float p) const
{
    uint32_t keys = 0;
    // Image keys hold integers, so that channel is kept away from the float reading below and
    // gives 0.
    const uint32_t offset = k < Image ? channel(animation, bone, k, &keys) : 0;
    float e = 0;
    for (uint32_t i = 0; i < keys; ++i) {
        const uint64_t key = offset + 8 + uint64_t(i) * 8;
        const auto duration = float(word(key));
        float value;
        const uint32_t bits = word(key + 4);
        std::memcpy(&value, &bits, 4);
        // Keys (100, 10) and (50, 20) at p = 125: the first is passed, leaving p = 25 and e = 10,
        // and the second gives 10 + 25 * 10 / 50 = 15. Past the last key its value holds. A key of
        // length 0 is a jump, handled apart to avoid dividing by zero.
        if (p > duration) {
            p -= duration;
            e = value;
        } else if (duration != 0) {
            return e + p * (value - e) / duration;
        } else {
            e = value;
        }
    }
    return e;
}

int32_t CharacterData::imageAt(int32_t animation, uint32_t bone, float p) const
{
    uint32_t keys = 0;
    const uint32_t offset = channel(animation, bone, Image, &keys);
    int32_t image = 0;
    for (uint32_t i = 0; i < keys; ++i) {
        const uint64_t key = offset + 8 + uint64_t(i) * 8;
        // Stops at the first later key, so times must ascend: with keys at 0, 200 and 500, p = 300
        // picks the second. Before the first key the offset stays 0, which means the bone's own
        // image.
        if (float(word(key)) > p)
            break;
        image = int32_t(word(key + 4));
    }
    return image;
}
