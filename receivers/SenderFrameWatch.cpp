// SenderFrameWatch; see SenderFrameWatch.h.
#include "SenderFrameWatch.h"

namespace ofxTextureShare {

SenderFrameWatch::Frame SenderFrameWatch::readHeader() const {
    Frame frame;
    texshare::FrameSegment::FrameState state;
    if (!segment || !segment->readState(state)) return frame;
    frame.known = (state.sequence & 1) == 0;   // odd while the sender writes
    frame.segmentId = segment->id();
    frame.sequence = state.sequence;
    return frame;
}

bool SenderFrameWatch::findSegment(const std::string& senderName) {
    using Lookup = texshare::SenderRegistry::Lookup;
    texshare::SenderEntry entry;
    const Lookup found = senderName.empty() || senderName.size() > texshare::maxSenderNameLength
                             ? Lookup::Missing
                             : registry.find(senderName, entry);
    if (found == Lookup::Missing) {
        segment.reset();
        return false;
    }
    // A registry that cannot be read now leaves the segment known so far, as the receive does.
    if (found == Lookup::Found && (!segment || segment->id() != entry.segmentId)) {
        std::string error;
        segment = texshare::FrameSegment::open(entry.segmentId, error);
    }
    return true;
}

void SenderFrameWatch::beforeReceive(const std::string& senderName) {
    if (!segment) findSegment(senderName);
    before = readHeader();
}

bool SenderFrameWatch::afterReceive(const std::string& senderName) {
    Frame now;
    if (findSegment(senderName)) {
        now = readHeader();
        now.known = now.known && now == before;
    } else {
        now.known = now.missing = true;   // a receive of a sender not listed copies nothing
    }
    const bool changed = !(now == held);
    held = now;
    return changed;
}

}  // namespace ofxTextureShare
