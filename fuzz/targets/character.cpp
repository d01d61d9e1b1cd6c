// Character data (entry 0 of a character's data file): every input is
// checked by the reader; one that passes is then read whole, as the pose and
// the paint would: every bone, name, lookup and channel sample.

#include "runtime/animation/character_data.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CharacterData character;
    if (!character.load(reinterpret_cast<const char*>(data), size))
        return 0;
    volatile float sink = 0;
    for (uint32_t i = 0; i < character.imageCount() && i < 64; ++i)
        sink = sink + float(character.imageName(i).size());
    const uint32_t bones = character.boneCount() < 256 ? character.boneCount() : 256;
    for (uint32_t b = 0; b < bones; ++b) {
        const CharacterData::Bone bone = character.bone(b);
        sink = sink + bone.x + float(bone.children);
    }
    const uint32_t animations = character.animationCount() < 16 ? character.animationCount() : 16;
    for (uint32_t a = 0; a < animations; ++a) {
        (void)character.animationIndex(character.animationName(a));
        const auto length = float(character.animationLength(int32_t(a)));
        for (uint32_t b = 0; b < bones; ++b) {
            for (const float p : {0.0f, length * 0.5f, length, length + 1}) {
                for (uint32_t k = 0; k < CharacterData::Image; ++k)
                    sink = sink + character.valueAt(int32_t(a), b, k, p);
                sink = sink + float(character.imageAt(int32_t(a), b, p));
            }
        }
    }
    (void)character.configurationBit("armed");
    return 0;
}
