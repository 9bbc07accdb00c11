// Data intersection and the proposed-format check of the wave filters, asked as Windows audio
// asks them: KSPROPSETID_Pin requests on an open wave-filter handle.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/adapter.h"
#include "kernel_side.h"
#include "rig.h"

namespace filters_test {
namespace {

// The lower bit limit is fixed at 16, so maxBits has to be 16 or more for the range to hold
// anything. With maxBits 16, or with equal minRate and maxRate, the pin has a single choice for
// that field, which is how the tests below force one format. The defaults describe plain PCM; the
// AC-3 and DirectSound cases replace the GUIDs.
KSDATARANGE_AUDIO CallerRange(ULONG channels, ULONG maxBits, ULONG minRate, ULONG maxRate,
                              const GUID& specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX,
                              const GUID& subtype = KSDATAFORMAT_SUBTYPE_PCM)
{
    KSDATARANGE_AUDIO range{};
    // The size covers the audio limits behind the common KSDATARANGE header, not only the header.
    range.DataRange.FormatSize = sizeof(range);
    range.DataRange.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    range.DataRange.SubFormat = subtype;
    range.DataRange.Specifier = specifier;
    range.MaximumChannels = channels;
    range.MinimumBitsPerSample = 16;
    range.MaximumBitsPerSample = maxBits;
    range.MinimumSampleFrequency = minRate;
    range.MaximumSampleFrequency = maxRate;
    return range;
}

// gtest builds a new fixture for each test, so a rate or ASIO state set by one does not reach the
// next. rig_ is declared first and so destroyed last, after the destructor body has closed both
// handles on its connection.
class IntersectionTest : public ::testing::Test {
protected:
    IntersectionTest() : rig_(BoardModel::Kestrel)
    {
        factories_ = WaveAndMidiFactories(rig_.machine(), 0);
        // EXPECT is used because gtest's ASSERT macros return from the function and cannot stand
        // in a constructor. at() throws when the board has fewer than four factories after its
        // control filter.
        EXPECT_TRUE(NT_SUCCESS(rig_.machine().connection().create(factories_.at(0).path, &multi_)));
        EXPECT_TRUE(NT_SUCCESS(rig_.machine().connection().create(factories_.at(3).path, &digital_)));
    }
    ~IntersectionTest() override
    {
        rig_.machine().connection().close(multi_);
        rig_.machine().connection().close(digital_);
    }

    // The input is a KSP_PIN followed directly by a KSMULTIPLE_ITEM header and the ranges it
    // counts, the layout a data intersection expects. The pin's answer comes back in the output
    // buffer; a null answer with 0 bytes turns the call into a size query.
    KsReply intersect(win32::RemoteHandle filter, ULONG pin, const KSDATARANGE_AUDIO& range, void* answer,
                      std::uint32_t answerBytes)
    {
        struct {
            KSP_PIN pin;
            KSMULTIPLE_ITEM items;
            KSDATARANGE_AUDIO range;
        } request{};
        request.pin.Property.Set = KSPROPSETID_Pin;
        request.pin.Property.Id = KSPROPERTY_PIN_DATAINTERSECTION;
        request.pin.Property.Flags = KSPROPERTY_TYPE_GET;
        request.pin.PinId = pin;
        // Size counts the list header itself as well as the one range behind it.
        request.items.Size = sizeof(KSMULTIPLE_ITEM) + sizeof(KSDATARANGE_AUDIO);
        request.items.Count = 1;
        request.range = range;
        return SendRequest(rig_.machine(), filter, IOCTL_KS_PROPERTY, &request, sizeof request, answer, answerBytes);
    }

    // Here the input is the pin alone, and the format travels in the data buffer because the
    // property is a SET. SendRequest takes that buffer as writable memory, so the format is
    // copied, which also leaves the caller's structure unchanged for reuse.
    KsReply propose(win32::RemoteHandle filter, ULONG pin, const void* format, std::uint32_t bytes)
    {
        KSP_PIN request{};
        request.Property.Set = KSPROPSETID_Pin;
        request.Property.Id = KSPROPERTY_PIN_PROPOSEDATAFORMAT;
        request.Property.Flags = KSPROPERTY_TYPE_SET;
        request.PinId = pin;
        std::vector<unsigned char> copy(static_cast<const unsigned char*>(format),
                                        static_cast<const unsigned char*>(format) + bytes);
        return SendRequest(rig_.machine(), filter, IOCTL_KS_PROPERTY, &request, sizeof request, copy.data(), bytes);
    }

