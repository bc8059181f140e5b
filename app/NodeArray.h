#pragma once
// Storage of the record array. It is large (20 bytes a record, up to about
// 224 MB for a 32 MiB segment) and filled right after allocation, so the
// first touch of its pages dominates a first large load; huge pages cut the
// number of page faults by 512.

#include "decode/Lasernode.h"

#include <cstdint>

namespace klb {

// Uninitialised room for `count` records, or null when it cannot be had.
LaserNode* AllocateNodes(int32_t count);
void FreeNodes(LaserNode* nodes);

}  // namespace klb
