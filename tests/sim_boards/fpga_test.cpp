// The FPGA configuration port of Orvik TDIF and Q-LINK fed through the GPIO lines (PROG line 7,
// CCLK line 1, DIN line 3) with the generated images and with broken streams.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "board_rig.h"
#include "fpga_images.h"

namespace sim::boards::test {
namespace {

// Returns a copy, so a test can damage its image without changing the shared array for the tests
// after it.
std::vector<std::uint8_t> tdifImage() {
    return {g_TdifFpgaImage, g_TdifFpgaImage + g_TdifFpgaImageSize};
}
std::vector<std::uint8_t> qlinkImage() {
    return {g_QLinkFpgaImage, g_QLinkFpgaImage + g_QLinkFpgaImageSize};
}

// A board with its FPGA port at rest. GoogleTest builds a new fixture for each test, so restart
// and byte counts begin from zero. The usual order is restart, shift, then probe.
class FpgaLoad : public ::testing::Test {
protected:
    explicit FpgaLoad(BoardModel model = BoardModel::Tdif) : rig(model) {
        rig.setupGpio(0xBB, 0x80);
    }

    void restart() {
        rig.set(7, false);
        // Ten microseconds is well above the minimum pulse; the glitch test at the end shows that
        // 100 ns is too short.
        rig.wait(10 * kMicro);
        rig.set(7, true);
    }
    // Every bit as two writes: clock low with the data, then clock high. Each port write takes
    // the bus cycle time, which is the data's setup time.
    void shift(std::span<const std::uint8_t> bytes) {
        for (std::uint8_t byte : bytes) {
            for (int bit = 7; bit >= 0; --bit) {
                const std::uint32_t low = (rig.shadow & ~0x0Au) | ((byte >> bit) & 1u) << 3;
                rig.write(low);
                rig.write(low | 0x02);
            }
        }
    }
    // Dereferences the board's optional probe, so it may be used only with a board that has an
    // FPGA.
    FpgaProbe probe() { return *rig.board->fpga(); }

    BoardRig rig;
};

TEST(FpgaImages, HaveTheSizesTheBoardsExpect) {
    EXPECT_EQ(g_TdifFpgaImageSize, 69971u);
    EXPECT_EQ(g_QLinkFpgaImageSize, 69969u);
}

TEST(FpgaImages, StartWithTheBitFileHeaderForThePart) {
    const auto image = tdifImage();
    const std::uint8_t preamble[] = {0x00, 0x09, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0,
                                     0x0F, 0xF0, 0x00, 0x00, 0x01, 'a'};
    EXPECT_TRUE(std::equal(std::begin(preamble), std::end(preamble), image.begin()));
    const std::string text(image.begin(), image.begin() + 80);
    // The length 13 is given because the text contains NUL bytes, which would otherwise end it
    // early. The literal is split so that the 2 of the part name is not read as a further digit of
    // \x0a. That length, 10, covers the nine characters and their NUL.
    EXPECT_NE(text.find(std::string("b\0\x0a" "2s50tq144\0", 13)), std::string::npos);
    // The configuration data: 'e', 69900 as 32 bits, then the dummy and the sync word.
    const std::uint8_t data[] = {'e', 0x00, 0x01, 0x11, 0x0C, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xAA, 0x99, 0x55, 0x66};
    // Counts back from the end of the file: 69900 data bytes, then five more for the 'e' and its
    // four length bytes, 0x0001110C.
    const auto at = image.end() - 69900 - 5;
    EXPECT_TRUE(std::equal(std::begin(data), std::end(data), at));
}

TEST_F(FpgaLoad, TheTdifImageConfiguresTheDevice) {
    restart();
    shift(tdifImage());
    const FpgaProbe state = probe();
    EXPECT_TRUE(state.configured) << state.failure;
    // The file header is shifted in with the data and counted, so the total is the whole file and
    // not the 69900 data bytes.
    EXPECT_EQ(state.bytesReceived, 69971u);
    EXPECT_EQ(state.header.part, "2s50tq144");
}

TEST_F(FpgaLoad, ClocksAfterConfigurationAreNotCountedAsBytes) {
    restart();
    shift(qlinkImage());
    const std::uint8_t extra[4] = {};
    shift(extra);
    EXPECT_TRUE(probe().configured) << probe().failure;
    EXPECT_EQ(probe().bytesReceived, 69969u);
}

TEST_F(FpgaLoad, AStreamCutShortLeavesItUnconfigured) {
    restart();
    const auto image = tdifImage();
    // One byte short of the file, so everything was accepted up to then and only completion is
    // lacking.
    shift(std::span(image).first(image.size() - 1));
    EXPECT_FALSE(probe().configured);
    EXPECT_EQ(probe().bytesReceived, 69970u);
}

TEST_F(FpgaLoad, AStreamForAnotherPartIsRefused) {
    auto image = tdifImage();
    // The end of the search text is moved back by one to leave out the literal's closing NUL.
    const auto part = std::search(image.begin(), image.end(), std::begin("2s50tq144"),
                                  std::end("2s50tq144") - 1);
    ASSERT_NE(part, image.end());
    part[2] = '3';  // "2s30tq144"
    restart();
    shift(image);
    EXPECT_FALSE(probe().configured);
    EXPECT_NE(probe().failure.find("2s30tq144"), std::string::npos);
}

TEST_F(FpgaLoad, ConfigurationDataWithoutTheSyncWordIsRefused) {
    auto image = tdifImage();
    const std::uint8_t sync[] = {0xAA, 0x99, 0x55, 0x66};
    const auto at = std::search(image.begin(), image.end(), std::begin(sync), std::end(sync));
    ASSERT_NE(at, image.end());
    // One changed byte keeps the stream length the same. The device goes on counting bytes to the
    // end even though it never configures.
    at[0] = 0xAB;
    restart();
    shift(image);
    EXPECT_FALSE(probe().configured);
    EXPECT_EQ(probe().bytesReceived, 69971u);
}

TEST_F(FpgaLoad, CorruptedFrameDataFailsTheCrcCheck) {
    auto image = tdifImage();
    // Flips one bit halfway through the file, far past the header, so the header and sync word
    // still parse and the CRC is what fails.
    image[image.size() / 2] ^= 0x10;  // inside the frames
    restart();
    shift(image);
    EXPECT_FALSE(probe().configured);
    EXPECT_NE(probe().failure.find("CRC"), std::string::npos) << probe().failure;
}

TEST_F(FpgaLoad, ARestartAfterARefusedStreamAcceptsAGoodOne) {
    restart();
    const auto image = tdifImage();
    shift(std::span(image).first(1000));
    // The second pulse throws away the 1000 bytes already taken; without it the new header would
    // be read as a continuation of the old stream.
    restart();
    shift(image);
    EXPECT_TRUE(probe().configured) << probe().failure;
    EXPECT_EQ(probe().restarts, 2u);
}

TEST_F(FpgaLoad, AProgramGlitchShorterThanTheMinimumPulseDoesNotRestart) {
    restart();
    const auto image = tdifImage();
    shift(std::span(image).first(100));
    // Set after the shifting, so the short cycle applies to the two PROG writes, the first of
    // which is then low for 100 ns.
    rig.io.setCycleTime(100);
    rig.set(7, false);
    rig.set(7, true);  // low for one 100 ns bus cycle
    EXPECT_EQ(probe().restarts, 1u);
    // The 100 bytes are still counted, so the load in progress was not thrown away.
    EXPECT_EQ(probe().bytesReceived, 100u);
}

}  // namespace
}  // namespace sim::boards::test
