#pragma once
#include "SharedMemory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace texshare {

struct FrameHeader;
constexpr uint32_t maxFrameDimension = 16384;

// One sender's frame in shared memory: a header (size, pixel format, sequence counter),
// then width x height RGBA pixels of 8 bits a channel, rows bottom first as GL stores a
// texture. The sender writes under the sequence counter (odd while writing). Readers copy
// under it, and check every header value against the size they mapped, since the segment
// comes from another process.
class FrameSegment {
public:
    enum class CopyResult {
        Copied,
        NoFrameYet,  // the sender has not published a frame yet
        Busy,        // every attempt met a frame being written
        Invalid,     // the header is broken or does not match the requested size
    };

    // Sending side. idTaken tells that an object of that number already exists.
    static std::unique_ptr<FrameSegment> create(uint64_t segmentId, uint32_t width, uint32_t height,
                                                std::string& error, bool& idTaken);
    // pixels: width * height * 4 bytes, rows bottom first.
    void publish(const uint8_t* pixels);
    void unlink();

    // Receiving side.
    static std::unique_ptr<FrameSegment> open(uint64_t segmentId, std::string& error);
    // The frame's size, when the header is sound and the frame fits in the mapping.
    bool frameSize(uint32_t& width, uint32_t& height) const;
    // Copies the current frame (width * height * 4 bytes) into out; flipRows puts the top
    // row first.
    CopyResult copyFrame(uint32_t width, uint32_t height, bool flipRows, uint8_t* out) const;

    uint64_t id() const { return segmentId; }
    static constexpr size_t pixelOffset = 64;

private:
    explicit FrameSegment(uint64_t id) : segmentId(id) {}
    FrameHeader* header() const;
    bool describesFrame(uint32_t width, uint32_t height) const;

    SharedMemory memory;
    uint64_t segmentId;
    uint32_t width = 0, height = 0;  // sending side
};

}  // namespace texshare
