#include "machine_rig.h"

#include <fstream>
#include <sstream>

#include "machine/cli.h"

#include "machine/installation.h"
#include "machine/machine.h"

struct MachineRig::Impl {
    machine::MachineConfig config;
    std::unique_ptr<machine::Machine> booted;
};

namespace {
void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
}  // namespace

MachineRig::MachineRig(std::filesystem::path dir, RigOs os, bool withTarn) : dir_(std::move(dir)), impl_(new Impl) {
    impl_->config.boards.clear();
    impl_->config.boards.push_back(machine::BoardSlot{});
    if (withTarn) {
        machine::BoardSlot tarn;
        tarn.model = sim::boards::BoardModel::Tarn;
        impl_->config.boards.push_back(tarn);
    }
    impl_->config.os = os == RigOs::Xp ? machine::OsLevel::WindowsXp
                       : os == RigOs::Win98 ? machine::OsLevel::Windows98
                                            : machine::OsLevel::WindowsVista;
    impl_->config.registryPath = registryPath().string();
}

MachineRig::~MachineRig() = default;

void MachineRig::layOutWindows() {
    machine::layOutWindowsFolder(drive());
    writeText(drive() / "Windows" / "system32" / "other.dll", "another product");
    writeText(drive() / "Windows" / "inf" / "oem8.inf", "; Tallow Audio driver\r\n[Version]\r\n");
    writeText(drive() / "Windows" / "inf" / "OEM8.PNF", "pnf of oem8");
    boot();
    shutDown();
}

void MachineRig::install() {
    machine::Machine m(impl_->config);
    m.powerOn();
    m.installPackage();
}

void MachineRig::boot() {
    impl_->booted = std::make_unique<machine::Machine>(impl_->config);
    impl_->booted->boot();
}

void MachineRig::shutDown() { impl_->booted.reset(); }

bool MachineRig::driverRuns(std::size_t board) const { return impl_->booted->ksDevice(board) != nullptr; }
bool MachineRig::driverInstalled(std::size_t board) const { return impl_->booted->board(board).driverInstalled; }
bool MachineRig::uninstalled(std::size_t board) const { return impl_->booted->board(board).uninstalled; }
std::vector<std::uint32_t> MachineRig::exitWindowsRequests() const { return impl_->booted->exitWindowsRequests(); }

int runMachineCli(const std::vector<std::string>& args, std::string& out) {
    std::ostringstream stdoutText, stderrText;
    const int code = machine::runCli(args, stdoutText, stderrText);
    out = stdoutText.str() + stderrText.str();
    return code;
}
