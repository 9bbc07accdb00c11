// The fixed slot order of the adapter's 21 operations and of the board object's 39 + 15: every
// operation sits in the virtual table at the place the order gives it, with nothing (such as a
// destructor declared first) in front of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "board/envy24_hardware.h"
#include "board/hardware.h"
#include "core/adapter.h"

namespace driver_core_test {
namespace {

#if !defined(__x86_64__)
#error "the slot reading below follows the x86-64 C++ ABI"
#endif

// In the Itanium C++ ABI a pointer to a virtual member function holds 1 plus the byte offset of
// its slot in the virtual table (and a this-adjustment, 0 here).
template <class Member>
long SlotOf(Member member)
{
    // The ABI stores a member function pointer as two words, the function or slot word and the
    // this-adjustment. The copy below relies on exactly this size.
    static_assert(sizeof(Member) == 2 * sizeof(std::uintptr_t));
    std::uintptr_t words[2];
    std::memcpy(words, &member, sizeof(words));
    // For a non-virtual function the first word is the code address, which is even on this ABI, so
    // a clear low bit means that there is no slot. The -1 returned matches no expected number, and
    // an operation that lost its virtual keyword therefore fails the test.
    if ((words[0] & 1) == 0 || words[1] != 0)
        return -1;  // not a virtual operation
    // With 8-byte pointers, slot 5 lies at byte offset 40 and is stored as 41, and (41 - 1) / 8
    // gives 5 again.
    return static_cast<long>((words[0] - 1) / sizeof(void*));
}

struct Slot {
    const char* name;
    long slot;
    long expected;
};

// Mismatches are not fatal, so all displaced operations are listed in one run. An operation
// inserted in the middle shows up as a run of names that are each one slot too high, and the first
// name in the run marks the place.
void ExpectInOrder(const std::vector<Slot>& slots)
{
    for (const Slot& s : slots)
        EXPECT_EQ(s.slot, s.expected) << s.name;
}

// Takes the address through the class named, so an inherited operation can be checked through the
// derived class too. The operation must not be overloaded, because SlotOf could not then deduce
// which function is meant and the line would not compile.
#define SLOT(cls, op, n) Slot{#op, SlotOf(&cls::op), n}

// The reserved operations are listed as well, because they hold their places: removing one would
// move those behind it. Their names count from one and the slots from zero, so Reserved20 sits in
// slot 19. A virtual destructor declared first would take two slots in this ABI and shift the
// whole list by two.
TEST(SlotOrder, AdapterOperationsTakeSlotsZeroToTwenty)
{
    ExpectInOrder({
        SLOT(CAdapter, GetHardwareId, 0),        SLOT(CAdapter, SaveSettings, 1),
        SLOT(CAdapter, LoadSettings, 2),         SLOT(CAdapter, SetStatusFlags, 3),
        SLOT(CAdapter, GetSampleRate, 4),        SLOT(CAdapter, SetSampleRate, 5),
        SLOT(CAdapter, SetExternalLocked, 6),    SLOT(CAdapter, SetBufferSize, 7),
        SLOT(CAdapter, GetActualBufferSize, 8),  SLOT(CAdapter, GetRequestedBufferSize, 9),
        SLOT(CAdapter, AcquireRemoveLock, 10),   SLOT(CAdapter, ReleaseRemoveLock, 11),
        SLOT(CAdapter, GetKsDevice, 12),         SLOT(CAdapter, GetState, 13),
        SLOT(CAdapter, OnPeriodElapsed, 14),     SLOT(CAdapter, SetHardwareReady, 15),
        SLOT(CAdapter, SetExternalSync, 16),     SLOT(CAdapter, IsHardwareReady, 17),
        SLOT(CAdapter, CreateFilterFactories, 18), SLOT(CAdapter, Reserved20, 19),
        SLOT(CAdapter, Reserved21, 20),
    });
}

// The list has no gaps from 0 to 38, so adding, removing or swapping a virtual function in the
// class breaks at least one row. A new operation cannot go in between without moving the board's
// own operations, which begin directly after slot 38.
TEST(SlotOrder, HardwareOperationsTakeSlotsZeroToThirtyEight)
{
    ExpectInOrder({
        SLOT(CHardware, SetSampleRate, 0),           SLOT(CHardware, IsSampleRateSupported, 1),
        SLOT(CHardware, TrackExternalRate, 2),       SLOT(CHardware, GetAdjacentRate, 3),
        SLOT(CHardware, CanChangeRate, 4),           SLOT(CHardware, IsRateAcceptable, 5),
        SLOT(CHardware, StoreBufferSize, 6),         SLOT(CHardware, StartDma, 7),
        SLOT(CHardware, StopDma, 8),                 SLOT(CHardware, ResetMidiUart, 9),
        SLOT(CHardware, DrainMidiInput, 10),         SLOT(CHardware, OnMonitorTick, 11),
        SLOT(CHardware, ReadMidiByte, 12),           SLOT(CHardware, WriteMidiBytes, 13),
        SLOT(CHardware, Reserved15, 14),             SLOT(CHardware, Reserved16, 15),
        SLOT(CHardware, MidiOutputSpace, 16),        SLOT(CHardware, OnChannelPeriod, 17),
        SLOT(CHardware, OnStreamPeriod, 18),         SLOT(CHardware, WritePlaybackChannels, 19),
        SLOT(CHardware, MixPlaybackChannels, 20),    SLOT(CHardware, WritePlaybackInterleaved, 21),
        SLOT(CHardware, MixPlaybackInterleaved, 22), SLOT(CHardware, ReadCaptureChannels, 23),
        SLOT(CHardware, ReadCaptureInterleaved, 24), SLOT(CHardware, GetInputChannelName, 25),
        SLOT(CHardware, GetOutputChannelName, 26),   SLOT(CHardware, GetConverterLatency, 27),
        SLOT(CHardware, GetAsioDriverName, 28),      SLOT(CHardware, SetDirectMonitor, 29),
        SLOT(CHardware, GetSamplePosition, 30),      SLOT(CHardware, GetDeviceInfo, 31),
        SLOT(CHardware, GetGsifDriverName, 32),      SLOT(CHardware, GetGsifMidiNames, 33),
        SLOT(CHardware, DetectBoard, 34),            SLOT(CHardware, Reserved36, 35),
        SLOT(CHardware, StartHardware, 36),          SLOT(CHardware, StopHardware, 37),
        SLOT(CHardware, Reserved39, 38),
    });
}

// An override keeps the slot of the base operation, and new virtual functions are appended in
// order of declaration. The first two rows check both ends of the inherited range, slots 0 and 38.
// The other fifteen fill slots 39 to 53, which makes 54 in all.
TEST(SlotOrder, BoardAddsItsFifteenOperationsFromSlotThirtyNine)
{
    ExpectInOrder({
        SLOT(CEnvy24Hardware, SetSampleRate, 0),         SLOT(CEnvy24Hardware, Reserved39, 38),
        SLOT(CEnvy24Hardware, ReadEeprom, 39),           SLOT(CEnvy24Hardware, SetGpioLine, 40),
        SLOT(CEnvy24Hardware, WriteGpio, 41),            SLOT(CEnvy24Hardware, GetGpioLine, 42),
        SLOT(CEnvy24Hardware, ReadGpio, 43),             SLOT(CEnvy24Hardware, InitController, 44),
        SLOT(CEnvy24Hardware, ApplyMonitorMix, 45),      SLOT(CEnvy24Hardware, ApplyOutputRouting, 46),
        SLOT(CEnvy24Hardware, ConnectInterrupt, 47),     SLOT(CEnvy24Hardware, AllocateDmaBuffers, 48),
        SLOT(CEnvy24Hardware, FreeDmaBuffers, 49),       SLOT(CEnvy24Hardware, GetPlaybackPosition, 50),
        SLOT(CEnvy24Hardware, GetCapturePosition, 51),   SLOT(CEnvy24Hardware, GetPlayback2Position, 52),
        SLOT(CEnvy24Hardware, GetCapture2Position, 53),
    });
}

}  // namespace
}  // namespace driver_core_test
