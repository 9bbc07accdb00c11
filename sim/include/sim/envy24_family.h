#pragma once
// What the Envy24 and the Envy24HT controller functions have in common: the PCI function with its
// four I/O BARs and interrupt pin A, power management, the control block's reset, interrupt mask
// and status, the EEPROM bus, the MIDI UART and the multi-track DMA. The two controllers add
// their own registers (see envy24.h and envy24ht.h).
//
// Interrupts: the line is asserted while (interrupt status & ~interrupt mask) != 0 in the control
// block. Status bit 4 is the multi-track source: it reads 1 while an unmasked DMA period status
// is pending and clears when that status is acknowledged in the multi-track block (writing 1 to
// it in the control block does nothing). The other status bits are latched, written 1 to clear,
// and raised only by raiseInterruptStatus (a test or a board's own source).
//
// Reset: writing bit 7 of control-block register 0x00 returns every control-block and
// multi-track register, the GPIO block, the MIDI UART and the EEPROM bus to their reset values
// (interrupt mask 0xFF: everything masked). Configuration space is not affected.
//
// Power: in D3 (bits 0-1 of config 0x84 = 3) the I/O blocks do not answer (reads all ones,
// writes ignored). Going from D3 to D0 resets the function like the reset bit does.
//
// Threading: guest accesses (ports, configuration), board-side inputs and probes may come from
// any thread; all run under one recursive state lock. The function's vote on its interrupt line
// changes under that lock, and the line's listeners (the kernel's interrupt dispatch) are called
// after it is released, so an interrupt routine may access the ports from inside the listener.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "sim/audio_link.h"
#include "sim/clock.h"
#include "sim/device_context.h"
#include "sim/dma_engine.h"
#include "sim/eeprom.h"
#include "sim/eeprom_bus.h"
#include "sim/gpio.h"
#include "sim/interrupts.h"
#include "sim/io_space.h"
#include "sim/midi_uart.h"
#include "sim/model_notes.h"
#include "sim/multitrack_dma.h"
#include "sim/pci_bus.h"
#include "sim/physical_memory.h"
#include "sim/recursive_lock.h"
#include "sim/register_file.h"

namespace sim {

namespace ccs {
inline constexpr std::uint16_t kControl = 0x00;
inline constexpr std::uint16_t kInterruptMask = 0x01;
inline constexpr std::uint16_t kInterruptStatus = 0x02;
inline constexpr std::uint8_t kControlReset = 0x80;
inline constexpr std::uint8_t kInterruptMultiTrack = 0x10;
inline constexpr std::uint8_t kInterruptMaskReset = 0xFF;
inline constexpr unsigned kBlockSize = 0x20;
}  // namespace ccs

namespace pci_ids {
inline constexpr std::uint16_t kVendorIcensemble = 0x1412;
inline constexpr std::uint16_t kDeviceEnvy24 = 0x1712;
inline constexpr std::uint16_t kDeviceEnvy24Ht = 0x1724;
}  // namespace pci_ids

namespace power {
inline constexpr std::uint8_t kCapabilityOffset = 0x80;
inline constexpr std::uint8_t kCapabilityIdPowerManagement = 0x01;
inline constexpr std::uint8_t kControlStatus = 0x84;
inline constexpr std::uint32_t kStateBits = 0x3;
inline constexpr std::uint8_t kD0 = 0;
inline constexpr std::uint8_t kD3 = 3;
}  // namespace power

// Configuration registers of the controller beyond the standard header.
namespace controller_config {
inline constexpr std::uint8_t kLegacy = 0x40;         // written at initialisation
inline constexpr std::uint8_t kConfiguration = 0x60;  // the EEPROM's configuration bytes
}  // namespace controller_config

enum class ControllerBar : unsigned { Control = 0, Unused1 = 1, Unused2 = 2, MultiTrack = 3 };

struct ControllerIdentity {
    std::uint16_t deviceId;
    std::uint8_t revision;
    std::uint32_t multiTrackSize;  // ports of BAR3
    unsigned gpioLines;
    MidiUart::Layout midiLayout;
};

class Envy24Family : public PciFunction {
public:
    static constexpr unsigned kBarCount = 4;
    static constexpr std::uint32_t kUnusedBarSize = 0x10;

    ~Envy24Family() override;
    Envy24Family(const Envy24Family&) = delete;
    Envy24Family& operator=(const Envy24Family&) = delete;

    // PCI side.
    ConfigSpace& config() override { return config_; }
    std::uint32_t configRead(unsigned offset, unsigned width) override;
    void configWrite(unsigned offset, std::uint32_t value, unsigned width) override;

