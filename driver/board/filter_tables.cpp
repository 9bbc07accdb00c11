/*
 * Builds the constant tables that tell the filter code which filters each board model exposes. Row
 * and MidiRow turn a few arguments into complete table entries during compilation, the entries are
 * gathered into one private array per model, and TableOf pairs an array with its length for the
 * exported objects at the end. Nothing here runs or allocates when the device starts, and the
 * objects hold pointers into the private arrays instead of copies. Row order matters, because the
 * filter factories are created in that order.
 */
#include "board/filter_tables.h"

namespace kestrel {
namespace {

// The bit range goes into every row, because Row takes no argument for it. A model with a narrower
// range would need a new parameter.
constexpr ULONG kMinBits = 16;
constexpr ULONG kMaxBits = 32;
constexpr ULONG kStandardMinRate = 8000;
constexpr ULONG kStandardMaxRate = 96000;
// Replaces only the lower rate limit; rows that use it keep the standard upper limit of 96000.
constexpr ULONG kTdifMinRate = 32000;
constexpr ULONG kLochMaxRate = 192000;

// Builds one entry from string literals. The array sizes are deduced from the literals and include
// the terminating zero, so u"ORVIKTARN_12", with 12 visible characters, gives ReferenceChars = 13.
// The rate limits come last and have defaults: a row that changes only the maximum must still pass
// the minimum before it.
template <size_t ReferenceChars, size_t NameChars>
constexpr FILTER_TABLE_ENTRY Row(ULONG kind, ULONG id, const WCHAR (&reference)[ReferenceChars],
                                 const WCHAR (&friendlyName)[NameChars], const GUID* pinName, ULONG captureChannels,
                                 ULONG renderChannels, ULONG minRate = kStandardMinRate,
                                 ULONG maxRate = kStandardMaxRate)
{
    // The terminator counts towards the limit, so a reference string may have at most 31 visible
    // characters and a friendly name 63. A longer literal stops the build instead of writing past
    // the array in the copy loops below.
    static_assert(ReferenceChars <= kFilterReferenceChars, "reference string too long");
    static_assert(NameChars <= kFilterFriendlyNameChars, "friendly name too long");
    // Value initialisation zeroes the whole entry, so the characters behind a short string are
    // zero, and no member is left indeterminate in the constant expression.
    FILTER_TABLE_ENTRY row{};
    row.Kind = kind;
    row.Id = id;
    // The loop runs over the literal's full length and therefore copies the terminator too.
    for (size_t i = 0; i < ReferenceChars; ++i)
        row.ReferenceString[i] = reference[i];
    for (size_t i = 0; i < NameChars; ++i)
        row.FriendlyName[i] = friendlyName[i];
    row.PinName = pinName;
    row.MinBits = kMinBits;
    row.MaxBits = kMaxBits;
    row.CaptureChannels = captureChannels;
    row.RenderChannels = renderChannels;
    // One pair of limits serves both directions; capture and render rates cannot differ in a row
    // built here.
    row.CaptureMinRate = minRate;
    row.CaptureMaxRate = maxRate;
    row.RenderMinRate = minRate;
    row.RenderMaxRate = maxRate;
    return row;
}

// A MIDI row carries no audio limits besides the common bit range.
template <size_t ReferenceChars, size_t NameChars>
constexpr FILTER_TABLE_ENTRY MidiRow(const WCHAR (&reference)[ReferenceChars], const WCHAR (&friendlyName)[NameChars])
{
    // The null pin name and the zero channel counts set a MIDI row apart, so code that walks a
    // table must check PinName before dereferencing it. The rate arguments are left out, which
    // means the rate fields still hold the defaults 8000 and 96000.
    return Row(kFilterMidiPorts, kGroupMidi, reference, friendlyName, nullptr, 0, 0);
}

// The multichannel counts are the sums of the pairs below: capture is four line pairs, the digital
// pair and the monitor pair, 8 + 2 + 2 = 12, while render leaves out the monitor return, 8 + 2 =
// 10. Adding or removing a pair means adjusting the first row as well.
constexpr FILTER_TABLE_ENTRY kTarnRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"ORVIKTARN_MULTI", u"Orvik Tarn Multi", &kPinNameMultichannel, 12, 10),
    Row(kFilterWavePair, kGroupPair12, u"ORVIKTARN_12", u"Orvik Tarn 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterWavePair, kGroupPair34, u"ORVIKTARN_34", u"Orvik Tarn 3/4", &kPinNameLine34, 2, 2),
    Row(kFilterWavePair, kGroupPair56, u"ORVIKTARN_56", u"Orvik Tarn 5/6", &kPinNameLine56, 2, 2),
    Row(kFilterWavePair, kGroupPair78, u"ORVIKTARN_78", u"Orvik Tarn 7/8", &kPinNameLine78, 2, 2),
    Row(kFilterDigitalPair, kGroupDigital, u"ORVIKTARN_SPD", u"Orvik Tarn SPDIF", &kPinNameSpdif, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"ORVIKTARN_MIXER", u"Orvik Tarn Monitor", &kPinNameMonitor, 2, 2),
    MidiRow(u"ORVIKTARN_MIDI", u"Orvik Tarn MIDI"),
};

// With a single line pair there is no multichannel row. The digital group keeps its fixed place
// all the same: FirstChannelOfGroup puts it at channel 8, not directly behind channels 0 and 1.
// The kind of the 1/2 row makes it render only, although its capture count is 2.
constexpr FILTER_TABLE_ENTRY kFordRows[] = {
    Row(kFilterRenderPair, kGroupPair12, u"ORVIKFORD_12", u"Orvik Ford 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterDigitalPair, kGroupDigital, u"ORVIKFORD_SPD", u"Orvik Ford SPDIF", &kPinNameSpdif, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"ORVIKFORD_MIXER", u"Orvik Ford Monitor", &kPinNameMonitor, 2, 2),
};

constexpr FILTER_TABLE_ENTRY kMereRows[] = {
    Row(kFilterWavePair, kGroupPair12, u"ORVIKMERE_12", u"Orvik Mere 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterDigitalPair, kGroupDigital, u"ORVIKMERE_SPD", u"Orvik Mere SPDIF", &kPinNameSpdif, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"ORVIKMERE_MIXER", u"Orvik Mere Monitor", &kPinNameMonitor, 2, 2),
    MidiRow(u"ORVIKMERE_MIDI", u"Orvik Mere MIDI"),
};

// The Envy24HT board reuses the Mere names but has no monitor mixer and runs up to 192 kHz.
constexpr FILTER_TABLE_ENTRY kLochRows[] = {
    Row(kFilterWavePair, kGroupPair12, u"ORVIKMERE_12", u"Orvik Mere 1/2", &kPinNameLine12, 2, 2, kStandardMinRate,
        kLochMaxRate),
    Row(kFilterDigitalPair, kGroupDigital, u"ORVIKMERE_SPD", u"Orvik Mere SPDIF", &kPinNameSpdif, 2, 2,
        kStandardMinRate, kLochMaxRate),
    MidiRow(u"ORVIKMERE_MIDI", u"Orvik Mere MIDI"),
};

// Without a digital pair the sums shrink to 4 + 2 = 6 capture channels and 4 render channels.
constexpr FILTER_TABLE_ENTRY kRillRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"ORVIKRILL_MULTI", u"Orvik Rill Multi", &kPinNameMultichannel, 6, 4),
    Row(kFilterWavePair, kGroupPair12, u"ORVIKRILL_12", u"Orvik Rill 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterWavePair, kGroupPair34, u"ORVIKRILL_34", u"Orvik Rill 3/4", &kPinNameLine34, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"ORVIKRILL_MIXER", u"Orvik Rill Monitor", &kPinNameMonitor, 2, 2),
};

// Same groups, kinds and limits as kTarnRows; only the strings differ.
constexpr FILTER_TABLE_ENTRY kFellRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"ORVIKFELL_MULTI", u"Orvik Fell Multi", &kPinNameMultichannel, 12, 10),
    Row(kFilterWavePair, kGroupPair12, u"ORVIKFELL_12", u"Orvik Fell 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterWavePair, kGroupPair34, u"ORVIKFELL_34", u"Orvik Fell 3/4", &kPinNameLine34, 2, 2),
    Row(kFilterWavePair, kGroupPair56, u"ORVIKFELL_56", u"Orvik Fell 5/6", &kPinNameLine56, 2, 2),
    Row(kFilterWavePair, kGroupPair78, u"ORVIKFELL_78", u"Orvik Fell 7/8", &kPinNameLine78, 2, 2),
    Row(kFilterDigitalPair, kGroupDigital, u"ORVIKFELL_SPD", u"Orvik Fell SPDIF", &kPinNameSpdif, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"ORVIKFELL_MIXER", u"Orvik Fell Monitor", &kPinNameMonitor, 2, 2),
    MidiRow(u"ORVIKFELL_MIDI", u"Orvik Fell MIDI"),
};

// Pairs 3/4 to 7/8 of the Weir have outputs but no inputs.
constexpr FILTER_TABLE_ENTRY kWeirRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"ORVIKWEIR_MULTI", u"Orvik Weir Multi", &kPinNameMultichannel, 6, 10),
    Row(kFilterWavePair, kGroupPair12, u"ORVIKWEIR_12", u"Orvik Weir 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterRenderPair, kGroupPair34, u"ORVIKWEIR_34", u"Orvik Weir 3/4", &kPinNameLine34, 2, 2),
    Row(kFilterRenderPair, kGroupPair56, u"ORVIKWEIR_56", u"Orvik Weir 5/6", &kPinNameLine56, 2, 2),
    Row(kFilterRenderPair, kGroupPair78, u"ORVIKWEIR_78", u"Orvik Weir 7/8", &kPinNameLine78, 2, 2),
    Row(kFilterDigitalPair, kGroupDigital, u"ORVIKWEIR_SPD", u"Orvik Weir SPDIF", &kPinNameSpdif, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"ORVIKWEIR_MIXER", u"Orvik Weir Monitor", &kPinNameMonitor, 2, 2),
};

