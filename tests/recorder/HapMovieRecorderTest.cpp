// The recorder owner with its writer thread and the program's compressor, down to the movie
// that FFmpeg reads back: sizes, codecs and rates, set-up and write failures, lost frames.
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DxtFrameCompressor.h"
#include "HapMovieRecorder.h"
#include "RecorderTestSupport.h"
#include "Stopwatch.h"
#include "ofFbo.h"

namespace {

const ::testing::Environment* const glEnvironment =
    ::testing::AddGlobalTestEnvironment(new GlWindowEnvironment);

// What the recorder hands the compressor for a source texture: its pixels, stretched by the
// scaler when the recording has another size (the compressor's tests hold it to the GPU's).
ofPixels recordedImage(const ofPixels& source, int width, int height) {
    if (source.getWidth() == width && source.getHeight() == height)
        return source;
    return scaledOnTheProcessor(source, width, height);
}

struct RecordingCase {
    const char* name;
    int sourceWidth, sourceHeight;
    int width, height;
    float framesPerSecond;
    const char* codec;
};

void PrintTo(const RecordingCase& c, std::ostream* os) { *os << c.name; }

class RecordingTest : public ::testing::TestWithParam<RecordingCase> {};

// Each case numbers its images apart from the others, so that an image carried over from
// the previous recording in the ring would show.
int firstImageNumber = 1;

TEST_P(RecordingTest, MovieHoldsEveryImageButTheLastThreeInOrder) {
    const RecordingCase& c = GetParam();
    constexpr int frameCount = 8;
    const int first = firstImageNumber;
    firstImageNumber += 100;
    TemporaryFolder folder;
    const std::string path = folder.path + "/movie.mov";

    HapMovieRecorder recorder;
    EXPECT_EQ(recorder.getRecordingFps(), 0.0f);
    ASSERT_TRUE(recorder.setup(path, c.width, c.height, c.framesPerSecond, c.codec));
    const std::vector<ofTexture> textures = numberedTextures(first, frameCount, c.sourceWidth, c.sourceHeight);
    ASSERT_NO_FATAL_FAILURE(feedFrames(recorder, textures));
    EXPECT_EQ(dxtFrameCompressor.framesDropped, 0u);
    EXPECT_EQ(recorder.getFramesMissing(), 0u);
    EXPECT_GT(recorder.getRecordingFps(), 0.0f);
    recorder.close();
    EXPECT_EQ(recorder.getRecordingFps(), 0.0f);
    EXPECT_EQ(recorder.getFramesWritten(), uint64_t(frameCount - 3));
    // The last three images were still in the pipeline: missing only once it is closed.
    EXPECT_EQ(recorder.getFramesMissing(), 3u);
    std::string error;
    EXPECT_FALSE(readRecorderError(error)) << error;

    const MovieProbe probe = probeMovie(path);
    ASSERT_TRUE(probe.valid);
    EXPECT_EQ(probe.codecName, "hap");
    EXPECT_EQ(probe.codecTag, "Hap1");
    EXPECT_EQ(probe.width, c.width);
    EXPECT_EQ(probe.height, c.height);
    EXPECT_EQ(probe.timeBase, "1/90000");
    ASSERT_EQ(probe.packets.size(), size_t(frameCount - 3));
    // Timestamps are whole milliseconds of the writer's clock, counted from the first packet:
    // the four compressions it waited for are not in them. Durations in the file are what the
    // container derives from the timestamps; the packets' own are checked with the clock test.
    EXPECT_LT(probe.packets[0].dts, probe.packets[1].dts);
    for (size_t i = 0; i < probe.packets.size(); ++i) {
        EXPECT_TRUE(probe.packets[i].key) << "packet " << i;
        EXPECT_EQ(probe.packets[i].dts % 90, 0) << "packet " << i;
        EXPECT_EQ(probe.packets[i].pts % 90, 0) << "packet " << i;
        EXPECT_GE(probe.packets[i].pts, probe.packets[i].dts) << "packet " << i;
        if (i > 0) {
            EXPECT_GT(probe.packets[i].dts, probe.packets[i - 1].dts) << "packet " << i;
        }
    }

    // Plain frames hold the whole DXT1 texture; Snappy shrinks these mostly flat images.
    const uintmax_t textureBytes = uintmax_t((c.width + 3) / 4 * 4) * ((c.height + 3) / 4 * 4) / 2;
    const uintmax_t movieBytes = std::filesystem::file_size(path);
    if (std::string(c.codec) == "Hap")
        EXPECT_GT(movieBytes, textureBytes * (frameCount - 3));
    else
        EXPECT_LT(movieBytes, textureBytes * (frameCount - 3) / 2);

    const auto frames = decodeMovie(path, c.width, c.height);
    ASSERT_EQ(frames.size(), size_t(frameCount - 3));
    for (size_t i = 0; i < frames.size(); ++i) {
        const int number = first + static_cast<int>(i);
        EXPECT_EQ(readImageNumber(frames[i].data(), c.width, c.height, c.sourceWidth, c.sourceHeight), number)
            << "frame " << i;
        const ofPixels source = numberedImage(number, c.sourceWidth, c.sourceHeight);
        const std::vector<uint8_t> expected = dxt1RoundTrip(recordedImage(source, c.width, c.height));
        // The decoder may round the two interpolated palette colours its own way.
        EXPECT_LE(largestColourDifference(frames[i].data(), expected.data(), size_t(c.width) * c.height), 1)
            << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    SizesCodecsAndRates, RecordingTest,
    ::testing::Values(RecordingCase{"Hap1080p30", 1920, 1080, 1920, 1080, 30.0f, "Hap"},
                      RecordingCase{"Snappy1080p2997", 1920, 1080, 1920, 1080, 29.97f, "Hap - Snappy"},
                      RecordingCase{"Hap720pScaled2997", 1920, 1080, 1280, 720, 29.97f, "Hap"},
                      RecordingCase{"Snappy720pScaled30", 1920, 1080, 1280, 720, 30.0f, "Hap - Snappy"},
                      RecordingCase{"Hap1918x1078", 1918, 1078, 1918, 1078, 30.0f, "Hap"},
                      RecordingCase{"Hap1918x1078Scaled", 1024, 768, 1918, 1078, 30.0f, "Hap"}),
    [](const ::testing::TestParamInfo<RecordingCase>& info) { return std::string(info.param.name); });

TEST(HapMovieRecorder, StopBeforeTheFirstFrameLeavesAValidEmptyMovie) {
    TemporaryFolder folder;
    const std::string path = folder.path + "/empty.mov";
    HapMovieRecorder recorder;
    ASSERT_TRUE(recorder.setup(path, 640, 480, 30.0f, "Hap"));
    recorder.close();
    recorder.close();   // a second close returns at once
    EXPECT_EQ(recorder.getFramesWritten(), 0u);

    // With no sample the container keeps no track, but header and trailer make a whole file.
    ASSERT_TRUE(std::filesystem::exists(path));
    const MovieProbe probe = probeMovie(path);
    EXPECT_TRUE(probe.valid);
    EXPECT_TRUE(probe.packets.empty());
}

TEST(HapMovieRecorder, FolderPathGetsTheDefaultFileName) {
    TemporaryFolder folder;
    HapMovieRecorder recorder;
    ASSERT_TRUE(recorder.setup(folder.path, 320, 240, 30.0f, "Hap - Snappy"));
    ASSERT_NO_FATAL_FAILURE(feedFrames(recorder, numberedTextures(7000, 5, 320, 240)));
    recorder.close();

    const std::string path = folder.path + "/VexalCapture.mov";
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(probeMovie(path).packets.size(), 2u);
    const auto frames = decodeMovie(path, 320, 240);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(readImageNumber(frames[1].data(), 320, 240, 320, 240), 7001);
}

TEST(HapMovieRecorder, DeletingAnOwnerThatStillRecordsCompletesTheFile) {
    TemporaryFolder folder;
    const std::string path = folder.path + "/deleted.mov";
    auto recorder = std::make_unique<HapMovieRecorder>();
    ASSERT_TRUE(recorder->setup(path, 320, 240, 30.0f, "Hap"));
    ASSERT_NO_FATAL_FAILURE(feedFrames(*recorder, numberedTextures(8000, 6, 320, 240)));
    recorder.reset();

    const MovieProbe probe = probeMovie(path);
    EXPECT_TRUE(probe.valid);
    EXPECT_EQ(probe.packets.size(), 3u);
    EXPECT_EQ(decodeMovie(path, 320, 240).size(), 3u);
}

TEST(HapMovieRecorder, ReleasedFrameBuffersAreMadeAgainByTheNextRecording) {
    TemporaryFolder folder;
    {
        HapMovieRecorder recorder;
        ASSERT_TRUE(recorder.setup(folder.path + "/first.mov", 320, 240, 30.0f, "Hap"));
        ASSERT_NO_FATAL_FAILURE(feedFrames(recorder, numberedTextures(600, 2, 640, 480)));
        recorder.releaseFrameBuffers();
        uint64_t size = 99;
        EXPECT_EQ(dxtFrameCompressor.getFrame(size), nullptr);   // no slots left
        EXPECT_EQ(size, 0u);
        recorder.close();
    }
    HapMovieRecorder next;
    ASSERT_TRUE(next.setup(folder.path + "/next.mov", 320, 240, 30.0f, "Hap"));
    ASSERT_NO_FATAL_FAILURE(feedFrames(next, numberedTextures(700, 5, 640, 480)));
    next.close();
    const auto frames = decodeMovie(folder.path + "/next.mov", 320, 240);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(readImageNumber(frames[0].data(), 320, 240, 640, 480), 700);
    EXPECT_EQ(readImageNumber(frames[1].data(), 320, 240, 640, 480), 701);
}

TEST(HapMovieRecorder, UnknownCodecStartsNothing) {
    TemporaryFolder folder;
    const ofTexture texture = textureFrom(numberedImage(1, 64, 64));
    for (const char* name : {"hap", "Snappy", "Hap - snappy", ""}) {
        HapMovieRecorder recorder;
        EXPECT_FALSE(recorder.setup(folder.path + "/never.mov", 64, 64, 30.0f, name)) << name;
        EXPECT_FALSE(recorder.addFrame(texture)) << name;
        recorder.close();
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/never.mov"));
}

TEST(HapMovieRecorder, UnallocatedTextureIsRefused) {
    TemporaryFolder folder;
    HapMovieRecorder recorder;
    ASSERT_TRUE(recorder.setup(folder.path + "/a.mov", 64, 64, 30.0f, "Hap"));
    const uint64_t submitted = dxtFrameCompressor.framesSubmitted;
    EXPECT_FALSE(recorder.addFrame(ofTexture()));
    EXPECT_EQ(dxtFrameCompressor.framesSubmitted, submitted);
}

struct SetupFailure {
    const char* name;
    const char* fileName;   // inside the test's folder
    int width, height;
    float framesPerSecond;
    const char* text;
    bool earlierFile;       // a file is at the path before Start; otherwise nothing is
};

void PrintTo(const SetupFailure& f, std::ostream* os) { *os << f.name; }

class SetupFailureTest : public ::testing::TestWithParam<SetupFailure> {};

// The path is left as it was: an earlier file byte for byte, and no file where there was none.
TEST_P(SetupFailureTest, RaisesTheErrorReportUntilTheNextRecordingStartsAndLeavesThePathAlone) {
    const SetupFailure& f = GetParam();
    TemporaryFolder folder;
    const std::string path = folder.path + f.fileName;
    const std::string earlier = "an earlier movie";
    if (f.earlierFile)
        writeWholeFile(path, earlier);
    {
        HapMovieRecorder failing;
        ASSERT_TRUE(failing.setup(path, f.width, f.height, f.framesPerSecond, "Hap"));
        // Raised once the report is this writer's.
        ASSERT_TRUE(eventually([&] { return failing.hasFailed(); }, recorderBound, recorderPoll));
        std::string text;
        ASSERT_TRUE(readRecorderError(text));
        EXPECT_EQ(text, f.text);
        // No writer will take a frame: none is read back, scaled or compressed (a size no frame
        // buffer can have is not even tried).
        EXPECT_FALSE(failing.movieIncomplete());
        const ofTexture texture = textureFrom(numberedImage(1, 64, 64));
        const uint64_t submitted = dxtFrameCompressor.framesSubmitted;
        const CapturedOutput output = captureOutput([&] {
            for (int frame = 0; frame < 5; ++frame)
                EXPECT_FALSE(failing.addFrame(texture)) << "frame " << frame;
        });
        EXPECT_EQ(dxtFrameCompressor.framesSubmitted, submitted);
        EXPECT_EQ(output.out + output.err, "");
        failing.close();
        EXPECT_EQ(failing.getFramesWritten(), 0u);
    }
    if (f.earlierFile)
        EXPECT_EQ(readWholeFile(path), earlier);
    else
        EXPECT_TRUE(std::filesystem::is_empty(folder.path)) << "a file was made";
    std::string text;
    EXPECT_TRUE(readRecorderError(text));   // stays raised after close
    HapMovieRecorder unknown;
    EXPECT_FALSE(unknown.setup(folder.path + "/b.mov", 64, 64, 30.0f, "Hap 2"));
    EXPECT_TRUE(readRecorderError(text));
    EXPECT_EQ(text, f.text);

    HapMovieRecorder next;
    ASSERT_TRUE(next.setup(folder.path + "/next.mov", 64, 64, 30.0f, "Hap"));
    EXPECT_TRUE(eventually([&] { return !readRecorderError(text); }, recorderBound, recorderPoll));
    next.close();
    EXPECT_FALSE(readRecorderError(text));
}

const char* const fileTypeText = "The file type cannot hold this movie\n\r - please check the file name";

INSTANTIATE_TEST_SUITE_P(
    Failures, SetupFailureTest,
    ::testing::Values(
        SetupFailure{"MissingFolder", "/missing/", 64, 64, 30.0f,
                     "Error opening the output file\n\r - please check the file path", false},
        SetupFailure{"ContainerRefusesVideo", "/sound.wav", 64, 64, 30.0f, fileTypeText, false},
        SetupFailure{"ContainerRefusesVideoOverAFile", "/sound.wav", 64, 64, 30.0f, fileTypeText, true},
        SetupFailure{"EncoderRefusesSize", "/empty.mov", 0, 0, 30.0f, "Error opening the video encoder", true},
        // Wider than a QuickTime track: the encoder would take it, the container not.
        SetupFailure{"SideTooLargeOverAMovie", "/keep.mov", 65536, 10, 30.0f,
                     "The recording size is too large for a movie\n\r - the largest of this shape is 65535 x 10",
                     true},
        // More than the encoder's picture size.
        SetupFailure{"SizeTooLarge", "/large.mov", 16383, 16383, 30.0f,
                     "The recording size is too large for a movie\n\r - the largest of this shape is 16252 x 16252",
                     false},
        SetupFailure{"ZeroRate", "/zero.mov", 64, 64, 0.0f, "Invalid frame rate", true},
        SetupFailure{"NegativeRate", "/negative.mov", 64, 64, -25.0f, "Invalid frame rate", false},
        // Above 90000 a frame would last 0 ticks of the time base.
        SetupFailure{"RateAboveTheTimeBase", "/fast.mov", 64, 64, 100000.0f, "Invalid frame rate", false},
        SetupFailure{"RateBeyondIntsRange", "/faster.mov", 64, 64, 1e20f, "Invalid frame rate", false}),
    [](const ::testing::TestParamInfo<SetupFailure>& info) { return std::string(info.param.name); });

// Frames, over and over, until the recorder error report is raised; false when it never is.
bool feedUntilReported(HapMovieRecorder& recorder, const std::vector<ofTexture>& textures, std::string& text) {
    size_t frame = 0;
    return eventually(
        [&] {
            recorder.addFrame(textures[frame++ % textures.size()]);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return readRecorderError(text);
        },
        recorderBound, recorderPoll);
}

// Frames handed on before the writer's set-up fails are all the work the recording does, and
// what they took goes with the next frame.
TEST(HapMovieRecorder, FailedSetUpStopsAllWorkAndFreesWhatTheFirstFramesTook) {
    // Slots of this size are each mapped on their own, so that freeing one shows in the
    // address space: 32 MB each, three of them. (Their pages are faulted in on a thread of
    // the compressor's, so the resident memory is not yet all of them.)
    constexpr int side = 8192;
    constexpr size_t slotBytes = size_t{side} * side / 2;
    TemporaryFolder folder;
    const ofTexture texture = textureFrom(numberedImage(1, 64, 64));
    HapMovieRecorder recorder;
    {
        // The writer's first step takes the report's lock: held here, the frame comes first.
        std::lock_guard<std::mutex> holdTheWriter(recorderErrorLock);
        ASSERT_TRUE(recorder.setup(folder.path + "/x.mov", side, side, 0.0f, "Hap"));
        ASSERT_TRUE(recorder.addFrame(texture));
    }
    std::string text;
    ASSERT_TRUE(eventually([&] { return recorder.hasFailed(); }, recorderBound, recorderPoll));
    ASSERT_TRUE(readRecorderError(text));
    EXPECT_EQ(text, "Invalid frame rate");

    const size_t held = virtualBytes();
    const uint64_t submitted = dxtFrameCompressor.framesSubmitted;
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(recorder.addFrame(texture));
    EXPECT_EQ(dxtFrameCompressor.framesSubmitted, submitted);
    const size_t released = held - std::min(held, virtualBytes());
    EXPECT_GE(released, 2 * slotBytes) << "held " << held / 1000000 << " MB";
    recorder.close();

    // The next recording makes its buffers again.
    HapMovieRecorder next;
    ASSERT_TRUE(next.setup(folder.path + "/next.mov", 320, 240, 30.0f, "Hap"));
    ASSERT_NO_FATAL_FAILURE(feedFrames(next, numberedTextures(500, 5, 320, 240)));
    next.close();
    EXPECT_EQ(decodeMovie(folder.path + "/next.mov", 320, 240).size(), 2u);
}

// Under a limit on the address space, a size the encoder takes whose slots do not fit: Start
// refuses it before the movie is begun, says so, and keeps nothing.
TEST(HapMovieRecorder, SizeWhoseFramesCannotBeHeldIsRefusedAtStart) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer's shadow memory counts against the limit";
#endif
    TemporaryFolder folder;
    const std::string path = folder.path + "/refused.mov";
    std::ofstream(path) << "an earlier file";
    const ofTexture texture = textureFrom(numberedImage(1, 64, 64));
    HapMovieRecorder recorder;
    const size_t before = virtualBytes();
    {
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_AS, &previous), 0);
        rlimit limited = previous;
        // Three slots of 72 MB do not fit in 128 MB more.
        limited.rlim_cur = before + (size_t{128} << 20);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
        const bool codecKnown = recorder.setup(path, 12000, 12000, 30.0f, "Hap");
        ::setrlimit(RLIMIT_AS, &previous);
        ASSERT_TRUE(codecKnown);
    }
    EXPECT_TRUE(recorder.hasFailed());
    std::string text;
    ASSERT_TRUE(readRecorderError(text));
    EXPECT_EQ(text, "Not enough memory for frames of this size\n\r - please choose a smaller recording size");
    EXPECT_FALSE(recorder.addFrame(texture));
    EXPECT_EQ(dxtFrameCompressor.framesSubmitted, 0u);
    EXPECT_LT(virtualBytes(), before + (size_t{64} << 20));
    recorder.close();
    EXPECT_EQ(recorder.getFramesWritten(), 0u);
    std::ifstream file(path);
    const std::string contents((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contents, "an earlier file");

    HapMovieRecorder next;
    ASSERT_TRUE(next.setup(folder.path + "/next.mov", 320, 240, 30.0f, "Hap"));
    ASSERT_NO_FATAL_FAILURE(feedFrames(next, numberedTextures(800, 5, 320, 240)));
    next.close();
    EXPECT_FALSE(readRecorderError(text)) << text;
    EXPECT_EQ(decodeMovie(folder.path + "/next.mov", 320, 240).size(), 2u);
}

// A size far beyond any movie is refused within Start, before anything is made for its
// frames (three slots of 5 GB) and before the file is looked at.
TEST(HapMovieRecorder, SizeNoMovieHoldsIsRefusedAtOnceWithNothingAllocated) {
    TemporaryFolder folder;
    const std::string path = folder.path + "/huge.mov";
    HapMovieRecorder recorder;
    const size_t residentBefore = residentBytes(), virtualBefore = virtualBytes();
    bool codecKnown = false;
    {
        // Should the slots be made, they fail here rather than take the machine's memory.
#if !defined(__SANITIZE_THREAD__)
        rlimit previous{};
        ASSERT_EQ(::getrlimit(RLIMIT_AS, &previous), 0);
        rlimit limited = previous;
        limited.rlim_cur = virtualBefore + (size_t{1} << 30);
        ASSERT_EQ(::setrlimit(RLIMIT_AS, &limited), 0);
#endif
        codecKnown = recorder.setup(path, 100000, 100000, 30.0f, "Hap");
#if !defined(__SANITIZE_THREAD__)
        ::setrlimit(RLIMIT_AS, &previous);
#endif
    }
    ASSERT_TRUE(codecKnown);
    EXPECT_TRUE(recorder.hasFailed());
    std::string text;
    ASSERT_TRUE(readRecorderError(text));
    EXPECT_EQ(text, "The recording size is too large for a movie\n\r - the largest of this shape is 16252 x 16252");
    EXPECT_LT(virtualBytes(), virtualBefore + (size_t{64} << 20));
    EXPECT_LT(residentBytes(), residentBefore + (size_t{64} << 20));
    EXPECT_FALSE(recorder.addFrame(textureFrom(numberedImage(1, 64, 64))));
    EXPECT_EQ(dxtFrameCompressor.framesSubmitted, 0u);
    recorder.close();
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

// The largest sides still record: the widest a QuickTime track takes, and a large frame well
// inside the encoder's limit.
TEST(HapMovieRecorder, LargeSizesAMovieHoldsStillRecord) {
    const struct {
        int width, height;
    } sizes[] = {{65535, 4}, {20000, 10000}};
    for (const auto& size : sizes) {
#if defined(__SANITIZE_THREAD__)
        // The threads meet as at any size; ThreadSanitizer makes 200 million pixels a frame slow.
        if (size.width * size.height > 1000000)
            continue;
#endif
        SCOPED_TRACE(std::to_string(size.width) + " x " + std::to_string(size.height));
        TemporaryFolder folder;
        const std::string path = folder.path + "/large.mov";
        HapMovieRecorder recorder;
        ASSERT_TRUE(recorder.setup(path, size.width, size.height, 30.0f, "Hap - Snappy"));
        ASSERT_FALSE(recorder.hasFailed());
        ASSERT_NO_FATAL_FAILURE(feedFrames(recorder, numberedTextures(50, 4, 64, 64)));
        recorder.close();
        std::string text;
        EXPECT_FALSE(readRecorderError(text)) << text;
        const MovieProbe probe = probeMovie(path);
        EXPECT_TRUE(probe.valid);
        EXPECT_EQ(probe.width, size.width);
        EXPECT_EQ(probe.height, size.height);
        EXPECT_EQ(probe.packets.size(), 1u);
    }
}

const char* const notRegularText =
    "The movie path is not a regular file (a pipe or a device)\n\r - please check the file path";

// A pipe at the movie path, with or without a reader, and a link to a device: refused at once,
// nothing written into them, and close returns.
TEST(HapMovieRecorder, PathThatIsNoRegularFileIsRefusedWithoutWaiting) {
    enum Kind { PipeWithoutReader, PipeWithReader, LinkToDevice };
    for (Kind kind : {PipeWithoutReader, PipeWithReader, LinkToDevice}) {
        SCOPED_TRACE(kind);
        TemporaryFolder folder;
        const std::string path = folder.path + "/movie.mov";
        if (kind == LinkToDevice)
            std::filesystem::create_symlink("/dev/null", path);
        else
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        int reader = kind == PipeWithReader ? ::open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
        {
            HapMovieRecorder recorder;
            ASSERT_TRUE(recorder.setup(path, 64, 64, 30.0f, "Hap"));
            const bool refused = eventually([&] { return recorder.hasFailed(); }, recorderBound, recorderPoll);
            EXPECT_TRUE(refused);
            // A writer waiting in the open for a reader gets one, so that the failure ends here
            // instead of hanging in close.
            if (!refused && reader < 0 && kind != LinkToDevice)
                reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
            std::string text;
            EXPECT_TRUE(readRecorderError(text));
            EXPECT_EQ(text, notRegularText);
            recorder.close();
        }
        if (reader >= 0) {
            char byte = 0;
            EXPECT_LE(::read(reader, &byte, 1), 0) << "the movie went into the pipe";
            ::close(reader);
        }
    }
}

// Two recordings into one file: the second is refused while the first writes, the first movie
// stays whole, and a Start onto the finished movie replaces it.
TEST(HapMovieRecorder, SecondRecordingIntoAMovieBeingWrittenIsRefused) {
    constexpr int width = 320, height = 240;
    TemporaryFolder folder;
    const std::string path = folder.path + "/shared.mov";
    const std::vector<ofTexture> textures = numberedTextures(104, 8, width, height);
    HapMovieRecorder first;
    ASSERT_TRUE(first.setup(path, width, height, 30.0f, "Hap"));
    ASSERT_NO_FATAL_FAILURE(feedFrames(first, numberedTextures(100, 4, width, height)));
    {
        HapMovieRecorder second;
        ASSERT_TRUE(second.setup(path, width, height, 30.0f, "Hap"));
        ASSERT_TRUE(eventually([&] { return second.hasFailed(); }, recorderBound, recorderPoll));
        std::string text;
        ASSERT_TRUE(readRecorderError(text));
        EXPECT_EQ(text, "Another recording is writing this movie file\n\r - please choose another file name");
        EXPECT_FALSE(second.addFrame(textures[0]));
        second.close();
    }
    // The second's start reset the shared compressor: frames one at a time until the first
    // writes again.
    const uint64_t writtenBefore = first.getFramesWritten();
    for (size_t i = 0; i < textures.size() && first.getFramesWritten() == writtenBefore; ++i) {
        const uint64_t compressed = dxtFrameCompressor.framesCompressed;
        ASSERT_TRUE(first.addFrame(textures[i]));
        ASSERT_TRUE(eventually([&] { return dxtFrameCompressor.framesCompressed > compressed; }, recorderBound,
                               recorderPoll));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(first.getFramesWritten(), writtenBefore);
    first.close();
    EXPECT_FALSE(first.movieIncomplete());

    EXPECT_TRUE(probeMovie(path).valid);
    const auto frames = decodeMovie(path, width, height);
    ASSERT_EQ(frames.size(), first.getFramesWritten());
    int previous = 0;
    for (const std::vector<uint8_t>& frame : frames) {
        const int number = readImageNumber(frame.data(), width, height, width, height);
        EXPECT_GT(number, previous);
        previous = number;
    }

    HapMovieRecorder again;
    ASSERT_TRUE(again.setup(path, width, height, 30.0f, "Hap"));
    ASSERT_NO_FATAL_FAILURE(feedFrames(again, numberedTextures(900, 5, width, height)));
    again.close();
    std::string text;
    EXPECT_FALSE(readRecorderError(text)) << text;
    const auto replaced = decodeMovie(path, width, height);
    ASSERT_EQ(replaced.size(), 2u);
    EXPECT_EQ(readImageNumber(replaced[0].data(), width, height, width, height), 900);
}

// The movie's folder removed while it records: said as soon as a frame is written after it,
// or at Stop when none is.
TEST(HapMovieRecorder, RemovedMovieIsReportedGone) {
    const char* const goneText = "The movie file is gone: it was removed while recording";
    for (bool framesAfter : {true, false}) {
        SCOPED_TRACE(framesAfter ? "frames after the removal" : "Stop right after it");
        TemporaryFolder folder;
        const std::string target = folder.path + "/takes";
        std::filesystem::create_directory(target);
        const std::vector<ofTexture> textures = numberedTextures(1, 4, 320, 240);
        HapMovieRecorder recorder;
        ASSERT_TRUE(recorder.setup(target + "/movie.mov", 320, 240, 30.0f, "Hap"));
        ASSERT_NO_FATAL_FAILURE(feedFrames(recorder, textures));
        std::filesystem::remove_all(target);
        std::string text;
        if (framesAfter) {
            ASSERT_TRUE(feedUntilReported(recorder, textures, text));
            EXPECT_EQ(text, goneText);
            EXPECT_FALSE(recorder.addFrame(textures[0]));
        }
        recorder.close();
        EXPECT_TRUE(recorder.movieIncomplete());
        ASSERT_TRUE(readRecorderError(text));
        EXPECT_EQ(text, goneText);
    }
}

// A recording whose worker was overrun (frames scaled far up, fed back to back) leaves nothing
// to the next: its counters start at 0 and its movie holds its own images from the first.
TEST(HapMovieRecorder, OverrunRecordingLeavesNoFrameOrCountToTheNext) {
    TemporaryFolder folder;
    constexpr int count = 100;
    const std::vector<ofTexture> small = numberedTextures(300, 4, 64, 64);
    {
        HapMovieRecorder recorder;
        ASSERT_TRUE(recorder.setup(folder.path + "/busy.mov", 4096, 4096, 30.0f, "Hap"));
        for (int frame = 0; frame < count; ++frame)
            ASSERT_TRUE(recorder.addFrame(small[static_cast<size_t>(frame % 4)]));
        ASSERT_GT(dxtFrameCompressor.framesDropped, 0u);
        recorder.close();
    }
    HapMovieRecorder next;
    const std::string path = folder.path + "/next.mov";
    ASSERT_TRUE(next.setup(path, 320, 240, 30.0f, "Hap"));
    EXPECT_EQ(dxtFrameCompressor.framesDropped, 0u);
    EXPECT_EQ(dxtFrameCompressor.framesSubmitted, 0u);
    EXPECT_EQ(next.getFramesMissing(), 0u);
    ASSERT_NO_FATAL_FAILURE(feedFrames(next, numberedTextures(400, 5, 320, 240)));
    next.close();
    const auto frames = decodeMovie(path, 320, 240);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(readImageNumber(frames[0].data(), 320, 240, 320, 240), 400);
    EXPECT_EQ(readImageNumber(frames[1].data(), 320, 240, 320, 240), 401);
}

// Fed faster than it can write, the recorder loses frames: its count of missing frames is what
// the movie lacks, and the images that are there come in order.
TEST(HapMovieRecorder, MissingCountIsWhatTheMovieLacksWhenFedFasterThanItWrites) {
    constexpr int count = 60, width = 640, height = 480;
    const std::vector<ofTexture> textures = numberedTextures(1, count, width, height);
    TemporaryFolder folder;
    const std::string path = folder.path + "/fast.mov";
    HapMovieRecorder recorder;
    ASSERT_TRUE(recorder.setup(path, width, height, 30.0f, "Hap"));
    // Bursts of four frames, faster than the worker and the writer follow; after each burst
    // the worker compresses one more, so that the writer gets frames to write.
    for (size_t i = 0; i < textures.size(); ++i) {
        const uint64_t compressed = dxtFrameCompressor.framesCompressed;
        ASSERT_TRUE(recorder.addFrame(textures[i]));
        if (i % 4 == 3) {
            ASSERT_TRUE(eventually([&] { return dxtFrameCompressor.framesCompressed > compressed; }, recorderBound,
                                   recorderPoll));
        }
    }
    ASSERT_TRUE(eventually([&] { return recorder.getFramesWritten() > 0; }, recorderBound, recorderPoll));
    const uint64_t missingWhileRecording = recorder.getFramesMissing();
    recorder.close();

    std::set<int> images;
    int previous = 0;
    for (const std::vector<uint8_t>& frame : decodeMovie(path, width, height)) {
        const int number = readImageNumber(frame.data(), width, height, width, height);
        EXPECT_GE(number, previous) << "an image out of order or unreadable";
        previous = number;
        images.insert(number);
    }
    ASSERT_FALSE(images.empty());
    EXPECT_EQ(recorder.getFramesMissing(), uint64_t(count) - images.size());
    EXPECT_LE(missingWhileRecording, recorder.getFramesMissing());
}

// Hands the recorder one frame, one at a time as a paced main loop gives them: true when the
// worker compressed a frame within the bound; then waits until the writer has taken what it may.
bool handOneFrame(HapMovieRecorder& recorder, const ofTexture& texture, std::chrono::milliseconds bound) {
    const uint64_t compressed = dxtFrameCompressor.framesCompressed;
    EXPECT_TRUE(recorder.addFrame(texture));
    const bool done = eventually([&] { return dxtFrameCompressor.framesCompressed > compressed; }, bound, recorderPoll);
    EXPECT_TRUE(eventually([&] { return !dxtFrameCompressor.hasFrame(); }, recorderBound, recorderPoll));
    return done;
}

// A composition resized while recording: each new size makes the read-back again, and loses
// the image it held. The movie stays at the recording's size and never shows an image older
// than the one before it; the lost images count as missing.
TEST(HapMovieRecorder, ResizedTextureNeverPutsAnOlderImageInTheMovie) {
    constexpr int count = 30, width = 320, height = 240;
    // Sides near the recording's, so that the numbers read alike from every size.
    const int sides[][2] = {{320, 240}, {324, 244}, {316, 236}};
    std::vector<ofPixels> sources;
    std::vector<ofTexture> textures;
    for (int i = 0; i < count; ++i) {
        const int* side = sides[i / 4 % 3];
        sources.push_back(numberedImage(900 + i, side[0], side[1]));
        textures.push_back(textureFrom(sources.back()));
    }
    TemporaryFolder folder;
    const std::string path = folder.path + "/resized.mov";
    HapMovieRecorder recorder;
    ASSERT_TRUE(recorder.setup(path, width, height, 30.0f, "Hap"));
    // A frame whose read-back was lost to a new size is never compressed: the wait for its
    // compression ends at the bound.
    for (const ofTexture& texture : textures)
        handOneFrame(recorder, texture, std::chrono::milliseconds(200));
    recorder.close();

    const MovieProbe probe = probeMovie(path);
    ASSERT_TRUE(probe.valid);
    EXPECT_EQ(probe.width, width);
    EXPECT_EQ(probe.height, height);
    std::set<int> images;
    int previous = 0;
    for (const std::vector<uint8_t>& frame : decodeMovie(path, width, height)) {
        const int number = readImageNumber(frame.data(), width, height, width, height);
        ASSERT_GE(number, 900) << "an unreadable frame after image " << previous;
        ASSERT_LT(number, 900 + count);
        EXPECT_GE(number, previous) << "an older image after " << previous;
        previous = number;
        images.insert(number);
        const ofPixels& source = sources[static_cast<size_t>(number - 900)];
        const std::vector<uint8_t> expected = dxt1RoundTrip(scaledOnTheProcessor(source, width, height));
        EXPECT_LE(largestColourDifference(frame.data(), expected.data(), size_t(width) * height), 1)
            << "image " << number;
    }
    EXPECT_GE(images.size(), size_t(count / 2));
    EXPECT_EQ(recorder.getFramesMissing(), uint64_t(count) - images.size());
}

// The program's stopwatch on a clock that moves only when the test moves it; the real one is
// put back at the end.
std::atomic<int64_t> heldMilliseconds{1000};
int64_t heldClock() { return heldMilliseconds; }
struct HeldStopwatch {
    HeldStopwatch() { recordingStopwatch = Stopwatch(heldClock); }
    ~HeldStopwatch() { recordingStopwatch = Stopwatch(); }
};

// Frames the writer takes within one millisecond (here all those after the first, on a clock
// that stands still) are all written, each a millisecond after the one before.
TEST(HapMovieRecorder, FramesTakenWithinOneMillisecondAreAllWritten) {
    constexpr int count = 8;
    TemporaryFolder folder;
    const std::string path = folder.path + "/one-millisecond.mov";
    heldMilliseconds = 1000;
    HeldStopwatch held;
    HapMovieRecorder recorder;
    ASSERT_TRUE(recorder.setup(path, 320, 240, 30.0f, "Hap"));
    const std::vector<ofTexture> textures = numberedTextures(950, count, 320, 240);
    for (const ofTexture& texture : textures) {
        ASSERT_TRUE(handOneFrame(recorder, texture, recorderBound));
        // The first packet is stamped 0, the rest 5 ms on the stopwatch.
        if (recorder.getFramesWritten() > 0)
            heldMilliseconds = 1005;
    }
    recorder.close();

    EXPECT_EQ(recorder.getFramesWritten(), uint64_t(count - 3));
    const MovieProbe probe = probeMovie(path);
    ASSERT_TRUE(probe.valid);
    ASSERT_EQ(probe.packets.size(), size_t(count - 3));
    for (size_t i = 0; i < probe.packets.size(); ++i) {
        const int64_t expected = i == 0 ? 0 : 450 + int64_t(i - 1) * 90;
        EXPECT_EQ(probe.packets[i].dts, expected) << "packet " << i;
        EXPECT_EQ(probe.packets[i].pts, expected) << "packet " << i;
    }
    const auto frames = decodeMovie(path, 320, 240);
    ASSERT_EQ(frames.size(), size_t(count - 3));
    for (size_t i = 0; i < frames.size(); ++i)
        EXPECT_EQ(readImageNumber(frames[i].data(), 320, 240, 320, 240), 950 + int(i)) << "frame " << i;
}

struct WriteFailure {
    const char* name;
    bool fullDisk;   // otherwise a file-size limit
    const char* text;
};

void PrintTo(const WriteFailure& f, std::ostream* os) { *os << f.name; }

class WriteFailureTest : public ::testing::TestWithParam<WriteFailure> {};

TEST_P(WriteFailureTest, StopsTakingFramesReportsItAndTheNextRecordingIsWhole) {
    const WriteFailure& f = GetParam();
    constexpr int width = 640, height = 480;
    constexpr size_t room = 512 * 1024, frameBytes = size_t{width} * height / 2;
    TemporaryFolder folder;
    const std::string target = folder.path + "/target";
    std::filesystem::create_directory(target);
    {
        std::unique_ptr<SmallDisk> disk;
        std::unique_ptr<FileSizeLimit> limit;
        if (f.fullDisk) {
            disk = std::make_unique<SmallDisk>(target, room);
            if (!disk->mounted)
                GTEST_SKIP() << "this process may not mount a filesystem";
        } else {
            limit = std::make_unique<FileSizeLimit>(room);
        }

        HapMovieRecorder recorder;
        ASSERT_TRUE(recorder.setup(target + "/movie.mov", width, height, 30.0f, "Hap"));
        const std::vector<ofTexture> textures = numberedTextures(1, 4, width, height);
        // Frames until the file fails.
        std::string text;
        ASSERT_TRUE(feedUntilReported(recorder, textures, text));
        EXPECT_EQ(text, f.text);

        // Only what reached the file counts, and nothing is taken after the failure.
        const uint64_t written = recorder.getFramesWritten();
        EXPECT_LE(written * frameBytes, room);
        EXPECT_FALSE(recorder.addFrame(textures[0]));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(recorder.getFramesWritten(), written);
        recorder.close();
    }

    // The program records again, elsewhere.
    HapMovieRecorder next;
    ASSERT_TRUE(next.setup(folder.path + "/again.mov", 320, 240, 30.0f, "Hap"));
    std::string text;
    EXPECT_TRUE(eventually([&] { return !readRecorderError(text); }, recorderBound, recorderPoll));
    ASSERT_NO_FATAL_FAILURE(feedFrames(next, numberedTextures(9000, 5, 320, 240)));
    next.close();
    const auto frames = decodeMovie(folder.path + "/again.mov", 320, 240);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(readImageNumber(frames[0].data(), 320, 240, 320, 240), 9000);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WriteFailureTest,
    ::testing::Values(
        WriteFailure{"FullDisk", true, "The disk is full: the movie could not be completed"},
        WriteFailure{"FileSizeLimit", false,
                     "The movie file has reached the largest size allowed: the movie could not be completed"}),
    [](const ::testing::TestParamInfo<WriteFailure>& info) { return std::string(info.param.name); });

}   // namespace
