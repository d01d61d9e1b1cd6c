#pragma once

#include <memory>

class CanvasPaintScript;
struct CanvasGLWorkList;

// A recorded frame: its operation list and the GL work that runs with it.
struct RecordedFrame {
    RecordedFrame();
    ~RecordedFrame();
    RecordedFrame(RecordedFrame&&) noexcept;
    RecordedFrame& operator=(RecordedFrame&&) noexcept;
    std::unique_ptr<CanvasPaintScript> script;
    std::unique_ptr<CanvasGLWorkList> work;
};
