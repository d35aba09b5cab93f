// Toolkit subset: the drawing state (clear, colour, matrices, screen projection). Used by the
// application's drawing and by textures and frame buffers.
#pragma once
#include "ofConstants.h"
#include "ofTypes.h"

// Drawing state, in y-down coordinates from the top-left of the current target.
void ofBackground(int r, int g, int b, int a = 255);   // clears the current target
void ofClear(float r, float g, float b, float a = 0);
void ofSetColor(int gray);
void ofSetColor(int r, int g, int b, int a = 255);
// The colour set by ofSetColor (white at start); drawing applies it to what it draws.
ofColor ofGetCurrentColor();
// Blending of what is drawn over the target (on by default, source alpha over).
void ofEnableAlphaBlending();
void ofDisableAlphaBlending();
void ofPushMatrix();
void ofPopMatrix();
void ofTranslate(float x, float y, float z = 0);
// Viewport and y-down orthographic projection for a target of this size.
// yZeroAtGlTop true (the window): y = 0 is the top GL row; false (frame buffers): y = 0 is
// GL row 0, so that reading the buffer back gives the top row first.
void ofSetupScreenOrtho(float width, float height, bool yZeroAtGlTop);
