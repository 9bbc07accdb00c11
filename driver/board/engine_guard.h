#pragma once
// The DMA engines have one owner at a time: a stream (between StartDma and StopDma) or the rate
// measurement, which runs the capture engine alone for about 21 ms and stops every engine when
// it ends. Both hold the board's engine lock (a kernel mutex) for as long as they reprogram the
// engines, so a stream that starts during a measurement waits for it, and a measurement never
// begins under a running stream. PASSIVE_LEVEL; at raised IRQL the guard takes nothing (a stop
// there cannot wait, and no measurement runs while a stream does).

#include "board/serial_link.h"

namespace kestrel {

using EngineGuard = serial::SerialLinkGuard;

}  // namespace kestrel
