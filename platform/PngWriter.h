// Writes a frame read back from OpenGL to a PNG file. The file appears whole or not at all: the
// image goes to a temporary file beside it, which is then renamed over the target.
#pragma once

#include <string>

#include "platform/EGLContexts.h"

// image holds RGBA rows bottom-up, as OpenGL gives them; the file holds them top-down. False
// with the reason in error (and no file left behind) when the image is malformed or the file
// cannot be written.
bool VGWritePNG(const std::string& path, const VGRGBAImage& image, std::string& error);
