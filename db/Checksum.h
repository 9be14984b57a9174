// The checksum of the database file and of the list files.
//
// CRC-32 table (reflected polynomial 0xEDB88320), register starting at 0xFFFFFFFF and
// complemented at the end, but every shift right by 8 is arithmetic (the top bit is copied
// into the vacated bits), and the data is taken in little-endian 32-bit words from the first
// 4-byte aligned address on. The result therefore depends on the buffer's alignment: the
// stored formats always checksum from a 4-byte aligned start.
// "abc" gives 0xCADBBEC2; "abcd" (aligned) gives 0xED7D32EE.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QOR40Lib::DB {

uint32_t Checksum(const void* data, size_t length);

// Continues a checksum over more data: Checksum(a followed by b) equals
// ChecksumContinue(Checksum(a), b) when a starts 4-byte aligned and is a whole number of
// words long and b starts 4-byte aligned. Lets a file be checksummed through a small buffer.
uint32_t ChecksumContinue(uint32_t previous, const void* data, size_t length);

}  // namespace QOR40Lib::DB
