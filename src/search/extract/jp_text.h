#pragma once
// Text in the Japanese encodings that are not UTF-16: strict tests that tell
// EUC-JP and ISO-2022-JP (JIS) from UTF-8 and code page 932 by their bytes,
// and a decoder of any of them to UTF-8, fed in pieces.

#include "search/extract/formats.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace mildas::extract {

enum class Encoding : unsigned char {
    Utf8,
    Cp932, // Shift_JIS as written on Windows
    EucJp, // decoded as eucJP-ms, whose table agrees with code page 932
    Jis,   // ISO-2022-JP, JIS X 0201 kana and JIS X 0212 included
    Cp1252,
};

// Whether bytes are well-formed UTF-8 (a sequence cut by the end of bytes
// counts as well-formed: bytes may be the head of a longer file).
bool IsUtf8(std::string_view bytes) noexcept;

// Whether bytes are ISO-2022-JP: only 7-bit bytes, at least one switch to a
// double-byte set, every double-byte character two bytes of 0x21..0x7E, no
// control byte but tab and form feed inside a double-byte run, and no
// unknown escape sequence.
bool IsJis(std::string_view bytes) noexcept;

// Whether bytes are EUC-JP and not plausible as UTF-8 or code page 932: every
// byte from 0x80 on is part of a well-formed EUC-JP character, there are
// some, kana or Japanese punctuation make a fair share of them (as in any
// Japanese prose; a code page 932 file of half-width kana read as EUC-JP
// makes kanji only), and read as code page 932 the bytes would be mostly
// half-width kana.
bool IsEucJp(std::string_view bytes) noexcept;

// The encoding of Japanese text found from its first bytes: UTF-8 when they
// are well-formed UTF-8, JIS or EUC-JP when the strict tests above say so,
// otherwise code page 932.
Encoding GuessEncoding(std::string_view head) noexcept;

// The encoding named by a charset label of HTML or XML (case ignored), or
// false for a label that is not one of ours.
bool EncodingOfLabel(std::string_view label, Encoding& encoding) noexcept;

// Decodes bytes to well-formed UTF-8 in pieces of any size; a character cut
// by the end of a piece waits for the next. Bytes that are no character
// become U+FFFD.
class Decoder final {
  public:
    explicit Decoder(Encoding encoding);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void Feed(std::string_view bytes, std::string& out);
    // The end of the input: a cut character becomes U+FFFD.
    void End(std::string& out);

  private:
    void Utf8(std::string_view bytes, std::string& out);
    void Convert(std::string_view bytes, std::string& out, bool end);
    void JisToEuc(std::string_view bytes, std::string& out);

    Encoding encoding_;
    void* cd_ = nullptr;  // iconv_t, from the encoding to UTF-8
    std::string pending_; // bytes of a character cut by the end of a piece
    std::string euc_;     // JIS input as EUC-JP bytes, before iconv
    // JIS state: the set shown by the last escape, and an escape or a
    // double-byte character not yet complete.
    enum class JisSet : unsigned char { Ascii, Kana, Jis0208, Jis0212 };
    JisSet set_ = JisSet::Ascii;
    bool shiftOut_ = false;
    std::string jisPending_;
};

// Plain text in EUC-JP or JIS: CR, LF and CR LF end lines.
std::unique_ptr<Parser> MakeJpTextParser(TextSink& sink, Encoding encoding);

} // namespace mildas::extract
