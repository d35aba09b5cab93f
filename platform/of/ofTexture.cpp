// ofTexture on GL textures (2D or rectangle): allocation in the current context, upload, and
// drawing as a textured quad.
#include "ofTexture.h"

#include <utility>
#include "ofAppRunner.h"
#include "ofGraphics.h"

namespace {

bool isRectangle(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE_ARB;
}

// Rectangle textures only accept clamping wraps.
GLint wrapForTarget(GLenum target, GLint wrap) {
    if (isRectangle(target) && wrap != GL_CLAMP && wrap != GL_CLAMP_TO_EDGE && wrap != GL_CLAMP_TO_BORDER) {
        return GL_CLAMP_TO_EDGE;
    }
    return wrap;
}

}  // namespace

ofTexture::~ofTexture() {
    clear();
}

ofTexture::ofTexture(ofTexture&& other) noexcept {
    *this = std::move(other);
}

ofTexture& ofTexture::operator=(ofTexture&& other) noexcept {
    if (this != &other) {
        clear();
        texData = other.texData;
        contextId = other.contextId;
        other.texData.textureID = 0;
        other.texData.bAllocated = false;
        other.texData.width = 0;
        other.texData.height = 0;
        other.contextId = 0;
    }
    return *this;
}

void ofTexture::allocate(int width, int height, int glInternalFormat) {
    ofTextureData settings = texData;
    settings.width = static_cast<float>(width);
    settings.height = static_cast<float>(height);
    settings.glInternalFormat = glInternalFormat;
    allocate(settings);
}

void ofTexture::allocate(const ofTextureData& settings) {
    // A texture made in a context that is gone cannot be reused; one of another target
    // cannot be re-specified under the same name.
    if (texData.textureID != 0 &&
        (contextId != ofGetCurrentGLContextId() || settings.textureTarget != texData.textureTarget)) {
        clear();
    }
    const GLenum target = settings.textureTarget;
    texData.textureTarget = target;
    texData.glInternalFormat = settings.glInternalFormat;
    texData.width = settings.width;
    texData.height = settings.height;
    if (texData.textureID == 0) {
        glGenTextures(1, &texData.textureID);
        contextId = ofGetCurrentGLContextId();
    }
    glBindTexture(target, texData.textureID);
    // The data format only has to be valid here: no pixels are passed.
    glTexImage2D(target, 0, texData.glInternalFormat, static_cast<GLsizei>(texData.width),
                 static_cast<GLsizei>(texData.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(target, 0);
    texData.bAllocated = true;
}

void ofTexture::loadData(const uint8_t* data, int width, int height, int glFormat) {
    if (!texData.bAllocated || texData.width != width || texData.height != height) {
        allocate(width, height, texData.glInternalFormat);
    }
    glBindTexture(texData.textureTarget, texData.textureID);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Row 0 of the data lands in GL row 0, which this layer treats as the top of the image.
    glTexSubImage2D(texData.textureTarget, 0, 0, 0, width, height, static_cast<GLenum>(glFormat),
                    GL_UNSIGNED_BYTE, data);
    glBindTexture(texData.textureTarget, 0);
}

void ofTexture::clear() {
    if (texData.textureID != 0 && ofIsGLContextCurrent(contextId)) {
        glDeleteTextures(1, &texData.textureID);
    }
    // Otherwise the context is gone and took the texture with it.
    texData.textureID = 0;
    texData.bAllocated = false;
    texData.width = 0;
    texData.height = 0;
    contextId = 0;
}

bool ofTexture::isAllocated() const {
    return texData.bAllocated;
}

void ofTexture::draw(float x, float y) const {
    draw(x, y, texData.width, texData.height);
}

void ofTexture::draw(float x, float y, float w, float h) const {
    if (!texData.bAllocated) {
        return;
    }
    // Texture coordinates are normalised for 2D textures and in pixels for rectangle ones.
    const float s = isRectangle(texData.textureTarget) ? texData.width : 1.0f;
    const float t = isRectangle(texData.textureTarget) ? texData.height : 1.0f;
    const ofColor color = ofGetCurrentColor();
    bind();
    glColor4ub(color.r, color.g, color.b, color.a);
    // Tinting with opaque white changes nothing; without the multiply a software rasteriser
    // shades the quad markedly faster.
    const bool untinted = color.r == 255 && color.g == 255 && color.b == 255 && color.a == 255;
    GLint envMode = GL_MODULATE;
    if (untinted) {
        glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    }
    // GL row 0 (t = 0) is the image's top: it goes to y, the top edge in y-down coordinates.
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x, y);
    glTexCoord2f(s, 0);
    glVertex2f(x + w, y);
    glTexCoord2f(s, t);
    glVertex2f(x + w, y + h);
    glTexCoord2f(0, t);
    glVertex2f(x, y + h);
    glEnd();
    if (untinted) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    unbind();
}

void ofTexture::bind() const {
    glEnable(texData.textureTarget);
    glBindTexture(texData.textureTarget, texData.textureID);
}

void ofTexture::unbind() const {
    glBindTexture(texData.textureTarget, 0);
    glDisable(texData.textureTarget);
}

float ofTexture::getWidth() const {
    return texData.width;
}

float ofTexture::getHeight() const {
    return texData.height;
}

void ofTexture::setTextureWrap(GLint wrapHorizontal, GLint wrapVertical) {
    if (texData.textureID == 0) {
        return;
    }
    glBindTexture(texData.textureTarget, texData.textureID);
    glTexParameteri(texData.textureTarget, GL_TEXTURE_WRAP_S, wrapForTarget(texData.textureTarget, wrapHorizontal));
    glTexParameteri(texData.textureTarget, GL_TEXTURE_WRAP_T, wrapForTarget(texData.textureTarget, wrapVertical));
    glBindTexture(texData.textureTarget, 0);
}

void ofTexture::setTextureMinMagFilter(GLint minFilter, GLint magFilter) {
    if (texData.textureID == 0) {
        return;
    }
    glBindTexture(texData.textureTarget, texData.textureID);
    glTexParameteri(texData.textureTarget, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(texData.textureTarget, GL_TEXTURE_MAG_FILTER, magFilter);
    glBindTexture(texData.textureTarget, 0);
}
