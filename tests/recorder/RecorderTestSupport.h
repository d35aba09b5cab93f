// What the recorder's GL tests and the pipeline benchmark share: numbered images, feeding a
// recording, a DXT1 reference, reading movies back with FFmpeg, and the process's memory counts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GlWindowEnvironment.h"
#include "TestHelpers.h"
#include "ofPixels.h"
#include "ofTexture.h"

class HapMovieRecorder;

// How long the recorder's threads may take to get somewhere, and how often to look.
constexpr std::chrono::milliseconds recorderBound = std::chrono::seconds(20);
constexpr std::chrono::milliseconds recorderPoll{1};

// An opaque image that carries its number: bits as black/white cells along the top row
// (bit 0 at the left), a red cell at the bottom left, a colour of its own elsewhere and a
// horizontal gradient band, so that DXT blocks are not all flat.
constexpr int patternCell = 16;
ofPixels numberedImage(int number, int width, int height);
// The number carried by a decoded RGBA image (cell centres scaled to its size), or -1.
int readImageNumber(const uint8_t* rgba, int width, int height, int sourceWidth, int sourceHeight);

ofTexture textureFrom(const ofPixels& pixels);
std::vector<ofTexture> numberedTextures(int firstNumber, int count, int width, int height);

// Feeds the textures as frames 1, 2, ... of a recording, one at a time: after each, waits
// until the compressor has taken it and, once three frames are ahead, until the writer has
// written the one it may take. Stops at the first fatal failure.
void feedFrames(HapMovieRecorder& recorder, const std::vector<ofTexture>& textures);

// This process's resident memory and address space, in bytes (the kernel's /proc/self/status).
size_t residentBytes();
size_t virtualBytes();

// The RGBA image stretched to width x height by the recorder's scaler (the image at its own size
// comes out as it went in).
ofPixels scaledOnTheProcessor(const ofPixels& source, int width, int height);

// The DXT1 blocks of an RGBA image padded with transparent black to the aligned size (whole
// blocks, at least the image's), as the frame compressor pads it.
std::vector<uint8_t> dxt1Blocks(const ofPixels& image, int alignedWidth, int alignedHeight);

// What a DXT1 round trip makes of an RGBA image: padded to whole blocks, compressed, decoded,
// and cropped back to its size.
std::vector<uint8_t> dxt1RoundTrip(const ofPixels& image);

// Largest difference of the red, green or blue byte of two RGBA images of one size.
int largestColourDifference(const uint8_t* a, const uint8_t* b, size_t pixelCount);

struct MoviePacket {
    int64_t pts = 0;
    int64_t dts = 0;
    int64_t duration = 0;
    bool key = false;
};
struct MovieProbe {
    bool valid = false;                   // ffprobe read the file without error
    int width = 0, height = 0;
    std::string timeBase, codecName, codecTag;
    std::vector<MoviePacket> packets;
};
MovieProbe probeMovie(const std::string& path);

// Every frame FFmpeg decodes from the movie, as RGBA at the stream's size, one per packet.
std::vector<std::vector<uint8_t>> decodeMovie(const std::string& path, int width, int height);
