// The recorder tests' shared support (numbered images, feeding, DXT1 reference, FFmpeg read-back).
#include "RecorderTestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "BilinearScaler.h"
#include "DxtBlockCompression.h"
#include "DxtFrameCompressor.h"
#include "HapMovieRecorder.h"

namespace {
// Paints the half-open rectangle [x0, x1) x [y0, y1) in an opaque colour, clamped to the image, so
// cells that fall partly or wholly outside are clipped rather than written out of bounds; the
// image must have four channels.
void fill(ofPixels& image, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = std::max(y0, 0); y < std::min(y1, image.getHeight()); ++y)
        for (int x = std::max(x0, 0); x < std::min(x1, image.getWidth()); ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
        }
}
// The number is carried in 16 cells of patternCell pixels each, so numbers 0 to 65535 fit, and all
// of them show only on images at least 16 * 16 = 256 pixels wide.
constexpr int numberBits = 16;
}   // namespace

ofPixels numberedImage(int number, int width, int height) {
    ofPixels image;
    image.allocate(width, height, 4);
    // The background differs per number and each channel stays within 40..199; for number 1 it is
    // (93, 137, 71).
    fill(image, 0, 0, width, height, 40 + number * 53 % 160, 40 + number * 97 % 160, 40 + number * 31 % 160);
    // The band is patternCell rows centred vertically; red wraps every 52 pixels through the
    // uint8_t cast, green holds the low byte of the number, and blue falls with the row.
    const int bandTop = std::max(height / 2 - patternCell / 2, 0);
    for (int y = bandTop; y < std::min(bandTop + patternCell, height); ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = image.at(x, y);
            p[0] = static_cast<uint8_t>(x * 5);
            p[1] = static_cast<uint8_t>(number);
            p[2] = static_cast<uint8_t>(255 - y * 3);
        }
    // The bit cells are drawn after the band, and the red marker after the cells, so on short
    // images the later drawing wins where they overlap.
    for (int bit = 0; bit < numberBits; ++bit) {
        const uint8_t level = (number >> bit) & 1 ? 255 : 0;
        fill(image, bit * patternCell, 0, (bit + 1) * patternCell, patternCell, level, level, level);
    }
    fill(image, 0, height - patternCell, patternCell, height, 255, 0, 0);
    return image;
}

// Maps each source cell centre to the decoded size; for a 1920-wide source decoded at 960, sx is
// 0.5 and bit 3's centre, 3 * 16 + 8 = 56, is read at x 28.
int readImageNumber(const uint8_t* rgba, int width, int height, int sourceWidth, int sourceHeight) {
    const float sx = static_cast<float>(width) / sourceWidth, sy = static_cast<float>(height) / sourceHeight;
    auto at = [&](int sourceX, int sourceY) {
        const int x = static_cast<int>(sourceX * sx), y = static_cast<int>(sourceY * sy);
        return rgba + (static_cast<size_t>(y) * width + x) * 4;
    };
    // The marker lies at the bottom left, so an image decoded upside down shows a bit cell there
    // instead and is rejected.
    const uint8_t* marker = at(patternCell / 2, sourceHeight - patternCell / 2);
    if (marker[0] < 200 || marker[1] > 60 || marker[2] > 60)
        return -1;   // not upright, or not one of ours
    int number = 0;
    for (int bit = 0; bit < numberBits; ++bit) {
        const uint8_t* p = at(bit * patternCell + patternCell / 2, patternCell / 2);
        const bool white = p[0] > 200 && p[1] > 200 && p[2] > 200;
        const bool black = p[0] < 60 && p[1] < 60 && p[2] < 60;
        // A sample that is neither clearly white nor clearly black returns -1 rather than a
        // guessed bit.
        if (!white && !black)
            return -1;
        number |= (white ? 1 : 0) << bit;
    }
    return number;
}

// Needs a four-channel image and a current GL context.
ofTexture textureFrom(const ofPixels& pixels) {
    ofTexture texture;
    texture.allocate(pixels.getWidth(), pixels.getHeight(), GL_RGBA);
    texture.loadData(pixels.getData(), pixels.getWidth(), pixels.getHeight(), GL_RGBA);
    return texture;
}

std::vector<ofTexture> numberedTextures(int firstNumber, int count, int width, int height) {
    std::vector<ofTexture> textures;
    for (int i = 0; i < count; ++i)
        textures.push_back(textureFrom(numberedImage(firstNumber + i, width, height)));
    return textures;
}

