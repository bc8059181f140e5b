#pragma once
// klbsim --bootloader: a simulated sensor boot loader on a pseudo-terminal.
//
// It asks for an upgrade with "#BOOT" "IN" CR LF (again every few seconds
// until answered, and at once when the host opens the line), takes the 14-byte file information packet (AA 55 42 4F
// 4F 54, length and check value, little-endian), says "ST", receives the
// image, computes the check value itself, says "GO" and then "OK" or "ER".
// Options make it misbehave the ways a real line does. See --bootloader --help.

#include <cstdint>
#include <vector>

namespace klbsim {

// Whether the command line asks for the boot loader.
bool IsBootLoaderRun(int argc, char** argv);
int BootLoaderMain(int argc, char** argv);

// The boot loader's check value of an image: the image read in groups of
// four bytes, each group reversed, bytes past the end read as 0xFF, the
// first `image.size()` bytes of that stream summed with CRC-32/MPEG-2.
uint32_t BootCheckValue(const std::vector<uint8_t>& image);

}  // namespace klbsim
