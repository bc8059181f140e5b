/*
 * Allocates and frees the record array in whole 2 MiB huge pages.
 */
#include "NodeArray.h"

#include <cstdlib>
#include <sys/mman.h>

namespace klb {

namespace {
constexpr size_t kHugePage = size_t{2} << 20;
}

LaserNode* AllocateNodes(int32_t count)
{
    if (count <= 0) return nullptr;
    size_t bytes = static_cast<size_t>(count) * sizeof(LaserNode);
    // aligned_alloc wants a multiple of the alignment, so one 20-byte record still takes 2097152
    // bytes.
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, bytes);
    if (!p) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint; without huge pages it still works
    return static_cast<LaserNode*>(p);
}

void FreeNodes(LaserNode* nodes) { std::free(nodes); }

}  // namespace klb
