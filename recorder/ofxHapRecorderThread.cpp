// The writer thread's body: the movie's set-up, the frame loop and its end (run by
// HapMovieRecorder, one thread per recording).
#include "ofxHapRecorderThread.h"

#include <cerrno>
#include <exception>
#include <memory>
#include <optional>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "DxtFrameCompressor.h"
#include "HapFrameEncoder.h"
#include "MovieFile.h"
#include "RecorderErrorReport.h"
#include "RecorderMath.h"
#include "RecordingTimeBase.h"
#include "Stopwatch.h"
#include "ofLog.h"

namespace {

// Everything FFmpeg gives one recording, and its file, released on every way out of the body.
struct MovieObjects {
    MovieFile file;   // closed last, once the muxer no longer refers to it
    AVCodecContext* codecContext = nullptr;
    AVFormatContext* formatContext = nullptr;
    AVPacket* packet = nullptr;

    ~MovieObjects() {
        if (formatContext) {
            formatContext->pb = nullptr;   // owned by file
            avformat_free_context(formatContext);
        }
        avcodec_free_context(&codecContext);
        av_packet_free(&packet);
    }
};

// Raises the writer's setupFailed on every way out of the set-up but the one into the frames.
struct SetupOutcome {
    explicit SetupOutcome(std::atomic<bool>& failedFlag) : failed(failedFlag) {}
    ~SetupOutcome() {
        if (!succeeded)
            failed = true;
    }
    std::atomic<bool>& failed;
    bool succeeded = false;
};

// An empty log line logs nothing.
void failSetup(const std::string& text, const std::string& logLine) {
    setRecorderError(text);
    if (!logLine.empty())
        ofLogFatalError() << logLine;
}

// This failure is logged before it is reported.
void failMuxerSetup() {
    ofLogFatalError() << "Hap recorder error - error setting up the bitstream muxer";
    setRecorderError("Error setting up the bitstream muxer");
}

std::string errorText(int error) {
    char reason[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, reason, sizeof reason);
    return reason;
}

// What the user is told when the file could not be written to the end.
std::string writeFailureText(int error) {
    const std::string lost = ": the movie could not be completed";
    if (error == AVERROR(ENOSPC))
        return "The disk is full" + lost;
    if (error == AVERROR(EFBIG))
        return "The movie file has reached the largest size allowed" + lost;
    return "Error writing to the file (" + errorText(error) + ")" + lost;
}

// The muxer's answer to the movie's header, written into memory: 0, or why the container
// refuses the stream. Asked before the file is opened, since opening empties it.
int headerCheck(const AVOutputFormat* container, const AVStream* stream) {
    AVFormatContext* muxer = avformat_alloc_context();
    AVStream* copy = muxer ? avformat_new_stream(muxer, nullptr) : nullptr;
    int result = copy ? avcodec_parameters_copy(copy->codecpar, stream->codecpar) : AVERROR(ENOMEM);
    if (result >= 0) {
        muxer->oformat = container;
        copy->time_base = stream->time_base;
        copy->avg_frame_rate = stream->avg_frame_rate;
        // Seekable, as the file is: the mov muxer refuses other outputs.
        result = avio_open_dyn_buf(&muxer->pb);
    }
    if (result >= 0)
        result = avformat_write_header(muxer, nullptr);
    if (muxer && muxer->pb) {
        uint8_t* header = nullptr;
        avio_close_dyn_buf(muxer->pb, &header);
        av_free(header);
        muxer->pb = nullptr;
    }
    avformat_free_context(muxer);
    return result < 0 ? result : 0;
}

// The error that failed the file, or 0: a refused packet is only a lost frame, a failing file
// loses everything after it. The file's own error comes first, as it names the cause.
int fileFailure(const AVFormatContext* muxer, int result) {
    if (muxer->pb && muxer->pb->error < 0)
        return muxer->pb->error;
    const bool failed = result == AVERROR(ENOSPC) || result == AVERROR(EFBIG) || result == AVERROR(EIO);
    return failed ? result : 0;
}

// The writer's hold on one compressed frame: given back however the frame's handling ends.
struct TakenFrame {
    bool written = false;
    ~TakenFrame() { dxtFrameCompressor.releaseFrame(written); }
};

}   // namespace

