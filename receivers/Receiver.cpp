#include "Receiver.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "SenderFamilies.h"
#include "ofLog.h"

const char* const probeSenderName = "##FAKE##";

namespace ofxTextureShare {

namespace {
const char* const logModule = "ofxTextureShare";
constexpr int placeholderWidth = 1920;
constexpr int placeholderHeight = 1080;
}  // namespace

ReceiverNotFoundException::ReceiverNotFoundException(const std::string& senderName)
    : message("Sender: " + senderName + " not found") {}

ReceiverNotFoundException::~ReceiverNotFoundException() = default;

const char* ReceiverNotFoundException::what() const noexcept { return message.c_str(); }

Receiver::Receiver(const std::string& name, int glInternalFormat, const ofColor& fillColor) {
    texture.getTextureData().glInternalFormat = glInternalFormat;
    std::memcpy(senderName, name.data(), std::min(name.size(), nameCapacity - 1));
    connect(fillColor);
}

Receiver::Receiver(Receiver&& other) noexcept
    : spoutReceiver(std::move(other.spoutReceiver)),
      texture(std::move(other.texture)),
      position(other.position),
      scale(other.scale),
      flipX(other.flipX),
      invert(other.invert),
      enabled(other.enabled),
      received(other.received) {
    std::memcpy(senderName, other.senderName, nameCapacity);
    senderName[nameCapacity - 1] = '\0';
}

Receiver::~Receiver() {
    if (spoutReceiver) {
        spoutReceiver->ReleaseReceiver();
        spoutReceiver.reset();
    }
}

void Receiver::connect(const ofColor& fillColor) {
    if (!spoutReceiver) spoutReceiver = std::make_unique<SpoutReceiver>();
    unsigned int width = 0, height = 0;
    if (spoutReceiver->CreateReceiver(senderName, width, height, false)) {
        ofLogNotice(logModule) << "Receiver " << senderName << " Found and Created";
        texture.allocate(static_cast<int>(width), static_cast<int>(height),
                         texture.getTextureData().glInternalFormat);
        return;
    }
    showPlaceholder(fillColor);
    if (std::strcmp(senderName, probeSenderName) != 0)
        ofLogError(logModule) << "Receiver " << senderName << " NOT Found BUT Created";
}

// Stands for the sender's image and size until a receive succeeds.
void Receiver::showPlaceholder(const ofColor& fillColor) {
    const int internalFormat = texture.getTextureData().glInternalFormat;
    const bool rgb = internalFormat == GL_RGB;
    const size_t channels = rgb ? 3 : 4;
    const uint8_t pixel[4] = {fillColor.r, fillColor.g, fillColor.b, fillColor.a};
    std::vector<uint8_t> buffer(static_cast<size_t>(placeholderWidth) * placeholderHeight * channels);
    for (size_t offset = 0; offset < buffer.size(); offset += channels)
        std::memcpy(&buffer[offset], pixel, channels);
    texture.allocate(placeholderWidth, placeholderHeight, internalFormat);
    texture.loadData(buffer.data(), placeholderWidth, placeholderHeight, rgb ? GL_RGB : GL_RGBA);
}

void Receiver::update() {
    if (!enabled || !spoutReceiver) return;
    const unsigned int inWidth = static_cast<unsigned int>(texture.getWidth());
    const unsigned int inHeight = static_cast<unsigned int>(texture.getHeight());
    unsigned int width = inWidth, height = inHeight;
    ofTextureData& data = texture.getTextureData();
    received = spoutReceiver->ReceiveTexture(senderName, width, height, data.textureID, data.textureTarget,
                                             invert, 0);
    // A new size copies nothing: the image arrives with a later receive.
    if (received && (width != inWidth || height != inHeight))
        texture.allocate(static_cast<int>(width), static_cast<int>(height), data.glInternalFormat);
}

void Receiver::draw() const {
    if (!enabled) return;
    float width = texture.getWidth() * scale.x;
    float height = texture.getHeight() * scale.y;
    float x = position.x;
    const float y = position.y;
    if (flipX) {
        x += width;
        width = -width;
    }
    if (received) texture.draw(x, y, width, height);
}

std::vector<std::string> Receiver::listSenderNames(const std::string& family) const {
    if (!spoutReceiver) return {};
    std::set<std::string> unique;   // std::string orders bytes as unsigned values
    for (int i = 0; i < spoutReceiver->GetSenderCount(); ++i) {
        char name[nameCapacity] = {};
        if (!spoutReceiver->GetSenderName(i, name, static_cast<int>(nameCapacity))) continue;
        name[nameCapacity - 1] = '\0';
        unique.insert(name);
    }
    std::vector<std::string> names(unique.begin(), unique.end());
    keepSenderFamily(names, family);
    return names;
}

}  // namespace ofxTextureShare
