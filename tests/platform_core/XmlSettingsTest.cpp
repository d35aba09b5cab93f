// The XML settings layer against real files: the printed form, round trips, the getters'
// conversions, paths of tags, and what it refuses to load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestHelpers.h"
#include "ofxXmlSettings.h"

// addTag on an empty document returns 0, the new root's index among tags of that name; each
// setValue below then targets that root.
TEST(XmlSettings, WrittenDocumentPrintsInTheSettingsForm) {
    TemporaryFolder folder;
    ofxXmlSettings xml;
    EXPECT_EQ(xml.addTag("VexalPreview"), 0);
    // Special characters in text are written as entities, and a bool is written as 1.
    xml.setValue("VexalPreview:SelectedReceiverFamily", std::string("Cam & <Co> \"1\""), 0);
    xml.setValue("VexalPreview:YAxisInverted", true, 0);
    xml.setValue("VexalPreview:GridRow", -2, 0);
    xml.setValue("VexalPreview:RecordingPath", std::string(""), 0);
    // Doubles print with nine decimals, so a widened float shows its binary error: 29.97f prints
    // as 29.969999313, while 30.0f is exact.
    xml.setValue("VexalPreview:VideoRecordingFPS", static_cast<double>(29.97f), 0);
    xml.setValue("VexalPreview:Thirty", static_cast<double>(30.0f), 0);
    // Saved through the TinyXML document itself: four spaces per level and a final newline.
    ASSERT_TRUE(xml.doc.SaveFile(folder / "settings.xml"));

    EXPECT_EQ(readWholeFile(folder / "settings.xml"),
              "<VexalPreview>\n"
              "    <SelectedReceiverFamily>Cam &amp; &lt;Co&gt; &quot;1&quot;</SelectedReceiverFamily>\n"
              "    <YAxisInverted>1</YAxisInverted>\n"
              "    <GridRow>-2</GridRow>\n"
              "    <RecordingPath></RecordingPath>\n"
              "    <VideoRecordingFPS>29.969999313</VideoRecordingFPS>\n"
              "    <Thirty>30.000000000</Thirty>\n"
              "</VexalPreview>\n");
}

// Entities, both quote kinds, double spaces and a trailing space must all come back unchanged.
TEST(XmlSettings, ValuesSurviveARoundTrip) {
    TemporaryFolder folder;
    const std::string text = "C:\\out & <shots> \"q\"  'two  spaces' ";
    {
        ofxXmlSettings xml;
        xml.addTag("VexalPreview");
        xml.setValue("VexalPreview:RecordingPath", text, 0);
        xml.setValue("VexalPreview:Empty", std::string(""), 0);
        xml.setValue("VexalPreview:Fps", static_cast<double>(29.97f), 0);
        xml.setValue("VexalPreview:Width", 1920, 0);
        // The block ends the writer before the reader opens the file.
        xml.doc.SaveFile(folder / "s.xml");
    }
    ofxXmlSettings xml;
    ASSERT_TRUE(xml.loadFile(folder / "s.xml"));
    EXPECT_EQ(xml.addTag("VexalPreview"), 1);   // after the file's own root
    ASSERT_TRUE(xml.pushTag("VexalPreview", 0));
    EXPECT_EQ(xml.getValue("RecordingPath", std::string("default")), text);
    // An empty text reads as the default, not as an empty string.
    EXPECT_EQ(xml.getValue("Empty", std::string("Hap")), "Hap");
    // The nine-decimal text narrows back to the same float.
    EXPECT_EQ(static_cast<float>(xml.getValue("Fps", 30.0)), 29.97f);
    EXPECT_EQ(xml.getValue("Width", 0), 1920);
    // popTag returns the new depth, 0 at the document.
    EXPECT_EQ(xml.popTag(), 0);
    // Without pushTag a full path starts at the document, and the index picks among tags named by
    // its first step.
    EXPECT_EQ(xml.getValue("VexalPreview:Width", 0, 0), 1920);
    EXPECT_EQ(xml.getValue("VexalPreview:Width", 7, 1), 7);   // the second root is empty
}

