// The drawing state on OpenGL 2.1's fixed-function pipeline.
#include "ofGraphics.h"

namespace {
// The colour last set by ofSetColor, kept here because GL's current colour is not read back:
// ofGetCurrentColor returns it and textures tint with it when drawn.
ofColor currentColor;   // white, opaque
}

void ofBackground(int r, int g, int b, int a) {
    ofClear(static_cast<float>(r), static_cast<float>(g), static_cast<float>(b), static_cast<float>(a));
}

void ofClear(float r, float g, float b, float a) {
    // GL takes clear components in 0..1 while callers pass 0..255, so 128 becomes about 0.502.
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

void ofEnableAlphaBlending() {
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

void ofDisableAlphaBlending() {
    glDisable(GL_BLEND);
}

void ofSetColor(int gray) {
    ofSetColor(gray, gray, gray, 255);
}

void ofSetColor(int r, int g, int b, int a) {
    // Components are taken as 0..255; the stored copy and GL's colour are set together so they
    // agree.
    currentColor = ofColor(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                           static_cast<uint8_t>(a));
    glColor4ub(currentColor.r, currentColor.g, currentColor.b, currentColor.a);
}

ofColor ofGetCurrentColor() {
    return currentColor;
}

void ofPushMatrix() {
    // The mode is set on each call so the push, pop or translate reaches the modelview stack
    // whatever mode was left current.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void ofPopMatrix() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void ofTranslate(float x, float y, float z) {
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(x, y, z);
}

void ofSetupScreenOrtho(float width, float height, bool yZeroAtGlTop) {
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // With height 600, y = 0 maps to the top GL row and y = 600 to row 0.
    if (yZeroAtGlTop) {
        glOrtho(0, width, height, 0, -1, 1);
    } else {
        glOrtho(0, width, 0, height, -1, 1);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
