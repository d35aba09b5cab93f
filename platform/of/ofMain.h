// Toolkit subset: every header of platform/of in one include, as the application (VexalPreview.h)
// and the GL tests use it.
#pragma once
#include "ofConstants.h"
#include "ofTypes.h"
#include "ofLog.h"
#include "ofThread.h"
#include "ofFileUtils.h"
#include "ofSystemUtils.h"
#include "ofPixels.h"
#include "ofImage.h"
#include "ofBaseApp.h"
#include "ofAppRunner.h"
#include "ofTexture.h"
#include "ofFbo.h"
#include "ofGraphics.h"