namespace {
// Frame numbers start at 1; the writer is expected to trail the compressor by three frames, so
// after frame 4 one frame has been written, after frame 5 two.
void feedFrame(HapMovieRecorder& recorder, const ofTexture& texture, uint64_t frame) {
    ASSERT_TRUE(recorder.addFrame(texture));
    ASSERT_TRUE(eventually([&] { return dxtFrameCompressor.framesCompressed == frame; }, recorderBound, recorderPoll))
        << "frame " << frame;
    if (frame > 3) {
        ASSERT_TRUE(eventually([&] { return recorder.getFramesWritten() == frame - 3; }, recorderBound, recorderPoll))
            << "frame " << frame;
    }
}
}   // namespace

void feedFrames(HapMovieRecorder& recorder, const std::vector<ofTexture>& textures) {
    // An ASSERT inside feedFrame only leaves feedFrame, so the loop checks for a fatal failure
    // itself before feeding the next texture.
    for (size_t i = 0; i < textures.size() && !::testing::Test::HasFatalFailure(); ++i)
        feedFrame(recorder, textures[i], i + 1);
}

namespace {
// One of the memory counts in /proc/self/status ("VmRSS:", ...), in bytes.
size_t statusBytes(const std::string& key) {
    // A line such as "VmRSS:  12345 kB" gives 12345 * 1024 bytes: stoul skips the spaces and stops
    // at " kB". The result is 0 when no line starts with the key.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0)
            return std::stoul(line.substr(key.size())) * 1024;
    return 0;
}
}   // namespace

size_t residentBytes() { return statusBytes("VmRSS:"); }
size_t virtualBytes() { return statusBytes("VmSize:"); }

namespace {
// The top bits are repeated into the low bits so that the full 5- or 6-bit value reaches 255: r =
// 31 gives 248 | 7 = 255, and 0 stays 0.
void expand565(uint16_t c, int rgb[3]) {
    const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = (r << 3) | (r >> 2);
    rgb[1] = (g << 2) | (g >> 4);
    rgb[2] = (b << 3) | (b >> 2);
}

// The S3TC DXT1 decoding rule, to RGBA.
std::vector<uint8_t> decodeDxt1(const uint8_t* blocks, int width, int height) {
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    // Width and height must be multiples of 4; blocks run in row order, 8 bytes each.
    for (int by = 0; by < height / 4; ++by)
        for (int bx = 0; bx < width / 4; ++bx, blocks += 8) {
            const uint16_t c0 = blocks[0] | blocks[1] << 8, c1 = blocks[2] | blocks[3] << 8;
            const uint32_t indices = blocks[4] | blocks[5] << 8 | blocks[6] << 16 | uint32_t(blocks[7]) << 24;
            int palette[4][4] = {};
            expand565(c0, palette[0]);
            expand565(c1, palette[1]);
            for (int ch = 0; ch < 3; ++ch) {
                // c0 > c1 selects four colours; otherwise index 2 is the midpoint and index 3 is
                // black. Alpha is set to 255 either way.
                if (c0 > c1) {
                    palette[2][ch] = (2 * palette[0][ch] + palette[1][ch]) / 3;
                    palette[3][ch] = (palette[0][ch] + 2 * palette[1][ch]) / 3;
                } else {
                    palette[2][ch] = (palette[0][ch] + palette[1][ch]) / 2;
                    palette[3][ch] = 0;
                }
            }
            for (int n = 0; n < 16; ++n) {
                const int* colour = palette[(indices >> (2 * n)) & 3];
                // Pixel n of a block uses the 2-bit index at bits 2n..2n+1, and sits at row n / 4,
                // column n % 4 of that block.
                uint8_t* p = &out[((static_cast<size_t>(by) * 4 + n / 4) * width + bx * 4 + n % 4) * 4];
                p[0] = colour[0], p[1] = colour[1], p[2] = colour[2], p[3] = 255;
            }
        }
    return out;
}
}   // namespace

ofPixels scaledOnTheProcessor(const ofPixels& source, int width, int height) {
    // The scaler receives a copy of the image followed by 16 extra zero bytes.
    std::vector<uint8_t> input(source.getData(), source.getData() + size_t(source.getWidth()) * source.getHeight() * 4);
    input.resize(input.size() + 16);
    BilinearScaler scaler;
    scaler.configure(source.getWidth(), source.getHeight(), width, height);
    ofPixels out;
    out.allocate(width, height, 4);
    scaler.scale(input.data(), out.getData());
    return out;
}

