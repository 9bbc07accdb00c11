#pragma once
// ModelCode values: the PCI subsystem dword of a board with its bytes reversed. The control panel
// and the panel library switch on the same values, so they are part of the wire protocol.

#include <ntddk.h>

namespace kestrel {

constexpr ULONG kModelOrvikTarn = 0x1214205B;
constexpr ULONG kModelOrvikFord = 0x1214215B;
constexpr ULONG kModelOrvikBrook = 0x1214225B;
constexpr ULONG kModelOrvikRill = 0x1214235B;
constexpr ULONG kModelOrvikMere = 0x1214245B;
constexpr ULONG kModelOrvikTdif = 0x1214255B;
constexpr ULONG kModelOrvikQlink = 0x1214275B;
constexpr ULONG kModelOrvikWeir = 0x1214285B;
constexpr ULONG kModelOrvikFell = 0x12142B5B;
constexpr ULONG kModelOrvikLoch = 0x1214417E;
constexpr ULONG kModelPellamMerlin = 0x9F1B1022;
constexpr ULONG kModelOstrelSaker = 0x9F1B2022;
constexpr ULONG kModelVarnockKestrel = 0x12142C5B;
// Second revisions: never matched from a hardware ID; InitController switches to them when the
// board answers with the digital transceiver's identification.
constexpr ULONG kModelOrvikTarnR2 = 0x12142D5B;
constexpr ULONG kModelOrvikBrookR2 = 0x12142E5B;

}  // namespace kestrel
