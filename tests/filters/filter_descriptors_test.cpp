// Every model's wave and MIDI filters as Windows sees them: one factory per row with its
// reference string, its interface per category with "CLSID" and "FriendlyName", the pins of its
// kind with the row's limits, and on Windows Vista the bridge pins' names and categories.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/adapter.h"
#include "kernel_side.h"
#include "rig.h"

namespace filters_test {
namespace {

// What one board model is expected to expose. The references are compared by index with the
// factories, so their order matters as much as their content.
struct ModelFilters {
    const char* name;
    BoardModel model;
    std::vector<const char16_t*> references;
    const char16_t* firstFriendlyName;
    // Null leaves the last row's friendly name unchecked apart from being non-empty, as both Brook
    // models do.
    const char16_t* lastFriendlyName;
};

// Reference strings need not be unique across models: TarnR2 repeats those of Tarn, and Loch uses
// the ORVIKMERE names without a mixer row. The first column must be unique, because it becomes the
// test's name suffix.
const ModelFilters kModels[] = {
    {"Tarn", BoardModel::Tarn,
     {u"ORVIKTARN_MULTI", u"ORVIKTARN_12", u"ORVIKTARN_34", u"ORVIKTARN_56", u"ORVIKTARN_78", u"ORVIKTARN_SPD",
      u"ORVIKTARN_MIXER", u"ORVIKTARN_MIDI"}, u"Orvik Tarn Multi", u"Orvik Tarn MIDI"},
    {"TarnR2", BoardModel::TarnR2,
     {u"ORVIKTARN_MULTI", u"ORVIKTARN_12", u"ORVIKTARN_34", u"ORVIKTARN_56", u"ORVIKTARN_78", u"ORVIKTARN_SPD",
      u"ORVIKTARN_MIXER", u"ORVIKTARN_MIDI"}, u"Orvik Tarn Multi", u"Orvik Tarn MIDI"},
    {"Ford", BoardModel::Ford, {u"ORVIKFORD_12", u"ORVIKFORD_SPD", u"ORVIKFORD_MIXER"}, u"Orvik Ford 1/2", u"Orvik Ford Monitor"},
    {"Brook", BoardModel::Brook,
     {u"ORVIKBROOK_MULTI", u"ORVIKBROOK_12", u"ORVIKBROOK_34", u"ORVIKBROOK_SPD", u"ORVIKBROOK_MIXER"}, u"Orvik Brook Multi", nullptr},
    {"BrookR2", BoardModel::BrookR2,
     {u"ORVIKBROOK_MULTI", u"ORVIKBROOK_12", u"ORVIKBROOK_34", u"ORVIKBROOK_SPD", u"ORVIKBROOK_MIXER"}, u"Orvik Brook Multi", nullptr},
    {"Rill", BoardModel::Rill, {u"ORVIKRILL_MULTI", u"ORVIKRILL_12", u"ORVIKRILL_34", u"ORVIKRILL_MIXER"}, u"Orvik Rill Multi", u"Orvik Rill Monitor"},
    {"Mere", BoardModel::Mere, {u"ORVIKMERE_12", u"ORVIKMERE_SPD", u"ORVIKMERE_MIXER", u"ORVIKMERE_MIDI"}, u"Orvik Mere 1/2", u"Orvik Mere MIDI"},
    {"Tdif", BoardModel::Tdif,
     {u"ORVIKTDIF_MULTI", u"ORVIKTDIF_12", u"ORVIKTDIF_34", u"ORVIKTDIF_56", u"ORVIKTDIF_78", u"ORVIKTDIF_SPD",
      u"ORVIKTDIF_MIXER"}, u"Orvik TDIF Multi", u"Orvik TDIF Monitor"},
    {"Qlink", BoardModel::Qlink,
     {u"ORVIKQLINK_MULTI", u"ORVIKQLINK_12", u"ORVIKQLINK_34", u"ORVIKQLINK_56", u"ORVIKQLINK_78", u"ORVIKQLINK_SPD",
      u"ORVIKQLINK_MIXER"}, u"Orvik QLINK Multi", u"Orvik QLINK Monitor"},
    {"Weir", BoardModel::Weir,
     {u"ORVIKWEIR_MULTI", u"ORVIKWEIR_12", u"ORVIKWEIR_34", u"ORVIKWEIR_56", u"ORVIKWEIR_78", u"ORVIKWEIR_SPD",
      u"ORVIKWEIR_MIXER"}, u"Orvik Weir Multi", u"Orvik Weir Monitor"},
    {"Fell", BoardModel::Fell,
     {u"ORVIKFELL_MULTI", u"ORVIKFELL_12", u"ORVIKFELL_34", u"ORVIKFELL_56", u"ORVIKFELL_78", u"ORVIKFELL_SPD",
      u"ORVIKFELL_MIXER", u"ORVIKFELL_MIDI"}, u"Orvik Fell Multi", u"Orvik Fell MIDI"},
    {"Loch", BoardModel::Loch, {u"ORVIKMERE_12", u"ORVIKMERE_SPD", u"ORVIKMERE_MIDI"}, u"Orvik Mere 1/2", u"Orvik Mere MIDI"},
    {"Merlin", BoardModel::Merlin,
     {u"PELLAM_MULTI", u"PELLAM_12", u"PELLAM_34", u"PELLAM_56", u"PELLAM_78", u"PELLAM_MIXER"}, u"Pellam Merlin Multi", u"Pellam Merlin Monitor"},
    {"Saker", BoardModel::Saker,
     {u"OSTREL_MULTI", u"OSTREL_12", u"OSTREL_34", u"OSTREL_56", u"OSTREL_78", u"OSTREL_MIXER"}, u"Ostrel Saker Multi", u"Ostrel Saker Monitor"},
    {"Kestrel", BoardModel::Kestrel, {u"VARN_MULTI", u"VARN_12", u"VARN_34", u"VARN_AES", u"VARN_MIXER"}, u"Varnock Kestrel Multi", u"Varnock Kestrel Monitor"},
};

// The fixture holds no state; the test body builds a rig for the model it gets as its parameter.
class EveryModel : public ::testing::TestWithParam<ModelFilters> {};

TEST_P(EveryModel, HasOneEnabledFilterInterfacePerCategoryOfEveryRowWithItsRegistryValues)
{
    Rig rig(GetParam().model);
    const auto factories = WaveAndMidiFactories(rig.machine(), 0);
    // This has to stop the test on a mismatch, because the loop below uses the same index for the
    // factories and the expected references.
    ASSERT_EQ(factories.size(), GetParam().references.size());
    for (std::size_t i = 0; i < factories.size(); ++i) {
        const FactoryView& view = factories[i];
        SCOPED_TRACE(Narrow(view.reference));
        EXPECT_EQ(view.reference, GetParam().references[i]);
        EXPECT_TRUE(view.enabled);
        // Each category of the descriptor must have led to exactly one registered interface.
        EXPECT_EQ(view.interfaceCount, view.descriptor->CategoriesCount);
        EXPECT_EQ(view.clsid, u"{17CCA71B-ECD7-11D0-B908-00A0C9223196}");
        EXPECT_FALSE(view.friendlyName.empty());
        // Only the two ends of the table are compared by name here. The rows between them need
        // just a non-empty name; the Kestrel test below compares a whole table.
        if (i == 0) {
            EXPECT_EQ(view.friendlyName, GetParam().firstFriendlyName);
        }
        if (i + 1 == factories.size() && GetParam().lastFriendlyName != nullptr) {
            EXPECT_EQ(view.friendlyName, GetParam().lastFriendlyName);
        }
        // The interface path carries the reference string in lower case, so VARN_12 must appear as
        // \varn_12. The cast to unsigned char is needed because tolower is undefined for negative
        // char values.
        std::string lowerReference = Narrow(view.reference);
        for (char& c : lowerReference)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        EXPECT_NE(view.path.find("\\" + lowerReference), std::string::npos) << view.path;
        // The context is a row's number stored in a pointer-sized field, not an address. Zero is
        // never a valid number here.
        EXPECT_NE(reinterpret_cast<ULONG_PTR>(view.factory->Context), 0u);
    }
}

// The suite runs once per table row, and the generator names each run after the model, so a
// failure reads as Models/EveryModel with a suffix such as Kestrel instead of an index.
INSTANTIATE_TEST_SUITE_P(Models, EveryModel, ::testing::ValuesIn(kModels),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FilterDescriptors, KestrelFriendlyNamesAndFactoryContextsFollowItsTable)
{
    Rig rig(BoardModel::Kestrel);
    const auto factories = WaveAndMidiFactories(rig.machine(), 0);
    ASSERT_EQ(factories.size(), 5u);
    const char16_t* names[] = {u"Varnock Kestrel Multi", u"Varnock Kestrel 1/2", u"Varnock Kestrel 3/4",
                               u"Varnock Kestrel AES/EBU", u"Varnock Kestrel Monitor"};
    // The numbers are not row positions: the AES row is at index 3 but carries 6, and the monitor
    // row at index 4 carries 15. Code that gets a context back cannot use it as an index into this
    // list.
    const ULONG ids[] = {1, 2, 3, 6, 15};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(factories[i].friendlyName, names[i]);
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(factories[i].factory->Context), ids[i]);
    }
    // The tail of an interface path is a hash sign, the category GUID in braces, a backslash and
    // the lower-case reference string.
    EXPECT_NE(factories[0].path.find("#{6994ad04-93ef-11d0-a3cc-00a0c9223196}\\varn_multi"), std::string::npos)
        << factories[0].path;
}

