// ofFbo on GL frame buffer objects: allocation, begin/end with the saved target, drawing and
// read-back into ofPixels.
#include "ofFbo.h"

#include <ios>
#include "ofAppRunner.h"
#include "ofGraphics.h"
#include "ofLog.h"

// Deletes the frame buffer only if the context it was made in is still current; otherwise the name
// is just forgotten.
ofFbo::~ofFbo() {
    clear();
}

// Every other setting keeps its Settings default, such as the rectangle texture target, clamped
// edges and linear filtering.
void ofFbo::allocate(int width, int height, int internalformat, int numSamples) {
    Settings s;
    s.width = width;
    s.height = height;
    s.internalformat = internalformat;
    s.numSamples = numSamples;
    allocate(s);
}

void ofFbo::allocate(const Settings& s) {
    // A new allocation first frees the old buffer and texture. The settings are stored even when
    // the size is then refused.
    clear();
    settings = s;
    if (s.width <= 0 || s.height <= 0) {
        ofLogError("ofFbo") << "cannot allocate a frame buffer of " << s.width << " x " << s.height;
        return;
    }
    // These are only reported. Allocation goes on with one colour buffer and ignores the rest.
    if (s.useDepth || s.useStencil || s.numSamples > 0 || s.numColorbuffers > 1) {
        ofLogWarning("ofFbo") << "depth, stencil, multisampling and extra colour buffers are not supported; "
                                 "allocating one colour buffer";
    }

    ofTextureData data;
    data.textureTarget = s.textureTarget;
    data.glInternalFormat = s.internalformat;
    data.width = static_cast<float>(s.width);
    data.height = static_cast<float>(s.height);
    texture.allocate(data);
    texture.setTextureWrap(s.wrapModeHorizontal, s.wrapModeVertical);
    texture.setTextureMinMagFilter(s.minFilter, s.maxFilter);

    // The caller's framebuffer binding is read here and restored at the end, whether or not the
    // buffer turns out complete.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    glGenFramebuffers(1, &fboId);
    // Recorded so clear can tell later whether this name belongs to the current context. It is 0
    // when no window context is current, and then the name is never deleted.
    contextId = ofGetCurrentGLContextId();
    glBindFramebuffer(GL_FRAMEBUFFER, fboId);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, s.textureTarget,
                           texture.getTextureData().textureID, 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        // The new texture is cleared to transparent black. The caller's clear colour is put back
        // afterwards.
        GLfloat clearColor[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        ofLogError("ofFbo") << "frame buffer of " << s.width << " x " << s.height << " is incomplete (status 0x"
                            << std::hex << status << ")";
        // After an incomplete buffer, isAllocated reports false.
        clear();
    }
}

bool ofFbo::isAllocated() const {
    return fboId != 0 && texture.isAllocated();
}

void ofFbo::clear() {
    // Names from a destroyed context are dropped without a GL call. For example, a buffer made
    // with context 1 is not deleted once a later ofSetupOpenGL has made context 2 current.
    if (fboId != 0 && ofIsGLContextCurrent(contextId)) {
        glDeleteFramebuffers(1, &fboId);
    }
    fboId = 0;
    contextId = 0;
    inBegin = false;
    texture.clear();
}

void ofFbo::begin(bool setupScreen) {
    // A second begin before end is ignored, so the state saved by the first begin is kept for end.
    if (!isAllocated() || inBegin) {
        return;
    }
    // The target, viewport and both matrices are saved for end to restore. The matrix mode itself
    // is not saved.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &saved.framebuffer);
    glGetIntegerv(GL_VIEWPORT, saved.viewport);
    glGetFloatv(GL_PROJECTION_MATRIX, saved.projection);
    glGetFloatv(GL_MODELVIEW_MATRIX, saved.modelview);
    glBindFramebuffer(GL_FRAMEBUFFER, fboId);
    // Without setupScreen, the viewport and projection of the previous target stay in use.
    if (setupScreen) {
        ofSetupScreenOrtho(getWidth(), getHeight(), false);
    }
    inBegin = true;
}

void ofFbo::end() {
    if (!inBegin) {
        return;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(saved.framebuffer));
    glViewport(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3]);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(saved.projection);
    // End always leaves GL_MODELVIEW as the matrix mode.
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(saved.modelview);
    inBegin = false;
}

void ofFbo::bind() {
    // Unbind restores whatever binding the latest bind found.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fboId);
}

void ofFbo::unbind() {
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFbo));
}

void ofFbo::draw(float x, float y) const {
    texture.draw(x, y);
}

void ofFbo::draw(float x, float y, float w, float h) const {
    texture.draw(x, y, w, h);
}

ofTexture& ofFbo::getTexture() {
    return texture;
}

const ofTexture& ofFbo::getTexture() const {
    return texture;
}

void ofFbo::readToPixels(ofPixels& pixels, int attachmentPoint) const {
    // Reading an unallocated buffer gives empty pixels.
    if (!isAllocated()) {
        pixels.clear();
        return;
    }
    const int width = static_cast<int>(getWidth());
    const int height = static_cast<int>(getHeight());
    GLint previousFramebuffer = 0;
    GLint previousPackBuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previousPackBuffer);
    // Unbinding the pack buffer makes glReadPixels write into the pixels' memory rather than at an
    // offset in a buffer object. The old binding is restored afterwards.
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fboId);
    glReadBuffer(GL_COLOR_ATTACHMENT0 + attachmentPoint);
    // Four bytes per pixel, width × height × 4 in all, to match GL_RGBA with GL_UNSIGNED_BYTE.
    pixels.allocate(width, height, 4);
    // GL row 0 is the top row here, so the rows arrive top row first.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.getData());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previousFramebuffer));
    glBindBuffer(GL_PIXEL_PACK_BUFFER, static_cast<GLuint>(previousPackBuffer));
}

float ofFbo::getWidth() const {
    return texture.getWidth();
}

float ofFbo::getHeight() const {
    return texture.getHeight();
}
