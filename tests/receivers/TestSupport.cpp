// Reading textures back for the receivers' tests; see TestSupport.h.
#include "TestSupport.h"

// Any format other than GL_RGBA is sized as 3 channels. A pack alignment of 1 keeps GL from
// padding each row to 4 bytes: a 30-pixel RGB row stays 90 bytes rather than 92, so the read fits
// the buffer sized here. The target is unbound afterwards.
Image readTexture(const ofTexture& texture, GLenum format) {
    const ofTextureData& data = texture.getTextureData();
    Image image;
    image.width = static_cast<int>(texture.getWidth());
    image.height = static_cast<int>(texture.getHeight());
    image.channels = format == GL_RGBA ? 4 : 3;
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * image.channels);
    glBindTexture(data.textureTarget, data.textureID);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(data.textureTarget, 0, format, GL_UNSIGNED_BYTE, image.pixels.data());
    glBindTexture(data.textureTarget, 0);
    return image;
}

// The offset is (y * width + x) * channels. For example, pixel (2, 1) of a 4-wide RGB image starts
// at byte 18.
std::vector<int> Image::at(int x, int y) const {
    const uint8_t* pixel = &pixels[(static_cast<size_t>(y) * width + x) * channels];
    return std::vector<int>(pixel, pixel + channels);
}

