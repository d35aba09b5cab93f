// Toolkit subset: ofTexture, a GL texture with its size, upload and drawing. Each receiver holds
// one, every ofFbo draws into one, and the recorder takes one a frame.
#pragma once
#include "ofConstants.h"

struct ofTextureData {
    GLuint textureID = 0;
    GLenum textureTarget = GL_TEXTURE_2D;
    GLint glInternalFormat = GL_RGBA;
    float width = 0, height = 0;
    bool bAllocated = false;
};

// A GL texture owned by this object. Row 0 of uploaded data is the top of the image.
// Not copyable; a move leaves the source without a GL texture and unallocated.
class ofTexture {
public:
    ofTexture() = default;
    ~ofTexture();
    ofTexture(const ofTexture&) = delete;
    ofTexture& operator=(const ofTexture&) = delete;
    ofTexture(ofTexture&& other) noexcept;
    ofTexture& operator=(ofTexture&& other) noexcept;

    // (Re)allocates at the size with the internal format; the target is the texture data's
    // (GL_TEXTURE_2D unless set before). Contents are undefined until loaded or drawn into.
    void allocate(int width, int height, int glInternalFormat);
    void allocate(const ofTextureData& settings);
    // Uploads 8-bit data of the given GL pixel format (GL_RGB, GL_RGBA, GL_LUMINANCE).
    void loadData(const uint8_t* data, int width, int height, int glFormat);
    void clear();                      // frees the GL texture
    bool isAllocated() const;

    // Draws over (x, y)-(x + w, y + h) in the current coordinates; a negative w mirrors.
    void draw(float x, float y) const;
    void draw(float x, float y, float w, float h) const;
    void bind() const;
    void unbind() const;

    float getWidth() const;
    float getHeight() const;
    ofTextureData& getTextureData() { return texData; }
    const ofTextureData& getTextureData() const { return texData; }

    void setTextureWrap(GLint wrapHorizontal, GLint wrapVertical);
    void setTextureMinMagFilter(GLint minFilter, GLint magFilter);

private:
    ofTextureData texData;
    uint64_t contextId = 0;   // the GL context the texture was made in (ofGetCurrentGLContextId)
};
