// Channel, ASIO and GSIF names and the device info of the models.
#include "machine_fixture.h"

#include <string>

#include <unistd.h>

#include "board/filter_tables.h"
#include "board/names.h"

namespace driver_core_test {
namespace {

using sim::boards::BoardModel;

// Asks booted boards for the names, device info and filter tables the driver gives out, and
// compares them with exact texts and numbers. Small helpers fill a buffer, call the getter and
// return the text. The ModelNames tests share one machine with eight boards, booted once for the
// suite and addressed by position, so the board list and the accessors must stay in step. The
// NameComposition tests need no machine: they call the string functions directly with made-up
// texts to reach the length limits.
std::u16string InputName(CEnvy24Hardware& hardware, ULONG channel)
{
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(hardware.GetInputChannelName(channel, buffer), STATUS_SUCCESS);
    return std::u16string(buffer);
}

// Capture and playback channels are numbered separately. On the Kestrel, channel 6 is "Monitor L"
// for InputName(), but here it lies past the six playback channels and is named after slot 0.
std::u16string OutputName(CEnvy24Hardware& hardware, ULONG channel)
{
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(hardware.GetOutputChannelName(channel, buffer), STATUS_SUCCESS);
    return std::u16string(buffer);
}

std::u16string AsioName(CEnvy24Hardware& hardware)
{
    WCHAR buffer[64];
    // Filled with '#', so a zero found in the buffer can only come from the call below.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(hardware.GetAsioDriverName(buffer), STATUS_SUCCESS);
    return std::u16string(buffer);
}

// One machine with one board of each model whose names differ, booted once for the suite.
class ModelNames : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        machine::MachineConfig config;
        config.os = machine::OsLevel::WindowsXp;
        // One store per process: test runners may start several processes of this suite at once.
        config.registryPath = (std::filesystem::path(testing::TempDir()) /
                               ("driver_core_model_names_" + std::to_string(::getpid()) + ".db"))
                                  .string();
        // Process numbers are reused, so a store of this name may be left from an earlier run. It
        // is deleted before the machine is built, or old settings could reach the tests.
        std::filesystem::remove(config.registryPath);
        registryPath_ = config.registryPath;
        // The position in this list is the index for Hardware() and Adapter(): Kestrel is 0, Fell
        // 1, and so on to TarnR2 at 7. A board put in the middle would shift the accessors and
        // constants below, so new ones belong at the end.
        config.boards = {Board(BoardModel::Kestrel), Board(BoardModel::Fell), Board(BoardModel::Merlin),
                         Board(BoardModel::Saker), Board(BoardModel::Ford),   Board(BoardModel::Weir),
                         Board(BoardModel::Loch),  Board(BoardModel::TarnR2)};
        pc_ = new machine::Machine(config);
        ASSERT_TRUE(NT_SUCCESS(pc_->boot()));
    }
    static void TearDownTestSuite()
    {
        // The machine goes first, so that it has finished with its store before the file is
        // removed.
        delete pc_;
        pc_ = nullptr;
        std::filesystem::remove(registryPath_);
    }

    // Dereferences without a check: `board` must be a valid position in the board list, and that
    // board must have a hardware object.
    static CEnvy24Hardware& Hardware(std::size_t board) { return *pc_->adapter(board)->Hardware(); }
    static CEnvy24Hardware& Kestrel() { return Hardware(0); }
    static CEnvy24Hardware& Fell() { return Hardware(1); }
    static CEnvy24Hardware& Merlin() { return Hardware(2); }
    static CEnvy24Hardware& Saker() { return Hardware(3); }
    static CEnvy24Hardware& Ford() { return Hardware(4); }
    static CAdapter& Adapter(std::size_t board) { return *pc_->adapter(board); }
    static constexpr std::size_t kKestrel = 0;
    static constexpr std::size_t kWeir = 5;
    static constexpr std::size_t kLoch = 6;
    static constexpr std::size_t kTarnR2 = 7;

    // GoogleTest creates a new ModelNames object for each test, so the shared machine has to be
    // static. SetUpTestSuite() creates it and TearDownTestSuite() deletes it.
    static machine::Machine* pc_;
    static std::string registryPath_;
};
machine::Machine* ModelNames::pc_ = nullptr;
std::string ModelNames::registryPath_;

TEST_F(ModelNames, FellCaptureChannelTwoIsAnalogInThree)
{
    // Channels count from 0 and labels from 1, so channel 2 is "Analog In 3".
    EXPECT_EQ(InputName(Fell(), 2), u"Analog In 3 Orvik-Fell");
    EXPECT_EQ(OutputName(Fell(), 9), u"SPDIF Out R Orvik-Fell");
}

