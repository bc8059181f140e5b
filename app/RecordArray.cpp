#include "RecordArray.h"

#include "record/History.h"

#include <sys/mman.h>
#include <cstdlib>
#include <cstring>

namespace klb {

namespace {

constexpr size_t kHugePage = size_t{2} << 20;

// The array is large (20 bytes a record, up to about 224 MB for a 32 MiB
// segment) and filled right after allocation, so the first touch of its
// pages dominates a first large load; huge pages cut the number of page
// faults by 512. Uninitialised; null when it cannot be had.
LaserNode* AllocateNodes(int32_t count)
{
    if (count <= 0) return nullptr;
    size_t bytes = static_cast<size_t>(count) * sizeof(LaserNode);
    bytes = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p = std::aligned_alloc(kHugePage, bytes);
    if (!p) return nullptr;
    madvise(p, bytes, MADV_HUGEPAGE);  // a hint; without huge pages it still works
    return static_cast<LaserNode*>(p);
}

}  // namespace

TRecordArray::TRecordArray(int32_t capacity) { Allocate(capacity); }

TRecordArray::~TRecordArray() { Release(); }

void TRecordArray::Allocate(int32_t capacity)
{
    Nodes = AllocateNodes(capacity);
    NodeCapacity = Nodes ? capacity : 0;
    NodeCount = 0;
    ++Epoch;
}

void TRecordArray::Release()
{
    std::free(Nodes);
    Nodes = nullptr;
    NodeCapacity = 0;
    NodeCount = 0;
    ++Epoch;
}

void TRecordArray::Clear()
{
    NodeCount = 0;
    ++Epoch;
}

void TRecordArray::MakeRoom()
{
    if (NodeCount < NodeCapacity) return;
    const int32_t half = NodeCapacity / 2;
    std::memmove(Nodes, Nodes + half, static_cast<size_t>(half) * sizeof(LaserNode));
    NodeCount = half;
    Dropped += half;
}

bool TRecordArray::PrepareForFile(uint64_t fileBytes)
{
    Clear();
    if (!NeedsEnlargement(NodeCapacity, fileBytes)) return true;
    const int32_t capacity = EnlargedCapacity(NodeCapacity, fileBytes);
    Release();
    Allocate(capacity);
    return Nodes != nullptr;
}

}  // namespace klb
