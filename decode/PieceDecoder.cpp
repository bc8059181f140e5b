/*
 * Splits a byte stream safely across calls: Join appends a piece to the held bytes and asks how
 * many can be decoded, DecodeStream turns those into records, and Keep moves the rest to the
 * front. Finish decodes the remainder without that cut. The buffer and held_ carry over between
 * calls, so each stream needs its own object.
 */
#include "decode/PieceDecoder.h"

#include <algorithm>
#include <cassert>
#include <cstring>

// With maxPiece 1000 this is 1256 bytes: a rest of at most 256 still leaves room for a full piece.
TPieceDecoder::TPieceDecoder(int32_t maxPiece) : buffer_(static_cast<size_t>(kCarryLimit + std::max(maxPiece, 1))) {}

int32_t TPieceDecoder::Join(const uint8_t* data, int32_t count)
{
    assert(count >= 0 && count <= static_cast<int32_t>(buffer_.size()) - kCarryLimit);
    count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(buffer_.size()) - held_);
    if (count > 0) std::memcpy(buffer_.data() + held_, data, static_cast<size_t>(count));
    held_ += count;
    return TLaserDecode::DecodableLength(buffer_.data(), held_, kCarryLimit);
}

void TPieceDecoder::Keep(int32_t length)
{
    held_ -= length;
    // memmove, because the ranges overlap when the rest is longer than the decoded part, as with 5
    // decoded and 13 kept.
    std::memmove(buffer_.data(), buffer_.data() + length, static_cast<size_t>(held_));
}

int32_t TPieceDecoder::Decode(TLaserDecode& decoder, const uint8_t* data, int32_t count, LaserNode* out, int32_t room,
                              int32_t disMax)
{
    const int32_t length = Join(data, count);
    const int32_t k = length > 0 ? decoder.DecodeStream(out, room, buffer_.data(), length, disMax) : 0;
    // Drops the bytes even if room ran out first, so records beyond room are lost.
    Keep(length);
    return k;
}

int32_t TPieceDecoder::Decode(TLaserDecode& decoder, const uint8_t* data, int32_t count,
                              const std::function<LaserNode*(int32_t)>& where, int32_t room, int32_t disMax)
{
    const int32_t length = Join(data, count);
    const int32_t k = length > 0 ? decoder.DecodeStream(where(room), room, buffer_.data(), length, disMax) : 0;
    Keep(length);
    return k;
}

int32_t TPieceDecoder::Finish(TLaserDecode& decoder, LaserNode* out, int32_t room, int32_t disMax)
{
    const int32_t k = held_ > 0 ? decoder.DecodeStream(out, room, buffer_.data(), held_, disMax) : 0;
    held_ = 0;
    return k;
}
