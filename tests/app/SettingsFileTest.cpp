// The settings file reader and writer against real files in a data folder of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DefaultSettingsFile.h"
#include "SettingsFile.h"
#include "TestHelpers.h"
#include "VexalPreview.h"

namespace {

// The line the reader logs on standard error when a file cannot be loaded. The tests count it, so
// each failed read must log it exactly once.
const std::string loadError = "Application Settings xml file not loaded. Check file path";

// Counts matches that do not overlap, because each search starts again after the end of the last
// match. For example, "aaaa" with "aa" gives 2, not 3. Callers pass a non-empty part, since an
// empty one would never move the search position forward.
size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// Values that differ from the built-in ones and, where a second value exists, from the fallbacks.
void setEveryField(VexalPreview& app) {
    // Holds all five characters XML has to escape, so writing and reading back tests the escaping.
    app.SelectedReceiverFamily = "Cam & <Co> \"One\" 'Two'";
    // False, because the fallback for an empty element is true.
    app.YAxisInverted = false;
    app.ReceiverLayout = 3;
    app.GridRow = 4;
    app.GridColumn = 7;
    app.WindowSizeAutomatic = true;
    app.RecordingPath = "/tmp/a&b<c\"d>e";
    app.ScreenshotWidth = 640;
    app.ScreenshotHeight = 360;
    app.ScreenshotFormat = 2;
    app.VideoRecordingWidth = 1280;
    // A negative value, to check that the sign survives the write and the read.
    app.VideoRecordingHeight = -720;
    // 29.97f cannot be stored exactly; as a float it is 29.969999313..., which is the text the
    // writer is expected to produce.
    app.VideoRecordingFPS = 29.97f;
    app.VideoRecordingCodec = "Hap - Snappy";
}

// Compares every field, floats included, with exact equality, so the frame rate has to round-trip
// to the same bits.
void expectSameSettings(const VexalPreview& expected, const VexalPreview& actual) {
    EXPECT_EQ(expected.SelectedReceiverFamily, actual.SelectedReceiverFamily);
    EXPECT_EQ(expected.YAxisInverted, actual.YAxisInverted);
    EXPECT_EQ(expected.ReceiverLayout, actual.ReceiverLayout);
    EXPECT_EQ(expected.GridRow, actual.GridRow);
    EXPECT_EQ(expected.GridColumn, actual.GridColumn);
    EXPECT_EQ(expected.WindowSizeAutomatic, actual.WindowSizeAutomatic);
    EXPECT_EQ(expected.RecordingPath, actual.RecordingPath);
    EXPECT_EQ(expected.ScreenshotWidth, actual.ScreenshotWidth);
    EXPECT_EQ(expected.ScreenshotHeight, actual.ScreenshotHeight);
    EXPECT_EQ(expected.ScreenshotFormat, actual.ScreenshotFormat);
    EXPECT_EQ(expected.VideoRecordingWidth, actual.VideoRecordingWidth);
    EXPECT_EQ(expected.VideoRecordingHeight, actual.VideoRecordingHeight);
    EXPECT_EQ(expected.VideoRecordingFPS, actual.VideoRecordingFPS);
    EXPECT_EQ(expected.VideoRecordingCodec, actual.VideoRecordingCodec);
}

// Builds the text by appending part the given number of times. For example, 100000 copies of "<a>"
// make 300000 characters.
std::string repeated(const std::string& part, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += part;
    return text;
}

// Wraps the keys in the root element the reader accepts. Other roots are skipped, as later tests
// show.
std::string settingsDocument(const std::string& keys) { return "<VexalPreview>" + keys + "</VexalPreview>"; }

class SettingsFileTest : public ::testing::Test {
protected:
    // The application object's receivers need a GL context.
    static void SetUpTestSuite() { ofSetupOpenGL(1024, 768, OF_WINDOW); }

    // The data folder's parent is missing too, so the writer has to create both.
    void SetUp() override { ofSetDataPathRoot(folder / "install/data/"); }

    // Lies under the data root set in SetUp. Neither install/ nor data/ exists until the writer
    // creates them.
    std::filesystem::path settingsPath() const { return folder / "install/data/settings.xml"; }

