/*
 * Sums animations into one record per bone and turns the result into image transforms. reset binds
 * the data and sizes the records, apply adds one weighted animation per call, and place walks the
 * bone tree and reads the records to build the draw list. The stamp ties the apply calls together:
 * steps with an equal stamp add up, while a larger one starts over from zero.
 */
#include "runtime/animation/character_pose.h"

#include <cmath>
#include <limits>

void CharacterPose::reset(const CharacterData* data)
{
    m_data = data && data->isValid() ? data : nullptr;
    m_stamp = 0;
    // One record per bone, so apply and place can use the same index for both.
    m_records.assign(m_data ? m_data->boneCount() : 0, Record());
}

int32_t CharacterPose::apply(const Step& step)
{
    const int32_t t = step.elapsed;
    if (!m_data)
        return t;
    const int32_t animation = m_data->animationIndex(step.pose);
    if (animation < 0)
        return t;
    const float speed = step.speed;
    // The negated comparison also turns away NaN, which a test for speed <= 0 would let through.
    if (!(speed > 0) || !std::isfinite(speed))
        return t;
    // The run's length: the timeline's length at this speed, saturated.
    const double length = std::trunc(double(float(m_data->animationLength(animation)) / speed));
    const auto f =
        length >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max() : int32_t(length);
    // Elapsed time is capped at the run's length, so a finished run stamps its end, not the
    // present time. With a timeline of 1000 and speed 2 the run lasts 500: started at 3000, it
    // stamps 3200 after 200 ms, and 3500 after 520 ms with 20 ms left over.
    const uint32_t stamp = uint32_t(std::min(t, f)) + uint32_t(step.runStart);
    if (stamp > m_stamp) {
        m_records.assign(m_records.size(), Record());
        m_stamp = stamp;
    }
    const auto timeline = float(m_data->animationLength(animation));
    float p = std::trunc(speed * float(t));
    // For speed 2 and a timeline of 1000, 200 ms gives p = 400, or 600 in reverse.
    if (step.reverse)
        p = p > timeline ? 0 : timeline - p;
    for (uint32_t b = 0; b < m_records.size(); ++b) {
        Record& r = m_records[b];
        const float w = 1 - step.factor;
        const CharacterData::Bone bone = m_data->bone(b);
        const float scale = m_data->valueAt(animation, b, CharacterData::Scale, p);
        r.rotation += w * m_data->valueAt(animation, b, CharacterData::Rotation, p);
        r.dx += w * m_data->valueAt(animation, b, CharacterData::TranslationX, p);
        r.dy += w * m_data->valueAt(animation, b, CharacterData::TranslationY, p);
        r.scaleX += w * bone.directionX * scale;
        r.scaleY += w * bone.directionY * scale;
        r.image = m_data->imageAt(animation, b, p); // the last animation stepped wins
    }
    if (uint32_t(f) > uint32_t(t))
        return -1;
    return t - f;
}

std::vector<CharacterPose::Placement> CharacterPose::place(
    uint32_t mask, const Matrix4& base, const std::function<void(int32_t, int*, int*)>& imageSize) const
{
    std::vector<Placement> out;
    if (!m_data || m_records.empty())
        return out;
    // One frame per bone whose children are still being walked.
    struct Frame {
        Matrix4 transform;
        float scaleX;
        float scaleY;
        uint32_t childrenLeft;
    };
    std::vector<Frame> stack;
    const uint32_t bones = m_data->boneCount();
    uint32_t cursor = 0;
    // Skips the bone at cursor with all its descendants.
    auto skipSubtree = [&]() {
        // Counts the bones still to pass: a bone with two leaves takes it through 1, 2, 1, 0 and
        // moves cursor by three.
        uint32_t pending = 1;
        while (pending > 0 && cursor < bones) {
            pending += m_data->bone(cursor).children;
            --pending;
            ++cursor;
        }
    };
    auto visit = [&](const Matrix4& parent, float parentScaleX, float parentScaleY) {
        const uint32_t index = cursor;
        const CharacterData::Bone bone = m_data->bone(index);
        const bool draw = mask == 0 || (mask & bone.drawMask) != 0;
        // A bone can be hidden and still be descended into: mask 4 misses a draw mask of 2 but
        // meets a subtree mask of 6.
        const bool descend = mask == 0 || (mask & bone.subtreeMask) != 0;
        if (!draw && !descend) {
            skipSubtree();
            return;
        }
        ++cursor;
        const Record& pose = m_records[index];
        Matrix4 t = parent;
        // A parent's scale stretches the offsets of its direct children but never enters t, so
        // scales do not multiply down the tree.
        t.translate(parentScaleX * bone.x, parentScaleY * bone.y);
        if (pose.dx != 0 || pose.dy != 0)
            t.translate(pose.dx, pose.dy);
        if (pose.rotation != 0)
            t.rotate(pose.rotation, 0, 0, 1);
        const float sx = 1 + pose.scaleX;
        const float sy = 1 + pose.scaleY;
        const int32_t image = bone.image + pose.image;
        if (draw && image != -1) {
            int w = 0;
            int h = 0;
            imageSize(image, &w, &h);
            Matrix4 m = t;
            if (sx != 1 || sy != 1)
                m.scale(sx, sy);
            m *= Matrix4(bone.a, bone.c, 0, bone.tx, bone.b, bone.d, 0, bone.ty, 0, 0, 1, 0, 0, 0, 0, 1);
            // Integer halving: a width of 5 shifts by -2, not -2.5.
            m.translate(float(w / -2), float(h / -2));
            m.scale(float(w), float(h));
            out.push_back({index, image, m});
        }
        if (descend) {
            stack.push_back({t, sx, sy, bone.children});
        } else {
            // Its children are skipped with it.
            for (uint32_t c = 0; c < bone.children && cursor < bones; ++c)
                skipSubtree();
        }
    };
    visit(base, 1, 1);
    while (!stack.empty() && cursor < bones) {
        Frame& top = stack.back();
        if (top.childrenLeft == 0) {
            stack.pop_back();
            continue;
        }
        --top.childrenLeft;
        const Frame parent = top; // visit may grow the stack
        visit(parent.transform, parent.scaleX, parent.scaleY);
    }
    return out;
}
