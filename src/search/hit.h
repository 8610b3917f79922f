#pragma once
// What the results of a search show of a body hit: the text around its
// first match and where in the document it lies.

#include <cstddef>
#include <string>

namespace mildas::search {

struct HitPlace {
    enum class Unit : unsigned char { None, Line, Page, Slide, Sheet };
    Unit unit = Unit::None;
    int number = 0;   // the line, page, slide or sheet, from 1; 0: not known
    std::string name; // a sheet's name (UTF-8)
    bool operator==(const HitPlace&) const = default;
};

// The text around a match, UTF-8: at most the given number of characters
// before and after it, cut on character boundaries. Each line break (CR LF,
// CR, LF) reads "⏎", a page mark line is left out, other control
// characters read as a space.
struct Snippet {
    std::string before, match, after;
    HitPlace place;
    bool operator==(const Snippet&) const = default;
};

constexpr std::size_t kSnippetChars = 40;

enum class Encoding : unsigned char { Cp932, Utf8 };

} // namespace mildas::search
