/*
 * Holds the fixed description of each supported board as one constant row: hardware ID, model
 * code, channel counts, rate range, slot maps, filters and driver names. FindModel turns a model
 * code into a pointer to its row, and CEnvy24Hardware copies the slot maps from there and builds
 * its filters from the row's filter table. Small constexpr helpers assemble the rows from shared
 * slot arrays and name strings, so editing one of those changes each row that uses it. Nothing
 * here is written at run time, so lookups need no lock.
 */
#include "board/model_table.h"

#include "board/model_codes.h"

namespace kestrel {
namespace {

// Positions in a rate list, not rates in hertz; a row gives its lowest and then its highest index.
constexpr ULONG kRateIndex8000 = 0;
constexpr ULONG kRateIndex32000 = 7;
constexpr ULONG kRateIndex96000 = 11;
constexpr ULONG kRateIndex192000 = 13;

// Slot maps, channel order. Capture slots 0-7 analog in, 8/9 digital in, 10/11 monitor return;
// playback slots 0-7 analog out, 8/9 digital out.
constexpr USHORT kCaptureAll[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
constexpr USHORT kPlaybackAll[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// The position is the channel and the value is its slot: here the third capture channel is carried
// in slot 10, the first monitor return. CopyMap also uses the value for the channel's label, so
// reordering a map renames channels as well as moving them.
constexpr USHORT kCaptureFord[] = {0, 1, 10, 11};
constexpr USHORT kPlaybackFord[] = {0, 1, 8, 9};
// Shared by both Brook revisions and the Varnock Kestrel.
constexpr USHORT kCaptureBrook[] = {0, 1, 2, 3, 8, 9, 10, 11};
constexpr USHORT kPlaybackBrook[] = {0, 1, 2, 3, 8, 9};
constexpr USHORT kCaptureRill[] = {0, 1, 2, 3, 10, 11};
constexpr USHORT kPlaybackRill[] = {0, 1, 2, 3};
// The Weir row uses this capture map too, paired with the full playback map.
constexpr USHORT kCaptureMere[] = {0, 1, 8, 9, 10, 11};
constexpr USHORT kPlaybackMere[] = {0, 1, 8, 9};
// The only capture map without the monitor return slots 10 and 11.
constexpr USHORT kCaptureLoch[] = {0, 1, 8, 9};
constexpr USHORT kPlaybackLoch[] = {0, 1, 8, 9};
constexpr USHORT kCapturePellam[] = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11};
constexpr USHORT kPlaybackPellam[] = {0, 1, 2, 3, 4, 5, 6, 7};

// N is deduced from the array, so the count follows when a slot is added. Only a pointer to the
// array is kept, so pass arrays of static lifetime, never a local one.
template <size_t N>
constexpr SLOT_MAP Map(const USHORT (&slots)[N])
{
    return SLOT_MAP{slots, static_cast<ULONG>(N)};
}

constexpr WCHAR kBryntelAsio[] = u"Bryntel ASIO";
constexpr CHAR kBryntelGsif[] = "Bryntel Orvik GSIF driver";
constexpr CHAR kBryntelGsifMidiIn[] = "Bryntel GSIF MIDI In";
constexpr CHAR kBryntelGsifMidiOut[] = "Bryntel GSIF MIDI Out";

// Fixes what the rows built with it share, including a top rate of 96000 and the Bryntel names.
// The Loch row is spelled out because it reaches 192000; the Pellam, Ostrel and Varnock rows
// because their ASIO names differ.
constexpr MODEL_INFO Orvik(PCWSTR hardwareId, ULONG code, ULONG capture, ULONG playback, ULONG lowestRate,
                           SLOT_MAP captureMap, SLOT_MAP playbackMap, const FILTER_TABLE* filters, PCWSTR suffix)
{
    return MODEL_INFO{hardwareId, code, FALSE, capture, playback, lowestRate, kRateIndex96000, 0,
                      captureMap, playbackMap, filters, suffix, FALSE, kBryntelAsio, kBryntelGsif,
                      kBryntelGsifMidiIn, kBryntelGsifMidiOut};
}

}  // namespace

// The ID's subsystem digits and the model code are the same four bytes in opposite order:
// SUBSYS_5B201412 goes with 0x1214205B. The second-revision rows have a null hardware ID, so code
// that compares IDs must skip them. More rows than kModelCount will not compile.
const MODEL_INFO g_ModelTable[kModelCount] = {
    Orvik(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B201412", kModelOrvikTarn, 12, 10, kRateIndex8000, Map(kCaptureAll),
          Map(kPlaybackAll), &g_TarnFilters, u" Orvik-Tarn"),
    Orvik(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B211412", kModelOrvikFord, 2, 4, kRateIndex8000, Map(kCaptureFord),
          Map(kPlaybackFord), &g_FordFilters, u" Orvik-Ford"),
    Orvik(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B221412", kModelOrvikBrook, 8, 6, kRateIndex8000, Map(kCaptureBrook),
          Map(kPlaybackBrook), &g_BrookFilters, u" Orvik-Brook"),
    Orvik(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B231412", kModelOrvikRill, 6, 4, kRateIndex8000, Map(kCaptureRill),
          Map(kPlaybackRill), &g_RillFilters, u" Orvik-Rill"),
    Orvik(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B241412", kModelOrvikMere, 6, 4, kRateIndex8000, Map(kCaptureMere),
          Map(kPlaybackMere), &g_MereFilters, u" Orvik-Mere"),
    Orvik(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B251412", kModelOrvikTdif, 12, 10, kRateIndex32000, Map(kCaptureAll),
          Map(kPlaybackAll), &g_TdifFilters, u" Orvik-TDIF"),
    Orvik(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B271412", kModelOrvikQlink, 12, 10, kRateIndex8000, Map(kCaptureAll),
          Map(kPlaybackAll), &g_QlinkFilters, u" Orvik-QLINK"),
    Orvik(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B281412", kModelOrvikWeir, 6, 10, kRateIndex8000, Map(kCaptureMere),
          Map(kPlaybackAll), &g_WeirFilters, u" Orvik-Weir"),
    Orvik(u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B2B1412", kModelOrvikFell, 12, 10, kRateIndex8000, Map(kCaptureAll),
          Map(kPlaybackAll), &g_FellFilters, u" Orvik-Fell"),
    MODEL_INFO{u"PCI\\VEN_1412&DEV_1724&SUBSYS_7E411412", kModelOrvikLoch, TRUE, 4, 4, kRateIndex8000,
               kRateIndex192000, 8, Map(kCaptureLoch), Map(kPlaybackLoch), &g_LochFilters, u" Orvik-Loch", FALSE,
               kBryntelAsio, kBryntelGsif, kBryntelGsifMidiIn, kBryntelGsifMidiOut},
    MODEL_INFO{u"PCI\\VEN_1412&DEV_1712&SUBSYS_22101B9F", kModelPellamMerlin, FALSE, 10, 8, kRateIndex8000,
               kRateIndex96000, 0, Map(kCapturePellam), Map(kPlaybackPellam), &g_MerlinFilters, u" Pellam Merlin",
               FALSE, u"Pellam ASIO", kBryntelGsif, kBryntelGsifMidiIn, kBryntelGsifMidiOut},
    MODEL_INFO{u"PCI\\VEN_1412&DEV_1712&SUBSYS_22201B9F", kModelOstrelSaker, FALSE, 10, 8, kRateIndex8000,
               kRateIndex96000, 0, Map(kCapturePellam), Map(kPlaybackPellam), &g_SakerFilters, u" Ostrel Saker",
               FALSE, u"Ostrel ASIO", kBryntelGsif, kBryntelGsifMidiIn, kBryntelGsifMidiOut},
    MODEL_INFO{u"PCI\\VEN_1412&DEV_1712&SUBSYS_5B2C1412", kModelVarnockKestrel, FALSE, 8, 6, kRateIndex8000,
               kRateIndex96000, 0, Map(kCaptureBrook), Map(kPlaybackBrook), &g_KestrelFilters, u" Varnock Kestrel",
               TRUE, u"Varnock ASIO", "Kestrel GSIF driver", "Kestrel GSIF MIDI In", "Kestrel GSIF MIDI Out"},
    // Second revisions: the code is switched at controller start-up; everything else is the
    // first revision's.
    Orvik(nullptr, kModelOrvikTarnR2, 12, 10, kRateIndex8000, Map(kCaptureAll), Map(kPlaybackAll), &g_TarnFilters,
          u" Orvik-Tarn"),
    Orvik(nullptr, kModelOrvikBrookR2, 8, 6, kRateIndex8000, Map(kCaptureBrook), Map(kPlaybackBrook),
          &g_BrookFilters, u" Orvik-Brook"),
};

// Compares codes only, so second revisions are found despite their null hardware ID. The pointer
// refers to the static table and is never freed; an unknown code gives null, which callers must
// check.
const MODEL_INFO* FindModel(ULONG modelCode)
{
    for (const MODEL_INFO& model : g_ModelTable) {
        if (model.ModelCode == modelCode)
            return &model;
    }
    return nullptr;
}

}  // namespace kestrel