    // Reads the settings file into app; gives what was logged on standard error.
    static std::string readInto(VexalPreview& app) {
        // Captures only standard error; text printed to standard output is not returned.
        testing::internal::CaptureStderr();
        readSettingsFile(app);
        return testing::internal::GetCapturedStderr();
    }

    // Each test gets its own folder, so each one starts with no settings file.
    TemporaryFolder folder;
};

// With no file, the read logs once and keeps the built-in values. Writing those values must then
// reproduce the default file byte for byte, creating both missing folders.
TEST_F(SettingsFileTest, FirstStartLogsOnceKeepsBuiltInValuesAndWritesTheDefaultFile) {
    VexalPreview app;
    EXPECT_EQ(1u, occurrences(readInto(app), loadError));
    EXPECT_EQ(1, app.ReceiverLayout);
    EXPECT_EQ("Hap", app.VideoRecordingCodec);

    writeSettingsFile(app);
    EXPECT_EQ(defaultSettingsFile, readWholeFile(settingsPath()));
}

// Every case must log exactly once and leave every field as it was before the read.
TEST_F(SettingsFileTest, UnloadableFilesAreLoggedAndChangeNothing) {
    const std::vector<std::pair<const char*, std::string>> files = {
        {"empty", ""},
        {"plain text", "GridRow=7"},
        {"binary", std::string("\0\xff\xfe<\x01", 5)},
        {"lone start tag", "<VexalPreview"},
        {"mismatched end tag", "<VexalPreview></Settings>"},
        // Unclosed: the reader must refuse it before the parser recurses into it.
        {"nested far deeper than settings", "<VexalPreview><GridRow>7</GridRow>" + repeated("<a>", 100000)},
        // Read in part, these would give a family, a folder or a row of their own.
        {"cut in a value", "<VexalPreview><GridRow>7</GridRow><RecordingPath>/tmp/cut"},
        {"NUL in the family name",
         settingsDocument(std::string("<SelectedReceiverFamily>Se") + '\0' + "cond</SelectedReceiverFamily>")},
        {"DOCTYPE declaring an entity",
         "<!DOCTYPE VexalPreview [<!ENTITY a \"b\">]>\n" + settingsDocument("<GridRow>7</GridRow>")},
        {"a folder", ""},
    };
    // SCOPED_TRACE labels any failure with the case name, because all cases share one loop.
    for (const auto& [what, text] : files) {
        SCOPED_TRACE(what);
        // remove_all, because a case may have left a folder at the path.
        std::filesystem::remove_all(settingsPath());
        // This case ignores its text and puts a directory where the file should be.
        if (std::string(what) == "a folder")
            std::filesystem::create_directories(settingsPath());
        else
            writeWholeFile(settingsPath(), text);
        // Both objects are set the same way, but only app is read into. Any field the reader
        // touches therefore shows up as a difference.
        VexalPreview expected, app;
        setEveryField(expected);
        setEveryField(app);
        EXPECT_EQ(1u, occurrences(readInto(app), loadError));
        expectSameSettings(expected, app);
    }
}

// Each cut-off prefix of a valid document, from "<V" up to one character short, must log the load
// error once.
TEST_F(SettingsFileTest, TruncatedDocumentIsLoggedWithoutCrashing) {
    const std::string whole = settingsDocument("<GridRow>7</GridRow><RecordingPath>/tmp/shots</RecordingPath>");
    // From two characters on: TinyXML takes a lone "<" for an empty document.
    for (size_t length = 2; length < whole.size(); ++length) {
        writeWholeFile(settingsPath(), whole.substr(0, length));
        VexalPreview app;
        EXPECT_EQ(1u, occurrences(readInto(app), loadError)) << whole.substr(0, length);
    }
}

// A well-formed file with a different root is read without a log line. GridRow keeps its built-in
// 2 instead of the file's 7, and the next write replaces the whole file, comment included, with
// the default one.
TEST_F(SettingsFileTest, ForeignRootKeepsBuiltInValuesSilentlyAndIsReplacedByTheFullFile) {
    writeWholeFile(settingsPath(), "<!-- kept by hand -->\n<Settings>\n    <GridRow>7</GridRow>\n</Settings>\n");
    VexalPreview app;
    EXPECT_EQ("", readInto(app));
    EXPECT_EQ(2, app.GridRow);

    writeSettingsFile(app);
    EXPECT_EQ(defaultSettingsFile, readWholeFile(settingsPath()));
}

// Each case expects 7. The reader takes the first VexalPreview root after any other roots, and the
// first GridRow that is a direct child of that root. Nested copies, later copies and later roots
// are ignored.
TEST_F(SettingsFileTest, FirstRootAndFirstElementOfAKeyAreRead) {
    const std::vector<std::pair<const char*, std::string>> files = {
        {"duplicate key", settingsDocument("<GridRow>7</GridRow><GridRow>8</GridRow>")},
        {"foreign root first", "<Other><GridRow>9</GridRow></Other>" + settingsDocument("<GridRow>7</GridRow>")},
        {"second root", settingsDocument("<GridRow>7</GridRow>") + settingsDocument("<GridRow>8</GridRow>")},
        {"other elements around", settingsDocument("<Grid><GridRow>9</GridRow></Grid><GridRow>7</GridRow><x/>")},
    };
    for (const auto& [what, text] : files) {
        SCOPED_TRACE(what);
        writeWholeFile(settingsPath(), text);
        VexalPreview app;
        EXPECT_EQ("", readInto(app));
        EXPECT_EQ(7, app.GridRow);

        // The rewritten file must contain one GridRow, holding the value that was read.
        writeSettingsFile(app);
        const std::string written = readWholeFile(settingsPath());
        EXPECT_EQ(1u, occurrences(written, "<GridRow>"));
        EXPECT_EQ(1u, occurrences(written, "<GridRow>7</GridRow>"));
    }
}

TEST_F(SettingsFileTest, ElementsWithoutTextGiveTheFallbacks) {
    const char* keys[] = {"SelectedReceiverFamily", "YAxisInverted",       "ReceiverLayout",       "GridRow",
                          "GridColumn",             "WindowSizeAutomatic", "RecordingPath",        "ScreenshotWidth",
                          "ScreenshotHeight",       "ScreenshotFormat",    "VideoRecordingWidth",  "VideoRecordingHeight",
                          "VideoRecordingFPS",      "VideoRecordingCodec"};
    // The self-closing form uses only the first key argument; the extra one is ignored by
    // snprintf.
    for (const char* form : {"<%s/>", "<%s></%s>"}) {
        SCOPED_TRACE(form);
        std::string elements;
        for (const char* key : keys) {
            // 128 bytes is room enough for the longest key written twice plus the tag characters.
            char element[128];
            snprintf(element, sizeof element, form, key, key);
            elements += element;
        }
        writeWholeFile(settingsPath(), settingsDocument(elements));

        VexalPreview app;
        setEveryField(app);
        // setEveryField already sets this flag to true, which is its fallback. Setting it to false
        // makes the fallback visible.
        app.WindowSizeAutomatic = false;
        EXPECT_EQ("", readInto(app));
        // These are the values an element with no text gives.
        EXPECT_EQ("", app.SelectedReceiverFamily);
        EXPECT_TRUE(app.YAxisInverted);
        EXPECT_EQ(1, app.ReceiverLayout);
        EXPECT_EQ(2, app.GridRow);
        EXPECT_EQ(5, app.GridColumn);
        EXPECT_TRUE(app.WindowSizeAutomatic);
        EXPECT_EQ("", app.RecordingPath);
        EXPECT_EQ(1920, app.ScreenshotWidth);
        EXPECT_EQ(1080, app.ScreenshotHeight);
        EXPECT_EQ(1, app.ScreenshotFormat);
        EXPECT_EQ(1920, app.VideoRecordingWidth);
        EXPECT_EQ(1080, app.VideoRecordingHeight);
        EXPECT_EQ(30.0f, app.VideoRecordingFPS);
        EXPECT_EQ("Hap", app.VideoRecordingCodec);
    }
}

// Numbers come from the leading number in the text: surrounding characters are ignored, leading
// blanks are skipped, and non-numeric text gives 0. A flag is true for any nonzero number, so "2"
// and "-1" give true, and "yes" gives false.
TEST_F(SettingsFileTest, NumbersAndFlagsAreReadFromTheLeadingNumber) {
    struct Case {
        const char* key;
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"YAxisInverted", "2", 1},          {"YAxisInverted", "-1", 1},        {"YAxisInverted", "0", 0},
        {"WindowSizeAutomatic", "yes", 0},  {"ReceiverLayout", "12abc", 12},   {"ReceiverLayout", "-3", -3},
        {"ReceiverLayout", "three", 0},     {"ScreenshotWidth", " 800", 800},  {"VideoRecordingFPS", "29.97", 29.97f},
        {"VideoRecordingFPS", "abc", 0},    {"VideoRecordingFPS", "60fps", 60}, {"VideoRecordingFPS", "-7.5", -7.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " = " + c.text);
        writeWholeFile(settingsPath(), settingsDocument(std::string("<") + c.key + ">" + c.text + "</" + c.key + ">"));
        VexalPreview app;
        readInto(app);
        const std::string key = c.key;
        // Picks the field named by the case and widens it to double. The table's 29.97f is also a
        // float widened to double, so the two sides compare exactly.
        const double actual = key == "YAxisInverted"         ? app.YAxisInverted
                              : key == "WindowSizeAutomatic" ? app.WindowSizeAutomatic
                              : key == "ReceiverLayout"      ? app.ReceiverLayout
                              : key == "ScreenshotWidth"     ? app.ScreenshotWidth
                                                             : app.VideoRecordingFPS;
        EXPECT_EQ(c.expected, actual);
    }
}

