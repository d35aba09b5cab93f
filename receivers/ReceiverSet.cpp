// ReceiverSet: the probe, the active receivers and the layout; see ReceiverSet.h.
#include "ReceiverSet.h"

#include <algorithm>

// The probe is opaque RGB with a dark grey fill. It lives outside receivers, so hasReceiver,
// placements and allOpaque never see it.
ReceiverSet::ReceiverSet() : probe(probeSenderName, GL_RGB, ofColor(50, 50, 50, 255)) {}

void ReceiverSet::clear() { receivers.clear(); }

namespace {
// One template serves both the const and the non-const vector and returns the matching iterator.
// The first receiver with an equal name wins.
template <class Receivers>
auto findByName(Receivers& receivers, const std::string& senderName) {
    return std::find_if(receivers.begin(), receivers.end(),
                        [&senderName](const ofxTextureShare::Receiver& r) { return r.getName() == senderName; });
}
}  // namespace

bool ReceiverSet::hasReceiver(const std::string& senderName) const {
    return findByName(receivers, senderName) != receivers.end();
}

ofxTextureShare::Receiver& ReceiverSet::getReceiver(const std::string& senderName) {
    auto found = findByName(receivers, senderName);
    if (found == receivers.end()) throw ofxTextureShare::ReceiverNotFoundException(senderName);
    return *found;
}

void ReceiverSet::setLayout(std::unique_ptr<ofxTextureShare::Layout<>> newLayout) {
    // A null layout is accepted; arrange then does nothing.
    layout = std::move(newLayout);
    arrange();
}

void ReceiverSet::arrange() {
    if (layout) layout->arrange(receivers);
}

bool ReceiverSet::Placement::operator==(const Placement& other) const {
    return texture == other.texture && width == other.width && height == other.height && x == other.x &&
           y == other.y && z == other.z && scaleX == other.scaleX && scaleY == other.scaleY &&
           flipX == other.flipX && enabled == other.enabled && received == other.received;
}

std::vector<ReceiverSet::Placement> ReceiverSet::placements() const {
    std::vector<Placement> result;
    // One placement per receiver, in order. Vector equality compares lengths first, so an added or
    // removed receiver counts as a change. The texture ID changes when update swaps in a new
    // frame.
    result.reserve(receivers.size());
    for (const auto& receiver : receivers) {
        const ofTexture& texture = receiver.getTexture();
        const ofVec3f& position = receiver.getPosition();
        const ofVec2f& scale = receiver.getScale();
        result.push_back({texture.getTextureData().textureID, texture.getWidth(), texture.getHeight(), position.x,
                          position.y, position.z, scale.x, scale.y, receiver.isFlipX(), receiver.isEnabled(),
                          receiver.isReceived()});
    }
    return result;
}

bool ReceiverSet::allOpaque() const {
    // all_of is true on an empty range, so a set with no receivers counts as opaque.
    return std::all_of(receivers.begin(), receivers.end(), [](const ofxTextureShare::Receiver& receiver) {
        return receiver.getTexture().getTextureData().glInternalFormat == GL_RGB;
    });
}

bool ReceiverSet::drawingChanged() const {
    // Drawn again, a translucent texture blends over itself.
    if (!allOpaque()) return true;
    const bool newFrame = std::any_of(receivers.begin(), receivers.end(),
                                      [](const ofxTextureShare::Receiver& receiver) { return receiver.isFrameNew(); });
    // Compared with the placements saved by the last rememberDrawing. Before the first call,
    // drawnPlacements is empty, so any receiver counts as a change.
    return newFrame || !(placements() == drawnPlacements);
}

// Meant to follow drawing, so the next drawingChanged compares against what was drawn.
void ReceiverSet::rememberDrawing() { drawnPlacements = placements(); }