// Views a pin's data range as an audio range. This works because KSDATARANGE_AUDIO begins with the
// KSDATARANGE that the array points to, but it holds only for streaming pins: the bridge pins'
// ranges end after those first 64 bytes. Neither index is checked, so callers must stay within the
// pin and range counts.
const KSDATARANGE_AUDIO& RangeOf(const KSFILTER_DESCRIPTOR* filter, ULONG pin, ULONG range)
{
    return *reinterpret_cast<const KSDATARANGE_AUDIO*>(filter->PinDescriptors[pin].PinDescriptor.DataRanges[range]);
}

TEST(FilterDescriptors, KestrelMultiCarriesRenderCaptureAndBridgePinsWithTheRowsLimits)
{
    Rig rig(BoardModel::Kestrel);
    // The list of factories is a temporary that ends with this statement. Only the descriptor
    // pointer is kept, and it is used while the rig is alive.
    const KSFILTER_DESCRIPTOR* multi = WaveAndMidiFactories(rig.machine(), 0).at(0).descriptor;
    // Pin 0 renders, pin 1 captures, and pins 2 and 3 are their bridge pins. The indexes used
    // below rely on this order.
    ASSERT_EQ(multi->PinDescriptorsCount, 4u);
    EXPECT_EQ(multi->CategoriesCount, 3u);
    EXPECT_EQ(multi->NodeDescriptorsCount, 2u);
    EXPECT_EQ(multi->ConnectionsCount, 4u);
    EXPECT_TRUE(IsEqualGUID(*multi->NodeDescriptors[0].Type, KSNODETYPE_DAC));
    EXPECT_TRUE(IsEqualGUID(*multi->NodeDescriptors[1].Type, KSNODETYPE_ADC));

    const KSPIN_DESCRIPTOR_EX& render = multi->PinDescriptors[0];
    EXPECT_EQ(render.PinDescriptor.DataFlow, KSPIN_DATAFLOW_IN);
    EXPECT_EQ(render.PinDescriptor.Communication, KSPIN_COMMUNICATION_SINK);
    EXPECT_EQ(render.Flags, 0x00010001u);
    // The capture pin's flags differ from the render pin's in a single bit, 0x10.
    EXPECT_EQ(multi->PinDescriptors[1].Flags, 0x00010011u);
    EXPECT_EQ(render.InstancesPossible, 1u);
    ASSERT_EQ(render.PinDescriptor.DataRangesCount, 2u);
    const KSDATARANGE_AUDIO& wfx = RangeOf(multi, 0, 0);
    // A plain KSDATARANGE takes 64 bytes; the five 32-bit audio limits add 20, and alignment to 8
    // rounds the 84 up to 88.
    EXPECT_EQ(wfx.DataRange.FormatSize, 88u);
    EXPECT_TRUE(IsEqualGUID(wfx.DataRange.Specifier, KSDATAFORMAT_SPECIFIER_WAVEFORMATEX));
    // The second range differs in its specifier, so a client can connect with either a
    // WAVEFORMATEX or a DirectSound format.
    EXPECT_TRUE(IsEqualGUID(RangeOf(multi, 0, 1).DataRange.Specifier, KSDATAFORMAT_SPECIFIER_DSOUND));
    EXPECT_EQ(wfx.MaximumChannels, 6u);
    EXPECT_EQ(wfx.MinimumBitsPerSample, 16u);
    EXPECT_EQ(wfx.MaximumBitsPerSample, 32u);
    EXPECT_EQ(wfx.MinimumSampleFrequency, 8000u);
    EXPECT_EQ(wfx.MaximumSampleFrequency, 96000u);
    // Render and capture limits are separate values of the row: six channels out, but eight in.
    EXPECT_EQ(RangeOf(multi, 1, 0).MaximumChannels, 8u);
    // The framing items are read through this pointer, so a null must end the test here.
    ASSERT_NE(render.AllocatorFraming, nullptr);
    EXPECT_EQ(render.AllocatorFraming->FramingItem[0].Flags, 0u);
    EXPECT_EQ(render.AllocatorFraming->FramingItem[0].MemoryFlags, 0x80000003u);
    EXPECT_EQ(render.AllocatorFraming->FramingItem[0].Frames, 2u);
    EXPECT_EQ(render.AllocatorFraming->FramingItem[0].FramingRange.Range.MaxFrameSize, 8192u);

    const KSPIN_DESCRIPTOR& bridge = multi->PinDescriptors[2].PinDescriptor;
    EXPECT_EQ(bridge.Communication, KSPIN_COMMUNICATION_NONE);
    // A bridge pin stands for a physical connection and carries no stream. Its range is the bare
    // 64-byte structure with an analog subtype and no channel or rate limits.
    EXPECT_EQ(bridge.DataRanges[0]->FormatSize, 64u);
    EXPECT_TRUE(IsEqualGUID(bridge.DataRanges[0]->SubFormat, KSDATAFORMAT_SUBTYPE_ANALOG));
}

