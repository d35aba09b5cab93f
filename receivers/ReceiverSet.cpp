// ReceiverSet: the probe, the active receivers and the layout; see ReceiverSet.h.
#include "ReceiverSet.h"

#include <algorithm>

ReceiverSet::ReceiverSet() : probe(probeSenderName, GL_RGB, ofColor(50, 50, 50, 255)) {}

void ReceiverSet::clear() { receivers.clear(); }

namespace {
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
    layout = std::move(newLayout);
    arrange();
}

void ReceiverSet::arrange() {
    if (layout) layout->arrange(receivers);
}
