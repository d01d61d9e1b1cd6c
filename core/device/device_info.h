#pragma once

#include "core/string/kstring.h"
#include "core/string/kstring_ref.h"

#include <cstdint>
#include <vector>

// The device that the run time imitates, found by the platform string in a
// fixed table of models, and the masks of device conditions.
class DeviceInfo {
public:
    enum Flags : int32_t {
        Phone = 1,
        TV = 2,
        IOS = 4,
        Android = 8,
        Desktop = 16,
    };
    struct Device {
        int32_t group = 0;
        KString modelId;
        KString displayName;
        KString names[3]; // most general first; a null entry is absent
        int32_t flags = 0;
        float scale = 1;
        int32_t highDensity = 0;
        int32_t statusBarHeight = 0;
    };
    static constexpr uint32_t SimulatorAgentBit = 1u << 28;

    static const std::vector<Device>& table();

    static KString platformName();
    static void setPlatformName(const KString& name);
    // Called after the platform name (and so the current device) changed;
    // the run time re-selects its device-conditioned values there. One
    // callback; null removes it.
    static void setChangeCallback(void (*callback)());
    static void setStatusBarHeight(float height);
    static void setScale(float scale);
    static const Device& current();

    static bool isTV();
    static bool isIOS();
    static bool isAndroid();
    static bool isDesktop();
    static bool isHighDensity();
    static float statusBarHeight();
    static float scale();
    static std::vector<KString> screens();
    static std::vector<KString> screensForModel(const char* model);
    static uint32_t currentDeviceMask();
    // The groups a device-condition name stands for in the low word, and its
    // level (2 for a first name, 1 second, 0 third; 3 for "Preview") above.
    static uint64_t deviceMask(const KString& name);
    static uint64_t deviceMask(const KStringRef& name);
    static std::vector<KString> allScreenNames();
    static std::vector<KString> conditionNames();
};

// The process's physical memory footprint in bytes, 0 when unknown.
uint64_t physicalFootprint();