TEST(FilterDescriptors, TheDigitalPairCarriesTheFourNonPcmRangesOnItsSecondRenderPin)
{
    Rig rig(BoardModel::Kestrel);
    // Index 3 is the VARN_AES row. It has one pin more than the Multi filter, the second render
    // pin at index 1, which moves its bridge pins to 3 and 4.
    const KSFILTER_DESCRIPTOR* aes = WaveAndMidiFactories(rig.machine(), 0).at(3).descriptor;
    ASSERT_EQ(aes->PinDescriptorsCount, 5u);
    EXPECT_EQ(aes->NodeDescriptorsCount, 3u);
    EXPECT_TRUE(IsEqualGUID(*aes->NodeDescriptors[1].Type, KSNODETYPE_SPDIF_INTERFACE));
    ASSERT_EQ(aes->PinDescriptors[1].PinDescriptor.DataRangesCount, 4u);
    const GUID* subtypes[] = {&KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF, &KSDATAFORMAT_SUBTYPE_DOLBY_AC3_SPDIF,
                              &KSDATAFORMAT_SUBTYPE_WMA_SPDIF, &KSDATAFORMAT_SUBTYPE_WMA_SPDIF};
    // The ranges come in pairs per subtype, WAVEFORMATEX on even indexes and DirectSound on odd
    // ones. Range 2, for example, is WMA with a WAVEFORMATEX specifier.
    for (ULONG r = 0; r < 4; ++r) {
        const KSDATARANGE_AUDIO& range = RangeOf(aes, 1, r);
        EXPECT_TRUE(IsEqualGUID(range.DataRange.SubFormat, *subtypes[r])) << r;
        EXPECT_TRUE(IsEqualGUID(range.DataRange.Specifier, r % 2 == 0 ? KSDATAFORMAT_SPECIFIER_WAVEFORMATEX
                                                                      : KSDATAFORMAT_SPECIFIER_DSOUND));
        // Minimum and maximum are equal, so these compressed formats are accepted in 16-bit
        // containers only.
        EXPECT_EQ(range.MinimumBitsPerSample, 16u);
        EXPECT_EQ(range.MaximumBitsPerSample, 16u);
    }
}

