// SpoutReceiver: the receiving side of texture sharing, used by ofxTextureShare::Receiver;
// see SpoutReceiver.h.
#include "SpoutReceiver.h"

#include "FrameSegment.h"
#include "SenderRegistry.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace texshare {

// The state behind one SpoutReceiver: the registry, the segment of the sender it follows,
// the frame it last copied, and the last listing of senders.
class ReceiverConnection {
public:
    bool receive(const char* name, unsigned int& width, unsigned int& height, GLuint textureID,
                 GLuint textureTarget, bool invert);
    bool frameNew() const { return newFrame; }
    int countSenders();
    bool senderName(int index, char* buffer, int maxSize);

private:
    enum class Link { Connected, Gone, Unknown };
    Link connect(const char* name);
    bool upload(GLenum target, GLuint textureID, uint32_t width, uint32_t height, bool invert);

    SenderRegistry registry;
    std::unique_ptr<FrameSegment> segment;
    uint64_t soundSegmentId = 0;   // the last segment that gave a sound header

    // The frame last copied whole, which the caller shows: a receive copies a frame only when
    // any of this changed.
    struct Copied {
        uint32_t width = 0, height = 0;
        bool invert = false;
        uint64_t segmentId = 0, sequence = 0;
    } copied;
    bool newFrame = false;   // the last receive copied a frame whole

    // A listing serves a GetSenderCount and the GetSenderName and GetSenderCount calls that
    // walk it; the next GetSenderCount after the walk, or one not after a name, reads anew.
    std::vector<SenderEntry> listing;
    bool listed = false;
    bool nameAskedSinceCount = false;
    size_t namesWalked = 0;
};

