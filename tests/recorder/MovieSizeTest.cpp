// The sizes a movie can hold (movieHoldsSize, used by the recorder owner's Start) against what
// FFmpeg itself takes: the "hap" encoder opened as the writer opens it, and a QuickTime header
// written into memory for its stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include "RecorderMath.h"

namespace {

// True when the encoder opens at this size and the mov muxer writes the header of its stream.
bool ffmpegTakes(int32_t width, int32_t height) {
    const AVCodec* encoder = avcodec_find_encoder_by_name("hap");
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = width;
    codec->height = height;
    codec->coded_width = static_cast<int>(std::min<int64_t>(alignToBlock(width), std::numeric_limits<int>::max()));
    codec->coded_height = static_cast<int>(std::min<int64_t>(alignToBlock(height), std::numeric_limits<int>::max()));
    codec->time_base = AVRational{1, 90000};
    codec->framerate = AVRational{1, 3000};
    codec->pix_fmt = AV_PIX_FMT_RGBA;
    bool taken = avcodec_open2(codec, encoder, nullptr) >= 0;
    if (taken) {
        AVFormatContext* muxer = avformat_alloc_context();
        muxer->oformat = av_guess_format(nullptr, "movie.mov", nullptr);
        AVStream* stream = avformat_new_stream(muxer, encoder);
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = AVRational{1, 30};
        avcodec_parameters_from_context(stream->codecpar, codec);
        stream->codecpar->width = width;
        stream->codecpar->height = height;
        avio_open_dyn_buf(&muxer->pb);
        taken = avformat_write_header(muxer, nullptr) >= 0;
        uint8_t* header = nullptr;
        avio_close_dyn_buf(muxer->pb, &header);
        av_free(header);
        muxer->pb = nullptr;
        avformat_free_context(muxer);
    }
    avcodec_free_context(&codec);
    return taken;
}

// Each edge of the rule from both sides: the container's side limit, the encoder's picture size
// on the coded (whole-block) size, and sides beyond int32's blocks.
TEST(MovieSize, WhatTheRecorderTakesIsWhatFfmpegTakes) {
    constexpr int32_t most = std::numeric_limits<int32_t>::max();
    const struct {
        int32_t width, height;
        bool held;
    } cases[] = {
        {1920, 1080, true},     {20000, 10000, true},   {65535, 1, true},       {65536, 1, false},
        {1, 65535, true},       {1, 65536, false},      {65535, 10, true},      {65536, 10, false},
        {16252, 16252, true},   {16253, 16253, false},  {16253, 16252, true},   {16252, 16253, true},
        {16383, 16383, false},  {26376, 10000, true},   {26377, 10000, false},  {3960, 65535, true},
        {3961, 65535, false},   {100000, 100000, false}, {most, 1, false},      {most, most, false},
        {0, 64, false},         {64, -4, false},
    };
    const int level = av_log_get_level();
    av_log_set_level(AV_LOG_QUIET);   // each refusal is logged
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(ffmpegTakes(c.width, c.height), c.held);
        EXPECT_EQ(movieHoldsSize(c.width, c.height), c.held);
    }
    av_log_set_level(level);
}

}   // namespace
