#pragma once
// What the results of a search show of a body hit: the text around the
// first match, the match itself apart, and where in the document it lies
// (a line of plain text, a page of a PDF, a slide, a sheet).
//
// Extracted text marks where each page, slide or sheet begins with a line
// holding only a form feed (0x0C); a sheet's next line is its name. The
// place of a hit is counted from these marks, or from the line breaks of
// plain text.

#include "search/body_search.h"
#include "search/hit.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mildas::search {

// The snippet of a match at [at, at + length) of window, bytes of a body
// that end where the body ends (or at its 0x1A) or anywhere after the
// context wanted. start, at most at, is where a character begins: code page
// 932 cannot be read backwards. Only the bytes from start are looked at.
Snippet MakeSnippet(std::string_view window, std::size_t start, std::size_t at, std::size_t length,
                    Encoding encoding, std::size_t chars = kSnippetChars);

// Where a character of code page 932 text begins at most maxBack bytes
// before at, walking by whole characters from sync, a position known to
// begin one (at most at).
std::size_t Cp932CharStart(std::string_view bytes, std::size_t sync, std::size_t at,
                           std::size_t maxBack);

// Counts the place over the consecutive bytes of a body, fed in pieces.
class PlaceCounter final {
  public:
    explicit PlaceCounter(HitPlace::Unit unit) : unit_(unit) {}
    void Feed(std::string_view bytes);
    // Bytes just before the counted ones: they decide whether the next byte
    // follows a CR and whether it begins a line, as if they had been fed,
    // but count no line break or page mark.
    void Skip(std::string_view bytes);
    // The place of the next byte to be fed.
    HitPlace Place() const;
    // Line: the line breaks counted so far. AddBreaks adds those of the
    // bytes before, counted elsewhere (the parts of one body counted apart
    // and joined: each part skips the byte before it).
    int Breaks() const { return breaks_; }
    void AddBreaks(int n) { breaks_ += n; }

  private:
    void FeedLines(std::string_view bytes);
    void FeedMarks(std::string_view bytes);
    void Step(unsigned char b);

    HitPlace::Unit unit_;
    int breaks_ = 0; // Line: line breaks so far
    bool lastCr_ = false;
    int marks_ = 0; // Page, Slide, Sheet: page marks so far
    bool atLineStart_ = true;
    enum class Name : unsigned char { No, SkipBreak, Reading } name_ = Name::No;
    std::string sheet_; // the name of the current sheet, as far as it was read
};

// The place of the byte at offset `at` of body.
HitPlace PlaceAt(std::string_view body, std::size_t at, HitPlace::Unit unit);
// The same in a window of a body whose first byte's place counter holds.
HitPlace PlaceFrom(PlaceCounter counter, std::string_view window, std::size_t at);

// The snippet of a match at [at, at + length) of window, bytes of a body
// whose first byte begins a character or lies well before the context
// wanted; encoding: that of the match's form, none when its bytes read the
// same in both (the text around then tells). The place is left unknown.
Snippet SnippetOfMatch(std::string_view window, std::size_t at, std::size_t length,
                       std::optional<Encoding> encoding);

// Where the first match of a search text lies in a body (up to its first
// 0x1A), by the rules of the body test: the snippet taken from the bytes the
// test read. Nothing when the body holds no match.
std::optional<Snippet> LocateInStream(const detail::ReadFn& read, std::string_view cp932Text,
                                      bool matchCase, HitPlace::Unit unit,
                                      Forms forms = Forms::Both);
std::optional<Snippet> LocateInBody(std::string_view body, std::string_view cp932Text,
                                    bool matchCase, HitPlace::Unit unit, Forms forms = Forms::Both);

} // namespace mildas::search
