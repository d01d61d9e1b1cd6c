/*
 * Checks how an easing description becomes a curve, first as numbers and then as pixels. A test
 * sizes a plot, may give it a source record, and calls sample() for the kind, duration, scale and
 * columns of x and value. These are held against a formula or a second implementation run as a
 * process; painting is held against golden pictures.
 */
#include "ide/items/kivo_easing_plot.h"
#include "runtime/items/rectangle.h"
#include "support/item_pixels.h"
#include "support/rooted_items.h"
#include "vm/interpreter/runtime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// An easing as the source model would describe it.
struct SourceRecord final : KivoEasingSource {
    std::string type;
    std::map<std::string, double> numbers;
    KString typeName() const override { return KString(type.c_str()); }
    // A property missing from the map gives the caller's fallback, which is how a test leaves out
    // a parameter such as the decay's friction.
    double number(const KString& property, double fallback) const override
    {
        auto found = numbers.find(property.toUtf8().toStdString());
        return found == numbers.end() ? fallback : found->second;
    }
};

std::shared_ptr<SourceRecord> source(const std::string& type, std::map<std::string, double> numbers = {})
{
    auto record = std::make_shared<SourceRecord>();
    record->type = type;
    record->numbers = std::move(numbers);
    return record;
}

class EasingPlot : public testing::Test {
protected:
    void SetUp() override { Ruda::VM::Runtime::instance(); }
    void TearDown() override { items.release(); }
    KivoEasingPlot* plot(float w, float h)
    {
        auto* made = items.make<KivoEasingPlot>();
        made->setSize(0, w, h);
        return made;
    }
    RootedItems items;
};

TEST_F(EasingPlot, WithoutACurveTheDiagonalOverTheEasingDuration)
{
    KivoEasingPlot* p = plot(200, 100);
    p->setEasingDuration(750);
    const KivoEasingPlot::Samples s = p->sample();
    EXPECT_EQ(s.kind, KivoEasingPlot::Ordinary);
    EXPECT_EQ(s.duration, 750);
    ASSERT_EQ(s.x.size(), 200u);
    // The expression reduces to x / 200, and the tolerance of 0.006 is just over one column's
    // share, 1 / 200 = 0.005. The two ends are then checked exactly.
    for (size_t i = 0; i < s.x.size(); ++i)
        EXPECT_NEAR(s.value[i], s.x[i] / 199.0 * (199.0 / 200.0), 0.006) << i;
    EXPECT_EQ(s.value.front(), 0);
    EXPECT_EQ(s.value.back(), 1);
    // A narrow plot still takes one sample per 16.6 ms.
    EXPECT_EQ(plot(40, 100)->sample().x.size(), 60u);
}

TEST_F(EasingPlot, ADecayWithoutFrictionUsesTen)
{
    KivoEasingPlot* p = plot(200, 100);
    p->setSourceObject(source("Easing.Decay"));
    const KivoEasingPlot::Samples s = p->sample();
    EXPECT_EQ(s.kind, KivoEasingPlot::Decay);
    EXPECT_EQ(s.duration, 500);
    ASSERT_EQ(s.x.size(), 200u);
    for (size_t i = 0; i < s.value.size(); ++i) {
        // Times are rounded to whole milliseconds first: sample 1 is at 500 / 199 = 2.51, so 3 ms,
        // and its value is 1 - exp(-0.03), about 0.0296. Friction 10 appears as 0.01 per
        // millisecond.
        const double ms = std::round(double(i) / 199.0 * 500);
        EXPECT_NEAR(s.value[i], 1 - std::exp(-0.01 * ms), 1e-9) << i;
    }
    // The source was read once: a later edit needs a new object.
    EXPECT_EQ(p->kind(), KivoEasingPlot::Decay);
}

