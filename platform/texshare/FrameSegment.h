// FrameSegment: one sender's frames in shared memory. TextureShareSender writes them;
// SpoutReceiver reads them into GL textures.
#pragma once
#include "SharedMemory.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace texshare {

struct FrameHeader;
constexpr uint32_t maxFrameDimension = 16384;

// One sender's frames in shared memory: a header (size, pixel format, the newest frame's
// sequence, a sequence for each slot), then two slots of width x height RGBA pixels of 8 bits
// a channel, rows bottom first as GL stores a texture. Frame n (sequence 2n; 0 until the first
// frame) goes into slot n % 2, so the sender writes the slot readers of the newest frame do not
// read. A reader holds the newest frame's slot (a shared lock on a byte of the object, which
// the kernel drops when the reader dies) while it copies; the sender takes the slot it writes
// exclusively, waiting a bounded time for a reader still copying, and writes without it when
// that reader keeps it longer (stopped, say), which that reader's slot sequence then shows.
// Readers read the header from the descriptor and check every value in it against the
// object's current size, since the segment comes from another process, and read the pixels
// under the slot's sequence and a MappingGuard. The sender, too, checks the object's size
// before each frame and writes under a MappingGuard: another process may cut the object.
class FrameSegment {
public:
    enum class ReadResult {
        Read,
        Unchanged,   // the frame is the one read last
        NoFrameYet,  // the sender has not published a frame yet
        Busy,        // the sender was writing over every frame tried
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
    // pixels: width * height * 4 bytes, rows bottom first. Waits for a reader still copying
    // the slot it writes at most 20 ms and 4 ms a megabyte of the frame, and once only for a
    // reader that keeps the slot longer. Writes the whole header with each frame, so one that
    // another process spoiled or cut away is sound again. False, with `error` set, when the
    // object is cut short, before or while the frame is written: nothing is written past its
    // end, and the next frame is written once the object is whole again.
    bool publish(const uint8_t* pixels, std::string& error);
    void unlink();

    // Receiving side.
    static std::unique_ptr<FrameSegment> open(uint64_t segmentId, std::string& error);
    // The frame's size and sequence, when the header is sound and the frame fits in the
    // object; maps the object again when it has grown to hold a frame the mapping does not.
    bool readState(FrameState& state);
    // Hands the current frame of that size, straight from the mapping, to `consume`, unless
    // its sequence is `sequence` (the one read last), which a Read sets to the frame's, or it
    // is a frame this reader saw cut short (Unchanged then too). Results other than Read and
    // Unchanged leave `sequence` as it was. Faulted leaves the segment to be mapped again by
    // the next read.
    ReadResult readFrame(uint32_t width, uint32_t height, uint64_t& sequence,
                         const std::function<void(const uint8_t*)>& consume);

    uint64_t id() const { return segmentId; }
    static constexpr size_t pixelOffset = 64;
    // The size of the object for frames of that size, and where the frame of a sequence lies.
    static size_t objectSize(uint32_t width, uint32_t height);
    static size_t frameOffset(uint64_t sequence, uint32_t width, uint32_t height);

private:
    explicit FrameSegment(uint64_t id) : segmentId(id) {}
    FrameHeader* header() const;
    // Sending side: the header's values that do not change from frame to frame.
    void writeFixedFields() const;
    bool readSlotSequence(uint32_t slot, uint64_t& sequence) const;
    // Sending side: takes the slot from its readers, waiting for them a bounded time.
    bool takeSlot(uint32_t slot);

    SharedMemory memory;
    uint64_t segmentId;
    // Sending side. The sequence is the sender's own: the header's may hold anything another
    // process wrote there.
    uint32_t width = 0, height = 0;
    uint64_t publishedSequence = 0;
    bool slotHeldTooLong[2] = {false, false};
    // Receiving side: the frame of each slot last seen cut short or faulted, by its sequence.
    // Only those frames are refused, so numbers a damaged header held block no later frame.
    uint64_t damagedSequence[2] = {0, 0};
    // A guard put private pages in place of the object's: the mapping is made again before
    // the next access.
    bool remapNeeded = false;
};

}  // namespace texshare