// Two line pairs plus digital give 4 + 2 = 6 render channels, and the monitor return brings
// capture to 8.
constexpr FILTER_TABLE_ENTRY kBrookRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"ORVIKBROOK_MULTI", u"Orvik Brook Multi", &kPinNameMultichannel, 8, 6),
    Row(kFilterWavePair, kGroupPair12, u"ORVIKBROOK_12", u"Orvik Brook 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterWavePair, kGroupPair34, u"ORVIKBROOK_34", u"Orvik Brook 3/4", &kPinNameLine34, 2, 2),
    Row(kFilterDigitalPair, kGroupDigital, u"ORVIKBROOK_SPD", u"Orvik Brook SPDIF", &kPinNameSpdif, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"ORVIKBROOK_MIXER", u"Orvik Brook Monitor", &kPinNameMonitor, 2, 2),
};

// Matches kTarnRows in groups and channel counts but has no MIDI row.
constexpr FILTER_TABLE_ENTRY kQlinkRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"ORVIKQLINK_MULTI", u"Orvik QLINK Multi", &kPinNameMultichannel, 12, 10),
    Row(kFilterWavePair, kGroupPair12, u"ORVIKQLINK_12", u"Orvik QLINK 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterWavePair, kGroupPair34, u"ORVIKQLINK_34", u"Orvik QLINK 3/4", &kPinNameLine34, 2, 2),
    Row(kFilterWavePair, kGroupPair56, u"ORVIKQLINK_56", u"Orvik QLINK 5/6", &kPinNameLine56, 2, 2),
    Row(kFilterWavePair, kGroupPair78, u"ORVIKQLINK_78", u"Orvik QLINK 7/8", &kPinNameLine78, 2, 2),
    Row(kFilterDigitalPair, kGroupDigital, u"ORVIKQLINK_SPD", u"Orvik QLINK SPDIF", &kPinNameSpdif, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"ORVIKQLINK_MIXER", u"Orvik QLINK Monitor", &kPinNameMonitor, 2, 2),
};

