#pragma once
// The machine side of the uninstaller tests, behind plain types (the kernel's headers and
// <windows.h> do not meet in one file).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

enum class RigOs { Xp, Vista, Win98 };

class MachineRig {
public:
    // A Kestrel, and with `withTarn` an Orvik Tarn (subsystem 5B201412) after it.
    MachineRig(std::filesystem::path dir, RigOs os, bool withTarn = false);
    ~MachineRig();

    std::filesystem::path drive() const { return dir_ / "drive_c"; }
    std::filesystem::path registryPath() const { return dir_ / "registry.db"; }
    // The Windows folder with another product's files, booted once without the package.
    void layOutWindows();
    void install();
    void boot();
    void shutDown();

    bool driverRuns(std::size_t board) const;
    bool driverInstalled(std::size_t board) const;
    bool uninstalled(std::size_t board) const;
    std::vector<std::uint32_t> exitWindowsRequests() const;

private:
    struct Impl;
    std::filesystem::path dir_;
    std::unique_ptr<Impl> impl_;
};

// kestrel-machine's command line in-process: exit code, with what it printed in `out`.
int runMachineCli(const std::vector<std::string>& args, std::string& out);