    // Machine side (the BIOS): the port device and size of each BAR; assign and map them, and
    // connect the interrupt line (its number goes to config 0x3C).
    PortDevice& barDevice(ControllerBar bar);
    std::uint32_t barSize(ControllerBar bar) const;
    // Programs the four BARs, enables I/O decoding and maps the blocks. False (nothing mapped)
    // if any range cannot be mapped.
    bool assignPorts(IoSpace& io, const std::array<Port, kBarCount>& bases);
    void releasePorts(IoSpace& io);
    Port barBase(ControllerBar bar);
    void connectInterrupt(InterruptLine& line);

    // Board side. The board owns the link it sets and keeps it alive until it sets another
    // (or nullptr) or the controller is gone.
    GpioPins& gpio() { return gpio_; }
    SerialEeprom& eeprom() { return eeprom_; }
    void setAudioLink(AudioLink* link);
    void setExternalClock(std::optional<std::uint32_t> rateHz);
    void injectMidiInput(std::span<const std::uint8_t> bytes);
    void setMidiOutputListener(MidiUart::OutputListener listener);
    void setEepromTransferTime(Nanos time);
    void raiseInterruptStatus(std::uint8_t bits);
    // Moves every frame due by now() between memory and the audio link. The model does this by
    // itself at every register access and period interrupt; a board or machine that wants its
    // outputs up to date at some other moment (the end of a run) calls this.
    void synchronize();

    // Probes: stored values without read side effects (the DMA catches up first).
    std::uint32_t controlRegister(std::uint16_t offset);
    std::uint32_t multiTrackRegister(std::uint16_t offset);
    DmaEngineProbe dma(DmaEngineId engine);
    bool hasDmaEngine(DmaEngineId engine) const;
    std::uint32_t sampleRate();
    std::uint64_t sampleClockFrames();
    bool interruptAsserted();
    std::uint64_t interruptCount() const;  // times this function raised its line
    std::uint8_t powerState() const;
    std::vector<std::uint8_t> midiTransmitted();
    std::vector<std::uint8_t> midiCommands();
    std::size_t midiTransmitQueued();
    std::size_t midiReceiveQueued();
    std::uint64_t midiReceiveOverruns();
    ModelNotes& notes() { return notes_; }
    Clock& clock() { return clock_; }
    // What a read of peak meter `meter` (0-21) would answer now, without clearing it.
    virtual std::uint8_t peakMeter(unsigned meter) = 0;

protected:
    Envy24Family(Clock& clock, PhysicalMemory& memory, const ControllerIdentity& identity,
                 std::uint32_t subsystem, SerialEeprom eeprom, const MultiTrackLayout& dmaLayout);

    // Called by the derived constructor once its registers are added: resets everything.
    void finishConstruction();
    // Derived models reset their own blocks here (called under the state lock).
    virtual void resetOwnBlocks() {}
    // Derived models react to a power-state change of their configuration (under the lock).
    virtual void onPowerTransition(std::uint8_t from, std::uint8_t to) {}

    // The controller's mixer, routers and meters (see frame_processor.h); set once by the
    // derived constructor.
    void setFrameProcessor(FrameProcessor* processor) { dma_.setFrameProcessor(processor); }

    RegisterFile& controlBlock() { return ccs_; }
    RegisterFile& multiTrackBlock() { return mt_; }
    void noteMisuse(std::string text) { notes_.misuse(std::move(text)); }

    // Holds the state lock; when the outermost guard of a thread ends, the interrupt line is
    // brought up to date and, after the lock is released, its listeners are told.
    class StateGuard {
    public:
        explicit StateGuard(Envy24Family& family);
        ~StateGuard();
        StateGuard(const StateGuard&) = delete;
        StateGuard& operator=(const StateGuard&) = delete;

    private:
        Envy24Family& family_;
    };

    template <typename Work>
    auto locked(Work&& work) {
        StateGuard guard(*this);
        return work();
    }

private:
    class BlockPort;

    void buildConfigSpace(std::uint32_t subsystem);
    void addControlRegisters();
    void resetAll();
    std::uint8_t interruptStatus() const;
    bool wantsInterrupt() const;
    void updateInterruptLine();

    Clock& clock_;
    ModelNotes notes_;
    DeviceContext context_;
    ControllerIdentity identity_;
    ConfigSpace config_;
    SerialEeprom eeprom_;
    GpioPins gpio_;
    RegisterFile ccs_;
    RegisterFile mt_;
    EepromBus eepromBus_;
    MidiUart midi_;
    MultiTrackDma dma_;
    std::array<std::unique_ptr<RegisterFile>, 2> unused_;
    std::array<std::unique_ptr<BlockPort>, kBarCount> ports_;
    std::array<bool, kBarCount> mapped_{};
    std::array<Port, kBarCount> mappedBase_{};

    std::uint8_t latchedStatus_ = 0;  // interrupt status bits other than the multi-track one
    std::uint8_t powerState_ = power::kD0;

    mutable RecursiveLock stateLock_;
    unsigned lockDepth_ = 0;
    InterruptLine* line_ = nullptr;
    bool lineAsserted_ = false;
    std::uint64_t interruptCount_ = 0;
};

}  // namespace sim
