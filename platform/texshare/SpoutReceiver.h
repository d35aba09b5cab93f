// SpoutReceiver: the receiving side of texture sharing, as ofxTextureShare::Receiver uses it.
#pragma once
#include <GL/glew.h>
#include <cstdint>
#include <memory>

namespace texshare { class ReceiverConnection; }

// The receiving side of texture sharing between processes on this machine.
// Senders are listed in a per-user registry in shared memory; each sender's frames live in
// a shared segment of its own (RGBA, 8 bits a channel, rows bottom first as GL stores them).
// No call waits on a sending process or faults whatever it does to its objects.
class SpoutReceiver {
public:
    SpoutReceiver();
    ~SpoutReceiver();
    SpoutReceiver(const SpoutReceiver&) = delete;
    SpoutReceiver& operator=(const SpoutReceiver&) = delete;

    // True when a sender of that name runs; connects to it and gives its size.
    // name is a writable buffer of 256 characters. bUseActive is not supported (ignored).
    bool CreateReceiver(char* name, unsigned int& width, unsigned int& height, bool bUseActive = false);

    // In: width and height of the texture. True while connected (connecting first when needed).
    // When the sender's size differs from the one passed in, width and height are set to it
    // and nothing is copied. Otherwise the sender's current frame is copied into the texture
    // (flipped vertically when bInvert), unless it is the frame this receiver copied last; then
    // IsFrameNew tells whether the texture now holds it whole. A frame that met its sender
    // writing over it, or its segment cut short, may leave the texture with part of it: the
    // caller receives into a texture it does not show, and shows it once IsFrameNew says so.
    // A GL_RGB texture is given RGBA8 storage whose alpha reads as one on its first copy: the
    // same opaque image, without converting every pixel. Before the sender's first frame
    // nothing is copied. False when the sender is missing or gone.
    bool ReceiveTexture(char* name, unsigned int& width, unsigned int& height,
                        GLuint textureID = 0, GLuint textureTarget = 0,
                        bool bInvert = false, GLuint hostFBO = 0);
    // Whether the last ReceiveTexture copied a new frame, whole, into its texture.
    bool IsFrameNew() const;

    void ReleaseReceiver();

    int GetSenderCount();
    // Writes the name of sender `index` (NUL-terminated, at most maxSize - 1 characters),
    // from the listing the last GetSenderCount took, so that a count and its names agree.
    // One listing serves a walk of count, name 0, count, name 1, ... count; the count after
    // the walk, or a count not preceded by a name, reads the registry anew.
    bool GetSenderName(int index, char* senderName, int maxSize = 256);

private:
    std::unique_ptr<texshare::ReceiverConnection> connection;
};
