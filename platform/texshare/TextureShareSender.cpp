// TextureShareSender: registering a sender and publishing its frames; see TextureShareSender.h.
#include "TextureShareSender.h"

#include "FrameSegment.h"
#include "SenderRegistry.h"

namespace texshare {

namespace {
// Numbers are never reused, so a taken one is a leftover; a few tries get past them.
constexpr int segmentIdTries = 16;
}

TextureShareSender::TextureShareSender() = default;

TextureShareSender::~TextureShareSender() { release(); }

// Returns 0 when no segment is held, that is before a successful create or after release.
uint64_t TextureShareSender::segmentId() const { return segment ? segment->id() : 0; }

std::unique_ptr<FrameSegment> TextureShareSender::makeSegment(uint32_t width, uint32_t height) {
    // Each try takes a fresh number from the registry. Only a clash with an existing segment
    // (idTaken) leads to another try. Any other failure ends at once, with error set by the
    // callee.
    for (int attempt = 0; attempt < segmentIdTries; ++attempt) {
        uint64_t id = 0;
        if (!registry->takeSegmentId(id, error)) return nullptr;
        bool idTaken = false;
        auto made = FrameSegment::create(id, width, height, error, idTaken);
        // Returns the new segment, or null when create failed for a reason other than a taken
        // number.
        if (made || !idTaken) return made;
    }
    // Reached after segmentIdTries clashes in a row.
    return nullptr;
}

bool TextureShareSender::create(const std::string& name, uint32_t width, uint32_t height) {
    // Releasing first drops any earlier registration, so a second create replaces the first
    // instead of holding two slots.
    release();
    if (!isValidSenderName(name)) {
        error = "a sender name needs 1 to 255 bytes and no NUL";
        return false;
    }
    auto opened = std::make_unique<SenderRegistry>();
    if (!opened->openForSending(error)) return false;
    // registry is set before makeSegment runs, because makeSegment takes its numbers from it.
    registry = std::move(opened);
    auto made = makeSegment(width, height);
    if (!made) {
        registry.reset();
        return false;
    }
    const int claimed = registry->claimSlot(name, made->id(), error);
    // On a negative slot the new segment is unlinked, so a failed create leaves no segment behind.
    if (claimed < 0) {
        made->unlink();
        registry.reset();
        return false;
    }
    // State is committed only once every step has succeeded; isCreated() keys on slot alone.
    segment = std::move(made);
    slot = claimed;
    senderName = name;
    frameWidth = width;
    frameHeight = height;
    error.clear();
    return true;
}

bool TextureShareSender::publish(const uint8_t* pixels) {
    if (!segment || !pixels) return false;
    return segment->publish(pixels, error);
}

bool TextureShareSender::resize(uint32_t width, uint32_t height) {
    if (!isCreated()) {
        error = "the sender is not created";
        return false;
    }
    // The same size keeps the current segment, so receivers see no change.
    if (width == frameWidth && height == frameHeight) return true;
    auto made = makeSegment(width, height);
    if (!made) return false;
    // The slot is pointed at the new segment before the old one is unlinked.
    if (!registry->updateSlot(slot, made->id())) {
        made->unlink();
        error = "the sender's registry slot was lost";
        return false;
    }
    // Receivers that still map the old segment keep valid memory until they follow the slot.
    segment->unlink();
    segment = std::move(made);
    frameWidth = width;
    frameHeight = height;
    return true;
}

void TextureShareSender::release() {
    // slot >= 0 implies registry is set, since create assigns slot only after the registry has
    // opened.
    if (slot >= 0) registry->freeSlot(slot);
    if (segment) segment->unlink();
    segment.reset();
    registry.reset();
    slot = -1;
    senderName.clear();
    frameWidth = frameHeight = 0;
}

}  // namespace texshare
