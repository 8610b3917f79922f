#pragma once
// Code page 932 bytes of a test's UTF-8 text; the text must be encodable.

#include "platform/text.h"

#include <string>
#include <string_view>

namespace mildas::test {

inline std::string Cp(std::string_view utf8) {
    return text::FromUtf8Exact(utf8).value();
}

// A literal is UTF-8 text, also where a QString overload is in scope.
inline std::string Cp(const char* utf8) {
    return Cp(std::string_view(utf8));
}

} // namespace mildas::test
