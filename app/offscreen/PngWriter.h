// Writes a frame read back from OpenGL to a PNG file. The file appears whole or not at all: it
// is written through the atomic key-file writer (a temporary file beside it, then a rename).
#pragma once

#include <string>

#include "app/offscreen/OffscreenGLContext.h"

// image holds RGBA rows bottom-up, as OpenGL gives them; the file holds them top-down. Missing
// folders are made. False with the reason in error (and no file left behind) when the image is
// malformed or the file cannot be written.
bool VGWritePNG(const std::string& path, const VGRGBAImage& image, std::string& error);
