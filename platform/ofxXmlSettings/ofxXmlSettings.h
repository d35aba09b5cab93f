// The XML settings layer over TinyXML, as the toolkit's add-on offers it. Used by the
// application's settings file reader and writer.
#pragma once
#include <tinyxml.h>

#include <string>
#include <vector>

// Settings over a TinyXML document. Tags name elements of the current level; a tag may be a
// path "A:B", where `which` picks among the same-named elements of its first step and each
// later step takes the first element of its name.
class ofxXmlSettings {
public:
    ofxXmlSettings() = default;
    ofxXmlSettings(const ofxXmlSettings&) = delete;
    ofxXmlSettings& operator=(const ofxXmlSettings&) = delete;

    // Reads and parses the file (the path is used as given); true on success. False, with an
    // empty document, on any failure: anything but a regular file, a file over 64 MiB or holding
    // a NUL byte, elements nested more than 64 deep, a document that TinyXML reads as UTF-8 (one
    // with a byte-order mark or an XML declaration) but that is not valid UTF-8, a parse error,
    // and a document TinyXML does not read to its end (text outside the root element, a DOCTYPE
    // declaring entities or elements: none is expanded).
    bool loadFile(const std::string& path);

    // Appends an empty element at the current level; returns its index among the elements
    // of that name there.
    int addTag(const std::string& tag);
    // Makes the which-th element of that name the current level; false when there is none.
    bool pushTag(const std::string& tag, int which = 0);
    // Goes back one level; returns the new depth (0 = the document).
    int popTag();
    bool tagExists(const std::string& tag, int which = 0);

    // The element's text converted like atoi / atof; the default when the element is missing
    // or holds no text.
    int getValue(const std::string& tag, int defaultValue, int which = 0);
    double getValue(const std::string& tag, double defaultValue, int which = 0);
    std::string getValue(const std::string& tag, const std::string& defaultValue, int which = 0);

    // Replaces the element's content by the value as text, creating missing elements on the
    // path. Doubles are written in fixed notation with nine decimals. Returns the index of the
    // path's first element among the elements of its name.
    int setValue(const std::string& tag, int value, int which = 0);
    int setValue(const std::string& tag, double value, int which = 0);
    int setValue(const std::string& tag, const std::string& value, int which = 0);

    TiXmlDocument doc;

private:
    TiXmlNode* currentLevel();
    TiXmlElement* findElement(const std::string& tag, int which);
    const char* textOf(const std::string& tag, int which);
    int writeText(const std::string& tag, const std::string& text, int which);

    std::vector<TiXmlElement*> levels;
};
