#include <windows.h>

#include <protocol/control_layouts.h>

#include <gtest/gtest.h>

#include <cstddef>

namespace {

using namespace protocol;

// A 32-bit build aligns a lone 64-bit integer to 4 bytes; the 64-bit layouts a 32-bit client
// may be handed must still have the sizes and offsets of the 64-bit driver.
TEST(ControlLayouts, SixtyFourBitLayoutsHaveTheSameSizesAndOffsetsInEveryBuild) {
    EXPECT_EQ(sizeof(ASIO_BUFFERS64), 328u);
    EXPECT_EQ(offsetof(ASIO_BUFFERS64, BufferBytes), 320u);
    EXPECT_EQ(sizeof(ASIO_EVENTS64), 32u);
    EXPECT_EQ(sizeof(EVENT_HANDLE_DATA64), 32u);
    EXPECT_EQ(offsetof(EVENT_HANDLE_DATA64, Event), 8u);
    EXPECT_EQ(sizeof(BUFFER_SWITCH), 24u);
}

TEST(ControlLayouts, ThirtyTwoBitLayoutsHaveTheSizesOfA32BitClient) {
    EXPECT_EQ(sizeof(ASIO_BUFFERS32), 164u);
    EXPECT_EQ(offsetof(ASIO_BUFFERS32, BufferBytes), 160u);
    EXPECT_EQ(sizeof(ASIO_EVENTS32), 16u);
    EXPECT_EQ(sizeof(EVENT_HANDLE_DATA32), 16u);
    EXPECT_EQ(offsetof(EVENT_HANDLE_DATA32, Event), 4u);
}

TEST(ControlLayouts, MinimumDataSizesFollowThePointerSizeOfTheBuild) {
    EXPECT_EQ(ControlMinData(AsioInputBuffers, 4), 164u);
    EXPECT_EQ(ControlMinData(AsioInputBuffers, 8), 328u);
    EXPECT_EQ(ControlMinData(AsioEvents, 4), 16u);
    EXPECT_EQ(ControlMinData(AsioEvents, 8), 32u);
}

}  // namespace
