// Toolkit subset: the value types ofVec2f, ofVec3f and ofColor. Used for the receivers' positions,
// scales and fill colour, by the layouts and by the drawing state.
#pragma once
#include <cstdint>

struct ofVec2f {
    float x = 0, y = 0;
    ofVec2f() = default;
    ofVec2f(float x_, float y_) : x(x_), y(y_) {}
};

struct ofVec3f {
    float x = 0, y = 0, z = 0;
    ofVec3f() = default;
    ofVec3f(float x_, float y_, float z_ = 0) : x(x_), y(y_), z(z_) {}
};

struct ofColor {
    uint8_t r = 255, g = 255, b = 255, a = 255;
    ofColor() = default;
    ofColor(uint8_t r_, uint8_t g_, uint8_t b_, uint8_t a_ = 255) : r(r_), g(g_), b(b_), a(a_) {}
};
