// Toolkit subset: the GL headers (through GLEW) and the window mode. Included by every GL header
// of platform/of.
#pragma once
// GL entry points come from GLEW; it must be included before any other GL header.
#include <GL/glew.h>

#include <cstdint>
#include <string>

enum ofWindowMode { OF_WINDOW = 0, OF_FULLSCREEN = 1 };