// Each row has to pass kTdifMinRate itself. A new row that omits it would silently fall back to
// 8000 and offer a range its neighbours do not.
constexpr FILTER_TABLE_ENTRY kTdifRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"ORVIKTDIF_MULTI", u"Orvik TDIF Multi", &kPinNameMultichannel, 12, 10,
        kTdifMinRate),
    Row(kFilterWavePair, kGroupPair12, u"ORVIKTDIF_12", u"Orvik TDIF 1/2", &kPinNameLine12, 2, 2, kTdifMinRate),
    Row(kFilterWavePair, kGroupPair34, u"ORVIKTDIF_34", u"Orvik TDIF 3/4", &kPinNameLine34, 2, 2, kTdifMinRate),
    Row(kFilterWavePair, kGroupPair56, u"ORVIKTDIF_56", u"Orvik TDIF 5/6", &kPinNameLine56, 2, 2, kTdifMinRate),
    Row(kFilterWavePair, kGroupPair78, u"ORVIKTDIF_78", u"Orvik TDIF 7/8", &kPinNameLine78, 2, 2, kTdifMinRate),
    Row(kFilterDigitalPair, kGroupDigital, u"ORVIKTDIF_SPD", u"Orvik TDIF SPDIF", &kPinNameSpdif, 2, 2, kTdifMinRate),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"ORVIKTDIF_MIXER", u"Orvik TDIF Monitor", &kPinNameMonitor, 2, 2,
        kTdifMinRate),
};