// Writes every field with special characters, checks the escaped and formatted text in the file,
// then reads it back unchanged and silently.
TEST_F(SettingsFileTest, EveryValueRoundTripsWithSpecialCharactersEscaped) {
    VexalPreview written;
    setEveryField(written);
    writeSettingsFile(written);

    const std::string file = readWholeFile(settingsPath());
    // The characters &, <, " and > become &amp;, &lt;, &quot; and &gt;.
    EXPECT_NE(std::string::npos, file.find("<RecordingPath>/tmp/a&amp;b&lt;c&quot;d&gt;e</RecordingPath>")) << file;
    // The frame rate is written with nine decimals on its own line, indented four spaces. That is
    // enough digits for the same float to come back, as the check after the read confirms.
    EXPECT_NE(std::string::npos, file.find("    <VideoRecordingFPS>29.969999313</VideoRecordingFPS>\n")) << file;
    EXPECT_NE(std::string::npos, file.find("    <VideoRecordingHeight>-720</VideoRecordingHeight>\n")) << file;

    VexalPreview read;
    EXPECT_EQ("", readInto(read));
    expectSameSettings(written, read);
    EXPECT_EQ(29.97f, read.VideoRecordingFPS);
}

// Text far longer than any fixed buffer: 300000 characters, and 5000 ampersands that take 25000
// characters once escaped.
TEST_F(SettingsFileTest, TextLongerThanAnyFieldRoundTrips) {
    VexalPreview written;
    written.SelectedReceiverFamily = std::string(300000, 'C');
    written.RecordingPath = std::string(5000, '&');
    writeSettingsFile(written);

    VexalPreview read;
    readInto(read);
    EXPECT_EQ(written.SelectedReceiverFamily, read.SelectedReceiverFamily);
    EXPECT_EQ(written.RecordingPath, read.RecordingPath);
}

