/*
 * Takes an EQ field's instruction apart into base text and reading, byte by byte; the characters
 * it compares with are all ASCII, so UTF-8 text passes through whole. The parser finds the
 * overstrike switch, has SkipSwitches step to its opening bracket and Arguments cut the list
 * there, then runs the same two helpers again on an argument that starts with \s.
 */
#include "search/extract/ruby_field.h"

#include <vector>

namespace mildas::extract {

namespace {

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') {
        s.remove_prefix(1);
    }
    while (!s.empty() && s.back() == ' ') {
        s.remove_suffix(1);
    }
    return s;
}

// Skips switches (a backslash, letters, an optional number) and spaces.
std::size_t SkipSwitches(std::string_view s, std::size_t i) {
    for (;;) {
        while (i < s.size() && s[i] == ' ') {
            ++i;
        }
        // A backslash before anything but a letter is no switch: the skip ends there and returns
        // its index. At the end of the text the result is s.size(), so callers test it before
        // indexing.
        if (i + 1 < s.size() && s[i] == '\\' && IsLetter(s[i + 1])) {
            i += 2;
            while (i < s.size() && IsLetter(s[i])) {
                ++i;
            }
            while (i < s.size() && s[i] == ' ') {
                ++i;
            }
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
                ++i;
            }
            continue;
        }
        return i;
    }
}

// The arguments of the parenthesised list at s[open], split at the commas
// of its own level; false when the list is not closed.
bool Arguments(std::string_view s, std::size_t open, std::vector<std::string>& args) {
    int depth = 0;
    std::string current;
    for (std::size_t i = open; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '\\' && i + 1 < s.size() && !IsLetter(s[i + 1])) {
            if (depth > 1) {
                current += c;
            }
            current += s[++i]; // an escaped comma, bracket or backslash
            continue;
        }
        if (c == '(') {
            if (depth++ == 0) {
                continue;
            }
        } else if (c == ')') {
            if (--depth == 0) {
                args.push_back(current);
                return true;
            }
        } else if (c == ',' && depth == 1) {
            args.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // By now args may hold parts cut before the text ran out, so it is of use only when the result
    // is true.
    return false;
}

} // namespace

bool ParseRubyField(std::string_view in, RubyField& out) {
    in = Trim(in);
    if (in.size() < 3 || (in[0] != 'E' && in[0] != 'e') || (in[1] != 'Q' && in[1] != 'q') ||
        (in[2] != ' ' && in[2] != '\\')) {
        return false;
    }
    // The overstrike switch: \o, perhaps followed by an alignment switch.
    std::size_t o = std::string_view::npos;
    for (std::size_t i = 2; i + 1 < in.size(); ++i) {
        // A letter right after \o makes it the start of a longer switch name, so the search goes
        // on.
        if (in[i] == '\\' && (in[i + 1] == 'o' || in[i + 1] == 'O') &&
            (i + 2 == in.size() || !IsLetter(in[i + 2]))) {
            o = i;
            break;
        }
    }
    if (o == std::string_view::npos) {
        return false;
    }
    const std::size_t open = SkipSwitches(in, o);
    std::vector<std::string> args;
    if (open >= in.size() || in[open] != '(' || !Arguments(in, open, args)) {
        return false;
    }
    // Up to here a false result leaves out untouched; from here on it is overwritten, even when
    // the result is false for want of a base.
    out = {};
    for (const std::string& arg : args) {
        const std::string_view a = Trim(arg);
        if (a.size() >= 2 && a[0] == '\\' && (a[1] == 's' || a[1] == 'S')) {
            // The reading: \s with its raise, then its own parenthesised text.
            const std::size_t paren = SkipSwitches(a, 0);
            std::vector<std::string> inner;
            if (paren < a.size() && a[paren] == '(' && Arguments(a, paren, inner)) {
                for (const std::string& part : inner) {
                    out.reading += part;
                }
            }
        } else {
            out.base += a;
        }
    }
    return !out.base.empty();
}

} // namespace mildas::extract