// The digital row uses the AES/EBU pin name GUID in place of the S/PDIF one; its kind and channel
// group are those of the other digital rows.
constexpr FILTER_TABLE_ENTRY kKestrelRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"VARN_MULTI", u"Varnock Kestrel Multi", &kPinNameMultichannel, 8, 6),
    Row(kFilterWavePair, kGroupPair12, u"VARN_12", u"Varnock Kestrel 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterWavePair, kGroupPair34, u"VARN_34", u"Varnock Kestrel 3/4", &kPinNameLine34, 2, 2),
    Row(kFilterDigitalPair, kGroupDigital, u"VARN_AES", u"Varnock Kestrel AES/EBU", &kPinNameAesEbu, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"VARN_MIXER", u"Varnock Kestrel Monitor", &kPinNameMonitor, 2, 2),
};

// Four line pairs and no digital pair: 8 + 2 = 10 capture channels with the monitor return, 8
// render channels.
constexpr FILTER_TABLE_ENTRY kMerlinRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"PELLAM_MULTI", u"Pellam Merlin Multi", &kPinNameMultichannel, 10, 8),
    Row(kFilterWavePair, kGroupPair12, u"PELLAM_12", u"Pellam Merlin 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterWavePair, kGroupPair34, u"PELLAM_34", u"Pellam Merlin 3/4", &kPinNameLine34, 2, 2),
    Row(kFilterWavePair, kGroupPair56, u"PELLAM_56", u"Pellam Merlin 5/6", &kPinNameLine56, 2, 2),
    Row(kFilterWavePair, kGroupPair78, u"PELLAM_78", u"Pellam Merlin 7/8", &kPinNameLine78, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"PELLAM_MIXER", u"Pellam Merlin Monitor", &kPinNameMonitor, 2, 2),
};

