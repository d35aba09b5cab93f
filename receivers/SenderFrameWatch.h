// SenderFrameWatch: whether a receive may have copied a new frame, read from the sender's frame
// header around it. ofxTextureShare::Receiver asks it on every update, so the composition is
// drawn again only when an image may have changed.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "FrameSegment.h"
#include "SenderRegistry.h"

namespace ofxTextureShare {

// A receive copies the sender's current frame unless the texture holds it already. When the
// sender's header reads sound and settled with the same frame just before and just after a
// receive, that frame is the one the texture holds after it; a sender the registry does not
// list leaves the texture as it was. Two receives in a row that end so with the same frame
// copied nothing new. Anything else counts as a change.
class SenderFrameWatch {
public:
    // Reads the header of the sender's segment as known so far (looked up when none is).
    void beforeReceive(const std::string& senderName);
    // False only when the texture certainly holds what it held after the previous receive.
    bool afterReceive(const std::string& senderName);

private:
    struct Frame {
        bool known = false;    // the texture certainly holds this frame
        bool missing = false;  // the sender is not listed: nothing copied
        uint64_t segmentId = 0, sequence = 0;
        bool operator==(const Frame& other) const {
            return known && other.known && missing == other.missing && segmentId == other.segmentId &&
                   sequence == other.sequence;
        }
    };
    // Follows the registry to the sender's segment. A registry that cannot be read now leaves
    // the segment known so far.
    texshare::SenderRegistry::Lookup findSegment(const std::string& senderName);
    // The current frame of the segment known so far; not known while unreadable or written.
    Frame readHeader() const;

    texshare::SenderRegistry registry;
    std::unique_ptr<texshare::FrameSegment> segment;
    Frame before;
    Frame held;   // what the texture held after the previous receive
};

}  // namespace ofxTextureShare
