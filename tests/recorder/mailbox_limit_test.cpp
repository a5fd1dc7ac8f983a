// The queue limit with frames of a real 4K size (kept out of the
// ThreadSanitizer build, where touching 100 MB of frames takes seconds).
#include "recorder/mailbox.hpp"

#include <gtest/gtest.h>

using namespace velquin::recorder;

namespace {

FrameBuffer frame(uint8_t id, size_t bytes) {
    FrameBuffer f(bytes, 0);
    f[0] = id;
    return f;
}

}  // namespace

TEST(FrameMailbox, AFullQueueSupersedesTheOldestFrame) {
    FrameMailbox mb(Recycle::Off);
    const size_t uhd = size_t{3840} * 2160 * 4;
    mb.publish(frame(1, uhd));
    mb.publish(frame(2, uhd));
    EXPECT_EQ(mb.dropped(), 0u);
    mb.publish(frame(3, uhd));
    EXPECT_EQ(mb.queued(), 2u);
    EXPECT_EQ(mb.dropped(), 1u);
    EXPECT_EQ(mb.pooled(), 0u);  // without recycling nothing is kept
    FrameBurst b = mb.take_burst(2);
    ASSERT_EQ(b.frames.size(), 2u);
    EXPECT_EQ(b.frames[0][0], 2);
    EXPECT_EQ(b.frames[1][0], 3);
}