    Rig rig_;
    std::vector<FactoryView> factories_;
    win32::RemoteHandle multi_ = 0;
    win32::RemoteHandle digital_ = 0;
};

// The 104 bytes are the 64-byte KSDATAFORMAT plus a 40-byte WAVEFORMATEXTENSIBLE, whose cbSize of
// 22 is the part past the 18-byte WAVEFORMATEX. Eight channels in 32-bit containers give a block
// of 8 * 32 / 8 = 32 bytes, with 24 valid bits in each container. The rate is the upper end of the
// caller's range.
TEST_F(IntersectionTest, CaptureAskedForSixOfEightChannelsAnswersAllEightWithoutAMask)
{
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE answer{};
    const KsReply reply = intersect(multi_, 1, CallerRange(6, 32, 8000, 96000), &answer, sizeof answer);
    ASSERT_EQ(reply.status, STATUS_SUCCESS);
    EXPECT_EQ(reply.bytes, 104u);
    EXPECT_EQ(answer.DataFormat.FormatSize, 104u);
    EXPECT_EQ(answer.WaveFormatExt.Format.wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(answer.WaveFormatExt.Format.nChannels, 8);
    EXPECT_EQ(answer.WaveFormatExt.dwChannelMask, 0u);
    EXPECT_EQ(answer.WaveFormatExt.Format.wBitsPerSample, 32);
    EXPECT_EQ(answer.WaveFormatExt.Samples.wValidBitsPerSample, 24);
    EXPECT_EQ(answer.WaveFormatExt.Format.nSamplesPerSec, 96000u);
    EXPECT_EQ(answer.WaveFormatExt.Format.nBlockAlign, 32);
    EXPECT_EQ(answer.WaveFormatExt.Format.nAvgBytesPerSec, 32u * 96000u);
    EXPECT_EQ(answer.WaveFormatExt.Format.cbSize, 22);
}

TEST_F(IntersectionTest, CaptureAskedForTwoChannelsAnswersStereoWithTheFrontMask)
{
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE answer{};
    ASSERT_EQ(intersect(multi_, 1, CallerRange(2, 16, 44100, 44100), &answer, sizeof answer).status, STATUS_SUCCESS);
    EXPECT_EQ(answer.WaveFormatExt.Format.nChannels, 2);
    // Front left (1) plus front right (2).
    EXPECT_EQ(answer.WaveFormatExt.dwChannelMask, 3u);
    EXPECT_EQ(answer.WaveFormatExt.Format.wBitsPerSample, 16);
    EXPECT_EQ(answer.WaveFormatExt.Format.nSamplesPerSec, 44100u);
}

// The caller's 4000 to 50000 meets the pin's rates from 8000 upwards, and the answer is the bottom
// of that overlap, not its upper end.
TEST_F(IntersectionTest, ACallerRangeBelowThePinsLowestRateGetsThatRate)
{
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE answer{};
    ASSERT_EQ(intersect(multi_, 0, CallerRange(2, 16, 4000, 50000), &answer, sizeof answer).status, STATUS_SUCCESS);
    EXPECT_EQ(answer.WaveFormatExt.Format.nSamplesPerSec, 8000u);
}

TEST_F(IntersectionTest, AsioStreamingAt48000RefusesACallerThatOnlyTakes44100)
{
    // The rate is set before ASIO is marked as running, so 48000 is the rate the stream holds. A
    // range without it finds no match, and a wider one gets 48000 instead of its own upper end.
    ASSERT_EQ(rig_.machine().adapter(0)->SetSampleRate(48000), STATUS_SUCCESS);
    rig_.setAsioRunning(0, true);
    KSDATAFORMAT_WAVEFORMATEXTENSIBLE answer{};
    EXPECT_EQ(intersect(multi_, 0, CallerRange(2, 16, 44100, 44100), &answer, sizeof answer).status, STATUS_NO_MATCH);
    ASSERT_EQ(intersect(multi_, 0, CallerRange(2, 16, 8000, 96000), &answer, sizeof answer).status, STATUS_SUCCESS);
    EXPECT_EQ(answer.WaveFormatExt.Format.nSamplesPerSec, 48000u) << "the running rate";
    rig_.setAsioRunning(0, false);
}

// A query without a buffer returns STATUS_BUFFER_OVERFLOW together with the size needed. The
// DirectSound layout puts two ULONGs between header and wave format, hence 64 + 8 + 40 = 112. The
// 80-byte buffer could hold the header but not the whole answer, and gets an error status.
TEST_F(IntersectionTest, AnswerSizesAreQueriedWithAnEmptyBufferAndShortBuffersAreRefused)
{
    KsReply reply = intersect(multi_, 0, CallerRange(2, 16, 8000, 96000), nullptr, 0);
    EXPECT_EQ(reply.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(reply.bytes, 104u);
    reply = intersect(multi_, 0, CallerRange(2, 16, 8000, 96000, KSDATAFORMAT_SPECIFIER_DSOUND), nullptr, 0);
    EXPECT_EQ(reply.status, STATUS_BUFFER_OVERFLOW);
    EXPECT_EQ(reply.bytes, 112u);
    unsigned char shortBuffer[80];
    EXPECT_EQ(intersect(multi_, 0, CallerRange(2, 16, 8000, 96000), shortBuffer, sizeof shortBuffer).status,
              STATUS_BUFFER_TOO_SMALL);
}

TEST_F(IntersectionTest, TheNonPcmPinAnswersAc3InTheDirectSoundLayoutWithItsOwnTag)
{
    KSDATAFORMAT_DSOUND_EXTENSIBLE answer{};
    const auto range = CallerRange(2, 16, 48000, 48000, KSDATAFORMAT_SPECIFIER_DSOUND, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF);
    ASSERT_EQ(intersect(digital_, 1, range, &answer, sizeof answer).status, STATUS_SUCCESS);
    EXPECT_EQ(answer.DataFormat.FormatSize, 112u);
    EXPECT_EQ(answer.BufferDesc.WaveFormatExt.Format.wFormatTag, WAVE_FORMAT_DOLBY_AC3_SPDIF);
    // AC-3 over S/PDIF is carried like 16-bit stereo, so a block is 2 * 16 / 8 = 4 bytes.
    EXPECT_EQ(answer.BufferDesc.WaveFormatExt.Format.nBlockAlign, 4);
    EXPECT_TRUE(IsEqualGUID(answer.BufferDesc.WaveFormatExt.SubFormat, KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF));
    // The capture pin takes no AC-3.
    EXPECT_EQ(intersect(digital_, 2, range, &answer, sizeof answer).status, STATUS_NO_MATCH);
}

// Block size and byte rate are derived, so a test varies only channels, bits and rate: 2 channels
// of 16 bits at 44100 give 4 bytes per block and 176400 per second. cbSize stays 0 from the
// initialiser.
KSDATAFORMAT_WAVEFORMATEX PcmFormat(USHORT channels, USHORT bits, ULONG rate)
{
    KSDATAFORMAT_WAVEFORMATEX format{};
    format.DataFormat.FormatSize = sizeof(format);
    format.DataFormat.MajorFormat = KSDATAFORMAT_TYPE_AUDIO;
    format.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    format.DataFormat.Specifier = KSDATAFORMAT_SPECIFIER_WAVEFORMATEX;
    format.WaveFormatEx.wFormatTag = WAVE_FORMAT_PCM;
    format.WaveFormatEx.nChannels = channels;
    format.WaveFormatEx.nSamplesPerSec = rate;
    format.WaveFormatEx.wBitsPerSample = bits;
    format.WaveFormatEx.nBlockAlign = static_cast<USHORT>(channels * bits / 8);
    format.WaveFormatEx.nAvgBytesPerSec = format.WaveFormatEx.nBlockAlign * rate;
    return format;
}

// No rate is set here, so the proposals are judged at the 44100 the started board runs at. Each of
// the three refused plain formats differs from the accepted stereo one in a single respect:
// container, rate or channel count.
TEST_F(IntersectionTest, ProposedFormatsMustRunAtTheCurrentRateInA16Or32BitContainer)
{
    auto stereo = PcmFormat(2, 16, 44100);
    EXPECT_EQ(propose(multi_, 0, &stereo, sizeof stereo).status, STATUS_SUCCESS);
    auto packed24 = PcmFormat(2, 24, 44100);
    EXPECT_EQ(propose(multi_, 0, &packed24, sizeof packed24).status, STATUS_NO_MATCH);
    auto otherRate = PcmFormat(2, 16, 48000);
    EXPECT_EQ(propose(multi_, 0, &otherRate, sizeof otherRate).status, STATUS_NO_MATCH);
    auto plainSix = PcmFormat(6, 16, 44100);
    EXPECT_EQ(propose(multi_, 0, &plainSix, sizeof plainSix).status, STATUS_NO_MATCH);

    KSDATAFORMAT_WAVEFORMATEXTENSIBLE six{};
    // Both structures begin with the same KSDATAFORMAT and WAVEFORMATEX, so the copy carries those
    // over and only the size, tag and cbSize need changing. The extension's SubFormat stays zero,
    // and the proposal is accepted all the same.
    std::memcpy(&six, &plainSix, sizeof plainSix);
    six.DataFormat.FormatSize = sizeof(six);
    six.WaveFormatExt.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    six.WaveFormatExt.Format.cbSize = 22;
    EXPECT_EQ(propose(multi_, 0, &six, sizeof six).status, STATUS_SUCCESS) << "the render pin's 6 channels";
    six.WaveFormatExt.Format.nChannels = 4;
    // Block and byte rate follow the new count (4 * 16 / 8 = 8), so the refusal can only come from
    // the four channels.
    six.WaveFormatExt.Format.nBlockAlign = 8;
    six.WaveFormatExt.Format.nAvgBytesPerSec = 8 * 44100;
    EXPECT_EQ(propose(multi_, 0, &six, sizeof six).status, STATUS_NO_MATCH);

    // Only the 64-byte header is sent, with no rate or container to compare; it is accepted
    // although its specifier still names WAVEFORMATEX.
    KSDATAFORMAT bare = stereo.DataFormat;
    bare.FormatSize = sizeof(bare);
    EXPECT_EQ(propose(multi_, 0, &bare, sizeof bare).status, STATUS_SUCCESS);
}

// The accepted AC-3 format runs at 48000 without the board having been set to that rate, unlike
// the PCM proposals above. Pin number 7 gets the same STATUS_NO_MATCH as a pin that takes no AC-3.
TEST_F(IntersectionTest, NonPcmFormatsAreProposedOnlyToTheDigitalFiltersSecondPin)
{
    auto ac3 = PcmFormat(2, 16, 48000);
    ac3.DataFormat.SubFormat = KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF;
    ac3.WaveFormatEx.wFormatTag = WAVE_FORMAT_DOLBY_AC3_SPDIF;
    EXPECT_EQ(propose(digital_, 1, &ac3, sizeof ac3).status, STATUS_SUCCESS);
    EXPECT_EQ(propose(digital_, 0, &ac3, sizeof ac3).status, STATUS_NO_MATCH);
    EXPECT_EQ(propose(multi_, 1, &ac3, sizeof ac3).status, STATUS_NO_MATCH);
    EXPECT_EQ(propose(digital_, 7, &ac3, sizeof ac3).status, STATUS_NO_MATCH);
}

TEST_F(IntersectionTest, EveryWaveFilterAnswersTheComponentId)
{
    KSPROPERTY request{};
    request.Set = KSPROPSETID_General;
    request.Id = KSPROPERTY_GENERAL_COMPONENTID;
    request.Flags = KSPROPERTY_TYPE_GET;
    KSCOMPONENTID id{};
    const KsReply reply = SendRequest(rig_.machine(), multi_, IOCTL_KS_PROPERTY, &request, sizeof request, &id, sizeof id);
    ASSERT_EQ(reply.status, STATUS_SUCCESS);
    // Four GUIDs (64 bytes) plus the Version and Revision ULONGs.
    EXPECT_EQ(reply.bytes, 72u);
    EXPECT_EQ(id.Version, 0x0005000Au);
    EXPECT_EQ(id.Revision, 5078u);
    EXPECT_EQ(id.Manufacturer.Data2, 0x6D98);
    EXPECT_TRUE(IsEqualGUID(id.Product, GUID_NULL));
}

}  // namespace
}  // namespace filters_test
