// Toolkit subset: ofFbo, a frame buffer with one colour texture. The application's composition
// buffer and screenshots, and the recorder's scaling and read-back, are ofFbos.
#pragma once
#include "ofConstants.h"
#include "ofPixels.h"
#include "ofTexture.h"

// A frame buffer with one colour texture. Drawing between begin and end uses the buffer's
// own pixel coordinates, y down from the top; reading back gives the top row first.
// Depth, stencil, extra colour buffers and multisampling are not provided: the program asks
// for none of them.
class ofFbo {
public:
    struct Settings {
        int width = 0;
        int height = 0;
        int numColorbuffers = 1;
        bool useDepth = false;
        bool useStencil = false;
        GLenum textureTarget = GL_TEXTURE_RECTANGLE_ARB;
        GLint internalformat = GL_RGBA;
        GLint wrapModeHorizontal = GL_CLAMP_TO_EDGE;
        GLint wrapModeVertical = GL_CLAMP_TO_EDGE;
        GLint minFilter = GL_LINEAR;
        GLint maxFilter = GL_LINEAR;
        int numSamples = 0;
    };

    ofFbo() = default;
    ~ofFbo();
    ofFbo(const ofFbo&) = delete;
    ofFbo& operator=(const ofFbo&) = delete;

    // Replaces an earlier allocation; the new contents are cleared to transparent black.
    void allocate(const Settings& settings);
    void allocate(int width, int height, int internalformat = GL_RGBA, int numSamples = 0);
    bool isAllocated() const;
    void clear();

    // begin: draw into the buffer; with setupScreen the viewport and projection are set for
    // its size (y down). end: back to the previous target, viewport and matrices.
    void begin(bool setupScreen = true);
    void end();
    // bind/unbind: make the buffer the read and draw target without touching matrices.
    void bind();
    void unbind();

    void draw(float x, float y) const;
    void draw(float x, float y, float w, float h) const;
    ofTexture& getTexture();
    const ofTexture& getTexture() const;
    void readToPixels(ofPixels& pixels, int attachmentPoint = 0) const;   // RGBA, top row first

    float getWidth() const;
    float getHeight() const;
    const Settings& getSettings() const { return settings; }
    GLuint getId() const { return fboId; }

private:
    // What begin replaced, for end to put back.
    struct SavedTarget {
        GLint framebuffer = 0;
        GLint viewport[4] = {0, 0, 0, 0};
        GLfloat projection[16] = {};
        GLfloat modelview[16] = {};
    };

    Settings settings;
    GLuint fboId = 0;
    uint64_t contextId = 0;   // the GL context the buffer was made in
    GLint previousFbo = 0;    // bound before bind()
    bool inBegin = false;
    SavedTarget saved;
    ofTexture texture;
};
