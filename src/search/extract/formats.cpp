// The kind of a document from its leading bytes.

#include "search/extract/formats.h"

#include "search/extract/image_kind.h"

namespace mildas::extract {

Kind DetectKind(std::string_view head) noexcept {
    auto starts = [&](std::string_view magic) { return head.substr(0, magic.size()) == magic; };
    if (starts("%PDF-")) {
        return Kind::Pdf;
    }
    if (starts(std::string_view("PK\x03\x04", 4))) {
        return Kind::Zip;
    }
    if (starts("{\\rtf")) {
        return Kind::Rtf;
    }
    if (starts(std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) {
        return Kind::Ole2;
    }
    if (starts("\xFF\xFE")) {
        return Kind::Utf16Le;
    }
    if (starts("\xFE\xFF")) {
        return Kind::Utf16Be;
    }
    if (IsImageHead(head)) {
        return Kind::Image;
    }
    return Kind::None;
}

} // namespace mildas::extract