TEST(FilterDescriptors, WeirsUpperPairsAreRenderOnlyAndLochsRangesReach192000)
{
    Rig weir(BoardModel::Weir);
    const auto weirFilters = WaveAndMidiFactories(weir.machine(), 0);
    // Indexes 2 to 4 are the rows 34, 56 and 78. Without capture, a filter shrinks to one render
    // pin and one bridge pin, and has two categories instead of the three of a filter that does
    // both.
    for (std::size_t i = 2; i <= 4; ++i) {
        const KSFILTER_DESCRIPTOR* filter = weirFilters.at(i).descriptor;
        ASSERT_EQ(filter->PinDescriptorsCount, 2u) << i;
        EXPECT_EQ(filter->PinDescriptors[0].PinDescriptor.DataFlow, KSPIN_DATAFLOW_IN);
        EXPECT_EQ(filter->PinDescriptors[1].PinDescriptor.Communication, KSPIN_COMMUNICATION_NONE);
        EXPECT_EQ(filter->CategoriesCount, 2u);
    }
    // The render-only pairs show in the Multi filter as well: ten channels out against six in.
    EXPECT_EQ(RangeOf(weirFilters.at(0).descriptor, 0, 0).MaximumChannels, 10u);
    EXPECT_EQ(RangeOf(weirFilters.at(0).descriptor, 1, 0).MaximumChannels, 6u);

    Rig loch(BoardModel::Loch);
    const auto lochFilters = WaveAndMidiFactories(loch.machine(), 0);
    EXPECT_EQ(RangeOf(lochFilters.at(0).descriptor, 0, 0).MaximumSampleFrequency, 192000u);
    // Pin 1 and the second range are read here, so the higher limit is shown to reach beyond the
    // first range of the first pin.
    EXPECT_EQ(RangeOf(lochFilters.at(0).descriptor, 1, 1).MaximumSampleFrequency, 192000u);
    Rig tdif(BoardModel::Tdif);
    // The lower limit depends on the model too: TDIF starts at 32000, while Kestrel's Multi filter
    // starts at 8000.
    EXPECT_EQ(RangeOf(WaveAndMidiFactories(tdif.machine(), 0).at(0).descriptor, 0, 0).MinimumSampleFrequency, 32000u);
}

