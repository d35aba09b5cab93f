// Family selection: the active receivers replaced by a family's, its layout installed, and the
// family listings read through the probe receiver. Used by the Receive panel and at start-up.
#include "VexalPreview.h"

#include "SenderFamilies.h"

void VexalPreview::addReceiver(const std::string& name) {
    // The constructor connects at once and logs whether the sender was found.
    ofxTextureShare::Receiver receiver(name, GL_RGB, receiverFillColour);
    receiver.setFlipX(false);
    receiver.setInvert(YAxisInverted);
    receiver.setEnabled(true);
    auto& receivers = receiverSet.getReceivers();
    receivers.push_back(std::move(receiver));
    receiverSet.arrange();
    ofLogNotice() << "Added External Application Receiver " << ofxTextureShare::printableName(receivers.back().getName());
}

void VexalPreview::selectReceiverFamily(const std::string& target, int count) {
    if (target.empty()) {
        return;
    }
    receiverSet.clear();
    const std::vector<std::string> listed = receiverSet.getProbe().listSenderNames(target);

    // Receivers are named by their index, never taken from the listed names.
    std::string firstName = target;
    if (count == 0) {
        addReceiver(target);
    } else {
        if (count < 0) {
            count = static_cast<int>(listed.size());
        }
        firstName = target + "1";
        for (int i = 1; i <= count; ++i) {
            addReceiver(target + std::to_string(i));
        }
    }

    if (ReceiverLayout == 3) {
        installGridFromSettings();
    } else {
        receiverSet.setLayout(makeLayout(ReceiverLayout));
    }

    // Once per selection: later changes of the sender's size do not resize the window.
    if (WindowSizeAutomatic && receiverSet.hasReceiver(firstName)) {
        const ofTexture& texture = receiverSet.getReceiver(firstName).getTexture();
        ofSetWindowShape(static_cast<int>(texture.getWidth()), static_cast<int>(texture.getHeight()));
    }
}

void VexalPreview::installGridFromSettings() {
    receiverSet.setLayout(std::make_unique<ofxTextureShare::GridLayout<>>(static_cast<uint8_t>(GridRow),
                                                                          static_cast<uint8_t>(GridColumn)));
}

std::vector<std::pair<std::string, int32_t>> VexalPreview::senderFamilies() {
    return senderFamiliesOf(receiverSet.getProbe().listSenderNames());
}

std::map<std::string, std::string> VexalPreview::firstSenderByFamily() {
    return firstSenderByFamilyOf(receiverSet.getProbe().listSenderNames());
}