namespace {

GLenum bindingOf(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE ? GL_TEXTURE_BINDING_RECTANGLE : GL_TEXTURE_BINDING_2D;
}

// A GL_RGB texture takes RGBA data only through a conversion of every pixel. RGBA8 storage
// whose alpha reads as one takes the frame as it is and shows the same opaque image.
bool prepareOpaqueRgba(GLenum target, uint32_t width, uint32_t height) {
    GLint format = 0;
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    if (format != GL_RGB && format != GL_RGB8) return true;
    while (glGetError() != GL_NO_ERROR) {
    }
    glTexImage2D(target, 0, GL_RGBA8, GLsizei(width), GLsizei(height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
    return glGetError() == GL_NO_ERROR;
}

// Uploads tightly packed RGBA rows, the last row first when flipped. A flipped frame goes
// through a small band of reversed rows that stays in the processor's cache: one upload call
// per band instead of one per row, and the second pass over the rows reads from the cache.
// The frame is read in ascending addresses throughout (the last band first, and each band
// filled from its end), which the processor's prefetching follows at full speed.
void uploadRows(GLenum target, uint32_t width, uint32_t height, bool flip, const uint8_t* pixels) {
    if (!flip) {
        glTexSubImage2D(target, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        return;
    }
    constexpr size_t bandBytes = 256 * 1024;
    const size_t rowBytes = size_t(width) * 4;
    const uint32_t bandRows = uint32_t(std::clamp<size_t>(bandBytes / rowBytes, 1, height));
    // Aligned to cache lines: the copies into it run markedly slower at a malloc'd offset.
    struct alignas(64) CacheLine {
        uint8_t bytes[64];
    };
    static thread_local std::vector<CacheLine> lines;
    lines.resize((size_t(bandRows) * rowBytes + 63) / 64);
    uint8_t* const band = lines.front().bytes;
    for (uint32_t bandIndex = (height + bandRows - 1) / bandRows; bandIndex-- > 0;) {
        const uint32_t top = bandIndex * bandRows;
        const uint32_t rows = std::min(bandRows, height - top);
        // Texture row top + i takes frame row height - 1 - (top + i).
        for (uint32_t i = rows; i-- > 0;)
            std::memcpy(band + i * rowBytes, pixels + size_t(height - 1 - top - i) * rowBytes, rowBytes);
        glTexSubImage2D(target, 0, 0, GLint(top), GLsizei(width), GLsizei(rows), GL_RGBA, GL_UNSIGNED_BYTE, band);
    }
}

}  // namespace

ReceiverConnection::Link ReceiverConnection::connect(const char* name) {
    const size_t length = name ? strnlen(name, maxSenderNameLength + 1) : 0;
    SenderEntry entry;
    const SenderRegistry::Lookup found = length == 0 || length > maxSenderNameLength
                                             ? SenderRegistry::Lookup::Missing
                                             : registry.find(std::string(name, length), entry);
    if (found == SenderRegistry::Lookup::Unknown) return segment ? Link::Unknown : Link::Gone;
    if (found == SenderRegistry::Lookup::Missing) {
        segment.reset();
        return Link::Gone;
    }
    // A sender that resized or restarted has a new segment.
    if (!segment || segment->id() != entry.segmentId) {
        std::string error;
        segment = FrameSegment::open(entry.segmentId, error);
    }
    return segment ? Link::Connected : Link::Gone;
}

bool ReceiverConnection::upload(GLenum target, GLuint textureID, uint32_t width, uint32_t height, bool invert) {
    const bool same = copied.width == width && copied.height == height && copied.invert == invert &&
                      copied.segmentId == segment->id();
    uint64_t sequence = same ? copied.sequence : 0;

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
    bool ready = true;
    // Frames arrive bottom row first: inverting puts the image's top row first.
    const FrameSegment::ReadResult result =
        segment->readFrame(width, height, sequence, [&](const uint8_t* pixels) {
            ready = prepareOpaqueRgba(target, width, height);
            if (ready) uploadRows(target, width, height, invert, pixels);
        });
    glBindTexture(target, GLuint(previousTexture));
    glPopClientAttrib();
    if (unbindBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));

    using Result = FrameSegment::ReadResult;
    // Any other result leaves the caller showing the frame copied before: a torn or faulted
    // read went only into the texture it does not show yet.
    if (result == Result::Read && ready) {
        copied = Copied{width, height, invert, segment->id(), sequence};
        newFrame = true;
    }
    // Anything else is "no new frame": the header was sound a moment ago.
    return result != Result::Read || ready;
}

bool ReceiverConnection::receive(const char* name, unsigned int& width, unsigned int& height,
                                 GLuint textureID, GLuint textureTarget, bool invert) {
    newFrame = false;
    const Link link = connect(name);
    if (link == Link::Gone) return false;
    // A registry that cannot be read now changes nothing: the segment known so far serves.
    FrameSegment::FrameState state;
    if (!segment->readState(state)) return segment->id() == soundSegmentId;
    soundSegmentId = segment->id();
    if (state.width != width || state.height != height) {
        width = state.width;
        height = state.height;
        return true;
    }
    if (textureID == 0) return true;
    return upload(textureTarget ? textureTarget : GL_TEXTURE_2D, textureID, state.width, state.height, invert);
}

int ReceiverConnection::countSenders() {
    const bool walking = listed && nameAskedSinceCount;
    nameAskedSinceCount = false;
    if (walking && namesWalked < listing.size()) return int(listing.size());
    if (walking) {
        listed = false;   // the walk is over: the next count reads anew
        return int(listing.size());
    }
    // A registry that cannot be read now leaves the last listing standing.
    std::vector<SenderEntry> senders;
    if (registry.liveSenders(senders)) listing = std::move(senders);
    listed = true;
    namesWalked = 0;
    return int(listing.size());
}

bool ReceiverConnection::senderName(int index, char* buffer, int maxSize) {
    if (!buffer || maxSize <= 0) return false;
    if (!listed) countSenders();
    nameAskedSinceCount = true;
    if (index < 0 || size_t(index) >= listing.size()) return false;
    namesWalked = std::max(namesWalked, size_t(index) + 1);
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
    if (senderWidth == 0 || senderHeight == 0) return false;
    width = senderWidth;
    height = senderHeight;
    return true;
}

bool SpoutReceiver::ReceiveTexture(char* name, unsigned int& width, unsigned int& height, GLuint textureID,
                                   GLuint textureTarget, bool bInvert, GLuint) {
    return stateOf(connection).receive(name, width, height, textureID, textureTarget, bInvert);
}

bool SpoutReceiver::IsFrameNew() const { return connection && connection->frameNew(); }

void SpoutReceiver::ReleaseReceiver() { connection.reset(); }

int SpoutReceiver::GetSenderCount() { return stateOf(connection).countSenders(); }

bool SpoutReceiver::GetSenderName(int index, char* senderName, int maxSize) {
    return stateOf(connection).senderName(index, senderName, maxSize);
}