TEST_F(ModelNames, KestrelLabelsItsDigitalPairAesEbu)
{
    // Capture channel 4 is slot 8, playback channels 4 and 5 are slots 8 and 9.
    EXPECT_EQ(InputName(Kestrel(), 4), u"AES/EBU In L Varnock Kestrel");
    EXPECT_EQ(InputName(Kestrel(), 5), u"AES/EBU In R Varnock Kestrel");
    EXPECT_EQ(InputName(Kestrel(), 6), u"Monitor L Varnock Kestrel");
    EXPECT_EQ(OutputName(Kestrel(), 4), u"AES/EBU Out L Varnock Kestrel");
    EXPECT_EQ(OutputName(Kestrel(), 5), u"AES/EBU Out R Varnock Kestrel");
    // Outputs are labelled by pair and side, inputs by single number: playback channel 3 is the
    // right half of the second pair.
    EXPECT_EQ(OutputName(Kestrel(), 3), u"Analog Out 3/4 R Varnock Kestrel");
}

// The maps hold 0 past a model's channels, so such a channel is named after slot 0; a channel
// beyond the map arrays names no label at all.
TEST_F(ModelNames, ChannelPastTheModelsMapIsNamedAfterSlotZero)
{
    EXPECT_EQ(InputName(Kestrel(), 8), u"Analog In 1 Varnock Kestrel");
    EXPECT_EQ(OutputName(Kestrel(), 6), u"Analog Out 1/2 L Varnock Kestrel");
    EXPECT_EQ(InputName(Ford(), 5), u"Analog In 1 Orvik-Ford");
    EXPECT_EQ(OutputName(Ford(), 6), u"Analog Out 1/2 L Orvik-Ford");
    // The capture map ends at channel 11 and the playback map at channel 9, so 12 and 10 are the
    // first channels without a label. Only the suffix is left, with the space it begins with.
    EXPECT_EQ(InputName(Kestrel(), 12), u" Varnock Kestrel");
    EXPECT_EQ(InputName(Kestrel(), 4000), u" Varnock Kestrel");
    EXPECT_EQ(OutputName(Kestrel(), 10), u" Varnock Kestrel");
}

TEST_F(ModelNames, FordNamesFollowItsMapBeyondItsTwoCaptureChannels)
{
    EXPECT_EQ(InputName(Ford(), 1), u"Analog In 2 Orvik-Ford");
    // The Ford reports two capture channels, yet its map goes on to the monitor pair. The range of
    // names must therefore not be taken from the channel count.
    EXPECT_EQ(InputName(Ford(), 2), u"Monitor L Orvik-Ford");
    EXPECT_EQ(OutputName(Ford(), 2), u"SPDIF Out L Orvik-Ford");
}

TEST_F(ModelNames, NameBufferIsZeroedBehindTheText)
{
    WCHAR buffer[64];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    Fell().GetInputChannelName(2, buffer);
    // Starts at the text's length, so the terminator and the whole rest of the buffer are covered.
    for (std::size_t i = std::u16string(u"Analog In 3 Orvik-Fell").size(); i < 64; ++i)
        EXPECT_EQ(buffer[i], 0) << "unit " << i;
}

TEST_F(ModelNames, AsioNamePerModel)
{
    EXPECT_EQ(AsioName(Kestrel()), u"Varnock ASIO");
    EXPECT_EQ(AsioName(Merlin()), u"Pellam ASIO");
    EXPECT_EQ(AsioName(Saker()), u"Ostrel ASIO");
    EXPECT_EQ(AsioName(Fell()), u"Bryntel ASIO");
}

struct GsifNames {
    std::string driver;
    std::string midiIn;
    std::string midiOut;
};

// Each name gets 32 bytes, which leaves 31 characters and the terminator. The texts are copied
// into the returned strings before the local arrays go away.
GsifNames GsifOf(CEnvy24Hardware& hardware)
{
    CHAR driver[32];
    CHAR in[32];
    CHAR out[32];
    EXPECT_EQ(hardware.GetGsifDriverName(driver), STATUS_SUCCESS);
    EXPECT_EQ(hardware.GetGsifMidiNames(in, out), STATUS_SUCCESS);
    return {driver, in, out};
}

