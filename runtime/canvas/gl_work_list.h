#pragma once

#include <functional>
#include <vector>

// What a recorded frame hands the GL side besides its operations: closures
// to run after the frame with the context current (work posted with
// Canvas::postGL before the frame was recorded).
struct CanvasGLWorkList {
    std::vector<std::function<void()>> closures;
};