// The expected name and category of a filter's two bridge pins. The GUIDs are borrowed pointers,
// so they must outlive the check that compares them.
struct BridgeNames {
    const GUID* outputName;
    const GUID* outputCategory;
    const GUID* inputName;
    const GUID* inputCategory;
};

TEST(FilterDescriptors, BridgePinsTakeTheRowsNamesOnVistaAndKeepTheStandardNamesOnXp)
{
    // Both rigs hold the same board and differ only in the system, so differences between the two
    // descriptor sets come from the Windows version.
    Rig vista(BoardModel::Kestrel, Os::Vista);
    Rig xp(BoardModel::Kestrel, Os::Xp);
    const auto onVista = WaveAndMidiFactories(vista.machine(), 0);
    const auto onXp = WaveAndMidiFactories(xp.machine(), 0);

    // The pin indexes are parameters because they depend on the filter: 2 and 3 for Multi, but 3
    // and 4 for the AES row with its additional render pin.
    auto check = [](const KSFILTER_DESCRIPTOR* filter, ULONG outputPin, ULONG inputPin, const BridgeNames& expected) {
        const KSPIN_DESCRIPTOR& output = filter->PinDescriptors[outputPin].PinDescriptor;
        const KSPIN_DESCRIPTOR& input = filter->PinDescriptors[inputPin].PinDescriptor;
        EXPECT_TRUE(IsEqualGUID(*output.Name, *expected.outputName));
        EXPECT_TRUE(IsEqualGUID(*output.Category, *expected.outputCategory));
        EXPECT_TRUE(IsEqualGUID(*input.Name, *expected.inputName));
        EXPECT_TRUE(IsEqualGUID(*input.Category, *expected.inputCategory));
    };
    // The row names are GUIDs of one family that differ only in the first field, ending in E0 for
    // Multi, FF for AES/EBU and E7 for the monitor.
    const GUID multichannel = {0x3B51C4E0, 0x7D2E, 0x4F96, {0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F}};
    const GUID aesEbu = {0x3B51C4FF, 0x7D2E, 0x4F96, {0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F}};
    check(onVista[0].descriptor, 2, 3, {&multichannel, &KSNODETYPE_LINE_CONNECTOR, &multichannel, &KSNODETYPE_LINE_CONNECTOR});
    // On Vista the categories follow the row as well, and may differ by direction: the AES output
    // is an S/PDIF interface, while its input stays a line connector.
    check(onVista[3].descriptor, 3, 4, {&aesEbu, &KSNODETYPE_SPDIF_INTERFACE, &aesEbu, &KSNODETYPE_LINE_CONNECTOR});
    // On XP the Multi and AES rows get identical names and categories, so the row has no influence
    // there.
    check(onXp[0].descriptor, 2, 3,
          {&KSAUDFNAME_VOLUME_CONTROL, &KSNODETYPE_SPEAKER, &KSAUDFNAME_LINE_IN, &KSNODETYPE_LINE_CONNECTOR});
    check(onXp[3].descriptor, 3, 4,
          {&KSAUDFNAME_VOLUME_CONTROL, &KSNODETYPE_SPEAKER, &KSAUDFNAME_LINE_IN, &KSNODETYPE_LINE_CONNECTOR});
    // The monitor filter has only the input bridge pin.
    const KSPIN_DESCRIPTOR& monitorBridge = onVista[4].descriptor->PinDescriptors[1].PinDescriptor;
    const GUID monitor = {0x3B51C4E7, 0x7D2E, 0x4F96, {0xA1, 0xC8, 0x52, 0xE0, 0xB9, 0xD4, 0x76, 0x3F}};
    EXPECT_TRUE(IsEqualGUID(*monitorBridge.Name, monitor));
}

