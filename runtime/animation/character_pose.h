#pragma once

// The pose of a character: one record per bone that the character's
// animations add into for each clock time, and the placement of the bone
// tree under that pose (each drawn image's transform).

#include "core/geometry/matrix4.h"
#include "runtime/animation/character_data.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

class CharacterPose {
public:
    struct Record {
        float rotation = 0; // degrees added
        float dx = 0;
        float dy = 0;
        float scaleX = 0; // the bone is drawn with 1 + scaleX
        float scaleY = 0;
        int32_t image = 0; // added to the bone's image index
    };

    // What one animation step asks of the pose.
    struct Step {
        std::string_view pose; // the animation's name in the data
        float factor = 0; // 1 - factor weighs the animation's values
        float speed = 1;
        bool reverse = false;
        int32_t elapsed = 0; // ms into the run
        int32_t runStart = 0; // the run's start on the animation clock
    };

    // One image to draw: the unit square maps through transform onto the
    // image's rectangle.
    struct Placement {
        uint32_t bone = 0;
        int32_t image = -1;
        Matrix4 transform;
    };

    // Zeroed records for the data's bones and a stamp of 0; no data (or data
    // that failed its checks) leaves none.
    void reset(const CharacterData* data);
    const CharacterData* data() const { return m_data; }
    uint32_t stamp() const { return m_stamp; }
    uint32_t recordCount() const { return uint32_t(m_records.size()); }
    const Record& record(uint32_t bone) const { return m_records.at(bone); }

    // Adds one animation's contribution for its clock time: the first step
    // of a later clock time starts from a zero pose. Answers -1 while the
    // run goes on, else the leftover ms; without data, without the named
    // animation or with a speed that gives no usable run length (0, negative,
    // not finite) the run ends at once with all its time left over.
    int32_t apply(const Step& step);

    // The images of the bone tree under the pose, in file order, starting
    // from base. mask 0 without a configuration; a bone whose draw mask
    // misses it is not drawn, a bone whose subtree mask misses it is skipped
    // with its descendants. imageSize gives an image's pixel size (0 by 0
    // while it is not loaded). The tree is walked with an explicit stack.
    std::vector<Placement> place(
        uint32_t mask, const Matrix4& base, const std::function<void(int32_t image, int* w, int* h)>& imageSize) const;

private:
    const CharacterData* m_data = nullptr;
    uint32_t m_stamp = 0;
    std::vector<Record> m_records;
};
