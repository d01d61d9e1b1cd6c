/*
 * Packs a character description into the bytes of a data entry, and builds the small figure that
 * serves as its input. The writer makes one pass over a growing string: counts, bones, named
 * tables, a zeroed channel table, the channel records and last the names. A word that points at
 * something written later starts as a slot and is patched once the target's position is known. The
 * offsets put into slots count from just after the version word.
 */
#include "support/character_writer.h"

#include <cstring>

namespace KivoTest {

namespace {

// Uses the machine's own byte order, as setWord does, so a word appended here can be patched
// there.
void putWord(std::string& out, uint32_t w)
{
    char bytes[4];
    std::memcpy(bytes, &w, 4);
    out.append(bytes, 4);
}

void setWord(std::string& out, size_t at, uint32_t w)
{
    std::memcpy(out.data() + at, &w, 4);
}

} // namespace

std::string writeCharacterEntry(const CharacterSpec& spec)
{
    const auto bones = uint32_t(spec.bones.size());
    const auto animations = uint32_t(spec.animations.size());
    std::string out;
    putWord(out, 1); // version
    // Offsets are measured from here: behind the four-byte version, a target at byte 104 is stored
    // as 100.
    const size_t base = out.size();
    for (uint32_t w :
        {bones, uint32_t(spec.images.size()), 0u, animations, uint32_t(spec.tags.size()), uint32_t(spec.values.size())})
        putWord(out, w);
    // Bones go out as their in-memory bytes, padding included, so the entry follows the struct
    // layout of this build.
    for (const CharacterData::Bone& bone : spec.bones) {
        char bytes[sizeof bone];
        std::memcpy(bytes, &bone, sizeof bone);
        out.append(bytes, sizeof bone);
    }
    // Name slots, filled when the names are appended at the end.
    std::vector<std::pair<size_t, std::string>> names;
    auto nameSlot = [&](const std::string& name, uint32_t highBits) {
        names.emplace_back(out.size(), name);
        putWord(out, highBits);
    };
    for (const std::string& image : spec.images)
        nameSlot(image, 0);
    for (const auto& [name, length] : spec.animations) {
        nameSlot(name, 0);
        putWord(out, length);
    }
    // The bit number sits above the low 27 bits, which stay free for the name's offset: bit 1
    // gives 0x08000000.
    for (const auto& [name, bit] : spec.tags)
        nameSlot(name, bit << 27);
    for (const auto& [name, value] : spec.values) {
        nameSlot(name, 0);
        putWord(out, value);
    }
    const size_t table = out.size();
    // A channel without a record keeps its zero here.
    out.append(size_t(animations) * bones * CharacterData::ChannelCount * 4, '\0');
    for (const CharacterSpec::Channel& c : spec.channels) {
        // Rows run by animation, then bone: animation 1, bone 2 of three bones is row 1 * 3 + 2 =
        // 5, and the channel picks the word in that row.
        const size_t slot =
            table + ((size_t(c.animation) * bones + c.bone) * CharacterData::ChannelCount + c.channel) * 4;
        if (slot + 4 > out.size())
            continue;
        setWord(out, slot, uint32_t(out.size() - base));
        const bool image = c.channel == CharacterData::Image;
        putWord(out, uint32_t(image ? c.images.size() : c.values.size()));
        putWord(out, 0);
        if (image) {
            for (const auto& [time, offset] : c.images) {
                putWord(out, time);
                putWord(out, uint32_t(offset));
            }
        } else {
            for (const auto& [duration, value] : c.values) {
                uint32_t bits;
                std::memcpy(&bits, &value, 4);
                putWord(out, duration);
                putWord(out, bits);
            }
        }
    }
    // The slot already holds the high bits, so they are read back and combined with the offset
    // instead of being overwritten.
    for (const auto& [slot, name] : names) {
        uint32_t high;
        std::memcpy(&high, out.data() + slot, 4);
        setWord(out, slot, high | uint32_t(out.size() - base));
        out.append(name);
        out.push_back('\0');
    }
    return out;
}

CharacterSpec threeBoneCharacter()
{
    CharacterSpec spec;
    CharacterData::Bone root;
    root.x = 100;
    root.y = 50;
    root.directionX = 1;
    root.image = 0;
    root.drawMask = 1;
    // The union of the root's own mask 1, the arm's 2 and the leg's 1.
    root.subtreeMask = 3;
    root.children = 2;
    CharacterData::Bone arm;
    arm.x = 10;
    arm.directionX = 1;
    arm.image = 1;
    arm.drawMask = 2; // drawn only under the second tag
    arm.subtreeMask = 2;
    CharacterData::Bone leg;
    leg.y = 20;
    leg.directionY = 1;
    leg.image = -1;
    leg.drawMask = 1;
    leg.subtreeMask = 1;
    spec.bones = {root, arm, leg};
    spec.images = {"body.png", "arm.png"};
    spec.animations = {{"wave", 1000}, {"nod", 400}};
    spec.tags = {{"plain", 0}, {"armed", 1}};
    spec.values = {{"fps", 30}};
    CharacterSpec::Channel rotation;
    rotation.animation = 0;
    rotation.bone = 1;
    rotation.channel = CharacterData::Rotation;
    // The durations 0 + 500 + 500 fill the 1000 of "wave".
    rotation.values = {{0, 10}, {500, 30}, {500, 10}}; // 10 -> 30 -> 10
    CharacterSpec::Channel move;
    move.animation = 0;
    move.bone = 0;
    move.channel = CharacterData::TranslationX;
    move.values = {{1000, 100}};
    CharacterSpec::Channel scale;
    scale.animation = 0;
    scale.bone = 0;
    scale.channel = CharacterData::Scale;
    scale.values = {{1000, 1}};
    CharacterSpec::Channel swap;
    swap.animation = 0;
    swap.bone = 0;
    swap.channel = CharacterData::Image;
    swap.images = {{0, 0}, {600, 1}}; // the second image from 600 on
    CharacterSpec::Channel nod;
    nod.animation = 1;
    nod.bone = 2;
    nod.channel = CharacterData::TranslationY;
    nod.values = {{400, 8}};
    spec.channels = {rotation, move, scale, swap, nod};
    return spec;
}

} // namespace KivoTest