TEST(FilterDescriptors, ASecondCallOfCreateFilterFactoriesCreatesNothing)
{
    Rig rig(BoardModel::Kestrel);
    CAdapter* adapter = rig.machine().adapter(0);
    ASSERT_EQ(WaveAndMidiFactories(rig.machine(), 0).size(), 5u);
    // The repeated call passes the adapter's own table again. It must report success rather than
    // an error, and the count afterwards must still be five, with no row registered twice.
    EXPECT_EQ(adapter->CreateFilterFactories(adapter->FilterTable(), adapter->FilterTableCount(), nullptr),
              STATUS_SUCCESS);
    EXPECT_EQ(WaveAndMidiFactories(rig.machine(), 0).size(), 5u);
}

}  // namespace
}  // namespace filters_test

namespace filters_test {
namespace {

// Checks the dump of a machine with two boards against the registered filters, then opens each
// listed path to show that the dump contains usable names and not just text.
TEST(FilterDump, ListsEveryFilterOfEveryBoardWithPathsThatOpen)
{
    Rig rig({BoardModel::Kestrel, BoardModel::Loch});
    const nlohmann::json document = rig.machine().dump();
    const auto& kestrel = document["boards"][0]["filters"];
    // The control filter comes first in the dump, so a wave row sits one place later than in the
    // factory list: VARN_AES is index 3 there and 4 here.
    ASSERT_EQ(kestrel.size(), 6u) << "the control filter and five wave filters";
    EXPECT_EQ(kestrel[0]["referenceString"], "{7D3A9C40-52E1-4B8F-A6D2-3E9B07C4F1A8}");
    EXPECT_EQ(kestrel[4]["referenceString"], "VARN_AES");
    EXPECT_EQ(kestrel[4]["friendlyName"], "Varnock Kestrel AES/EBU");
    EXPECT_EQ(kestrel[4]["interfaces"].size(), 3u);
    // Loch has three rows, and the control filter makes four.
    EXPECT_EQ(document["boards"][1]["filters"].size(), 4u);
    for (const auto& board : document["boards"]) {
        for (const auto& filter : board["filters"]) {
            // A filter is listed with one path per category, and each of them has to open the
            // filter, not just the first.
            for (const auto& entry : filter["interfaces"]) {
                win32::RemoteHandle handle = 0;
                EXPECT_EQ(rig.machine().connection().create(entry["path"].get<std::string>(), &handle), STATUS_SUCCESS)
                    << entry["path"];
                rig.machine().connection().close(handle);
            }
        }
    }
}

}  // namespace
}  // namespace filters_test

