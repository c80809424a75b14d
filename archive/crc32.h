// The archive's CRC-32 (the ZIP polynomial, as zlib's crc32 computes it), folded with the processor's
// carry-less multiplication where it has it: every byte extracted passes through it.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC of data after that of what came before it (crc: 0 at the start), as zlib's crc32(crc, data, size).
// hardware: the processor's carry-less multiplication where it has it; false forces zlib's code (tests).
uint32_t Crc32(uint32_t crc, const void* data, size_t size, bool hardware = true);
