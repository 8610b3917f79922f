/*
 * Builds the lines of extracted text, deciding about spaces late: a gap is only remembered, and
 * becomes a byte when the next visible character arrives, so none is left at a line's start or
 * end. Text applies this per code point, and Break resets the state for the next line. Output
 * gathers in one buffer that Flush hands to the callback. The destructor does not flush, so Finish
 * must be called last.
 */
#include "search/extract/text_sink.h"

namespace mildas::extract {

namespace {

constexpr std::size_t kFlushAt = 64 * 1024;

// The code point starting at s[i] and its length; a malformed sequence counts
// as one byte of no script.
char32_t DecodeAt(std::string_view s, std::size_t i, std::size_t& len) noexcept {
    const auto b = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b < 0x80) {
        return b;
    }
    const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    if (need == 0 || i + need > s.size()) {
        return 0xFFFD;
    }
    // Keeps the lead byte's payload bits: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4. E3 81
    // 82 gives 0x3, then 0xC1, then 0x3042.
    char32_t c = b & (0x3F >> (need - 1));
    for (std::size_t k = 1; k < need; ++k) {
        const auto t = static_cast<unsigned char>(s[i + k]);
        if ((t & 0xC0) != 0x80) {
            return 0xFFFD;
        }
        c = (c << 6) | (t & 0x3F);
    }
    len = need;
    return c;
}

} // namespace

bool IsCjk(char32_t c) noexcept {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

void AppendUtf8(std::string& out, char32_t c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
        c = 0xFFFD;
    }
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

TextSink::TextSink(Write write) : write_(std::move(write)) {
    // Put appends before it tests the size; Text adds at most 4 bytes at a time, so the buffer
    // peaks at 65539, within the reserve.
    buffer_.reserve(kFlushAt + 8);
}

TextSink::~TextSink() = default;

void TextSink::Put(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kFlushAt) {
        Flush();
    }
}

void TextSink::Flush() {
    if (!failed_ && !buffer_.empty() && !write_(buffer_)) {
        // Later flushes skip the callback but still count and clear, so the buffer stays bounded.
        failed_ = true;
    }
    written_ += buffer_.size();
    buffer_.clear();
}

void TextSink::Text(std::string_view utf8) {
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t len = 1;
        const char32_t c = DecodeAt(utf8, i, len);
        if (c <= 0x20 || c == 0x7F) {
            // Spaces and control bytes: a gap between words.
            if (lineStarted_ && gap_ == Gap::None) {
                gap_ = Gap::Hard;
            }
            i += len;
            continue;
        }
        const bool cjk = IsCjk(c);
        if (gap_ == Gap::Hard || (gap_ == Gap::Soft && !cjk && !lastCjk_)) {
            Put(" ");
        }
        gap_ = Gap::None;
        Put(utf8.substr(i, len));
        lineStarted_ = true;
        lastCjk_ = cjk;
        i += len;
    }
}

void TextSink::Char(char32_t c) {
    std::string s;
    AppendUtf8(s, c);
    Text(s);
}

void TextSink::Space() {
    if (lineStarted_) {
        gap_ = Gap::Hard;
    }
}

void TextSink::SoftSpace() {
    if (lineStarted_ && gap_ == Gap::None) {
        gap_ = Gap::Soft;
    }
}

void TextSink::Break() {
    if (lineStarted_) {
        Put("\r\n");
    }
    lineStarted_ = false;
    lastCjk_ = false;
    gap_ = Gap::None;
}

void TextSink::PageMark() {
    Break();
    // Bypasses Text, which would turn the form feed into a gap; lineStarted_ stays false, so a
    // following Break adds no empty line.
    Put("\f\r\n");
}

bool TextSink::Finish() {
    Break();
    Flush();
    return !failed_;
}

} // namespace mildas::extract
