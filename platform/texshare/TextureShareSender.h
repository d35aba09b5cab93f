// TextureShareSender: the sending side of texture sharing, for texshare-send and the tests.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

namespace texshare {

class SenderRegistry;
class FrameSegment;

// The sending side: registers a sender under a name in the user's registry and publishes
// RGBA frames (8 bits a channel, rows bottom first) to its receivers.
class TextureShareSender {
public:
    TextureShareSender();
    ~TextureShareSender();  // releases
    TextureShareSender(const TextureShareSender&) = delete;
    TextureShareSender& operator=(const TextureShareSender&) = delete;

    // False, with lastError() set, when the name is empty, longer than 255 bytes or taken by
    // a running sender, the size is out of range, or shared memory fails.
    bool create(const std::string& name, uint32_t width, uint32_t height);
    // pixels: width() * height() * 4 bytes. May wait, a bounded time, for a receiver still
    // copying the frame before last (FrameSegment::publish). False, with lastError() set, when
    // another process cut the sender's segment short: that frame is lost, and the next one is
    // published once the segment is whole again.
    bool publish(const uint8_t* pixels);
    // Moves to a new frame segment of the new size; receivers see the size change.
    bool resize(uint32_t width, uint32_t height);
    // Frees the registry slot and removes the frame segment.
    void release();

    bool isCreated() const { return slot >= 0; }
    const std::string& name() const { return senderName; }
    uint32_t width() const { return frameWidth; }
    uint32_t height() const { return frameHeight; }
    uint64_t segmentId() const;
    const std::string& lastError() const { return error; }

private:
    std::unique_ptr<FrameSegment> makeSegment(uint32_t width, uint32_t height);

    std::unique_ptr<SenderRegistry> registry;
    std::unique_ptr<FrameSegment> segment;
    int slot = -1;
    std::string senderName;
    uint32_t frameWidth = 0, frameHeight = 0;
    std::string error;
};

}  // namespace texshare
