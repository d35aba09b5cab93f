// SenderFrameWatch; see SenderFrameWatch.h.
#include "SenderFrameWatch.h"

namespace ofxTextureShare {

SenderFrameWatch::Frame SenderFrameWatch::readHeader() const {
    Frame frame;
    texshare::FrameSegment::FrameState state;
    // With no segment or an unreadable state, the default frame is returned, and it is never
    // known.
    if (!segment || !segment->readState(state)) return frame;
    frame.known = (state.sequence & 1) == 0;   // odd while the sender writes
    frame.segmentId = segment->id();
    frame.sequence = state.sequence;
    return frame;
}

texshare::SenderRegistry::Lookup SenderFrameWatch::findSegment(const std::string& senderName) {
    using Lookup = texshare::SenderRegistry::Lookup;
    texshare::SenderEntry entry;
    // Empty names and names over the registry's limit are never looked up and count as missing.
    const Lookup found = senderName.empty() || senderName.size() > texshare::maxSenderNameLength
                             ? Lookup::Missing
                             : registry.find(senderName, entry);
    if (found == Lookup::Missing) {
        segment.reset();
    } else if (found == Lookup::Found && (!segment || segment->id() != entry.segmentId)) {
        std::string error;
        segment = texshare::FrameSegment::open(entry.segmentId, error);
    }
    return found;
}

void SenderFrameWatch::beforeReceive(const std::string& senderName) {
    // Looked up only when no segment is held. afterReceive follows the registry each time, so a
    // changed segment is caught there.
    if (!segment) findSegment(senderName);
    before = readHeader();
}

bool SenderFrameWatch::afterReceive(const std::string& senderName) {
    using Lookup = texshare::SenderRegistry::Lookup;
    Frame now;
    switch (findSegment(senderName)) {
    case Lookup::Missing:
        now.known = now.missing = true;   // a receive of a sender not listed copies nothing
        break;
    case Lookup::Found:
        now = readHeader();
        // Known only when both reads were settled and show the same segment and sequence, so a
        // frame written during the receive counts as a change.
        now.known = now.known && now == before;
        break;
    case Lookup::Unknown:
        break;   // the receive may have found a segment this read missed
    }
    // A frame that is not known never equals another, so any uncertain receive reports a change.
    const bool changed = !(now == held);
    held = now;
    return changed;
}

}  // namespace ofxTextureShare
