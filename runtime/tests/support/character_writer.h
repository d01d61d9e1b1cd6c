#pragma once

// Writes character data (entry 0 of a character's data file) from a plain
// description, for the tests and the fuzz seeds.

#include "runtime/animation/character_data.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace KivoTest {

struct CharacterSpec {
    struct Channel {
        uint32_t animation = 0;
        uint32_t bone = 0;
        uint32_t channel = 0; // 0 to 3 value keys, 4 image keys
        std::vector<std::pair<uint32_t, float>> values; // (duration, value)
        std::vector<std::pair<uint32_t, int32_t>> images; // (absolute time, image offset)
    };
    std::vector<CharacterData::Bone> bones; // depth first, children counts filled in
    std::vector<std::string> images;
    std::vector<std::pair<std::string, uint32_t>> animations; // (name, length in ms)
    std::vector<std::pair<std::string, uint32_t>> tags; // (name, bit number)
    std::vector<std::pair<std::string, uint32_t>> values;
    std::vector<Channel> channels;
};

// The entry's bytes: version 1, the header, the tables, the channel records
// and the names.
std::string writeCharacterEntry(const CharacterSpec& spec);

// Three bones (a root carrying image 0 with two children: an arm carrying
// image 1, drawn only under the tag "armed", and a leg without an image), two
// images and two animations ("wave", 1000 ms; "nod", 400 ms): the figure the
// tests pose.
CharacterSpec threeBoneCharacter();

} // namespace KivoTest
