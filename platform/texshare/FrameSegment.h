// FrameSegment: one sender's frame in shared memory. TextureShareSender writes it;
// SpoutReceiver reads it into GL textures.
#pragma once
#include "SharedMemory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace texshare {

struct FrameHeader;
constexpr uint32_t maxFrameDimension = 16384;

// One sender's frame in shared memory: a header (size, pixel format, sequence counter),
// then width x height RGBA pixels of 8 bits a channel, rows bottom first as GL stores a
// texture. The sender writes under the sequence counter (odd while writing; 0 until the first
// frame). Readers read the header from the descriptor, check every value in it against the
// object's current size and the size they mapped, since the segment comes from another
// process, and read the pixels under the counter and a MappingGuard.
class FrameSegment {
public:
    enum class ReadResult {
        Read,
        Unchanged,   // the frame is the one read last
        NoFrameYet,  // the sender has not published a frame yet
        Busy,        // a frame is being written, and the wait budget is spent
        Torn,        // every attempt met a frame being written over while it was read
        Faulted,     // the object shrank while it was read: what was read is garbage
        Invalid,     // the header is broken or does not match the requested size
    };
    struct FrameState {
        uint32_t width = 0, height = 0;
        uint64_t sequence = 0;
    };

    // Sending side. idTaken tells that an object of that number already exists.
    static std::unique_ptr<FrameSegment> create(uint64_t segmentId, uint32_t width, uint32_t height,
                                                std::string& error, bool& idTaken);
    // pixels: width * height * 4 bytes, rows bottom first.
    void publish(const uint8_t* pixels);
    void unlink();

    // Receiving side.
    static std::unique_ptr<FrameSegment> open(uint64_t segmentId, std::string& error);
    // The frame's size and sequence, when the header is sound and the frame fits in the
    // object; maps the object again when it has grown to hold a frame the mapping does not.
    bool readState(FrameState& state);
    // Hands the current frame of that size, straight from the mapping, to `consume`, unless
    // its sequence is `sequence` (the one read last), which a Read sets to the frame's, or it
    // was seen cut short (Unchanged then too). Results other than Read and Unchanged leave
    // `sequence` as it was. Faulted leaves the segment to be mapped again by the next read.
    ReadResult readFrame(uint32_t width, uint32_t height, uint64_t& sequence,
                         const std::function<void(const uint8_t*)>& consume);

    uint64_t id() const { return segmentId; }
    static constexpr size_t pixelOffset = 64;

private:
    explicit FrameSegment(uint64_t id) : segmentId(id) {}
    FrameHeader* header() const;
    bool readSequence(uint64_t& sequence) const;

    SharedMemory memory;
    uint64_t segmentId;
    uint32_t width = 0, height = 0;  // sending side
    // Receiving side: frames up to this sequence were seen cut short or faulted, and the
    // mapping is to be made again before the next read.
    uint64_t damagedThrough = 0;
    bool remapNeeded = false;
};

}  // namespace texshare
