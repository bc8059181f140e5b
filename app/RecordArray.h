#pragma once
// The record array the window shows and the cycle fills: one allocation
// reused for the whole session, halved in place when live acquisition fills
// it, and enlarged only for a history file that may hold more records.

#include "decode/Lasernode.h"

#include <cstdint>

namespace klb {

class TRecordArray {
public:
    explicit TRecordArray(int32_t capacity);
    ~TRecordArray();
    TRecordArray(const TRecordArray&) = delete;
    TRecordArray& operator=(const TRecordArray&) = delete;

    // Records 0 to NodeCount - 1 of NodeCapacity are held. Nodes is null and
    // NodeCapacity 0 when the memory could not be had.
    LaserNode* Nodes = nullptr;
    int32_t NodeCount = 0;
    int32_t NodeCapacity = 0;
    // For a reader that keeps positions in the array between looks (the
    // display-mode window's revolution index): records the halving dropped
    // from the front so far, and a count that changes whenever the array is
    // emptied or replaced, after which nothing it held is there any more.
    int64_t Dropped = 0;
    uint32_t Epoch = 0;
    // Records dropped from the front since the array stood at (`epoch`,
    // `dropped`); -1 when it holds other records since. The one rule for
    // every reader that keeps positions or facts about the records.
    int64_t DroppedSince(uint32_t epoch, int64_t dropped) const
    {
        return epoch != Epoch || Dropped < dropped ? -1 : Dropped - dropped;
    }

    // Empty (a new reception base); the memory stays.
    void Clear();
    // Room for live records: a full array drops its older half with one
    // move, so continuous acquisition never allocates.
    void MakeRoom();
    // Empty, and large enough for the records a file of `fileBytes` bytes
    // can hold. False when the larger array cannot be had: the array is then
    // gone (Nodes null, NodeCapacity 0).
    bool PrepareForFile(uint64_t fileBytes);
    // Gives the memory back (at the window's end).
    void Release();

private:
    void Allocate(int32_t capacity);
};

}  // namespace klb