std::vector<uint8_t> dxt1Blocks(const ofPixels& image, int alignedWidth, int alignedHeight) {
    // Zero bytes are transparent black; each image row goes to the start of its padded row. DXT1
    // packs 16 pixels into 8 bytes, hence width * height / 2.
    std::vector<uint8_t> padded(static_cast<size_t>(alignedWidth) * alignedHeight * 4, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        std::copy_n(image.at(0, y), image.getWidth() * 4, &padded[static_cast<size_t>(y) * alignedWidth * 4]);
    std::vector<uint8_t> blocks(static_cast<size_t>(alignedWidth) * alignedHeight / 2);
    compressDxt1(padded.data(), blocks.data(), alignedWidth, alignedHeight);
    return blocks;
}

std::vector<uint8_t> dxt1RoundTrip(const ofPixels& image) {
    const int width = image.getWidth(), height = image.getHeight();
    // Rounds up to whole blocks: a 5 x 3 image is padded to 8 x 4.
    const int paddedWidth = (width + 3) / 4 * 4, paddedHeight = (height + 3) / 4 * 4;
    const std::vector<uint8_t> blocks = dxt1Blocks(image, paddedWidth, paddedHeight);
    const std::vector<uint8_t> decoded = decodeDxt1(blocks.data(), paddedWidth, paddedHeight);
    std::vector<uint8_t> cropped(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        std::copy_n(&decoded[static_cast<size_t>(y) * paddedWidth * 4], width * 4, &cropped[static_cast<size_t>(y) * width * 4]);
    return cropped;
}

int largestColourDifference(const uint8_t* a, const uint8_t* b, size_t pixelCount) {
    int largest = 0;
    // Index i % 4 == 3 is alpha, which is skipped.
    for (size_t i = 0; i < pixelCount * 4; ++i)
        if (i % 4 != 3)
            largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

MovieProbe probeMovie(const std::string& path) {
    MovieProbe probe;
    int status = -1;
    const std::string output = runCommand(
        "ffprobe -v error -select_streams v:0 -show_entries "
        "stream=width,height,time_base,codec_name,codec_tag_string:packet=pts,dts,duration,flags " +
            shellQuoted(path),
        &status);
    // Only the exit status decides validity; the fields are parsed from whatever output there is.
    probe.valid = status == 0;
    std::istringstream lines(output);
    std::string line;
    MoviePacket packet;
    // ffprobe prints key=value lines, and each packet section ends with "[/PACKET]", which pushes
    // the packet gathered so far and starts a fresh one. "N/A" becomes -1, and a 'K' in the flags
    // marks a key packet.
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        const std::string key = line.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : line.substr(equals + 1);
        auto number = [&] { return value == "N/A" ? -1 : std::stoll(value); };
        if (line == "[/PACKET]")
            probe.packets.push_back(packet), packet = MoviePacket();
        else if (key == "pts") packet.pts = number();
        else if (key == "dts") packet.dts = number();
        else if (key == "duration") packet.duration = number();
        else if (key == "flags") packet.key = value.find('K') != std::string::npos;
        else if (key == "width") probe.width = static_cast<int>(number());
        else if (key == "height") probe.height = static_cast<int>(number());
        else if (key == "time_base") probe.timeBase = value;
        else if (key == "codec_name") probe.codecName = value;
        else if (key == "codec_tag_string") probe.codecTag = value;
    }
    return probe;
}

std::vector<std::vector<uint8_t>> decodeMovie(const std::string& path, int width, int height) {
    // "-fps_mode passthrough" keeps one output frame per decoded frame, with none duplicated or
    // dropped. The raw RGBA on standard output is cut into frames of width * height * 4 bytes, and
    // a trailing partial frame is discarded. The size must match the stream's, or the cuts fall
    // wrong.
    const std::string raw = runCommand("ffmpeg -v error -i " + shellQuoted(path) +
                                       " -fps_mode passthrough -enc_time_base -1 -f rawvideo -pix_fmt rgba -");
    const size_t frameBytes = static_cast<size_t>(width) * height * 4;
    std::vector<std::vector<uint8_t>> frames;
    for (size_t offset = 0; offset + frameBytes <= raw.size(); offset += frameBytes)
        frames.emplace_back(raw.begin() + offset, raw.begin() + offset + frameBytes);
    return frames;
}
