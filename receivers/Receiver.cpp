// ofxTextureShare::Receiver and ReceiverNotFoundException; see Receiver.h.
#include "Receiver.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "SenderFamilies.h"
#include "SenderRegistry.h"
#include "ofLog.h"

// connect compares the receiver's name with this one, byte for byte, and leaves out its error line
// on a match.
const char* const probeSenderName = "##FAKE##";

namespace ofxTextureShare {

namespace {
const char* const logModule = "ofxTextureShare";
// update passes the texture's current size to the receive and reallocates only when the sender
// reports another size. A sender of exactly this size therefore keeps this allocation, and its
// next frame fills it.
constexpr int placeholderWidth = 1920;
constexpr int placeholderHeight = 1080;
}  // namespace

// The text is built once and held, so the pointer what() returns stays valid as long as the
// exception. For Cam1 it reads "Sender: Cam1 not found".
ReceiverNotFoundException::ReceiverNotFoundException(const std::string& senderName)
    : message("Sender: " + senderName + " not found") {}

ReceiverNotFoundException::~ReceiverNotFoundException() = default;

const char* ReceiverNotFoundException::what() const noexcept { return message.c_str(); }

std::string printableName(const std::string& name) { return texshare::printableSenderName(name); }

Receiver::Receiver(const std::string& name, int glInternalFormat, const ofColor& fillColor) : fill(fillColor) {
    // The format goes into the texture data before any allocation, because showPlaceholder and
    // allocateFilled read it back from there.
    texture.getTextureData().glInternalFormat = glInternalFormat;
    // At most 255 bytes are copied, and senderName starts zeroed, so the name stays terminated. A
    // 255-byte name connects; a name of 256 bytes or more keeps 255 of them but gets no SDK
    // receiver.
    std::memcpy(senderName, name.data(), std::min(name.size(), nameCapacity - 1));
    if (name.size() < nameCapacity) {
        connect();
        return;
    }
    // With no SDK receiver, update returns at once and listSenderNames returns nothing, so this
    // placeholder stays for the receiver's life.
    showPlaceholder();
    ofLogError(logModule) << "Receiver " << printableName(senderName) << " NOT Found BUT Created";
}

Receiver::Receiver(Receiver&& other) noexcept
    : spoutReceiver(std::move(other.spoutReceiver)),
      texture(std::move(other.texture)),
      incoming(std::move(other.incoming)),
      position(other.position),
      scale(other.scale),
      flipX(other.flipX),
      invert(other.invert),
      enabled(other.enabled),
      received(other.received),
      frameNew(other.frameNew),
      fill(other.fill),
      refusedWidth(other.refusedWidth),
      refusedHeight(other.refusedHeight) {
    // The whole buffer is copied and terminated again. The moved-from receiver's SDK pointer is
    // now empty, so its destructor releases nothing.
    std::memcpy(senderName, other.senderName, nameCapacity);
    senderName[nameCapacity - 1] = '\0';
}

Receiver::~Receiver() {
    if (spoutReceiver) {
        spoutReceiver->ReleaseReceiver();
        spoutReceiver.reset();
    }
}

void Receiver::connect() {
    // Made once. A failed connect keeps it, so every update tries the receive again.
    if (!spoutReceiver) spoutReceiver = std::make_unique<SpoutReceiver>();
    unsigned int width = 0, height = 0;
    // CreateReceiver reports the sender's size back in width and height, and on success the
    // texture is allocated at that size.
    if (spoutReceiver->CreateReceiver(senderName, width, height, false)) {
        ofLogNotice(logModule) << "Receiver " << printableName(senderName) << " Found and Created";
        allocateFilled(width, height);
        return;
    }
    showPlaceholder();
    // The probe expects no sender of its name, so only other receivers log the failure.
    if (std::strcmp(senderName, probeSenderName) != 0)
        ofLogError(logModule) << "Receiver " << printableName(senderName) << " NOT Found BUT Created";
}

namespace {

// The GL errors raised since the last call.
bool glFailed() {
    // Reads until GL_NO_ERROR, since GL can hold several error flags at once. The queue is left
    // empty for the next check.
    bool failed = false;
    while (glGetError() != GL_NO_ERROR) failed = true;
    return failed;
}

// Fills the texture, allocated at that size, with the fill colour.
void fillTexture(ofTexture& texture, int width, int height, const ofColor& fill) {
    const int internalFormat = texture.getTextureData().glInternalFormat;
    const bool rgb = internalFormat == GL_RGB;
    // GL_RGB gives 3 bytes a pixel and any other format 4, taking the first channels of pixel each
    // time. A 2 x 2 RGB texture gets a 12-byte buffer.
    const size_t channels = rgb ? 3 : 4;
    const uint8_t pixel[4] = {fill.r, fill.g, fill.b, fill.a};
    // The product is taken in size_t, so a large size cannot overflow int.
    std::vector<uint8_t> buffer(static_cast<size_t>(width) * static_cast<size_t>(height) * channels);
    for (size_t offset = 0; offset < buffer.size(); offset += channels)
        std::memcpy(&buffer[offset], pixel, channels);
    texture.loadData(buffer.data(), width, height, rgb ? GL_RGB : GL_RGBA);
}

}  // namespace

// Stands for the sender's image and size until a receive succeeds.
void Receiver::showPlaceholder() {
    // Also used after a refused size, so the texture never keeps a failed allocation.
    texture.allocate(placeholderWidth, placeholderHeight, texture.getTextureData().glInternalFormat);
    fillTexture(texture, placeholderWidth, placeholderHeight, fill);
}

bool Receiver::allocateFilled(unsigned int width, unsigned int height) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // Clears errors raised earlier, so the checks below see only the errors from this allocation
    // and fill.
    glFailed();
    // A side beyond GL_MAX_TEXTURE_SIZE is refused before allocating. With a largest of 16384, a
    // 20000 x 100 sender goes straight to the placeholder.
    bool held = width <= static_cast<unsigned int>(largest) && height <= static_cast<unsigned int>(largest);
    if (held) {
        texture.allocate(static_cast<int>(width), static_cast<int>(height), texture.getTextureData().glInternalFormat);
        held = !glFailed();
    }
    if (held) {
        fillTexture(texture, static_cast<int>(width), static_cast<int>(height), fill);
        held = !glFailed();
    }
    if (held) return true;
    ofLogError(logModule) << "Receiver " << printableName(senderName) << " cannot hold a frame of " << width
                          << " x " << height;
    // The refused size is kept so that update does not try it again on every frame.
    refusedWidth = width;
    refusedHeight = height;
    showPlaceholder();
    return false;
}