// Numbers convert as atoi and atof would: leading digits count, trailing junk is dropped, a text
// without digits gives 0 and not the default, and an int read of 2.5x stops at the point.
TEST(XmlSettings, GettersConvertLikeTheCFunctionsAndFallBack) {
    TemporaryFolder folder;
    writeWholeFile(folder / "s.xml",
              "<Root>\n"
              "  <Digits>12abc</Digits>\n"
              "  <Letters>abc</Letters>\n"
              "  <Negative>-7</Negative>\n"
              "  <Real>2.5x</Real>\n"
              "  <Empty></Empty>\n"
              "  <SelfClosed/>\n"
              "  <Twice>first</Twice>\n"
              "  <Twice>second</Twice>\n"
              "  <Outer><Inner>deep</Inner></Outer>\n"
              "</Root>\n");
    ofxXmlSettings xml;
    ASSERT_TRUE(xml.loadFile(folder / "s.xml"));
    ASSERT_TRUE(xml.pushTag("Root"));
    EXPECT_EQ(xml.getValue("Digits", 5), 12);
    EXPECT_EQ(xml.getValue("Letters", 5), 0);
    EXPECT_EQ(xml.getValue("Letters", 5.0), 0.0);
    EXPECT_EQ(xml.getValue("Negative", 5), -7);
    EXPECT_EQ(xml.getValue("Real", 1.0), 2.5);
    EXPECT_EQ(xml.getValue("Real", 1), 2);
    // Empty, self-closed and absent tags alike give the default for every type.
    for (const char* tag : {"Empty", "SelfClosed", "Missing"}) {
        EXPECT_EQ(xml.getValue(tag, 1), 1) << tag;
        EXPECT_EQ(xml.getValue(tag, 30.0), 30.0) << tag;
        EXPECT_EQ(xml.getValue(tag, std::string("Hap")), "Hap") << tag;
    }
    // Index 0 is the first tag of a name, 1 the next; a colon steps into children.
    EXPECT_EQ(xml.getValue("Twice", std::string()), "first");
    EXPECT_EQ(xml.getValue("Twice", std::string(), 1), "second");
    EXPECT_EQ(xml.getValue("Outer:Inner", std::string()), "deep");

    EXPECT_TRUE(xml.tagExists("Empty"));
    EXPECT_TRUE(xml.tagExists("Twice", 1));
    // Two Twice tags have indexes 0 and 1 only.
    EXPECT_FALSE(xml.tagExists("Twice", 2));
    EXPECT_FALSE(xml.tagExists("Missing"));
    EXPECT_TRUE(xml.tagExists("Outer:Inner"));
    EXPECT_FALSE(xml.pushTag("Missing"));
}

// Missing tags along the path are created, and a second setValue on the same path replaces the
// text, int 1 becoming two, instead of adding a tag.
TEST(XmlSettings, SetValueReplacesAnExistingTextAndBuildsMissingPaths) {
    ofxXmlSettings xml;
    EXPECT_EQ(xml.setValue("A:B:C", 1, 0), 0);   // creates A, B and C
    EXPECT_EQ(xml.setValue("A:B:C", std::string("two"), 0), 0);
    EXPECT_EQ(xml.getValue("A:B:C", std::string()), "two");
    EXPECT_EQ(xml.setValue("A:B", 3, 1), 1);   // no second A yet: appended
    EXPECT_EQ(xml.getValue("A:B", 0, 1), 3);
    // Two roots named A exist, so the new one gets index 2 and prints empty as <A />.
    EXPECT_EQ(xml.addTag("A"), 2);
    // Stream printing omits indents and newlines, so the whole tree compares as one string.
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    xml.doc.Accept(&printer);
    EXPECT_EQ(std::string(printer.CStr()), "<A><B><C>two</C></B></A><A><B>3</B></A><A />");
}

// Wraps inner in depth nested a tags: depth 2 around x gives <a><a>x</a></a>.
std::string nested(int depth, const std::string& inner = "") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<a>";
    text += inner;
    for (int i = 0; i < depth; ++i) text += "</a>";
    return text;
}

