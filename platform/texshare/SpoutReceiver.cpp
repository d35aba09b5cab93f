#include "SpoutReceiver.h"

#include "FrameSegment.h"
#include "SenderRegistry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace texshare {

// The state behind one SpoutReceiver: the registry, the segment of the sender it follows,
// a reusable copy buffer and the last listing of senders.
class ReceiverConnection {
public:
    bool receive(const char* name, unsigned int& width, unsigned int& height, GLuint textureID,
                 GLuint textureTarget, bool invert);
    int countSenders();
    bool senderName(int index, char* buffer, int maxSize);

private:
    bool connect(const char* name);

    SenderRegistry registry;
    std::unique_ptr<FrameSegment> segment;
    std::vector<uint8_t> scratch;
    std::vector<SenderEntry> listing;
    bool listed = false;
};

namespace {

GLenum bindingOf(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
}

// Uploads tightly packed RGBA rows, leaving the caller's GL state as it was.
void uploadFrame(GLenum target, GLuint textureID, uint32_t width, uint32_t height, const uint8_t* pixels) {
    GLint previousTexture = 0;
    glGetIntegerv(bindingOf(target), &previousTexture);
    GLint unpackBuffer = 0;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
    const bool unbindBuffer = unpackBuffer != 0 && glBindBuffer != nullptr;
    if (unbindBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glBindTexture(target, textureID);
    glTexSubImage2D(target, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(target, GLuint(previousTexture));
    glPopClientAttrib();
    if (unbindBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
}

}  // namespace

bool ReceiverConnection::connect(const char* name) {
    const size_t length = name ? strnlen(name, maxSenderNameLength + 1) : 0;
    SenderEntry entry;
    if (length == 0 || length > maxSenderNameLength || !registry.find(std::string(name, length), entry)) {
        segment.reset();
        return false;
    }
    // A sender that resized or restarted has a new segment.
    if (!segment || segment->id() != entry.segmentId) {
        std::string error;
        segment = FrameSegment::open(entry.segmentId, error);
    }
    return segment != nullptr;
}

bool ReceiverConnection::receive(const char* name, unsigned int& width, unsigned int& height,
                                 GLuint textureID, GLuint textureTarget, bool invert) {
    uint32_t frameWidth = 0, frameHeight = 0;
    if (!connect(name) || !segment->frameSize(frameWidth, frameHeight)) return false;
    if (frameWidth != width || frameHeight != height) {
        width = frameWidth;
        height = frameHeight;
        return true;
    }
    if (textureID == 0) return true;
    scratch.resize(size_t(frameWidth) * frameHeight * 4);
    // Frames arrive bottom row first: inverting puts the image's top row first.
    switch (segment->copyFrame(frameWidth, frameHeight, invert, scratch.data())) {
    case FrameSegment::CopyResult::Copied:
        uploadFrame(textureTarget ? textureTarget : GL_TEXTURE_2D, textureID, frameWidth, frameHeight,
                    scratch.data());
        return true;
    case FrameSegment::CopyResult::NoFrameYet:
    case FrameSegment::CopyResult::Busy:
        return true;  // the texture keeps the last frame
    case FrameSegment::CopyResult::Invalid:
        break;
    }
    return false;
}

int ReceiverConnection::countSenders() {
    listing = registry.liveSenders();
    listed = true;
    return int(listing.size());
}

bool ReceiverConnection::senderName(int index, char* buffer, int maxSize) {
    if (!buffer || maxSize <= 0) return false;
    if (!listed) countSenders();
    if (index < 0 || size_t(index) >= listing.size()) return false;
    const std::string& name = listing[size_t(index)].name;
    const size_t length = std::min(name.size(), size_t(maxSize) - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return true;
}

}  // namespace texshare

SpoutReceiver::SpoutReceiver() = default;
SpoutReceiver::~SpoutReceiver() = default;

namespace {

texshare::ReceiverConnection& stateOf(std::unique_ptr<texshare::ReceiverConnection>& connection) {
    if (!connection) connection = std::make_unique<texshare::ReceiverConnection>();
    return *connection;
}

}  // namespace

bool SpoutReceiver::CreateReceiver(char* name, unsigned int& width, unsigned int& height, bool) {
    // No sender has a size of 0, so this receive only connects and reports the size.
    unsigned int senderWidth = 0, senderHeight = 0;
    if (!stateOf(connection).receive(name, senderWidth, senderHeight, 0, 0, false)) return false;
    width = senderWidth;
    height = senderHeight;
    return true;
}

bool SpoutReceiver::ReceiveTexture(char* name, unsigned int& width, unsigned int& height, GLuint textureID,
                                   GLuint textureTarget, bool bInvert, GLuint) {
    return stateOf(connection).receive(name, width, height, textureID, textureTarget, bInvert);
}

void SpoutReceiver::ReleaseReceiver() { connection.reset(); }

int SpoutReceiver::GetSenderCount() { return stateOf(connection).countSenders(); }

bool SpoutReceiver::GetSenderName(int index, char* senderName, int maxSize) {
    return stateOf(connection).senderName(index, senderName, maxSize);
}
