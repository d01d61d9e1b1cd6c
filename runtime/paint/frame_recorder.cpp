/*
 * Holds the process-wide recorder pointer without owning it; install overwrites the previous one.
 */
#include "runtime/paint/frame_recorder.h"

namespace {

FrameRecorder* g_recorder = nullptr;

} // namespace

FrameRecorder* FrameRecorder::current()
{
    return g_recorder;
}

void FrameRecorder::install(FrameRecorder* recorder)
{
    g_recorder = recorder;
}
