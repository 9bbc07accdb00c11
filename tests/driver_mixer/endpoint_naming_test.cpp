// Endpoint naming on Windows Vista and later: the pin categories' names, written once, and the
// endpoints' default formats following a rate change of this board only.

#include <gtest/gtest.h>

#include "machine/endpoint_builder.h"
#include "mixer_fixture.h"

namespace driver_mixer_test {
namespace {

using machine::EndpointBuilder;
using machine::EndpointFlow;
using machine::EndpointFormat;
using machine::EndpointFormatValue;

const char kCategories[] = "SYSTEM\\CurrentControlSet\\Control\\MediaCategories\\";
// The category whose existence decides whether the driver writes any of them.
const char kAesEbu[] = "{3B51C4FF-7D2E-4F96-A1C8-52E0B9D4763F}";
const char kMultichannel[] = "{3B51C4E0-7D2E-4F96-A1C8-52E0B9D4763F}";
const char kMonitor[] = "{3B51C4E7-7D2E-4F96-A1C8-52E0B9D4763F}";

// Keeps only the low byte of each character, which is enough for the ASCII text of hardware IDs.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
        out.push_back(static_cast<char>(c));
    return out;
}

// Failures come back as bracketed text instead of failing the test, so a caller can also expect
// them: "<missing>" for an absent key and "<no name>" for a key without a string called Name.
std::string CategoryName(registry::Store& store, const std::string& guid)
{
    registry::KeyRef key;
    if (store.openKey(registry::Root::LocalMachine, kCategories + guid, key) != registry::Status::Success)
        return "<missing>";
    registry::Value value;
    if (store.queryValue(key, "Name", value) != registry::Status::Success || value.type != registry::ValueType::String)
        return "<no name>";
    std::string name;
    // Registry strings are UTF-16 little-endian, so "L" is stored as the bytes 4C 00. The loop
    // takes the low byte of each pair and ends at the terminator or at the end of the data, and it
    // ignores an odd last byte.
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        if (value.data[i] == 0 && value.data[i + 1] == 0)
            break;
        name.push_back(static_cast<char>(value.data[i]));
    }
    registry::Value display;
    // Display must be present as four zero bytes. Otherwise the marker is appended to the name, so
    // every comparison with a plain name checks this value as well.
    if (store.queryValue(key, "Display", display) != registry::Status::Success ||
        display.data != std::vector<std::uint8_t>(4, 0))
        return name + " <bad display>";
    return name;
}

TEST(MediaCategories, AreWrittenOnVistaWithTheirNames)
{
    OneBoard board(BoardModel::Kestrel, machine::OsLevel::WindowsVista);
    board.Boot();
    if (HasFatalFailure())
        return;
    registry::Store& store = board.pc->registryStore();
    EXPECT_EQ(CategoryName(store, kMultichannel), "Multichannel");
    EXPECT_EQ(CategoryName(store, "{3B51C4E1-7D2E-4F96-A1C8-52E0B9D4763F}"), "Line 1/2");
    EXPECT_EQ(CategoryName(store, "{3B51C4E6-7D2E-4F96-A1C8-52E0B9D4763F}"), "S/PDIF");
    EXPECT_EQ(CategoryName(store, kMonitor), "Monitor");
    EXPECT_EQ(CategoryName(store, kAesEbu), "AES/EBU");
}

TEST(MediaCategories, AreNotRewrittenWhenTheAesEbuCategoryExists)
{
    OneBoard board(BoardModel::Kestrel, machine::OsLevel::WindowsVista);
    // The steps of a boot are made one by one here, because the key has to exist after power-on
    // but before the driver loads.
    board.pc->powerOn();
    registry::Store& store = board.pc->registryStore();
    registry::KeyRef key;
    ASSERT_EQ(store.createKey(registry::Root::LocalMachine, std::string(kCategories) + kAesEbu, key),
              registry::Status::Success);
    ASSERT_TRUE(NT_SUCCESS(board.pc->loadDriver()));
    board.pc->startBoards();
    // The multichannel category stays absent, and the key made above stays empty. The driver goes
    // by the presence of that one key and does not look at what it holds.
    EXPECT_EQ(CategoryName(store, kMultichannel), "<missing>");
    EXPECT_EQ(CategoryName(store, kAesEbu), "<no name>");
}

TEST(MediaCategories, AreNotWrittenOnXp)
{
    // Only the OS level differs from the Vista test, so the missing category comes from the
    // version check.
    OneBoard board(BoardModel::Kestrel, machine::OsLevel::WindowsXp);
    board.Boot();
    if (HasFatalFailure())
        return;
    EXPECT_EQ(CategoryName(board.pc->registryStore(), kAesEbu), "<missing>");
}

