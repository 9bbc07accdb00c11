/*
 * Supplies the defaults beneath a board class: initial rate and period, release of the object's
 * memory, and answers for operations a board need not override.
 */
#include "board/hardware.h"

#include "board/names.h"
#include "core/pool.h"

namespace {

constexpr ULONG kInitialRate = 44100;
constexpr ULONG kInitialPeriodFrames = 256;

// Names every board of the family reports to GSIF hosts unless its model has its own.
constexpr CHAR kFamilyGsifDriverName[] = "Bryntel GSIF driver";
constexpr CHAR kFamilyGsifMidiIn[] = "Bryntel GSIF MIDI In";
constexpr CHAR kFamilyGsifMidiOut[] = "Bryntel GSIF MIDI Out";

}  // namespace

CHardware::CHardware(CAdapter* adapter)
    : m_Adapter(adapter), m_BaseRate(kInitialRate), m_BasePeriodFrames(kInitialPeriodFrames)
{
}

// Board classes inherit this, so deleting one runs its own destructor first.
void CHardware::operator delete(void* block)
{
    kestrel::PoolFree(block);
}

NTSTATUS CHardware::GetGsifDriverName(PCHAR buffer)
{
    kestrel::CopyAnsiBounded(buffer, kestrel::kGsifNameBufferBytes, kFamilyGsifDriverName);
    return STATUS_SUCCESS;
}

// The bound is a constant, not a caller's size: each buffer must hold 32 bytes. The longer name
// needs 22 with its terminator.
NTSTATUS CHardware::GetGsifMidiNames(PCHAR inBuffer, PCHAR outBuffer)
{
    kestrel::CopyAnsiBounded(inBuffer, kestrel::kGsifNameBufferBytes, kFamilyGsifMidiIn);
    kestrel::CopyAnsiBounded(outBuffer, kestrel::kGsifNameBufferBytes, kFamilyGsifMidiOut);
    return STATUS_SUCCESS;
}

// Keeps its virtual slot; removing it would shift StartHardware and those after it.
void CHardware::Reserved36()
{
}

ULONG CHardware::Reserved39()
{
    return 1;
}
