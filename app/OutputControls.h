// The codec lookup of the Recording popup's Codec combo (used by the Output menu and its tests).
#pragma once
#include <vector>

#include "HapMovieRecorder.h"

class VexalPreview;

using CodecIterator = std::vector<HapCodecEntry>::const_iterator;

// The first entry of [first, last) whose display name is the application's
// VideoRecordingCodec (exact, case-sensitive), or last when none is.
CodecIterator findCodecIndex(CodecIterator first, CodecIterator last, const VexalPreview& app);