namespace filters_test {
namespace {

// Follows one path through stop and restart: it opens nothing while the board is stopped, and the
// same path is valid again afterwards, so a client may keep it.
TEST(FilterLifecycle, WaveFiltersAreBuiltAgainWhenAStoppedBoardStartsAndOpenAfterwards)
{
    Rig rig(BoardModel::Kestrel);
    // The path is copied before the stop because the factory list is empty afterwards.
    const std::string multi = WaveAndMidiFactories(rig.machine(), 0).at(0).path;
    ASSERT_TRUE(rig.stopBoard(0));
    EXPECT_TRUE(WaveAndMidiFactories(rig.machine(), 0).empty());
    win32::RemoteHandle handle = 0;
    // With the factories gone, the name itself no longer resolves, so the open fails as not found
    // rather than as a device error.
    EXPECT_EQ(rig.machine().connection().create(multi, &handle), STATUS_OBJECT_NAME_NOT_FOUND);

    ASSERT_TRUE(rig.restartBoard(0));
    const auto again = WaveAndMidiFactories(rig.machine(), 0);
    ASSERT_EQ(again.size(), 5u);
    // The rebuilt filter must get the identical path, not merely one with the same reference
    // string.
    EXPECT_EQ(again[0].path, multi);
    EXPECT_EQ(again[0].friendlyName, u"Varnock Kestrel Multi");
    ASSERT_EQ(rig.machine().connection().create(multi, &handle), STATUS_SUCCESS);
    rig.machine().connection().close(handle);
}

}  // namespace
}  // namespace filters_test

namespace filters_test {
namespace {

// A stop does not invalidate handles that are already open. Requests on them are refused, but the
// close must still reach the filter so that the adapter's count of open filters returns to zero.
TEST(FilterLifecycle, AWaveFilterHandleOpenAcrossAStopStillCountsItsCloseAndIsRefusedMeanwhile)
{
    Rig rig(BoardModel::Kestrel);
    // The adapter object stays the same across the stop, which lets the test read the count
    // through this pointer before and after.
    CAdapter* adapter = rig.machine().adapter(0);
    win32::RemoteHandle handle = 0;
    ASSERT_EQ(rig.machine().connection().create(WaveAndMidiFactories(rig.machine(), 0).at(1).path, &handle),
              STATUS_SUCCESS);
    EXPECT_EQ(adapter->OpenFilterCount(), 1);
    ASSERT_TRUE(rig.stopBoard(0));

    // Any well-formed property request would do here; the point is that the stopped board's handle
    // answers with a refusal instead of data.
    KSPROPERTY request{};
    request.Set = KSPROPSETID_General;
    request.Id = KSPROPERTY_GENERAL_COMPONENTID;
    request.Flags = KSPROPERTY_TYPE_GET;
    KSCOMPONENTID id{};
    EXPECT_EQ(SendRequest(rig.machine(), handle, IOCTL_KS_PROPERTY, &request, sizeof request, &id, sizeof id).status,
              STATUS_INVALID_DEVICE_REQUEST);
    // The close arrives while the board is still stopped. If it were refused like the request
    // above, the count would stay at 1.
    rig.machine().connection().close(handle);
    EXPECT_EQ(adapter->OpenFilterCount(), 0) << "the filter's Close ran";
}

}  // namespace
}  // namespace filters_test
