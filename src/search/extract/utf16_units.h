#pragma once
// UTF-16 decoding shared by the parsers of UTF-16 text, OLE2 runs and RTF's
// \uN: bytes paired into units across pieces, units into code points.

#include <string_view>

namespace mildas::extract {

// Decodes UTF-16 units into code points, pairing surrogates.
class Utf16Decoder {
  public:
    // Returns true and sets c when a code point is complete.
    bool Unit(char16_t u, char32_t& c) noexcept {
        if (u >= 0xD800 && u <= 0xDBFF) {
            high_ = u;
            return false;
        }
        if (u >= 0xDC00 && u <= 0xDFFF) {
            const char16_t h = high_;
            high_ = 0;
            if (h == 0) {
                return false;
            }
            c = 0x10000 + ((static_cast<char32_t>(h) - 0xD800) << 10) + (u - 0xDC00);
            return true;
        }
        high_ = 0;
        c = u;
        return true;
    }
    void Reset() noexcept { high_ = 0; }

  private:
    char16_t high_ = 0;
};

// Pairs bytes into UTF-16 units across pieces.
class UnitPairer {
  public:
    explicit UnitPairer(bool bigEndian) noexcept : big_(bigEndian) {}
    template <typename OnUnit> void Feed(std::string_view bytes, OnUnit&& onUnit) {
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (!haveOdd_) {
                odd_ = b;
                haveOdd_ = true;
                continue;
            }
            haveOdd_ = false;
            onUnit(static_cast<char16_t>(big_ ? (odd_ << 8) | b : (b << 8) | odd_));
        }
    }

  private:
    bool big_;
    bool haveOdd_ = false;
    unsigned char odd_ = 0;
};

} // namespace mildas::extract
