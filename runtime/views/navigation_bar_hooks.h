#pragma once

class CanvasPaintController;
class Item;

// The navigation bar at the top of a page, as a stack view drives it through
// a push or a pop. The bar is a control, above the views; its file installs
// these answers as the run time loads. Until then no item is a bar.
struct NavigationBarHooks {
    // Whether the item is a navigation bar.
    bool (*isBar)(Item* item) = nullptr;
    // A page pushed over another: its bar gets the back button and the back
    // label (its own, else the title of barBelow, which may be null).
    void (*attach)(Item* bar, Item* barBelow) = nullptr;
    // The bar's row of buttons at the trailing edge, or null.
    Item* (*trailingButtons)(Item* bar) = nullptr;
    // The transition's state that the bar follows.
    void (*setProgress)(Item* bar, float progress) = nullptr;
    void (*setRightPadding)(Item* bar, float padding) = nullptr;
    void (*setHeightAdjust)(Item* bar, float adjust) = nullptr;
    void (*setBackgroundOffset)(Item* bar, float x) = nullptr;
    // One frame of the hand-over from bar a to bar b at t (0 start, 1 end).
    void (*paintTransition)(const CanvasPaintController& controller, Item* a, Item* b, float t) = nullptr;

    static void install(const NavigationBarHooks& hooks);
    static const NavigationBarHooks& installed();
    // isBar, false before the hooks are installed.
    static bool isBarItem(Item* item);
};