TEST_F(EasingPlot, ASpringOvershootsAndAutoScaleBringsItsPeakToTheTop)
{
    KivoEasingPlot* p = plot(200, 100);
    p->setSourceObject(source("Easing.Spring", {{"tension", 200}, {"friction", 5}}));
    KivoEasingPlot::Samples s = p->sample();
    EXPECT_EQ(s.kind, KivoEasingPlot::Spring);
    EXPECT_EQ(s.duration, 1500);
    // The spring does not take one sample per column here: 1500 / 16.6 is 90.4, so 90 samples on a
    // plot 200 wide.
    ASSERT_EQ(s.value.size(), 90u);
    double peak = 0;
    for (double v : s.value)
        peak = std::max(peak, v);
    EXPECT_GT(peak, 1.2);
    EXPECT_EQ(s.scale, 1);
    p->setAutoScaleGraph(true);
    s = p->sample();
    EXPECT_DOUBLE_EQ(s.scale, peak);
}

// The samples of an independent stepper of the same spring (Python).
TEST_F(EasingPlot, SpringSamplesMatchAPeerStepper)
{
    struct Case {
        double tension, friction, mass;
    };
    // Read as stiffness and damping, the critical friction is 2 * sqrt(tension * mass), about
    // 28.3, 34.6 and 34.6: the first two springs oscillate and the third creeps to its end.
    for (const Case& c : {Case{200, 10, 1}, Case{120, 4, 2.5}, Case{300, 100, 1}}) {
        KivoEasingPlot* p = plot(200, 100);
        p->setSourceObject(
            source("Easing.Spring", {{"tension", c.tension}, {"friction", c.friction}, {"mass", c.mass}}));
        const KivoEasingPlot::Samples s = p->sample();
        char command[512];
        // %.17g carries a double through text without loss, and passing the sample count makes
        // both sides produce equally many values.
        std::snprintf(command, sizeof command, "python3 %s %.17g %.17g %.17g 1500 %zu", KIVO_SPRING_PEER, c.tension,
            c.friction, c.mass, s.value.size());
        FILE* pipe = popen(command, "r");
        ASSERT_NE(pipe, nullptr);
        std::vector<double> peer;
        double v = 0;
        while (std::fscanf(pipe, "%lf", &v) == 1)
            peer.push_back(v);
        // Reading stops at the end of the output or at the first word that is no number, so the
        // exit status and the count are checked before the values are compared.
        EXPECT_EQ(pclose(pipe), 0);
        ASSERT_EQ(peer.size(), s.value.size());
        for (size_t i = 0; i < peer.size(); ++i)
            EXPECT_NEAR(s.value[i], peer[i], 1e-6) << c.tension << " " << c.friction << " sample " << i;
    }
}

// A diagonal, a spring past the top, and the same spring scaled with its
// end-value line.
TEST_F(EasingPlot, PlotsPaint)
{
    for (int scale : {1, 2}) {
        auto* root = items.make<KRectangle>();
        root->setColor(Color::fromArgb(0xFFFFFFFF));
        root->setSize(0, 330, 110);
        KivoEasingPlot* plain = plot(100, 80);
        KivoEasingPlot* spring = plot(100, 80);
        KivoEasingPlot* scaled = plot(100, 80);
        int i = 0;
        for (KivoEasingPlot* p : {plain, spring, scaled}) {
            p->setContainer(root);
            // The plots stand at x = 10, 120 and 230, so the last one ends at the root's right
            // edge, 330.
            p->setX(10 + 110 * float(i++));
            p->setY(15);
            p->setMargins(4, 4);
        }
        spring->setSourceObject(source("Easing.Spring", {{"tension", 200}, {"friction", 5}}));
        scaled->setSourceObject(source("Easing.Spring", {{"tension", 200}, {"friction", 5}}));
        scaled->setAutoScaleGraph(true);
        scaled->setTopLine(Color::fromArgb(0xFFD04040), 1);
        EXPECT_TRUE(IdeTest::matchesGoldenInChild(
            [&] { return IdeTest::paintItem(root, 330, 110, float(scale)); }, "ide-easing-plots", scale));
    }
}

} // namespace
