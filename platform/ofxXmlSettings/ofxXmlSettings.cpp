// The XML settings layer over TinyXML: loading a settings document safely, levels, and typed
// values by tag path. Used by the application's settings file reader and writer.
#include "ofxXmlSettings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// No settings document comes near these. TinyXML reads a file of any size whole and parses
// nesting by recursion, so larger files are not read and deeper documents not parsed.
constexpr off_t maxFileSize = 64 << 20;
constexpr int maxNesting = 64;

// Reads a regular file whole; false for anything else (a folder, a pipe, a device) and for a
// file too large. A pipe is opened without waiting for a writer.
bool readRegularFile(const std::string& path, std::string& text) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= maxFileSize;
    text.clear();
    char chunk[65536];
    while (ok) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got == 0)
            break;
        ok = got > 0 && text.size() + static_cast<size_t>(got) <= static_cast<size_t>(maxFileSize);
        if (ok)
            text.append(chunk, static_cast<size_t>(got));
    }
    close(fd);
    return ok;
}

// Line ends become "\n", as TinyXML's own file loading makes them.
void normaliseLineEnds(std::string& text) {
    size_t out = 0;
    for (size_t in = 0; in < text.size(); ++in) {
        if (text[in] == '\r') {
            text[out++] = '\n';
            if (in + 1 < text.size() && text[in + 1] == '\n')
                ++in;
        } else {
            text[out++] = text[in];
        }
    }
    text.resize(out);
}

// Where TinyXML starts an element: "<" followed by a letter, "_" or any byte past ASCII.
bool startsElement(const std::string& text, size_t at) {
    if (at + 1 >= text.size())
        return false;
    const unsigned char next = static_cast<unsigned char>(text[at + 1]);
    return (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '_' || next >= 127;
}

size_t skipPast(const std::string& text, size_t from, const char* end) {
    const size_t at = text.find(end, from);
    return at == std::string::npos ? text.size() : at + std::char_traits<char>::length(end);
}

// Whether TinyXML's recursion stays within maxNesting on this text. It can never nest deeper
// than the text has elements; beyond that the markup is read as TinyXML reads it: comments and
// CDATA sections, other "<!" and "<?" nodes up to their ">", quoted attribute values hiding
// "<" and ">", "/>" and "</" ending elements. Only a quote inside a "<?" or "<!" node (TinyXML
// may end a declaration past a quoted ">") leaves the reading in doubt: then it is refused.
bool nestingWithinLimit(const std::string& text) {
    int elements = 0;
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1))
        elements += startsElement(text, at) ? 1 : 0;
    if (elements <= maxNesting)
        return true;

    int depth = 0;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos) {
        if (text.compare(at, 4, "<!--") == 0) {
            at = skipPast(text, at + 4, "-->");
        } else if (text.compare(at, 9, "<![CDATA[") == 0) {
            at = skipPast(text, at + 9, "]]>");
        } else if (text.compare(at, 2, "</") == 0) {
            depth = std::max(depth - 1, 0);
            at = skipPast(text, at + 2, ">");
        } else if (!startsElement(text, at)) {
            const size_t end = std::min(text.find('>', at), text.size());
            if (text.find_first_of("\"'", at) < end)
                return false;
            at = end + 1;
        } else {
            char quote = 0;
            size_t end = at + 1;
            for (; end < text.size(); ++end) {
                const char c = text[end];
                if (quote != 0)
                    quote = c == quote ? 0 : quote;
                else if (c == '"' || c == '\'')
                    quote = c;
                else if (c == '>')
                    break;
            }
            if (end >= text.size())
                break;
            if (text[end - 1] != '/' && ++depth > maxNesting)
                return false;
            at = end + 1;
        }
    }
    return true;
}

// TinyXML reads a document as UTF-8 when it starts with a byte-order mark or holds an XML
// declaration ("<?xml" in any case) naming no other encoding, and otherwise byte by byte.
// Any declaration counts here, whatever it names.
bool readAsUtf8(const std::string& text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return true;
    for (size_t at = text.find("<?"); at != std::string::npos; at = text.find("<?", at + 2)) {
        if (at + 5 <= text.size() && std::tolower(static_cast<unsigned char>(text[at + 2])) == 'x' &&
            std::tolower(static_cast<unsigned char>(text[at + 3])) == 'm' &&
            std::tolower(static_cast<unsigned char>(text[at + 4])) == 'l')
            return true;
    }
    return false;
}

// Reading UTF-8, TinyXML takes a lead byte together with the bytes it announces, whatever they
// are, so "<" or ">" after a stray lead byte is no markup to it. In valid UTF-8 those bytes are
// continuation bytes, never markup, and the document reads as the nesting check reads it.
bool isValidUtf8(const std::string& text) {
    size_t at = 0;
    while (at < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        size_t length = 0;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        if (length == 0 || text.size() - at < length)
            return false;
        // The second byte's range also rules out overlong forms, surrogates and values past U+10FFFF.
        unsigned char lowest = 0x80, highest = 0xBF;
        if (lead == 0xE0)
            lowest = 0xA0;
        else if (lead == 0xED)
            highest = 0x9F;
        else if (lead == 0xF0)
            lowest = 0x90;
        else if (lead == 0xF4)
            highest = 0x8F;
        const unsigned char second = static_cast<unsigned char>(text[at + 1]);
        if (second < lowest || second > highest)
            return false;
        for (size_t i = 2; i < length; ++i)
            if ((static_cast<unsigned char>(text[at + i]) & 0xC0) != 0x80)
                return false;
        at += length;
    }
    return true;
}

