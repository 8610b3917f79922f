#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <iconv.h>
#include <stdexcept>
#include <vector>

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

    // Converts all of in into at most room bytes: the bytes written, or -1
    // when in is not whole text of the encoding (or needs more room).
    long Whole(const char* in, std::size_t n, char* out, std::size_t room) {
        Reset();
        char* src = const_cast<char*>(in);
        char* dst = out;
        if (iconv(cd_, &src, &n, &dst, &room) == static_cast<std::size_t>(-1) || n != 0) {
            return -1;
        }
        return dst - out;
    }

  private:
    iconv_t cd_;
};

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

namespace {

// Code page 932 decoded through tables made once from iconv's own mapping
// of every one- and two-byte sequence: the text iconv gives, without a
// conversion descriptor for each thread (opening one takes a process-wide
// lock, and the search's worker threads are made afresh for each search).
// An entry holds up to three UTF-8 bytes (code page 932 lies in the BMP)
// and their count in the top byte; 0: no character.
class Cp932Decoder {
  public:
    static const Cp932Decoder& Get() {
        static const Cp932Decoder decoder;
        return decoder;
    }

    // The entry of the character at s[i], and its length in bytes; 0 for a
    // byte that begins none.
    std::uint32_t At(std::string_view s, std::size_t i, std::size_t& length) const noexcept {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80 && i + 1 < s.size()) {
            const std::uint32_t e =
                double_[(b - 0x80u) * 256u + static_cast<unsigned char>(s[i + 1])];
            if (e != 0) {
                length = 2;
                return e;
            }
        }
        length = 1;
        return single_[b];
    }
    // Whether every byte below 0x80 stands for itself.
    bool AsciiSame() const noexcept { return asciiSame_; }

  private:
    Cp932Decoder() {
        Converter c("UTF-8", "CP932");
        // The UTF-8 of bytes iconv reads as one character, all of them.
        auto decode = [&](const char* bytes, std::size_t n) -> std::uint32_t {
            char out[4];
            const long got = c.Whole(bytes, n, out, sizeof out);
            if (got <= 0 || got > 3) {
                return 0;
            }
            const auto lead = static_cast<unsigned char>(out[0]);
            const long chars = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : 3;
            if (chars != got) {
                return 0; // more than one character
            }
            std::uint32_t e = static_cast<std::uint32_t>(got) << 24;
            for (long k = 0; k < got; ++k) {
                e |= static_cast<std::uint32_t>(static_cast<unsigned char>(out[k])) << (8 * k);
            }
            return e;
        };
        for (unsigned b = 0; b < 256; ++b) {
            const char one = static_cast<char>(b);
            single_[b] = decode(&one, 1);
            asciiSame_ = asciiSame_ && (b >= 0x80 || single_[b] == (1u << 24 | b));
        }
        // Only lead bytes begin a pair, and only 0x40-0xFC follow one; the
        // table is made at the first conversion, so no more is asked of iconv.
        for (unsigned b = 0x80; b < 256; ++b) {
            if (single_[b] != 0 || !IsLeadByte(static_cast<unsigned char>(b))) {
                continue;
            }
            for (unsigned t = 0x40; t <= 0xFC; ++t) {
                const char two[2] = {static_cast<char>(b), static_cast<char>(t)};
                double_[(b - 0x80u) * 256u + t] = decode(two, 2);
            }
        }
    }

    std::array<std::uint32_t, 256> single_{};
    bool asciiSame_ = true;
    std::vector<std::uint32_t> double_ = std::vector<std::uint32_t>(128 * 256, 0);
};

} // namespace

std::string ToUtf8(std::string_view cp932) {
    const Cp932Decoder& d = Cp932Decoder::Get();
    std::string out;
    out.reserve(cp932.size() * 3 / 2);
    for (std::size_t i = 0; i < cp932.size();) {
        const auto b = static_cast<unsigned char>(cp932[i]);
        if (b < 0x80 && d.AsciiSame()) {
            // ASCII runs as they stand.
            std::size_t j = i + 1;
            while (j < cp932.size() && static_cast<unsigned char>(cp932[j]) < 0x80) {
                ++j;
            }
            out.append(cp932.substr(i, j - i));
            i = j;
            continue;
        }
        std::size_t length = 1;
        const std::uint32_t e = d.At(cp932, i, length);
        if (e == 0) {
            out += "\xEF\xBF\xBD"; // no character: one byte replaced
        } else {
            const std::size_t n = e >> 24;
            for (std::size_t k = 0; k < n; ++k) {
                out += static_cast<char>((e >> (8 * k)) & 0xFF);
            }
        }
        i += length;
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