constexpr FILTER_TABLE_ENTRY kSakerRows[] = {
    Row(kFilterWavePair, kGroupMultichannel, u"OSTREL_MULTI", u"Ostrel Saker Multi", &kPinNameMultichannel, 10, 8),
    Row(kFilterWavePair, kGroupPair12, u"OSTREL_12", u"Ostrel Saker 1/2", &kPinNameLine12, 2, 2),
    Row(kFilterWavePair, kGroupPair34, u"OSTREL_34", u"Ostrel Saker 3/4", &kPinNameLine34, 2, 2),
    Row(kFilterWavePair, kGroupPair56, u"OSTREL_56", u"Ostrel Saker 5/6", &kPinNameLine56, 2, 2),
    Row(kFilterWavePair, kGroupPair78, u"OSTREL_78", u"Ostrel Saker 7/8", &kPinNameLine78, 2, 2),
    Row(kFilterMonitorCapture, kGroupMonitorMix, u"OSTREL_MIXER", u"Ostrel Saker Monitor", &kPinNameMonitor, 2, 2),
};

// Takes the row count from the array type, so Count follows when rows are added or removed. The
// parameter must stay a reference to an array, since a plain pointer would lose N. The result
// points at the caller's rows, which must outlive it; the arrays above have static storage
// duration and do.
template <size_t N>
constexpr FILTER_TABLE TableOf(const FILTER_TABLE_ENTRY (&rows)[N])
{
    return FILTER_TABLE{rows, static_cast<ULONG>(N)};
}

// These checks pin row counts, so a row added or dropped by accident breaks the build. A
// deliberate change to a table listed here needs its number updated too.
static_assert(sizeof(kTarnRows) / sizeof(kTarnRows[0]) == 8);
static_assert(sizeof(kFordRows) / sizeof(kFordRows[0]) == 3);
static_assert(sizeof(kLochRows) / sizeof(kLochRows[0]) == 3);
static_assert(sizeof(kMereRows) / sizeof(kMereRows[0]) == 4);
static_assert(sizeof(kRillRows) / sizeof(kRillRows[0]) == 4);
static_assert(sizeof(kBrookRows) / sizeof(kBrookRows[0]) == 5);
static_assert(sizeof(kKestrelRows) / sizeof(kKestrelRows[0]) == 5);
static_assert(sizeof(kWeirRows) / sizeof(kWeirRows[0]) == 7);
static_assert(sizeof(kQlinkRows) / sizeof(kQlinkRows[0]) == 7);
static_assert(sizeof(kTdifRows) / sizeof(kTdifRows[0]) == 7);
static_assert(sizeof(kMerlinRows) / sizeof(kMerlinRows[0]) == 6);
static_assert(sizeof(kSakerRows) / sizeof(kSakerRows[0]) == 6);

}  // namespace

// A const object at namespace scope has internal linkage by default; the extern declarations in
// the included header are what make these visible to other files. The initialisers are constant
// expressions, so the tables are ready in the driver image and need no start-up constructor code,
// which a kernel driver does not run by default.
const FILTER_TABLE g_TarnFilters = TableOf(kTarnRows);
const FILTER_TABLE g_FordFilters = TableOf(kFordRows);
const FILTER_TABLE g_BrookFilters = TableOf(kBrookRows);
const FILTER_TABLE g_RillFilters = TableOf(kRillRows);
const FILTER_TABLE g_MereFilters = TableOf(kMereRows);
const FILTER_TABLE g_TdifFilters = TableOf(kTdifRows);
const FILTER_TABLE g_QlinkFilters = TableOf(kQlinkRows);
const FILTER_TABLE g_WeirFilters = TableOf(kWeirRows);
const FILTER_TABLE g_FellFilters = TableOf(kFellRows);
const FILTER_TABLE g_LochFilters = TableOf(kLochRows);
const FILTER_TABLE g_MerlinFilters = TableOf(kMerlinRows);
const FILTER_TABLE g_SakerFilters = TableOf(kSakerRows);
const FILTER_TABLE g_KestrelFilters = TableOf(kKestrelRows);

}  // namespace kestrel