// A file that cannot be loaded is kept beside the new one at exit, byte for byte, replacing an
// earlier kept file; a file that loads, or none, keeps nothing. Where the old file cannot be
// kept, nothing is saved and the old file stays.
TEST_F(SettingsFileTest, UnreadableFileIsKeptBesideTheNewOne) {
    // The kept file is the settings path with ".unreadable" appended.
    const std::filesystem::path kept = settingsPath().string() + ".unreadable";
    const std::string keptLine = "Application Settings xml file could not be read; it was kept as " +
                                 kept.string() + " and replaced by the current settings";
    const std::string unreadable[] = {
        "<!DOCTYPE VexalPreview [<!ENTITY a \"b\">]>\n" + settingsDocument("<GridRow>7</GridRow>"),
        "<VexalPreview><GridRow>8</GridRow><RecordingPath>/tmp/cut",
    };
    // In the second pass, the file kept in the first pass is replaced by the new unreadable text.
    for (const std::string& text : unreadable) {
        SCOPED_TRACE(text);
        writeWholeFile(settingsPath(), text);
        VexalPreview app;
        EXPECT_EQ(1u, occurrences(readInto(app), loadError));
        // Keeping the file is reported once on standard output, with nothing on standard error.
        const CapturedOutput logged = captureOutput([&] { writeSettingsFile(app); });
        EXPECT_EQ(1u, occurrences(logged.out, keptLine));
        EXPECT_EQ("", logged.err);
        EXPECT_EQ(text, readWholeFile(kept));
        EXPECT_EQ(defaultSettingsFile, readWholeFile(settingsPath()));
    }

    // The file now loads: written again, the kept one left as it was.
    const CapturedOutput logged = captureOutput([] { writeSettingsFile(VexalPreview()); });
    EXPECT_EQ("", logged.out + logged.err);
    EXPECT_EQ(unreadable[1], readWholeFile(kept));

    // With no settings file at all, writing must not create a kept file.
    std::filesystem::remove(kept);
    std::filesystem::remove(settingsPath());
    writeSettingsFile(VexalPreview());
    EXPECT_FALSE(std::filesystem::exists(kept));

    // A folder with content at the kept path blocks the move. The save is refused with a message
    // on standard error, and the unreadable file stays in place.
    writeWholeFile(settingsPath(), unreadable[0]);
    std::filesystem::create_directories(kept / "in the way");
    const CapturedOutput refused = captureOutput([] { writeSettingsFile(VexalPreview()); });
    EXPECT_NE(std::string::npos, refused.err.find("Application Settings xml file not saved to " +
                                                  settingsPath().string() + " (cannot keep "))
        << refused.err;
    EXPECT_EQ("", refused.out);
    EXPECT_EQ(unreadable[0], readWholeFile(settingsPath()));
}

