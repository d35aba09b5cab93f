// ofxTextureShare::Receiver: one sender's image received into a texture and drawn, for the
// receiver set, the family selection, the layouts and the Receive panel.
#pragma once
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "SpoutReceiver.h"
#include "ofTexture.h"
#include "ofTypes.h"

// The probe receiver's name: it only lists senders, and not finding a sender of this name
// is expected, so it is never logged.
extern const char* const probeSenderName;

namespace ofxTextureShare {

// The name as log lines show it: control characters (bytes below 0x20 and 0x7F) as \xNN, so
// a sender's name cannot drive the terminal.
std::string printableName(const std::string& name);

// Raised by the lookup of a receiver by sender name when no receiver has that name.
class ReceiverNotFoundException : public std::exception {
public:
    explicit ReceiverNotFoundException(const std::string& senderName);
    ReceiverNotFoundException(const ReceiverNotFoundException& other) = default;
    ~ReceiverNotFoundException() override;
    const char* what() const noexcept override;

private:
    std::string message;
};

// Receives one sender's frames into a texture of its own and draws it at a position and
// scale. Owns its SDK receiver and its textures; moved, never copied.
class Receiver {
public:
    static constexpr size_t nameCapacity = 256;   // 255 bytes and the terminator

    // A name longer than 255 bytes is refused: it keeps its first 255 bytes as its name but
    // never connects (no sender can have it), so a cut name never stands for another sender.
    Receiver(const std::string& senderName, int glInternalFormat, const ofColor& fillColor);
    Receiver(Receiver&& other) noexcept;
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver();

    void update();
    void draw() const;
    // Names of the running senders, unique, ascending by bytes; only `family`'s when given.
    std::vector<std::string> listSenderNames(const std::string& family = "") const;

    void setEnabled(bool value) { enabled = value; }
    void setFlipX(bool value) { flipX = value; }
    void setInvert(bool value) { invert = value; }
    void setPosition(const ofVec3f& value) { position = value; }
    void setScale(const ofVec2f& value) { scale = value; }

    std::string getName() const { return senderName; }
    ofTexture& getTexture() { return texture; }
    const ofTexture& getTexture() const { return texture; }
    const ofVec3f& getPosition() const { return position; }
    const ofVec2f& getScale() const { return scale; }
    bool isEnabled() const { return enabled; }
    bool isFlipX() const { return flipX; }
    bool isInvert() const { return invert; }
    bool isReceived() const { return received; }
    // True when the last update may have changed the texture's image: a new frame, a new
    // size, another orientation. False only when it certainly did not.
    bool isFrameNew() const { return frameNew; }

private:
    void connect();
    void showPlaceholder();
    // Allocates the texture, filled with the fill colour until a frame arrives; false, with an
    // error line and the placeholder, when GL cannot hold that size.
    bool allocateFilled(unsigned int width, unsigned int height);

    std::unique_ptr<SpoutReceiver> spoutReceiver;
    ofTexture texture;
    // Frames are received into this one, which takes the place of `texture` once it holds a
    // whole frame: a frame torn or cut short while read is never shown.
    ofTexture incoming;
    char senderName[nameCapacity] = {};
    ofVec3f position{0, 0, 0};
    ofVec2f scale{1, 1};
    bool flipX = false;
    bool invert = false;
    bool enabled = true;
    bool received = false;
    bool frameNew = true;
    ofColor fill;
    unsigned int refusedWidth = 0, refusedHeight = 0;   // a sender size GL could not hold
};

}  // namespace ofxTextureShare
