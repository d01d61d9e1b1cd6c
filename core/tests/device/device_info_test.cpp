#include "core/device/device_info.h"
#include "core/device/process_mode.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(DeviceInfo, TableAndGroups)
{
    const auto& table = DeviceInfo::table();
    EXPECT_EQ(table.size(), 80u);
    EXPECT_EQ(table.back().group, 24);
    int highest = 0;
    for (const auto& row : table)
        highest = std::max(highest, row.group);
    EXPECT_EQ(highest, 24);
}

TEST(DeviceInfo, CurrentRowFollowsThePlatformName)
{
    EXPECT_EQ(DeviceInfo::platformName().toStdString(), "mac");
    EXPECT_EQ(DeviceInfo::current().group, 21);
    EXPECT_TRUE(DeviceInfo::isDesktop());
    EXPECT_FALSE(DeviceInfo::isHighDensity());
    EXPECT_EQ(DeviceInfo::scale(), 1.0f);

    struct Case {
        const char* platform;
        int group;
        float scale;
        float statusBar;
        const char* display;
    };
    const Case cases[] = {
        {"iPhone10,3", 4, 3, 44, "iPhone X"},
        {"iPhone99,1", 3, 2, 20, "iPhone Fallback"},
        {"android,normal", 17, 2, 0, "Android Normal"},
        {"android,normal,tv", 13, 2, 0, "Android Normal"},
        {"toaster", 24, 2, 20, ""},
    };
    for (const Case& c : cases) {
        DeviceInfo::setPlatformName(c.platform);
        EXPECT_EQ(DeviceInfo::current().group, c.group) << c.platform;
        EXPECT_EQ(DeviceInfo::scale(), c.scale) << c.platform;
        EXPECT_EQ(DeviceInfo::statusBarHeight(), c.statusBar) << c.platform;
        EXPECT_EQ(DeviceInfo::current().displayName.toStdString(), c.display) << c.platform;
    }
    DeviceInfo::setPlatformName("iPhone10,3");
    EXPECT_TRUE(DeviceInfo::isIOS());
    EXPECT_TRUE(DeviceInfo::isHighDensity());
    EXPECT_EQ(DeviceInfo::currentDeviceMask(), 1u << 4);
    setProcessMode(2);
    EXPECT_EQ(DeviceInfo::currentDeviceMask(), (1u << 4) | DeviceInfo::SimulatorAgentBit);
    setProcessMode(0);
    EXPECT_EQ(DeviceInfo::screens(), (std::vector<KString>{"iOS", "iPhone", "iPhoneScreen58"}));
    DeviceInfo::setPlatformName("android,normal,tv");
    EXPECT_TRUE(DeviceInfo::isTV());
    DeviceInfo::setStatusBarHeight(30);
    EXPECT_EQ(DeviceInfo::statusBarHeight(), 30);
    DeviceInfo::setStatusBarHeight(0);
    EXPECT_EQ(DeviceInfo::statusBarHeight(), 0);
    DeviceInfo::setPlatformName("mac");
    EXPECT_EQ(DeviceInfo::screensForModel("android,small"), (std::vector<KString>{"Android", "AndroidScreenSmall"}));
}

TEST(DeviceInfo, ConditionMasks)
{
    auto bits = [](std::initializer_list<int> groups) {
        uint64_t mask = 0;
        for (int g : groups)
            mask |= uint64_t(1) << g;
        return mask;
    };
    EXPECT_EQ(DeviceInfo::deviceMask(KString("iPhone")), (uint64_t(1) << 32) | bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 22}));
    EXPECT_EQ(
        DeviceInfo::deviceMask(KString("iOS")), (uint64_t(2) << 32) | bits({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 22}));
    EXPECT_EQ(DeviceInfo::deviceMask(KString("iPhoneScreen55")), bits({2}));
    EXPECT_EQ(DeviceInfo::deviceMask(KString("TV")), (uint64_t(1) << 32) | bits({12, 13, 14, 15, 23}));
    EXPECT_EQ(DeviceInfo::deviceMask(KString("Preview")), (uint64_t(3) << 32) | DeviceInfo::SimulatorAgentBit);
    EXPECT_EQ(DeviceInfo::deviceMask(KString("Toaster")), 0u);
    const KString text("xDesktopx");
    EXPECT_EQ(DeviceInfo::deviceMask(text.midRef(1, 7)), (uint64_t(1) << 32) | bits({20, 21}));
    const auto names = DeviceInfo::conditionNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), KString("Desktop")), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), KString("iPad")), 1);
    EXPECT_EQ(DeviceInfo::allScreenNames().size(), names.size() + 3);
    EXPECT_GT(physicalFootprint(), 0u);
}
