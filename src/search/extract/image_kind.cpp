#include "search/extract/image_kind.h"

namespace mildas::extract {

bool IsImageHead(std::string_view head) noexcept {
    auto at = [&](std::size_t offset, std::string_view magic) {
        return head.size() >= offset + magic.size() && head.substr(offset, magic.size()) == magic;
    };
    using namespace std::string_view_literals;
    return at(0, "\x89PNG\r\n\x1A\n"sv) || at(0, "\xFF\xD8\xFF"sv) || at(0, "II*\0"sv) ||
           at(0, "MM\0*"sv) || at(0, "II+\0"sv) || at(0, "MM\0+"sv) || at(0, "GIF87a"sv) ||
           at(0, "GIF89a"sv) || (at(0, "RIFF"sv) && at(8, "WEBP"sv)) ||
           // BMP: "BM", the file size, then two reserved words that are zero.
           (at(0, "BM"sv) && at(6, "\0\0\0\0"sv));
}

} // namespace mildas::extract