TEST_F(ModelNames, GsifNamesPerModel)
{
    const GsifNames kestrel = GsifOf(Kestrel());
    EXPECT_EQ(kestrel.driver, "Kestrel GSIF driver");
    EXPECT_EQ(kestrel.midiIn, "Kestrel GSIF MIDI In");
    EXPECT_EQ(kestrel.midiOut, "Kestrel GSIF MIDI Out");
    // Merlin and Saker have ASIO names of their own but share their GSIF names with the Fell.
    for (CEnvy24Hardware* other : {&Fell(), &Merlin(), &Saker()}) {
        const GsifNames names = GsifOf(*other);
        EXPECT_EQ(names.driver, "Bryntel Orvik GSIF driver");
        EXPECT_EQ(names.midiIn, "Bryntel GSIF MIDI In");
        EXPECT_EQ(names.midiOut, "Bryntel GSIF MIDI Out");
    }
}

TEST_F(ModelNames, BaseClassGsifNamesAreTheFamilyNames)
{
    CHAR driver[32];
    CHAR in[32];
    CHAR out[32];
    CHardware& base = Kestrel();
    // The qualified name runs CHardware's own version, whatever the Kestrel's class overrides.
    // That makes the family names visible on a board that reports different ones.
    EXPECT_EQ(base.CHardware::GetGsifDriverName(driver), STATUS_SUCCESS);
    EXPECT_EQ(base.CHardware::GetGsifMidiNames(in, out), STATUS_SUCCESS);
    EXPECT_STREQ(driver, "Bryntel GSIF driver");
    EXPECT_STREQ(in, "Bryntel GSIF MIDI In");
    EXPECT_STREQ(out, "Bryntel GSIF MIDI Out");
    EXPECT_EQ(base.Reserved39(), 1u);
}

TEST_F(ModelNames, DeviceInfoGivesChannelCountsAndModelCode)
{
    struct Expected {
        CEnvy24Hardware* hardware;
        ULONG capture;
        ULONG playback;
        ULONG code;
    };
    for (const Expected& e : {Expected{&Kestrel(), 8, 6, 0x12142C5B}, Expected{&Fell(), 12, 10, 0x12142B5B},
                              Expected{&Merlin(), 10, 8, 0x9F1B1022}, Expected{&Ford(), 2, 4, 0x1214215B}}) {
        // No expected value equals 0xAAAAAAAA, so a slot that was not written would fail its
        // check, and the fourth slot catches a write past the third.
        ULONG info[4] = {0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA, 0xAAAAAAAA};
        e.hardware->GetDeviceInfo(info);
        EXPECT_EQ(info[0], e.capture);
        EXPECT_EQ(info[1], e.playback);
        EXPECT_EQ(info[2], e.code);
        EXPECT_EQ(info[3], 0xAAAAAAAAu) << "only three values are written";
    }
}

TEST_F(ModelNames, SecondRevisionSharesTheFirstRevisionsNamesAndMaps)
{
    CEnvy24Hardware& tarn2 = Hardware(kTarnR2);
    // Shows first that the board really came up as the second revision; otherwise the names below
    // would only repeat the first revision's result.
    EXPECT_EQ(tarn2.ModelCode(), 0x12142D5Bu);
    EXPECT_EQ(InputName(tarn2, 11), u"Monitor R Orvik-Tarn");
    EXPECT_EQ(OutputName(tarn2, 8), u"SPDIF Out L Orvik-Tarn");
    EXPECT_EQ(AsioName(tarn2), u"Bryntel ASIO");
}

// Makes a string object, so that EXPECT_EQ compares the text and not two addresses.
std::u16string Reference(const kestrel::FILTER_TABLE_ENTRY& row)
{
    return std::u16string(row.ReferenceString);
}

TEST_F(ModelNames, StartHandsTheModelsFilterTableToTheAdapter)
{
    const CAdapter& kestrel = Adapter(kKestrel);
    // Fatal, because the rows are read by fixed index below and index 4 needs five of them.
    ASSERT_EQ(kestrel.FilterTableCount(), 5u);
    const kestrel::FILTER_TABLE_ENTRY* rows = kestrel.FilterTable();
    EXPECT_EQ(Reference(rows[0]), u"VARN_MULTI");
    EXPECT_EQ(rows[0].CaptureChannels, 8u);
    EXPECT_EQ(rows[0].RenderChannels, 6u);
    EXPECT_EQ(Reference(rows[3]), u"VARN_AES");
    EXPECT_EQ(std::u16string(rows[3].FriendlyName), u"Varnock Kestrel AES/EBU");
    EXPECT_EQ(rows[3].Kind, 3u);
    EXPECT_EQ(rows[3].Id, 6u);
    // PinName points to a GUID, of which only the first 32 bits are compared here.
    EXPECT_EQ(rows[3].PinName->Data1, 0x3B51C4FFu);
    EXPECT_EQ(Reference(rows[4]), u"VARN_MIXER");
    EXPECT_EQ(rows[4].Kind, 1u);
    EXPECT_EQ(rows[4].Id, 15u);

    // The second revision builds the first revision's filters.
    const CAdapter& tarn2 = Adapter(kTarnR2);
    ASSERT_EQ(tarn2.FilterTableCount(), 8u);
    EXPECT_EQ(Reference(tarn2.FilterTable()[0]), u"ORVIKTARN_MULTI");
    EXPECT_EQ(Reference(tarn2.FilterTable()[7]), u"ORVIKTARN_MIDI");
    // A row may have no pin name, as the MIDI row shows, so code that walks the table must check
    // the pointer before using it.
    EXPECT_EQ(tarn2.FilterTable()[7].PinName, nullptr);
}

