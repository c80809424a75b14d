// A minimal PNG writer for screen pictures: 8-bit RGB, one IDAT chunk compressed by zlib.
#pragma once

#include <string>
#include <vector>

namespace pictures {

// rgb: height rows of width pixels, three bytes each (red, green, blue), top row first.
// The PNG file's bytes; empty when the picture is empty or compression fails.
std::string EncodePng(const std::vector<unsigned char>& rgb, int width, int height);

} // namespace pictures
