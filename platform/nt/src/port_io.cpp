// Port I/O on the machine's port space; each access costs a bus cycle of virtual time.
#include "kernel_state.h"
#include "verifier_checks.h"

using namespace nt::detail;

namespace {

constexpr ULONG_PTR kLastPort = 0xFFFF;

bool portNumber(const void* port, unsigned width, sim::Port& number, const char* routine)
{
    auto value = reinterpret_cast<ULONG_PTR>(port);
    if (value + width - 1 > kLastPort) {
        nt::Verifier::report(nt::FindingKind::ApiMisuse, std::string(routine) + " on port " + hexPointer(port) +
                                                             " beyond the I/O space");
        return false;
    }
    number = static_cast<sim::Port>(value);
    return true;
}

std::uint32_t readPort(const void* port, unsigned width, const char* routine)
{
    KernelState& state = requireState(routine);
    sim::Port number;
    if (!portNumber(port, width, number, routine))
        return sim::allOnes(width);
    return state.io.read(number, width);
}

void writePort(const void* port, std::uint32_t value, unsigned width, const char* routine)
{
    KernelState& state = requireState(routine);
    sim::Port number;
    if (portNumber(port, width, number, routine))
        state.io.write(number, value, width);
}

}  // namespace

UCHAR READ_PORT_UCHAR(PUCHAR port)
{
    return static_cast<UCHAR>(readPort(port, 1, "READ_PORT_UCHAR"));
}

USHORT READ_PORT_USHORT(PUSHORT port)
{
    return static_cast<USHORT>(readPort(port, 2, "READ_PORT_USHORT"));
}

ULONG READ_PORT_ULONG(PULONG port)
{
    return readPort(port, 4, "READ_PORT_ULONG");
}

void WRITE_PORT_UCHAR(PUCHAR port, UCHAR value)
{
    writePort(port, value, 1, "WRITE_PORT_UCHAR");
}

void WRITE_PORT_USHORT(PUSHORT port, USHORT value)
{
    writePort(port, value, 2, "WRITE_PORT_USHORT");
}

void WRITE_PORT_ULONG(PULONG port, ULONG value)
{
    writePort(port, value, 4, "WRITE_PORT_ULONG");
}

void READ_PORT_BUFFER_UCHAR(PUCHAR port, PUCHAR buffer, ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        buffer[i] = READ_PORT_UCHAR(port);
}

void READ_PORT_BUFFER_USHORT(PUSHORT port, PUSHORT buffer, ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        buffer[i] = READ_PORT_USHORT(port);
}

void READ_PORT_BUFFER_ULONG(PULONG port, PULONG buffer, ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        buffer[i] = READ_PORT_ULONG(port);
}

void WRITE_PORT_BUFFER_UCHAR(PUCHAR port, PUCHAR buffer, ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        WRITE_PORT_UCHAR(port, buffer[i]);
}

void WRITE_PORT_BUFFER_USHORT(PUSHORT port, PUSHORT buffer, ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        WRITE_PORT_USHORT(port, buffer[i]);
}

void WRITE_PORT_BUFFER_ULONG(PULONG port, PULONG buffer, ULONG count)
{
    for (ULONG i = 0; i < count; ++i)
        WRITE_PORT_ULONG(port, buffer[i]);
}
