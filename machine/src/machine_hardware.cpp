// The PC's hardware as the firmware leaves it: boards in their slots with port ranges and
// interrupt lines assigned, the identity the bus driver reports, and the resource lists.
#include "machine/machine.h"

#include <algorithm>
#include <stdexcept>

#include "ks/resource_list.h"
#include "machine/bios.h"
#include "machine/pci_identity.h"
#include "nt/kernel.h"
#include "sim/boards/board.h"
#include "sim/envy24_family.h"
#include "sim/interrupts.h"
#include "sim/io_space.h"

namespace machine {
namespace {

constexpr KAFFINITY kAllProcessors = 1;

}  // namespace

void Machine::placeBoards() {
    std::vector<bool> taken(kSlotCount, false);
    for (const BoardSlot& slot : config_.boards) {
        if (slot.slot && *slot.slot >= kSlotCount) {
            throw std::runtime_error("slot " + std::to_string(*slot.slot) + " does not exist (slots 0 to " +
                                     std::to_string(kSlotCount - 1) + ")");
        }
        if (slot.slot) {
            if (taken[*slot.slot]) {
                throw std::runtime_error("slot " + std::to_string(*slot.slot) + " is given to two boards");
            }
            taken[*slot.slot] = true;
        }
    }
    PortAllocator ports;
    for (const BoardSlot& slot : config_.boards) {
        BoardInstance instance;
        instance.config = slot;
        if (slot.slot) {
            instance.slot = *slot.slot;
        } else {
            auto free = std::find(taken.begin(), taken.end(), false);
            if (free == taken.end()) {
                throw std::runtime_error("more boards than the " + std::to_string(kSlotCount) + " slots");
            }
            *free = true;
            instance.slot = static_cast<unsigned>(free - taken.begin());
        }
        instance.location = sim::PciLocation{0, static_cast<std::uint8_t>(kFirstSlotDevice + instance.slot), 0};
        sim::boards::BoardOptions options;
        options.eepromFitted = slot.eepromFitted;
        const bool leftInD3 = slot.leftInD3.value_or(true);
        options.htPowerQuirk = sim::Envy24HtPowerQuirk{leftInD3, leftInD3};
        auto board = sim::boards::makeBoard(slot.model, *clock_, *memory_, options);
        pciBus_->attach(instance.location, board->controller());
        for (const ExternalClockSetting& clock : slot.externalClocks) {
            const bool plugged = clock.source == sim::boards::ExternalSource::DigitalInput
                                     ? board->connectDigitalInput(sim::boards::DigitalInputSource{
                                           clock.rate, sim::boards::InputSignal::silence(),
                                           sim::boards::InputSignal::silence()})
                                     : board->setExternalClock(clock.source, clock.rate);
            if (!plugged) {
                throw std::runtime_error("the board in slot " + std::to_string(instance.slot) + " (" +
                                         std::string(board->profile().displayName) + ") has no " +
                                         std::string(sim::boards::externalSourceName(clock.source)) + " input");
            }
        }

        sim::Envy24Family& controller = board->controller();
        for (unsigned bar = 0; bar < sim::Envy24Family::kBarCount; ++bar) {
            instance.barSizes[bar] = controller.barSize(static_cast<sim::ControllerBar>(bar));
            auto base = ports.allocate(instance.barSizes[bar]);
            if (!base) {
                throw std::runtime_error("the PCI port window is full");
            }
            instance.barBases[bar] = *base;
        }
        if (!controller.assignPorts(*io_, instance.barBases)) {
            throw std::runtime_error("cannot map the ports of the board in slot " + std::to_string(instance.slot));
        }
        instance.irq = routeInterruptPin(instance.location, sim::pci::kInterruptPinA);
        pciBus_->configWrite(instance.location, sim::pci::kInterruptLine, instance.irq, 1);
        controller.connectInterrupt(interrupts_->line(instance.irq));
        instance.vector = vectorForIrq(instance.irq);
        instance.irql = irqlForVector(instance.vector);

        // The bus driver reads the identity while enumerating, before any driver runs.
        const PciIdentity identity = readPciIdentity(controller);
        instance.hardwareIds = hardwareIds(identity);
        instance.instancePath = instancePath(identity, instance.location);

        boards_.push_back(std::move(instance));
        simBoards_.push_back(std::move(board));
    }
}

void Machine::createPhysicalDevice(BoardInstance& instance) {
    nt::PhysicalDeviceDesc desc;
    desc.hardwareIds = instance.hardwareIds;
    const PciIdentity identity = readPciIdentity(*pciBus_->find(instance.location));
    desc.compatibleIds = compatibleIds(identity);
    desc.instancePath = instance.instancePath;
    desc.description = u"Multimedia Audio Controller";
    desc.location = nt::PciLocation{instance.location.bus, instance.location.device, instance.location.function};
    sim::PciBus* bus = pciBus_.get();
    const sim::PciLocation where = instance.location;
    desc.configRead = [bus, where](unsigned offset, unsigned width) { return bus->configRead(where, offset, width); };
    desc.configWrite = [bus, where](unsigned offset, std::uint32_t value, unsigned width) {
        bus->configWrite(where, offset, value, width);
    };
    instance.pdo = kernel_->createPhysicalDevice(std::move(desc));
}

ks::DeviceResources Machine::resources(std::size_t index) const {
    const BoardInstance& instance = boards_.at(index);
    ks::DeviceResources lists;
    for (unsigned bar = 0; bar < sim::Envy24Family::kBarCount; ++bar) {
        lists.raw.addPort(instance.barBases[bar], instance.barSizes[bar]);
        lists.translated.addPort(instance.barBases[bar], instance.barSizes[bar]);
    }
    // PCI interrupts are level-sensitive and shareable. Raw: the IRQ; translated: the HAL's
    // vector and device IRQL.
    lists.raw.addInterrupt(instance.irq, instance.irq, kAllProcessors, false, true);
    lists.translated.addInterrupt(instance.irql, instance.vector, kAllProcessors, false, true);
    return lists;
}

}  // namespace machine
