#include "rig.h"

#include <gtest/gtest.h>

#include "core/adapter.h"
#include "ks/pnp_manager.h"
#include "ks/resource_list.h"
#include "kt_test/registry_path.h"
#include "machine/connection.h"
#include "machine/machine.h"
#include "nt/kernel.h"

namespace filters_test {

Rig::Rig(std::vector<BoardModel> boards, Os os) {
    machine::MachineConfig config;
    config.boards.clear();
    for (BoardModel model : boards) {
        machine::BoardSlot slot;
        slot.model = model;
        config.boards.push_back(slot);
    }
    config.os = os == Os::Vista ? machine::OsLevel::WindowsVista : machine::OsLevel::WindowsXp;
    config.registryPath = kt_test::RegistryPathForThisTest("filters");
    machine_ = std::make_unique<machine::Machine>(std::move(config));
    EXPECT_TRUE(NT_SUCCESS(machine_->boot()));
}

Rig::~Rig() = default;

void Rig::runForMs(unsigned milliseconds) { machine_->runFor(static_cast<sim::Nanos>(milliseconds) * sim::kNanosPerMilli); }

bool Rig::startDma(std::size_t board, unsigned rate, unsigned periodFrames) {
    return NT_SUCCESS(machine_->adapter(board)->Hardware()->StartDma(rate, periodFrames, 1));
}

void Rig::stopDma(std::size_t board) { machine_->adapter(board)->Hardware()->StopDma(); }

void Rig::setAsioRunning(std::size_t board, bool running) {
    machine_->adapter(board)->SetClientRunning(kestrel::kStageAsio, running ? TRUE : FALSE);
}

bool Rig::stopBoard(std::size_t board) { return NT_SUCCESS(machine_->pnp(machine::PnpAction::Stop, board)); }

bool Rig::restartBoard(std::size_t board) {
    return NT_SUCCESS(machine_->pnpManager().start(machine_->board(board).pdo, machine_->resources(board)));
}

void Rig::failPoolAllocations(unsigned skip, unsigned count) { machine_->kernel().failPoolAllocations(skip, count); }

std::size_t Rig::openFileCount() { return machine_->connection().openFileCount(); }

}  // namespace filters_test