std::vector<std::string> splitPath(const std::string& tag) {
    std::vector<std::string> steps;
    size_t start = 0;
    for (;;) {
        const size_t colon = tag.find(':', start);
        steps.push_back(tag.substr(start, colon - start));
        if (colon == std::string::npos)
            return steps;
        start = colon + 1;
    }
}

TiXmlElement* childElement(TiXmlNode* parent, const std::string& name, int which) {
    if (which < 0)
        return nullptr;
    TiXmlElement* element = parent->FirstChildElement(name);
    for (int i = 0; element && i < which; ++i)
        element = element->NextSiblingElement(name);
    return element;
}

int countChildElements(TiXmlNode* parent, const std::string& name) {
    int count = 0;
    for (TiXmlElement* e = parent->FirstChildElement(name); e; e = e->NextSiblingElement(name))
        ++count;
    return count;
}

TiXmlElement* appendElement(TiXmlNode* parent, const std::string& name) {
    return parent->LinkEndChild(new TiXmlElement(name))->ToElement();
}

}  // namespace

bool ofxXmlSettings::loadFile(const std::string& path) {
    // TinyXML collapses runs of spaces by default, which would change texts such as folder names.
    static std::once_flag keepSpaces;
    std::call_once(keepSpaces, [] { TiXmlBase::SetCondenseWhiteSpace(false); });
    levels.clear();
    doc.Clear();
    doc.ClearError();
    std::string text;
    if (!readRegularFile(path, text))
        return false;
    normaliseLineEnds(text);
    // TinyXML reads a text only up to a NUL, and would load what comes before it.
    if (text.find('\0') != std::string::npos || (readAsUtf8(text) && !isValidUtf8(text)) ||
        !nestingWithinLimit(text))
        return false;
    // Where the parse stopped; null when it ran to the end of the text.
    const char* stop = nullptr;
    bool parsed = false;
    try {
        stop = doc.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
        parsed = !doc.Error();
    } catch (const std::bad_alloc&) {
    }
    // TinyXML stops without an error where it meets what it cannot read at the document's level
    // (text, or the declarations inside a DOCTYPE's brackets), so a parse that did not reach the
    // end of the text lost what follows: no load, as for a parse error.
    if (!parsed || (stop && stop[std::strspn(stop, " \t\n")] != '\0')) {
        doc.Clear();
        doc.ClearError();
        return false;
    }
    return true;
}

TiXmlNode* ofxXmlSettings::currentLevel() {
    return levels.empty() ? static_cast<TiXmlNode*>(&doc) : levels.back();
}

int ofxXmlSettings::addTag(const std::string& tag) {
    TiXmlNode* level = currentLevel();
    const int index = countChildElements(level, tag);
    appendElement(level, tag);
    return index;
}

bool ofxXmlSettings::pushTag(const std::string& tag, int which) {
    TiXmlElement* element = childElement(currentLevel(), tag, which);
    if (!element)
        return false;
    levels.push_back(element);
    return true;
}

int ofxXmlSettings::popTag() {
    if (!levels.empty())
        levels.pop_back();
    return static_cast<int>(levels.size());
}

TiXmlElement* ofxXmlSettings::findElement(const std::string& tag, int which) {
    const std::vector<std::string> steps = splitPath(tag);
    TiXmlElement* element = childElement(currentLevel(), steps[0], which);
    for (size_t i = 1; element && i < steps.size(); ++i)
        element = childElement(element, steps[i], 0);
    return element;
}

bool ofxXmlSettings::tagExists(const std::string& tag, int which) { return findElement(tag, which) != nullptr; }

const char* ofxXmlSettings::textOf(const std::string& tag, int which) {
    TiXmlElement* element = findElement(tag, which);
    if (!element)
        return nullptr;
    const char* text = element->GetText();
    return text && *text ? text : nullptr;
}

int ofxXmlSettings::getValue(const std::string& tag, int defaultValue, int which) {
    const char* text = textOf(tag, which);
    return text ? std::atoi(text) : defaultValue;
}

double ofxXmlSettings::getValue(const std::string& tag, double defaultValue, int which) {
    const char* text = textOf(tag, which);
    return text ? std::atof(text) : defaultValue;
}

std::string ofxXmlSettings::getValue(const std::string& tag, const std::string& defaultValue, int which) {
    const char* text = textOf(tag, which);
    return text ? std::string(text) : defaultValue;
}

int ofxXmlSettings::writeText(const std::string& tag, const std::string& text, int which) {
    const std::vector<std::string> steps = splitPath(tag);
    TiXmlNode* level = currentLevel();
    int index = which;
    TiXmlElement* element = childElement(level, steps[0], which);
    if (!element) {
        index = countChildElements(level, steps[0]);
        element = appendElement(level, steps[0]);
    }
    for (size_t i = 1; i < steps.size(); ++i) {
        TiXmlElement* child = childElement(element, steps[i], 0);
        element = child ? child : appendElement(element, steps[i]);
    }
    element->Clear();
    // Even an empty text node, so that an empty value prints as <Tag></Tag>.
    element->LinkEndChild(new TiXmlText(text));
    return index;
}

int ofxXmlSettings::setValue(const std::string& tag, int value, int which) {
    return writeText(tag, std::to_string(value), which);
}

int ofxXmlSettings::setValue(const std::string& tag, double value, int which) {
    char text[512];
    std::snprintf(text, sizeof(text), "%.9f", value);
    return writeText(tag, text, which);
}

int ofxXmlSettings::setValue(const std::string& tag, const std::string& value, int which) {
    return writeText(tag, value, which);
}
