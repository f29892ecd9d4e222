// The engine's portable view of the device: file existence and deletion,
// sleeping, wall-clock time and date text, the device and client strings the
// host handed over, the trace hooks, and what the processor offers.
#pragma once

#include <cstdint>

// 1 when the processor has carry-less multiplication (used by the CRC-32 of
// the gzip decoder), else 0.
int system_cpu_has_clmul();
