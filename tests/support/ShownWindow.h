// What the X server shows of the program's window, read with XGetImage: the image of a frame
// that kept the window's image, whose back buffer holds nothing defined. Used by the main
// loop's and the application's GL tests.
#pragma once
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <cstdint>
#include <vector>

#include "ofAppRunner.h"
// After ofAppRunner.h: GLEW must come before any other GL header.
#include <GLFW/glfw3.h>
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

// The shown window's pixels in rows from its top left, three bytes (red, green, blue) each.
inline std::vector<uint8_t> shownWindowImage(int x, int y, int width, int height) {
    std::vector<uint8_t> rgb;
    XImage* image = XGetImage(glfwGetX11Display(), glfwGetX11Window(ofGetGLFWWindow()), x, y,
                              static_cast<unsigned int>(width), static_cast<unsigned int>(height), AllPlanes, ZPixmap);
    if (image == nullptr) return rgb;
    // The channel of a pixel under a mask of the visual, scaled to 8 bits.
    auto channel = [](unsigned long pixel, unsigned long mask) {
        int shift = 0;
        while (mask != 0 && (mask & 1) == 0) {
            mask >>= 1;
            ++shift;
        }
        return static_cast<uint8_t>(((pixel >> shift) & mask) * 255 / (mask ? mask : 1));
    };
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            rgb.push_back(channel(pixel, image->red_mask));
            rgb.push_back(channel(pixel, image->green_mask));
            rgb.push_back(channel(pixel, image->blue_mask));
        }
    }
    XDestroyImage(image);
    return rgb;
}

inline std::array<uint8_t, 3> shownWindowPixel(int x, int y) {
    const std::vector<uint8_t> rgb = shownWindowImage(x, y, 1, 1);
    if (rgb.size() != 3) return {};
    return {rgb[0], rgb[1], rgb[2]};
}