// Whatever the reason, a failed load leaves the document empty: nothing of a file read in part.
TEST(XmlSettings, LoadFailsOnWhatIsNoSettingsDocument) {
    TemporaryFolder folder;
    const std::string root = "<Root><Value>7</Value></Root>\n";
    writeWholeFile(folder / "empty.xml", "");
    writeWholeFile(folder / "broken.xml", "<Root><Value>2</Value><Grid");
    writeWholeFile(folder / "cut in a text.xml", "<Root><Value>7</Value><Path>/tmp/cut");
    // 65 levels is the first depth refused; the next test loads 64.
    writeWholeFile(folder / "deep.xml", nested(100000));
    writeWholeFile(folder / "just too deep.xml", nested(65));
    // A NUL byte inside a text must fail the load rather than cut the text there.
    writeWholeFile(folder / "NUL in a text.xml", std::string("<Root><Value>7</Value><Name>Se") + '\0' + "cond</Name></Root>");
    // TinyXML stops at the brackets, or at text, without an error, and would drop the rest.
    writeWholeFile(folder / "DOCTYPE declaring an entity.xml", "<!DOCTYPE Root [<!ENTITY a \"b\">]>\n" + root);
    // Nested entity declarations are refused just as the single one above.
    writeWholeFile(folder / "billion laughs.xml",
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE Root [\n <!ENTITY l \"lol\">\n <!ENTITY l2 \"&l;&l;&l;&l;\">\n"
                   " <!ENTITY l3 \"&l2;&l2;&l2;&l2;\">\n]>\n<Root><Value>&l3;</Value></Root>\n");
    // Text outside the one root element is refused on either side.
    writeWholeFile(folder / "text before the root.xml", "settings\n" + root);
    writeWholeFile(folder / "text after the root.xml", root + "more");
    // A folder named like a file must fail as well.
    std::filesystem::create_directory(folder / "folder.xml");
    // No writer: opening it must not wait for one.
    ASSERT_EQ(0, mkfifo((folder / "pipe.xml").c_str(), 0600));
    for (const char* name :
         {"missing.xml", "empty.xml", "broken.xml", "cut in a text.xml", "deep.xml", "just too deep.xml",
          "NUL in a text.xml", "DOCTYPE declaring an entity.xml", "billion laughs.xml", "text before the root.xml",
          "text after the root.xml", "folder.xml", "pipe.xml"}) {
        // Each load starts from a document that already holds a tag, so an empty document
        // afterwards shows the failed load cleared it.
        ofxXmlSettings xml;
        xml.addTag("Earlier");
        EXPECT_FALSE(xml.loadFile(folder / name)) << name;
        EXPECT_EQ(nullptr, xml.doc.FirstChild()) << name;
    }
}

// Element count and markup inside comments, CDATA, attribute values and processing instructions do
// not count toward the depth limit.
TEST(XmlSettings, LoadsWideDocumentsAndMarkupThatOnlyLooksDeep) {
    TemporaryFolder folder;
    std::string siblings, selfClosed, hidden;
    for (int i = 0; i < 2000; ++i) {
        siblings += "<Key>" + std::to_string(i) + "</Key>";
        selfClosed += "<Empty/><Spaced attribute=\"1\" />";
        hidden += "<!-- <a> --><![CDATA[<a>]]><Quoted text=\"<a>\" other='>'>x</Quoted><?pi <a>?>";
    }
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"64 deep", nested(63, "<Value>deep</Value>")},
        {"wide", "<Root>" + siblings + "<Value>deep</Value></Root>"},
        {"self-closed", "<Root>" + selfClosed + "<Value>deep</Value></Root>"},
        {"markup in comments, CDATA, quotes and instructions", "<Root>" + hidden + "<Value>deep</Value></Root>"},
        {"DOCTYPE naming the root only", "<!DOCTYPE Root>\n<Root><Value>deep</Value></Root>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(folder / "s.xml", c.text);
        ofxXmlSettings xml;
        ASSERT_TRUE(xml.loadFile(folder / "s.xml"));
        const TiXmlElement* value = nullptr;
        // Follows the first child element down each level until one has a Value child, so one
        // search fits both nested and flat cases.
        for (TiXmlElement* e = xml.doc.RootElement(); e && !value; e = e->FirstChildElement())
            value = e->FirstChildElement("Value");
        ASSERT_NE(nullptr, value);
        EXPECT_STREQ("deep", value->GetText());
    }
}

// After a byte-order mark or an XML declaration TinyXML reads UTF-8, and a lead byte there takes
// the bytes after it, markup too. Such a document that is not valid UTF-8 is refused, however
// it would nest; valid ones load, and bytes of a document with neither mark load as they are.
TEST(XmlSettings, DocumentsReadAsUtf8MustBeValidUtf8) {
    TemporaryFolder folder;
    const std::string bom = "\xEF\xBB\xBF", declaration = "<?xml version=\"1.0\"?>\n";
    std::string swallowedEnds;
    // 200000 copies: with their end tags swallowed, every copy would open one more level.
    for (int i = 0; i < 200000; ++i) swallowedEnds += "<a>\xF0</a>";
    const struct {
        const char* what;
        std::string text;
        bool loads;
        std::string value;   // of Root:Value when it loads
    } cases[] = {
        {"mark, then lead bytes before end tags", bom + "<VexalPreview>" + swallowedEnds, false, ""},
        {"declaration, then lead bytes before end tags", declaration + "<VexalPreview>" + swallowedEnds, false, ""},
        {"declaration in capitals, a lead byte before an end tag",
         "<?XML version=\"1.0\"?><Root><Value>\xF0</a></Value></Root>", false, ""},
        {"mark, valid UTF-8", bom + "<Root><Value>caf\xC3\xA9 \xF0\x9F\x8E\xA5</Value></Root>", true,
         "caf\xC3\xA9 \xF0\x9F\x8E\xA5"},
        {"declaration, valid UTF-8", declaration + "<Root><Value>\xE2\x82\xAC 5</Value></Root>", true, "\xE2\x82\xAC 5"},
        {"neither, Latin-1 bytes", "<Root><Value>caf\xE9 \xF0</Value></Root>", true, "caf\xE9 \xF0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeWholeFile(folder / "s.xml", c.text);
        ofxXmlSettings xml;
        // A refused document must be left empty, as with other failed loads.
        ASSERT_EQ(c.loads, xml.loadFile(folder / "s.xml"));
        if (!c.loads) {
            EXPECT_EQ(nullptr, xml.doc.FirstChild());
            continue;
        }
        EXPECT_EQ(c.value, xml.getValue("Root:Value", std::string()));
    }
}

TEST(XmlSettings, LineEndsOfAnyKindReadAsLineFeeds) {
    TemporaryFolder folder;
    // CR LF, a lone CR and a lone LF inside the text each become one line feed.
    writeWholeFile(folder / "s.xml", "<Root>\r\n<Text>one\r\ntwo\rthree\nfour</Text>\r\n</Root>\r\n");
    ofxXmlSettings xml;
    ASSERT_TRUE(xml.loadFile(folder / "s.xml"));
    EXPECT_EQ("one\ntwo\nthree\nfour", xml.getValue("Root:Text", std::string()));
}
