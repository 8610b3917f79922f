#pragma once
// Image files whose text only character recognition can read, known by their
// leading bytes: PNG, JPEG, TIFF, BMP, GIF and WebP.

#include <string_view>

namespace mildas::extract {

// Whether head (the first bytes of a file, at least 12 for WebP and BMP) is
// the start of an image file of one of these formats.
bool IsImageHead(std::string_view head) noexcept;

} // namespace mildas::extract
