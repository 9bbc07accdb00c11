// Port I/O. The port number travels as a pointer-sized value, as on Windows. Every
// access takes one bus cycle of virtual time on the calling processor. Any IRQL.
#pragma once

#include "nt_api/base_types.h"

UCHAR READ_PORT_UCHAR(PUCHAR port);
USHORT READ_PORT_USHORT(PUSHORT port);
ULONG READ_PORT_ULONG(PULONG port);
void WRITE_PORT_UCHAR(PUCHAR port, UCHAR value);
void WRITE_PORT_USHORT(PUSHORT port, USHORT value);
void WRITE_PORT_ULONG(PULONG port, ULONG value);
void READ_PORT_BUFFER_UCHAR(PUCHAR port, PUCHAR buffer, ULONG count);
void READ_PORT_BUFFER_USHORT(PUSHORT port, PUSHORT buffer, ULONG count);
void READ_PORT_BUFFER_ULONG(PULONG port, PULONG buffer, ULONG count);
void WRITE_PORT_BUFFER_UCHAR(PUCHAR port, PUCHAR buffer, ULONG count);
void WRITE_PORT_BUFFER_USHORT(PUSHORT port, PUSHORT buffer, ULONG count);
void WRITE_PORT_BUFFER_ULONG(PULONG port, PULONG buffer, ULONG count);