void Receiver::update() {
    // Reset first, so every early return below reports no change.
    frameNew = false;
    if (!enabled || !spoutReceiver) return;
    const unsigned int inWidth = static_cast<unsigned int>(texture.getWidth());
    const unsigned int inHeight = static_cast<unsigned int>(texture.getHeight());
    // The receive is asked for the texture's current size and reports the sender's size back in
    // width and height.
    unsigned int width = inWidth, height = inHeight;
    // incoming follows the texture's size and format, since the frame is copied into it and it may
    // then stand in for the texture.
    if (!incoming.isAllocated() || incoming.getWidth() != texture.getWidth() ||
        incoming.getHeight() != texture.getHeight())
        incoming.allocate(static_cast<int>(inWidth), static_cast<int>(inHeight),
                          texture.getTextureData().glInternalFormat);
    ofTextureData& data = incoming.getTextureData();
    received = spoutReceiver->ReceiveTexture(senderName, width, height, data.textureID, data.textureTarget,
                                             invert, 0);
    // A frame copied whole takes the drawn texture's place; another orientation copies again.
    frameNew = received && spoutReceiver->IsFrameNew();
    // After the swap, the old texture becomes the next incoming at the same size, so the next
    // update allocates nothing.
    if (frameNew) std::swap(texture, incoming);
    // A new size copies nothing: the image arrives with a later receive. A size GL could not
    // hold keeps the placeholder without trying again.
    if (!received || (width == inWidth && height == inHeight)) return;
    // This is the size allocateFilled last failed on.
    if (width == refusedWidth && height == refusedHeight) return;
    // Cleared so that, once the sender has changed size, a later return to a refused size is tried
    // again.
    refusedWidth = refusedHeight = 0;
    allocateFilled(width, height);
    // The texture now holds the fill colour, which differs from what was drawn.
    frameNew = true;
}

void Receiver::draw() const {
    if (!enabled) return;
    float width = texture.getWidth() * scale.x;
    float height = texture.getHeight() * scale.y;
    float x = position.x;
    const float y = position.y;
    // The origin moves to the right edge and the width is negated, so the mirrored image covers
    // the same area. At x 100 with width 640, it draws from 740 with width -640.
    if (flipX) {
        x += width;
        width = -width;
    }
    // received stays false until an update's receive succeeds, so a receiver that has not received
    // draws nothing.
    if (received) texture.draw(x, y, width, height);
}

std::vector<std::string> Receiver::listSenderNames(const std::string& family) const {
    // Receivers refused for a long name have no SDK receiver and list nothing.
    if (!spoutReceiver) return {};
    std::set<std::string> unique;   // std::string orders bytes as unsigned values
    for (int i = 0; i < spoutReceiver->GetSenderCount(); ++i) {
        // Zeroed, then terminated again after the call, so a name that fills the buffer is still
        // cut at 255 bytes.
        char name[nameCapacity] = {};
        if (!spoutReceiver->GetSenderName(i, name, static_cast<int>(nameCapacity))) continue;
        name[nameCapacity - 1] = '\0';
        // The set drops names listed twice and orders the rest before the family filter runs.
        unique.insert(name);
    }
    std::vector<std::string> names(unique.begin(), unique.end());
    keepSenderFamily(names, family);
    return names;
}

}  // namespace ofxTextureShare
