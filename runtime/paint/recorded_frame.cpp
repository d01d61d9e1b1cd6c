/*
 * Defaults the special members here, where both owned types are complete, so unique_ptr can delete
 * them.
 */
#include "runtime/paint/recorded_frame.h"

#include "runtime/paint/canvas_paint_script.h"
#include "runtime/paint/gl_work_list.h"

RecordedFrame::RecordedFrame() = default;
RecordedFrame::~RecordedFrame() = default;
RecordedFrame::RecordedFrame(RecordedFrame&&) noexcept = default;
RecordedFrame& RecordedFrame::operator=(RecordedFrame&&) noexcept = default;
