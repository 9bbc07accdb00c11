#pragma once
// The multi-track block's DMA side: the engines, their control, pause, status and mask
// registers, the rate and serial-format registers, and the transfer of frames between the
// engines and the board's audio link at the sample clock.
//
// The model is lazy: it catches up (moves every frame due by now(), in order, in blocks) at each
// register access, each of its clock events and each probe, and schedules a clock event only for
// the next period end of an engine whose interrupt is not masked. So a fast sample clock with
// short periods costs one event per period, not one per frame.
//
// Frames: while any engine moves, every block is captured from the link (the board's inputs),
// passed through the frame processor (mixer, routers, meters) and, while a playback engine runs
// or an output is routed away from the DMA, played to the link; capture engines take the
// processed captured frames. With every engine stopped the link idles unless the routers send
// an input or the mixer to an output, as the hardware monitor keeps running then.
//
// Status: a period end sets the engine's status bit. An engine's status bit that is not masked
// makes interruptPending() true, which the controller reflects as the multi-track source of its
// interrupt status. Status bits are written 1 to acknowledge.
//
// Rate register: an internal code from the rate table, or 0x10 to slave to the external clock
// the board reports through setExternalClock (no external clock: the engines stand still).
// An unknown code stops the sample clock and is noted as misuse.
//
// Threading: under the controller's state lock (the clock event takes it through the device
// context).

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/audio_link.h"
#include "sim/device_context.h"
#include "sim/dma_engine.h"
#include "sim/frame_processor.h"
#include "sim/physical_memory.h"
#include "sim/register_file.h"
#include "sim/sample_clock.h"

namespace sim {

namespace multitrack {
inline constexpr std::uint16_t kStatus = 0x00;
inline constexpr std::uint16_t kRate = 0x01;
inline constexpr std::uint16_t kSerialFormat = 0x02;
inline constexpr std::uint16_t kSeparateMask = 0x03;  // Envy24HT
inline constexpr std::uint16_t kLinkReset = 0x05;
inline constexpr std::uint16_t kControl = 0x18;
inline constexpr std::uint16_t kPause = 0x19;  // Envy24HT
inline constexpr std::uint8_t kSerialFormatHighSpeed = 0x08;
inline constexpr std::uint8_t kLinkResetBit = 0x80;
}  // namespace multitrack

struct MultiTrackLayout {
    std::span<const DmaEngineLayout> engines;
    // Envy24: the mask bits live in the status register beside the status bits.
    // Envy24HT: a separate mask register at 0x03 and a pause register at 0x19.
    bool separateMaskRegister;
    std::uint8_t statusResetValue;
    std::uint8_t maskResetValue;  // for the separate register
    // Rates the converter link can carry; starting the engines beyond them is guest misuse.
    std::uint32_t highestRate;
    // Above 96 kHz the link needs the serial-format register's high-speed bit.
    bool highRatesNeedSpeedBit;
};

class MultiTrackDma {
public:
    MultiTrackDma(DeviceContext& context, PhysicalMemory& memory, const MultiTrackLayout& layout);
    ~MultiTrackDma();
    MultiTrackDma(const MultiTrackDma&) = delete;
    MultiTrackDma& operator=(const MultiTrackDma&) = delete;

    void addRegisters(RegisterFile& mt);
    // Back to reset values: every engine stopped, rate 48000 Hz.
    void reset();

    void setAudioLink(AudioLink* link);
    // The controller's mixer, routers and meters between the engines and the link (owned by
    // the controller; set once at construction).
    void setFrameProcessor(FrameProcessor* processor) { processor_ = processor; }
    // The external clock the board routes to the controller (nullopt: none present).
    void setExternalClock(std::optional<std::uint32_t> rateHz);

    // Moves every frame due by now().
    void catchUp();
    // Plans the clock event for the next period end that can interrupt; call after any change
    // of the engines, masks, statuses or rate.
    void reschedule();
    bool interruptPending() const;

    // Probes (catch up first).
    DmaEngineProbe engine(DmaEngineId id);
    bool hasEngine(DmaEngineId id) const;
    std::uint32_t sampleRate() const { return clock_.rate(); }
    std::uint64_t sampleClockFrames();

private:
    DmaEngine* find(DmaEngineId id) const;
    std::uint8_t statusBits() const;
    std::uint8_t maskBits() const;
    void writeControl(std::uint8_t before, std::uint8_t after);
    void writePause(std::uint8_t after);
    void checkLinkCanCarryTheRate();
    void applyRate();
    std::uint32_t effectiveRate() const;
    void moveFrames(std::uint64_t frames);

    DeviceContext& context_;
    PhysicalMemory& memory_;
    MultiTrackLayout layout_;
    std::vector<std::unique_ptr<DmaEngine>> engines_;
    RegisterFile* mt_ = nullptr;
    AudioLink* link_ = nullptr;
    FrameProcessor* processor_ = nullptr;
    std::optional<std::uint32_t> externalRate_;
    SampleClock clock_;
    std::uint64_t syncedFrame_ = 0;  // sample-clock frames already moved
    std::uint8_t status_ = 0;        // period status bits
    Clock::EventId periodEvent_ = Clock::kNoEvent;
    std::vector<PlayedFrame> played_;
    std::vector<CapturedFrame> captured_;
};

}  // namespace sim