TEST_F(ModelNames, WeirPairsBeyondTheFirstAreRenderOnly)
{
    const CAdapter& weir = Adapter(kWeir);
    ASSERT_EQ(weir.FilterTableCount(), 7u);
    // The last two rows repeat pairs seen on the Kestrel: kind 3 with ID 6 for the digital filter
    // and kind 1 with ID 15 for the mixer. Kind 2 marks the three render-only pairs.
    const ULONG kinds[] = {0, 0, 2, 2, 2, 3, 1};
    // The IDs jump from 6 to 15, so an ID cannot be worked out from the row's index.
    const ULONG ids[] = {1, 2, 3, 4, 5, 6, 15};
    for (ULONG i = 0; i < 7; ++i) {
        EXPECT_EQ(weir.FilterTable()[i].Kind, kinds[i]) << "row " << i;
        EXPECT_EQ(weir.FilterTable()[i].Id, ids[i]) << "row " << i;
    }
}

TEST_F(ModelNames, LochHasNoMonitorFilterAndRunsToTheTopRate)
{
    const CAdapter& loch = Adapter(kLoch);
    ASSERT_EQ(loch.FilterTableCount(), 3u);
    const kestrel::FILTER_TABLE_ENTRY* rows = loch.FilterTable();
    // The reference strings on a Loch begin with ORVIKMERE_, so they cannot be derived from the
    // model's name.
    EXPECT_EQ(Reference(rows[0]), u"ORVIKMERE_12");
    EXPECT_EQ(Reference(rows[1]), u"ORVIKMERE_SPD");
    EXPECT_EQ(Reference(rows[2]), u"ORVIKMERE_MIDI");
    EXPECT_EQ(rows[0].RenderMaxRate, 192000u);
    EXPECT_EQ(rows[0].CaptureMinRate, 8000u);
}

TEST(NameComposition, InputNameLongerThanThirtyTwoUnitsLosesTheSuffix)
{
    // The last argument of ComposeChannelName() is a size in bytes: 64 bytes are 32 units, only
    // half of this buffer.
    WCHAR buffer[64];
    // 11 + 21 = 32 units: fits exactly.
    kestrel::ComposeChannelName(buffer, u"Analog In 1", u" Twenty-one char name", 64);
    EXPECT_EQ(std::u16string(buffer), u"Analog In 1 Twenty-one char name");
    // 11 + 22 = 33 units: the suffix is dropped whole, the label stays.
    kestrel::ComposeChannelName(buffer, u"Analog In 1", u" Twenty-two chars name", 64);
    EXPECT_EQ(std::u16string(buffer), u"Analog In 1");
    // The zeros begin right behind the label, so nothing remains of the longer name composed just
    // before in the same buffer.
    for (int i = 11; i < 64; ++i)
        EXPECT_EQ(buffer[i], 0);
}

TEST(NameComposition, OutputLimitLeavesRoomForTheTerminator)
{
    WCHAR buffer[64];
    const std::u16string label(70, u'x');
    // 128 bytes are 64 units, the whole buffer. The label of 70 units is cut to 63, the terminator
    // takes the last unit, and no room is left for the suffix.
    kestrel::ComposeChannelName(buffer, label.c_str(), u" suffix", 128);
    EXPECT_EQ(std::u16string(buffer), std::u16string(63, u'x'));
    EXPECT_EQ(buffer[63], 0);
}

TEST(NameComposition, GsifCopyTruncatesToThirtyOneCharacters)
{
    CHAR buffer[32];
    std::fill(std::begin(buffer), std::end(buffer), '#');
    // The size of 32 includes the terminator, so 31 characters are kept and the text breaks off
    // inside "characters".
    kestrel::CopyAnsiBounded(buffer, 32, "A GSIF driver name of forty characters..");
    EXPECT_EQ(std::string(buffer), "A GSIF driver name of forty cha");
    EXPECT_EQ(buffer[31], '\0');
}

}  // namespace
}  // namespace driver_core_test
