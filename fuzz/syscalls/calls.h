// The call records the system-call fuzz target reads, shared with its seed
// writer: each record names a family, a call inside it and six argument
// words, each either a small number or one of the objects earlier calls made.
#pragma once

#include <cstdint>

constexpr int kFuzzRecordBytes = 2 + 6 * 3;
// First number and count of each family the target drives.
constexpr int kFuzzFamilies[][2] = {{0x0000, 0x42}, {0x0200, 0x1D}, {0x0600, 0x19},
                                    {0x0800, 0x32}, {0x0900, 0x09}, {0x0A00, 0x13}};
constexpr int kFuzzFamilyCount = 6;
constexpr int kFuzzPool = 16;
