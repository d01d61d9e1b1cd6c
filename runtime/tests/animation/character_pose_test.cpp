#include "runtime/animation/character_pose.h"
#include "support/character_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

class CharacterPoseTest : public testing::Test {
protected:
    void SetUp() override
    {
        bytes = KivoTest::writeCharacterEntry(KivoTest::threeBoneCharacter());
        ASSERT_TRUE(data.load(bytes.data(), bytes.size())) << data.failure();
        pose.reset(&data);
    }
    int32_t apply(const char* name, int32_t t, float speed = 1, bool reverse = false, float factor = 0, int32_t s = 0)
    {
        CharacterPose::Step step;
        step.pose = name;
        step.factor = factor;
        step.speed = speed;
        step.reverse = reverse;
        step.elapsed = t;
        step.runStart = s;
        return pose.apply(step);
    }
    // Image 0 is 20 by 10 pixels, image 1 8 by 8.
    std::vector<CharacterPose::Placement> place(uint32_t mask)
    {
        return pose.place(mask, Matrix4(), [](int32_t image, int* w, int* h) {
            *w = image == 0 ? 20 : 8;
            *h = image == 0 ? 10 : 8;
        });
    }

    std::string bytes;
    CharacterData data;
    CharacterPose pose;
};

} // namespace

// The run's length follows the speed; reverse plays the timeline from its
// end; a position past the last key keeps the last value.
TEST_F(CharacterPoseTest, RunLengthSpeedAndReverse)
{
    EXPECT_EQ(apply("wave", 499, 2), -1);
    EXPECT_EQ(apply("wave", 500, 2), 0);
    EXPECT_FLOAT_EQ(pose.record(0).dx, 100); // the pose of position 1000
    EXPECT_EQ(apply("wave", 1500, 1, false, 0, 1000), 500);
    EXPECT_FLOAT_EQ(pose.record(0).dx, 100);
    EXPECT_EQ(apply("wave", 250, 1, true, 0, 5000), -1);
    EXPECT_FLOAT_EQ(pose.record(0).dx, 75); // position 750
    EXPECT_EQ(apply("wave", 1000, 1, true, 0, 6000), 0);
    EXPECT_FLOAT_EQ(pose.record(0).dx, 0); // position 0 at the run's end
}

// factor 1 adds nothing but still sets the image offsets; two animations at
// one clock time add up; a later clock time starts from a zero pose.
TEST_F(CharacterPoseTest, ContributionsAddPerClockTime)
{
    EXPECT_EQ(apply("wave", 700, 1, false, 1), -1);
    EXPECT_FLOAT_EQ(pose.record(0).dx, 0);
    EXPECT_FLOAT_EQ(pose.record(1).rotation, 0);
    EXPECT_EQ(pose.record(0).image, 1);

    apply("wave", 200, 1, false, 0, 1000);
    apply("nod", 200, 1, false, 0, 1000);
    apply("wave", 200, 1, false, 0.5f, 1000);
    EXPECT_FLOAT_EQ(pose.record(0).dx, 30); // 20 + 0.5 * 20
    EXPECT_FLOAT_EQ(pose.record(2).dy, 4);
    EXPECT_FLOAT_EQ(pose.record(0).scaleX, 0.3f); // along the root's direction (1, 0)
    EXPECT_FLOAT_EQ(pose.record(0).scaleY, 0);
    EXPECT_EQ(pose.stamp(), 1200u);
    apply("wave", 300, 1, false, 0, 1000);
    EXPECT_FLOAT_EQ(pose.record(0).dx, 30);
    EXPECT_FLOAT_EQ(pose.record(2).dy, 0); // fresh pose
}

// Without data, without the animation or with an unusable speed the run ends
// at once with all its time left over, and the pose stays as it was.
TEST_F(CharacterPoseTest, UnusableRunsEndAtOnce)
{
    for (float speed : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
        EXPECT_EQ(apply("wave", 120, speed), 120) << speed;
    EXPECT_EQ(apply("run", 120), 120);
    EXPECT_EQ(pose.stamp(), 0u);
    EXPECT_EQ(apply("wave", 1, 1e-30f), -1); // a huge run length saturates
    CharacterPose empty;
    empty.reset(nullptr);
    CharacterPose::Step step;
    step.pose = "wave";
    step.elapsed = 40;
    EXPECT_EQ(empty.apply(step), 40);
    EXPECT_TRUE(empty.place(0, Matrix4(), [](int32_t, int*, int*) {}).empty());
}

// Placement: each image's unit square lands on its rectangle, centred on
// the bone's placement; a bone's scale stretches its own image and its
// children's offsets; the configuration skips bones and subtrees.
TEST_F(CharacterPoseTest, BonePlacements)
{
    apply("wave", 500);
    const std::vector<CharacterPose::Placement> all = place(0);
    ASSERT_EQ(all.size(), 2u); // the leg has no image
    EXPECT_EQ(all[0].bone, 0u);
    const _Vector2<float> low = all[0].transform.map({0, 0});
    const _Vector2<float> high = all[0].transform.map({1, 1});
    EXPECT_FLOAT_EQ(low.x, 135); // root at 100 + dx 50, 20 px wide at scale 1.5
    EXPECT_FLOAT_EQ(low.y, 45);
    EXPECT_FLOAT_EQ(high.x, 165);
    EXPECT_FLOAT_EQ(high.y, 55);
    EXPECT_EQ(all[1].bone, 1u);
    const _Vector2<float> centre = all[1].transform.map({0.5f, 0.5f});
    EXPECT_NEAR(centre.x, 165, 1e-4); // 10 along the root, stretched by 1.5
    EXPECT_NEAR(centre.y, 50, 1e-4);

    // "armed" (bit 2): the root's image is not drawn but its child is.
    const std::vector<CharacterPose::Placement> armed = place(data.configurationBit("armed"));
    ASSERT_EQ(armed.size(), 1u);
    EXPECT_EQ(armed[0].bone, 1u);
    // "plain" (bit 1): the arm's subtree is skipped.
    const std::vector<CharacterPose::Placement> plain = place(data.configurationBit("plain"));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].bone, 0u);

    apply("wave", 600, 1, false, 0, 100);
    EXPECT_EQ(place(0)[0].image, 1); // the image key from 600 on
}