void ofxHapRecorderThread::threadedFunction() {
    SetupOutcome setup(setupFailed);   // raised after everything below is released
    clearRecorderError();
    // Below one frame a second the main loop is not paced and every frame would last far
    // longer than the time between frames; above the time base's 90000 ticks a second a frame
    // would last 0 ticks, which the muxer refuses for every packet.
    recordingTimeBase.set(1, 90000, framesPerSecond);
    if (!recordingTimeBase.carriesFrameRate()) {
        failSetup("Invalid frame rate", "Hap recorder error - invalid frame rate");
        return;
    }

    const AVCodec* encoder = avcodec_find_encoder_by_name("hap");
    if (!encoder) {
        failSetup("Cannot find the video encoder speified", "");
        return;
    }

    MovieObjects movie;
    movie.codecContext = avcodec_alloc_context3(encoder);
    if (!movie.codecContext) {
        failSetup("Error opening the video encoder", "Hap recorder error - no memory for the video encoder");
        return;
    }
    AVCodecContext* codec = movie.codecContext;
    codec->width = width;
    codec->height = height;
    // The frames are padded to whole blocks.
    codec->coded_width = static_cast<int>(alignToBlock(width));
    codec->coded_height = static_cast<int>(alignToBlock(height));

    const std::pair<int32_t, int32_t> timeBase = recordingTimeBase.timeBase();
    codec->time_base = AVRational{timeBase.first, timeBase.second};
    codec->framerate = AVRational{1, recordingTimeBase.ticksPerFrame()};
    codec->ticks_per_frame = recordingTimeBase.ticksPerFrame();
    codec->pix_fmt = AV_PIX_FMT_RGBA;

    // Opened only for the stream parameters; it never encodes.
    const int opened = avcodec_open2(codec, encoder, nullptr);
    if (opened < 0) {
        failSetup("Error opening the video encoder", "Hap recorder error - the video encoder refused " +
                                                         std::to_string(width) + " x " + std::to_string(height) +
                                                         ": " + errorText(opened));
        return;
    }

    const AVOutputFormat* container = av_guess_format(nullptr, outputPath.c_str(), nullptr);
    if (!container) {
        outputPath += "/VexalCapture.mov";
        container = av_guess_format(nullptr, outputPath.c_str(), nullptr);
    }
    if (!container) {
        failSetup("Cannot find a container for the file name",
                  "Hap recorder error - no container for the output file");
        return;
    }

    movie.formatContext = avformat_alloc_context();
    AVStream* stream = movie.formatContext ? avformat_new_stream(movie.formatContext, encoder) : nullptr;
    if (!stream) {
        failMuxerSetup();
        return;
    }
    AVFormatContext* muxer = movie.formatContext;
    muxer->oformat = container;
    muxer->start_time_realtime = AV_NOPTS_VALUE;
    stream->id = 0;
    stream->time_base = codec->time_base;
    stream->avg_frame_rate = AVRational{1, truncateToInt32(framesPerSecond)};

    if (avcodec_parameters_from_context(stream->codecpar, codec) < 0) {
        failMuxerSetup();
        return;
    }
    // Opening moved the encoder's size to the coded one; the stream keeps the requested size,
    // so that players crop the padding.
    stream->codecpar->width = width;
    stream->codecpar->height = height;

    // An existing movie is emptied only for a movie that can begin.
    const int headerRefused = headerCheck(container, stream);
    if (headerRefused < 0) {
        failSetup("The file type cannot hold this movie\n\r - please check the file name",
                  "Hap recorder error - the container refused the movie's header: " + errorText(headerRefused));
        return;
    }

    switch (movie.file.open(outputPath)) {
    case MovieFile::Opened::Yes:
        break;
    case MovieFile::Opened::NotRegular:
        failSetup("The movie path is not a regular file (a pipe or a device)\n\r - please check the file path",
                  "Hap recorder error - the output file is not a regular file");
        return;
    case MovieFile::Opened::InUse:
        failSetup("Another recording is writing this movie file\n\r - please choose another file name",
                  "Hap recorder error - the output file is in use by another recording");
        return;
    case MovieFile::Opened::CannotOpen:
        failSetup("Error opening the output file\n\r - please check the file path",
                  "Hap recorder error - can't open the output file");
        return;
    }
    muxer->pb = movie.file.io();

    if (avformat_write_header(muxer, nullptr) < 0) {
        failSetup("Error can't write to the file", "Hap recorder error - can't write the file header");
        return;
    }

    setup.succeeded = true;
    setupDone = true;
    recordingStopwatch.freeze(false, false);
    recordingStopwatch.pause(false);
    movie.packet = av_packet_alloc();   // initialised: no data, size 0
    recordingStopwatch.reset();

    // Once the movie cannot be completed, no frame is taken any more.
    bool failed = false;
    auto failMovie = [&](const std::string& logLine, const std::string& text) {
        if (!logLine.empty())
            ofLogFatalError() << logLine;
        failed = true;
        writeFailed = true;
        setRecorderError(text);
    };
    const char* const goneText = "The movie file is gone: it was removed while recording";
    const char* const goneLog = "Hap recorder error - the output file was removed while recording";

    std::unique_ptr<uint8_t[]> hapBuffer;
    uint32_t hapBufferSize = 0;
    // The stamps of the last packet handed to the muxer, which refuses a packet that does not
    // come after it; none before the first.
    std::optional<PacketTimes> lastTimes;
    while (!stopRequested && movie.packet && !failed) {
        if (!dxtFrameCompressor.hasFrame()) {
            ofThread::sleep(1);
            continue;
        }
        uint64_t frameSize = 0;
        const uint8_t* frame = dxtFrameCompressor.getFrame(frameSize);
        if (!frame)
            continue;
        TakenFrame taken;

        const void* textures[1] = {frame};
        uint32_t length = static_cast<uint32_t>(frameSize);
        uint32_t textureFormat = HapTextureFormat_RGB_DXT1;
        uint32_t chunkCount = 1;
        uint32_t compressorKind = compressor;
        if (!hapBuffer) {
            hapBufferSize = maxHapEncodedLength(1, &length, &textureFormat, &chunkCount);
            firstFrameTimeNs = performanceCounterNanoseconds();
            try {
                hapBuffer.reset(new uint8_t[hapBufferSize]);
            } catch (const std::exception& e) {
                failMovie(std::string("Hap recorder error - no memory for a frame: ") + e.what(),
                          "Not enough memory for a frame: the movie could not be completed");
                break;
            }
        }
        uint32_t bytesUsed = 0, frameOffset = 0;
        encodeHapFrame(1, textures, &length, &textureFormat, &compressorKind, &chunkCount, hapBuffer.get(),
                       hapBufferSize, &bytesUsed, &frameOffset);

        AVPacket* packet = movie.packet;
        packet->data = hapBuffer.get() + frameOffset;
        packet->size = static_cast<int>(bytesUsed);
        packet->flags |= AV_PKT_FLAG_KEY;
        packet->stream_index = 0;
        if (!lastTimes) {
            // The recording's time starts at its first packet, however long it waited for it.
            recordingStopwatch.reset();
        }
        const PacketTimes times =
            packetTimes(recordingStopwatch, recordingTimeBase, lastTimes ? &*lastTimes : nullptr);
        lastTimes = times;
        packet->dts = times.dts;
        packet->pts = times.pts;
        packet->duration = times.duration;

        const int result = av_interleaved_write_frame(muxer, packet);
        av_packet_unref(packet);
        if (result < 0) {
            ofLogFatalError() << "Hap recorder error - writing a chunk to the file: " << result;
            // Once the file fails, no later frame can reach it: stop taking frames.
            const int writeError = fileFailure(muxer, result);
            if (writeError != 0)
                failMovie("", writeFailureText(writeError));   // logged above
        } else {
            ++framesWritten;
            taken.written = true;
        }
        // Frames written into a file with no name are lost: said as soon as seen.
        if (!failed && movie.file.removed())
            failMovie(goneLog, goneText);
    }

    // After a failed write FFmpeg drops every later write to the file, so the trailer cannot
    // complete the movie then. It is written all the same, as it ends the muxer's work; a
    // second failure changes nothing the user is told.
    av_interleaved_write_frame(muxer, nullptr);
    int endResult = av_write_trailer(muxer);
    if (endResult >= 0)
        endResult = fileFailure(muxer, endResult);
    const bool gone = movie.file.removed();
    muxer->pb = nullptr;
    const int closeResult = movie.file.close();
    if (endResult >= 0)
        endResult = closeResult;
    if (failed)
        return;
    if (gone)
        failMovie(goneLog, goneText);
    else if (endResult < 0)
        failMovie("Hap recorder error - finishing the file: " + std::to_string(endResult),
                  writeFailureText(endResult));
}