// A settings file its owner may not read (mode 000), over two runs as that owner: the first
// keeps it as settings.xml.unreadable, untouched, and writes a file it can read back, which the
// second run reads, so the kept file is never replaced by the program's own. Run as nobody
// when root, who may read any file.
TEST_F(SettingsFileTest, FileItsOwnerMayNotReadIsKeptOverTwoRuns) {
    // The usual uid of the nobody user. It is used only when running as root, because root can
    // read a mode 000 file.
    constexpr uid_t nobody = 65534;
    const std::string original = settingsDocument("<GridRow>4</GridRow><RecordingPath>precious</RecordingPath>");
    const std::string kept = settingsPath().string() + ".unreadable";
    writeWholeFile(settingsPath(), original);
    ASSERT_EQ(0, ::chmod(settingsPath().c_str(), 0));
    if (geteuid() == 0) {
        // Gives nobody the folders and the file, so that it can rename the file and create a new
        // one.
        for (const std::string& path : {folder / "install", folder / "install/data", settingsPath().string()})
            ASSERT_EQ(0, ::chown(path.c_str(), nobody, nobody)) << path;
        // Lets nobody pass through the test folder without being able to list it.
        ASSERT_EQ(0, ::chmod(folder.path.c_str(), 0711));
    }
    // One run's settings steps in a process of that user; gives what it logged.
    const auto run = [&](VexalPreview& app) {
        // Opened before changing user, so the log file belongs to the user running the test.
        const std::string log = folder / "run.log";
        const std::string report = inChild([&] {
            const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // Both streams go to one file, so the error, printf and warning lines keep the order
            // they were written in.
            if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0)
                return std::string("no log");
            // The group is changed first, because once the uid is nobody, changing the group is no
            // longer allowed.
            if (geteuid() == 0 && (setresgid(nobody, nobody, nobody) != 0 || setresuid(nobody, nobody, nobody) != 0))
                return std::string("cannot become nobody");
            readSettingsFile(app);
            std::printf("read GridRow %d\n", app.GridRow);
            // Flushed before the write, so this line comes before the writer's warning.
            std::fflush(stdout);
            writeSettingsFile(app);
            return std::string();
        });
        // The report is empty on success; any setup failure appears in front of the log.
        return report + readWholeFile(log);
    };
    VexalPreview first, second;
    // Set before the read. Since the read fails, 6 stays and is written.
    first.GridRow = 6;
    EXPECT_EQ("[error] " + loadError + "\nread GridRow 6\n[warning] Application Settings xml file could not be read; it was kept as " +
                  kept + " and replaced by the current settings\n",
              run(first));
    // The second run reads back 6 without logging, so the new file is readable by its owner and
    // nothing is kept again.
    EXPECT_EQ("read GridRow 6\n", run(second));

    EXPECT_EQ(original, readWholeFile(kept));
    // The kept file must keep mode 000, and the new file must have mode 0600.
    struct stat keptFile {}, written {};
    ASSERT_EQ(0, ::stat(kept.c_str(), &keptFile));
    EXPECT_EQ(0u, keptFile.st_mode & 07777);
    ASSERT_EQ(0, ::stat(settingsPath().c_str(), &written));
    EXPECT_EQ(static_cast<mode_t>(S_IRUSR | S_IWUSR), written.st_mode & 07777);
}

