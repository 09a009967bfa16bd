// The process-wide previous frame, as a speaker pass uses it: the pass draws
// into a buffer the store lends it, and the frame then becomes the previous
// frame by handing the buffer over, not by copying it. The store keeps the
// buffer the previous frame leaves behind for the next draw, so that once a
// window's size is stable no pass allocates or clears a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace dirudo::speakers {

class TileSampler;

using FrameBuffer = std::shared_ptr<std::vector<std::uint8_t>>;

// A buffer that only the caller holds, to draw the next frame into: the one
// an earlier frame left behind, or a new one. Its bytes are stale.
FrameBuffer borrow_frame_buffer();

// Whether more than kMotionPixels pixels are vivid and changed since the
// previous frame (frames of equal byte counts only); `frame` then becomes
// the previous frame. The caller may go on reading it, and must not write
// to it: the store shares it from now on.
// Each whole row of `row_bytes` bytes goes to `sampler` right after its
// comparison, while it is in cache; once motion is found the rest of the
// frame is neither compared nor sampled, so the samples are complete only
// when the answer is false.
bool frame_motion_shared(const FrameBuffer& frame, std::size_t row_bytes, TileSampler& sampler);

// Ends the caller's hold on `buffer` (drawn or not); the store keeps it for
// a later draw when nobody else holds it.
void return_frame_buffer(FrameBuffer& buffer);

}  // namespace dirudo::speakers
