#include "platform/text.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>
#include <stdexcept>

namespace mildas::text {

std::size_t CharLength(std::string_view s, std::size_t i) noexcept {
    if (i + 1 < s.size() && IsLeadByte(static_cast<unsigned char>(s[i]))) {
        return 2;
    }
    return 1;
}

std::string_view CutToBytes(std::string_view s, std::size_t n) noexcept {
    if (s.size() <= n) {
        return s;
    }
    std::size_t i = 0;
    while (i < n) {
        const std::size_t len = CharLength(s, i);
        if (i + len > n) {
            break;
        }
        i += len;
    }
    return s.substr(0, i);
}

std::size_t FileNameStart(std::string_view path) noexcept {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); i += CharLength(path, i)) {
        if (path[i] == '/') {
            start = i + 1;
        }
    }
    return start;
}

std::string_view FileNamePart(std::string_view path) noexcept {
    return path.substr(FileNameStart(path));
}

std::string_view FolderPart(std::string_view path) noexcept {
    return path.substr(0, FileNameStart(path));
}

void LowerInPlace(std::string& s) noexcept {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = CharLength(s, i);
        if (len == 1 && s[i] >= 'A' && s[i] <= 'Z') {
            s[i] = static_cast<char>(s[i] + ('a' - 'A'));
        }
        i += len;
    }
}

std::string Lower(std::string_view s) {
    std::string out(s);
    LowerInPlace(out);
    return out;
}

namespace {

// One conversion descriptor per direction and thread, reset before each use.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) {
            throw std::runtime_error("iconv_open failed");
        }
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts in as far as possible; on an input error returns with in
    // pointing at the offending byte and the error number.
    int Run(const char*& in, std::size_t& inLeft, std::string& out) {
        char buffer[1024];
        for (;;) {
            char* dst = buffer;
            std::size_t dstLeft = sizeof buffer;
            char* src = const_cast<char*>(in);
            const std::size_t r = iconv(cd_, &src, &inLeft, &dst, &dstLeft);
            const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
            in = src;
            out.append(buffer, static_cast<std::size_t>(dst - buffer));
            if (err == E2BIG) {
                continue;
            }
            if (err == 0) {
                // Flush any shift state (none for these encodings, but cheap).
                dst = buffer;
                dstLeft = sizeof buffer;
                iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
                out.append(buffer, static_cast<std::size_t>(dst - buffer));
            }
            return err;
        }
    }

    void Reset() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  private:
    iconv_t cd_;
};

Converter& ToUtf8Converter() {
    thread_local Converter c("UTF-8", "CP932");
    return c;
}

Converter& FromUtf8Converter() {
    thread_local Converter c("CP932", "UTF-8");
    return c;
}

std::size_t Utf8SequenceLength(unsigned char b) noexcept {
    if (b >= 0xF0 && b <= 0xF4) {
        return 4;
    }
    if (b >= 0xE0) {
        return b <= 0xEF ? 3 : 1;
    }
    if (b >= 0xC2) {
        return 2;
    }
    return 1;
}

} // namespace

std::string ToUtf8(std::string_view cp932) {
    Converter& c = ToUtf8Converter();
    c.Reset();
    std::string out;
    out.reserve(cp932.size() * 3 / 2);
    const char* in = cp932.data();
    std::size_t left = cp932.size();
    while (left > 0) {
        if (c.Run(in, left, out) == 0) {
            break;
        }
        // Invalid or incomplete character: replace one byte and go on.
        out += "\xEF\xBF\xBD";
        ++in;
        --left;
        c.Reset();
    }
    return out;
}

EncodeResult FromUtf8(std::string_view utf8) {
    Converter& c = FromUtf8Converter();
    c.Reset();
    EncodeResult result;
    const char* in = utf8.data();
    std::size_t left = utf8.size();
    while (left > 0) {
        if (c.Run(in, left, result.bytes) == 0) {
            break;
        }
        const std::size_t skip =
            std::min(left, Utf8SequenceLength(static_cast<unsigned char>(*in)));
        in += skip;
        left -= skip;
        ++result.unencodable;
        c.Reset();
    }
    return result;
}

std::optional<std::string> FromUtf8Exact(std::string_view utf8) {
    EncodeResult r = FromUtf8(utf8);
    if (!r.ok()) {
        return std::nullopt;
    }
    return std::move(r.bytes);
}

} // namespace mildas::text
