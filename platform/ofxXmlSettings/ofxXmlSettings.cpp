#include "ofxXmlSettings.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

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
    return doc.LoadFile(path);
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
