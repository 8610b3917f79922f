#pragma once
// The extracted text of a document as the body test reads it: UTF-8, one
// paragraph, cell or slide text per line, each line ended by CR LF. Control
// bytes inside the text (CR, LF, NUL, 0x1A and the rest of C0) become spaces,
// so that the body test's line rules (CR ends a line, 0x1A ends reading) see
// only the lines written here. A line holding only a form feed marks where a
// page, slide or sheet begins.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mildas::extract {

// Whether a code point is written without spaces between words (kana, kanji,
// CJK punctuation, full-width forms, hangul).
bool IsCjk(char32_t c) noexcept;

// Appends the UTF-8 form of c (U+FFFD for a surrogate or a value past U+10FFFF).
void AppendUtf8(std::string& out, char32_t c);

class TextSink final {
  public:
    // Receives the finished bytes in pieces; false stops the writing.
    using Write = std::function<bool(std::string_view)>;
    explicit TextSink(Write write);
    ~TextSink();
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    // Text of the current line (valid UTF-8 is expected; it is passed on as
    // it stands apart from the control bytes).
    void Text(std::string_view utf8);
    void Char(char32_t c);
    // A gap between words: one space, dropped at the line's start and end.
    void Space();
    // A gap where the layout broke a line: a space between two words of
    // spaced scripts, nothing next to a CJK character.
    void SoftSpace();
    // Ends the current line if it has text.
    void Break();
    // A page mark: a line holding only a form feed (0x0C), which no search
    // text holds; it starts a page, slide or sheet, and the results pane
    // counts pages by it.
    void PageMark();
    // Ends the last line and hands on everything; false if a write failed.
    bool Finish();

    bool Failed() const noexcept { return failed_; }
    std::size_t Bytes() const noexcept { return written_ + buffer_.size(); }

  private:
    enum class Gap : unsigned char { None, Soft, Hard };
    void Put(std::string_view bytes);
    void Flush();

    Write write_;
    std::string buffer_;
    std::size_t written_ = 0;
    bool lineStarted_ = false;
    bool lastCjk_ = false;
    Gap gap_ = Gap::None;
    bool failed_ = false;
};

} // namespace mildas::extract