class EndpointFormats : public testing::Test {
protected:
    void SetUp() override
    {
        board.Boot();
        if (HasFatalFailure())
            return;
        builder = std::make_unique<EndpointBuilder>(board.pc->registryStore());
        // Endpoints are matched to a board through its hardware ID, so the test uses the one the
        // simulated slot really reports.
        const std::string id = Narrow(board.pc->board(0).hardwareIds.front());
        // The render endpoint has an instance suffix after the ID and the capture endpoint has the
        // bare ID. A rate change must find both forms.
        ours[0] = builder->createEndpoint(EndpointFlow::Render, id + "\\4&1A2B3C4D&0&0020", kCd);
        ours[1] = builder->createEndpoint(EndpointFlow::Capture, id, kCd);
        // Another device; and a device string too short to name any board.
        other = builder->createEndpoint(EndpointFlow::Render, "PCI\\VEN_8086&DEV_293E&SUBSYS_00000000", kCd);
        truncated = builder->createEndpoint(EndpointFlow::Render, "", kCd);
    }

    // Arguments are channels, rate, container bits and valid bits. This start format differs from
    // what the driver writes in rate and in sample width, so an endpoint that still equals it was
    // not rewritten.
    static inline const EndpointFormat kCd = EndpointFormat::pcm(2, 44100, 16, 16);
    OneBoard board{BoardModel::Kestrel, machine::OsLevel::WindowsVista};
    // Declared after the board and so destroyed before it, because it is built on the registry
    // store of the board's machine.
    std::unique_ptr<EndpointBuilder> builder;
    std::string ours[2];
    std::string other;
    std::string truncated;
};

// Each endpoint has two formats to follow the rate. The mix format becomes 32 valid bits in 32,
// the device format 24 valid bits in 32, and both keep their two channels.
TEST_F(EndpointFormats, ARateChangeRewritesThisBoardsEndpointsOnly)
{
    ASSERT_EQ(board.Adapter()->SetSampleRate(96000), STATUS_SUCCESS);
    const EndpointFlow flows[2] = {EndpointFlow::Render, EndpointFlow::Capture};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(ours[i]);
        EXPECT_EQ(builder->format(flows[i], ours[i], EndpointFormatValue::Mix), EndpointFormat::pcm(2, 96000, 32, 32));
        EXPECT_EQ(builder->format(flows[i], ours[i], EndpointFormatValue::Device), EndpointFormat::pcm(2, 96000, 32, 24));
    }
    // The foreign device shares the same registry store, so it would be changed too if the driver
    // did not compare IDs.
    EXPECT_EQ(builder->format(EndpointFlow::Render, other, EndpointFormatValue::Mix), kCd);
    EXPECT_EQ(builder->format(EndpointFlow::Render, other, EndpointFormatValue::Device), kCd);
    EXPECT_EQ(builder->format(EndpointFlow::Render, truncated, EndpointFormatValue::Mix), kCd);
}

TEST_F(EndpointFormats, ARefusedRateChangeLeavesThemAlone)
{
    // 192000 is outside this model's rates. The formats may be written only after the rate was
    // accepted, or Windows would be told a rate the board does not run at.
    EXPECT_NE(board.Adapter()->SetSampleRate(192000), STATUS_SUCCESS);
    EXPECT_EQ(builder->format(EndpointFlow::Render, ours[0], EndpointFormatValue::Mix), kCd);
}

}  // namespace
}  // namespace driver_mixer_test

namespace driver_mixer_test {
namespace {

// Unlike the fixture above, which makes its endpoints by hand, this test uses those created for
// the board's real wave pins during boot.
TEST(EndpointBuilderStandIn, ListsTheWavePinsOfABoardAndTheRateChangeReachesThem)
{
    OneBoard board(BoardModel::Kestrel, machine::OsLevel::WindowsVista);
    board.Boot();
    if (HasFatalFailure())
        return;
    EndpointBuilder builder(board.pc->registryStore());
    // Listing again finds the endpoints the boot created and adds none.
    const auto endpoints = builder.addEndpointsOf(board.pc->ksDevice(0), "unused");
    // With an empty list the loops below would check nothing and still pass.
    ASSERT_FALSE(endpoints.empty());
    // Both directions have to turn up, since a list of render endpoints alone would also satisfy
    // the loops.
    bool render = false;
    bool capture = false;
    for (const auto& [flow, name] : endpoints) {
        (flow == EndpointFlow::Render ? render : capture) = true;
        EXPECT_EQ(builder.format(flow, name, EndpointFormatValue::Mix)->sampleRate, 44100u) << name;
    }
    EXPECT_TRUE(render);
    EXPECT_TRUE(capture);

    ASSERT_EQ(board.Adapter()->SetSampleRate(96000), STATUS_SUCCESS);
    for (const auto& [flow, name] : endpoints) {
        const auto mix = builder.format(flow, name, EndpointFormatValue::Mix);
        // The format is optional, so it must be known to exist before it is dereferenced for its
        // channel count.
        ASSERT_TRUE(mix.has_value());
        // The channel count is taken from the stored format itself, so this compares the rate and
        // the sample widths whatever the number of channels.
        EXPECT_EQ(*mix, EndpointFormat::pcm(mix->channels, 96000, 32, 32)) << name;
        EXPECT_EQ(builder.format(flow, name, EndpointFormatValue::Device)->validBitsPerSample, 24) << name;
    }
}

}  // namespace
}  // namespace driver_mixer_test