// Other than a file at settings.xml: a folder is moved aside whole as settings.xml.unreadable
// (over an empty folder of that name), a pipe kept there, and the settings are saved. Where a
// kept one is in the way (a file where a folder must go, a folder holding something), or a link
// names a folder elsewhere, nothing is saved, moved or removed, and the log says why.
TEST_F(SettingsFileTest, FolderOrPipeAtTheFileIsKeptAside) {
    const std::filesystem::path kept = settingsPath().string() + ".unreadable";
    const std::filesystem::path elsewhere = folder / "elsewhere";
    // What already occupies the kept path before the save.
    enum class Earlier { None, EmptyFolder, File, FullFolder };
    struct Case {
        const char* what;
        const char* atPath;   // "folder", "pipe" or "link"
        Earlier earlier;
        bool saved;
    };
    const Case cases[] = {
        {"folder", "folder", Earlier::None, true},
        {"folder over an empty kept folder", "folder", Earlier::EmptyFolder, true},
        {"folder, a kept file in the way", "folder", Earlier::File, false},
        {"folder, a kept folder holding a file in the way", "folder", Earlier::FullFolder, false},
        {"pipe", "pipe", Earlier::None, true},
        {"link to a folder elsewhere", "link", Earlier::None, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the whole data folder, so no kept entry carries over from the previous case.
        std::filesystem::remove_all(settingsPath().parent_path());
        std::filesystem::remove_all(elsewhere);
        const std::string at = c.atPath;
        std::filesystem::create_directories(settingsPath().parent_path());
        if (at == "pipe") {
            ASSERT_EQ(0, ::mkfifo(settingsPath().c_str(), 0600));
        } else if (at == "link") {
            writeWholeFile(elsewhere / "inner.xml", "mine");
            // The link points to a real folder outside the data folder; it is not followed or
            // moved.
            std::filesystem::create_directory_symlink(elsewhere, settingsPath());
        } else {
            writeWholeFile(settingsPath() / "inner.xml", "mine");
        }
        if (c.earlier == Earlier::EmptyFolder)
            std::filesystem::create_directory(kept);
        if (c.earlier == Earlier::File)
            writeWholeFile(kept, "earlier");
        if (c.earlier == Earlier::FullFolder)
            writeWholeFile(kept / "inner.xml", "earlier");

        // Only the outcome is checked, not the specific reason, apart from the shared prefix of
        // the message.
        const CapturedOutput logged = captureOutput([] { writeSettingsFile(VexalPreview()); });
        if (c.saved) {
            EXPECT_EQ("[warning] Application Settings xml file could not be read; it was kept as " + kept.string() +
                          " and replaced by the current settings\n",
                      logged.out);
            EXPECT_EQ("", logged.err);
            EXPECT_EQ(defaultSettingsFile, readWholeFile(settingsPath()));
            // A pipe is moved as a pipe; a folder is moved with its content.
            if (at == "pipe") {
                EXPECT_TRUE(std::filesystem::is_fifo(kept));
            } else {
                EXPECT_EQ("mine", readWholeFile(kept / "inner.xml"));
            }
        } else {
            EXPECT_EQ("", logged.out);
            EXPECT_NE(std::string::npos, logged.err.find("Application Settings xml file not saved to ")) << logged.err;
            EXPECT_EQ("mine", readWholeFile(settingsPath() / "inner.xml"));
            // In a refused case, a link is still a link and a folder is still a folder.
            EXPECT_EQ(at == "link", std::filesystem::is_symlink(settingsPath()));
            if (c.earlier != Earlier::None) {
                // Whatever was at the kept path is left untouched.
                EXPECT_EQ("earlier", readWholeFile(c.earlier == Earlier::File ? kept : kept / "inner.xml"));
            }
        }
    }
}

// A save that fails part-way, on a full disk or past a file-size limit, keeps the old file
// whole, leaves nothing beside it and is logged with the reason; once there is room the next
// save works.
TEST_F(SettingsFileTest, FailedSaveKeepsTheOldFileAndIsLogged) {
    // One pass fills a small disk, the other sets a file-size limit. Both must fail the same way.
    for (const bool fullDisk : {false, true}) {
        SCOPED_TRACE(fullDisk ? "full disk" : "file-size limit");
        const std::filesystem::path data = settingsPath().parent_path();
        std::filesystem::create_directories(data);
        std::unique_ptr<SmallDisk> disk;
        if (fullDisk) {
            // A 64 KiB filesystem mounted on the data folder. The pass is skipped if the process
            // may not mount one.
            disk = std::make_unique<SmallDisk>(data.string(), 64 * 1024);
            if (!disk->mounted)
                GTEST_SKIP() << "this process may not mount a filesystem";
        }
        // Writes the default file first, so there is an old file that must survive.
        writeSettingsFile(VexalPreview());
        ASSERT_EQ(defaultSettingsFile, readWholeFile(settingsPath()));

        // Longer than the room left: the new document cannot be written whole.
        VexalPreview changed;
        setEveryField(changed);
        // 4000 characters is more than the 1024-byte limit.
        changed.RecordingPath = std::string(4000, 'x');
        std::string logged;
        {
            // Declared inside this block, so the limit object is gone before the final save.
            std::unique_ptr<FileSizeLimit> limit;
            if (fullDisk) {
                std::ofstream filler(data / "filler", std::ios::binary);
                const std::string block(4096, 'f');
                // Writes 4096-byte blocks until a write fails, which leaves no room on the disk.
                while (filler.write(block.data(), block.size())) {
                }
            } else {
                limit = std::make_unique<FileSizeLimit>(1024);
            }
            testing::internal::CaptureStderr();
            writeSettingsFile(changed);
            logged = testing::internal::GetCapturedStderr();
        }
        EXPECT_EQ(defaultSettingsFile, readWholeFile(settingsPath()));
        EXPECT_NE(std::string::npos, logged.find("Application Settings xml file not saved")) << logged;
        // The message must give the system's reason: ENOSPC for a full disk, EFBIG for the size
        // limit.
        EXPECT_NE(std::string::npos, logged.find(std::strerror(fullDisk ? ENOSPC : EFBIG))) << logged;
        // Removes the filler before listing, so that only files left by the save would show up.
        std::filesystem::remove(data / "filler");
        std::vector<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(data)) left.push_back(entry.path().filename());
        // The failed save must leave no temporary file next to the old one.
        EXPECT_EQ(left, std::vector<std::string>{"settings.xml"});

        // With room again, and the limit gone, the same settings save and read back unchanged.
        writeSettingsFile(changed);
        VexalPreview read;
        readInto(read);
        expectSameSettings(changed, read);
    }
}

}  // namespace
