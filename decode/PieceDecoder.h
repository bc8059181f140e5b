#pragma once
// A stream that arrives in pieces (blocks of the serial ring, chunks of a
// file or an archive entry), decoded as if it had come in one: each piece is
// decoded through its last unit that nothing to come can change (a frame, or
// an event line far enough from the piece's end), and only the rest waits,
// joined in front of the next piece. At the stream's end or a gap in it what
// waits is decoded on its own, so the records are exactly those of one decode
// of the whole, wherever the pieces are cut, and nothing complete is lost.

#include "decode/Lasernode.h"

#include <cstdint>
#include <functional>
#include <vector>

class TPieceDecoder {
public:
    // No frame or event line is longer: a longer rest cannot become one.
    static constexpr int32_t kCarryLimit = 256;

    // `maxPiece`: the most bytes one Decode call is given.
    explicit TPieceDecoder(int32_t maxPiece);

    // Most records one call can give for pieces of up to `maxPiece` bytes
    // (the room a caller must offer).
    static constexpr int32_t MostRecords(int32_t maxPiece) { return (kCarryLimit + maxPiece) / 3 + 1; }

    // Decodes `count` more bytes into `out`, which has room for `room`
    // records; returns how many it made. `count` must not exceed maxPiece:
    // pieces are the caller's to cut.
    int32_t Decode(TLaserDecode& decoder, const uint8_t* data, int32_t count, LaserNode* out, int32_t room,
                   int32_t disMax);
    // The same, asking `where(room)` for the records' place only when there
    // is something to decode.
    int32_t Decode(TLaserDecode& decoder, const uint8_t* data, int32_t count,
                   const std::function<LaserNode*(int32_t)>& where, int32_t room, int32_t disMax);
    // The end of the stream, or a gap in it (pause, Set page, disconnect,
    // history load): what is held is all there is before it and is decoded
    // now; nothing is joined across the gap.
    int32_t Finish(TLaserDecode& decoder, LaserNode* out, int32_t room, int32_t disMax);
    // Forgets what is held, for a caller that discards the records of
    // everything before (the operator's reset).
    void Reset() { held_ = 0; }
    // Bytes waiting for the next piece.
    int32_t Held() const { return held_; }

private:
    // Joins the piece behind what is held; returns how many bytes from the
    // start of buffer_ are decodable now.
    int32_t Join(const uint8_t* data, int32_t count);
    // Keeps only what follows the decoded `length` bytes.
    void Keep(int32_t length);

    std::vector<uint8_t> buffer_;  // the rest held, then the new piece
    int32_t held_ = 0;
};
