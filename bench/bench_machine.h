#pragma once
// A booted simulated PC for the benchmarks: boards of one model with their rings laid out for a
// period, the engines stopped, so the transfer operations and the deferred procedure run against
// real rings without the simulated clock moving underneath.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/adapter.h"
#include "machine/machine.h"

namespace kestrel_bench {

class BenchMachine {
public:
    BenchMachine(sim::boards::BoardModel model, unsigned boards)
        : BenchMachine(std::vector<sim::boards::BoardModel>(boards, model))
    {
    }

    // One board of each listed model, in slot order.
    explicit BenchMachine(const std::vector<sim::boards::BoardModel>& models)
    {
        machine::MachineConfig config;
        config.boards.clear();
        std::string name;
        for (sim::boards::BoardModel model : models) {
            machine::BoardSlot slot;
            slot.model = model;
            config.boards.push_back(slot);
            name += "_" + std::to_string(static_cast<int>(model));
        }
        config.registryPath = "/tmp/kestrel_bench" + name + ".db";
        // A fresh store each run, so no setting of an earlier run changes the start.
        std::filesystem::remove(config.registryPath);
        machine_ = std::make_unique<machine::Machine>(std::move(config));
        if (!NT_SUCCESS(machine_->boot()))
            throw std::runtime_error("machine did not boot");
    }

    machine::Machine& machine() { return *machine_; }
    CAdapter* adapter(unsigned index) { return machine_->adapter(index); }
    CEnvy24Hardware* hardware(unsigned index) { return machine_->adapter(index)->Hardware(); }

    // Programs period P (the rings of four periods) and stops the engines again.
    void layOut(ULONG periodFrames, ULONG rate)
    {
        for (unsigned i = 0; i < machine_->boardCount(); ++i) {
            CEnvy24Hardware* hw = hardware(i);
            if (!NT_SUCCESS(hw->StartDma(rate, periodFrames, i + 1)))
                throw std::runtime_error("DMA did not start");
            hw->StopDma();
        }
    }

private:
    std::unique_ptr<machine::Machine> machine_;
};

// Holds DISPATCH_LEVEL on the calling thread, as the deferred procedure does.
class DispatchLevel {
public:
    DispatchLevel() { KeRaiseIrql(DISPATCH_LEVEL, &old_); }
    ~DispatchLevel() { KeLowerIrql(old_); }

private:
    KIRQL old_ = PASSIVE_LEVEL;
};

}  // namespace kestrel_bench
