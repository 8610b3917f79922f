#include "platform/text.h"

#include <gtest/gtest.h>

#include <iconv.h>
#include <random>
#include <string>

using namespace mildas::text;

TEST(Cp932, utf8RoundTrip_keepsJapaneseAndWindowsCharacters) {
    struct Case {
        const char* utf8;
        std::string cp932;
    };
    const Case cases[] = {
        {"文書数:12", "\x95\xB6\x8F\x91\x90\x94:12"},
        {"フォルダ1", "\x83\x74\x83\x48\x83\x8B\x83\x5F"
                      "1"},
        {"ｴﾗｰ", "\xB4\xD7\xB0"},      // half-width katakana are single bytes
        {"表示", "\x95\x5C\x8E\xA6"}, // trail byte 0x5C ("\")
        {"①～", "\x87\x40\x81\x60"},  // NEC special and full-width tilde
        {"", ""},
    };
    for (const Case& c : cases) {
        const auto encoded = FromUtf8Exact(c.utf8);
        ASSERT_TRUE(encoded.has_value()) << c.utf8;
        EXPECT_EQ(*encoded, c.cp932) << c.utf8;
        EXPECT_EQ(ToUtf8(c.cp932), c.utf8);
    }
}

TEST(Cp932, fromUtf8_reportsCharactersItCannotEncode) {
    const EncodeResult r = FromUtf8("a한b😀c");
    EXPECT_EQ(r.unencodable, 2u);
    EXPECT_EQ(r.bytes, "abc");
    EXPECT_FALSE(FromUtf8Exact("x😀").has_value());
    // Broken UTF-8 is refused too, never passed through.
    EXPECT_FALSE(FromUtf8Exact("a\xFF"
                               "b")
                     .has_value());
}

TEST(Cp932, toUtf8_replacesBytesThatFormNoCharacter) {
    EXPECT_EQ(ToUtf8("a\x81"), "a\xEF\xBF\xBD"); // lead byte at the end
    EXPECT_EQ(ToUtf8("\xA0z"), "\xEF\xBF\xBDz"); // byte with no character
}

// iconv over the whole text, one byte replaced by U+FFFD where no character
// begins: the decoding ToUtf8 must give for every input.
std::string IconvToUtf8(std::string_view cp932) {
    const iconv_t cd = iconv_open("UTF-8", "CP932");
    std::string out;
    char* in = const_cast<char*>(cp932.data());
    std::size_t left = cp932.size();
    while (left > 0) {
        char buffer[4096];
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t r = iconv(cd, &in, &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
            out += "\xEF\xBF\xBD";
            ++in;
            --left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return out;
}

TEST(Cp932, toUtf8_sameAsIconvForEveryCharacterAndAnyBytes) {
    for (unsigned b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        ASSERT_EQ(ToUtf8(one), IconvToUtf8(one)) << b;
        for (unsigned t = 0; t < 256; ++t) {
            const std::string two{static_cast<char>(b), static_cast<char>(t)};
            ASSERT_EQ(ToUtf8(two), IconvToUtf8(two)) << b << " " << t;
        }
    }
    // Runs of lead bytes, trail bytes, ASCII and bytes of no character.
    const char alphabet[] = {'a',    '\\',   '~',    '\0',   '\r',   '\x40', '\x7F',
                             '\x80', '\x81', '\x82', '\x9F', '\xA0', '\xA1', '\xDF',
                             '\xE0', '\xEF', '\xFC', '\xFD', '\xFF'};
    std::mt19937 rng(932);
    for (int n = 0; n < 20000; ++n) {
        std::string s(std::uniform_int_distribution<std::size_t>(0, 24)(rng), ' ');
        for (char& c : s) {
            c = alphabet[std::uniform_int_distribution<std::size_t>(0, sizeof alphabet - 1)(rng)];
        }
        ASSERT_EQ(ToUtf8(s), IconvToUtf8(s)) << testing::PrintToString(s);
    }
}

TEST(Cp932, cutToBytes_neverLeavesHalfACharacter) {
    struct Case {
        std::string in;
        std::size_t n;
        std::string out;
    };
    const Case cases[] = {
        {"abc", 5, "abc"},
        {"abc", 2, "ab"},
        {"\x95\xB6\x8F\x91", 4, "\x95\xB6\x8F\x91"},
        {"\x95\xB6\x8F\x91", 3, "\x95\xB6"}, // the lead byte of the second is dropped
        {"a\x95\xB6", 2, "a"},
        {"\xB4\xB4\xB4", 2, "\xB4\xB4"}, // single-byte katakana cut anywhere
        {"\x83\x41\x83\x41", 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CutToBytes(c.in, c.n), c.out) << c.in << " / " << c.n;
    }
}

TEST(Cp932, fileNameAndFolderParts_splitAtLastSeparator) {
    struct Case {
        std::string path, folder, name;
    };
    const Case cases[] = {
        {"/home/u/a.txt", "/home/u/", "a.txt"},
        {"a.txt", "", "a.txt"},
        {"/dir/", "/dir/", ""},
        {"/\x95\x5C/\x8E\xA6.txt", "/\x95\x5C/", "\x8E\xA6.txt"},
        // A malformed lead byte takes the next byte with it, as a character scan does.
        {"/a\x81/b", "/", "a\x81/b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(FileNamePart(c.path), c.name) << c.path;
    }
}

TEST(Cp932, lower_changesSingleByteLettersOnly) {
    EXPECT_EQ(Lower("ABC xyz"), "abc xyz");
    // 0x83 0x41 is a katakana whose trail byte is 'A'; it stays as it is.
    EXPECT_EQ(Lower("A\x83\x41Z"), "a\x83\x41z");
    // After a whole double-byte character an 'A' is a letter again.
    EXPECT_EQ(Lower("\x81\x83"
                    "A"),
              "\x81\x83"
              "a");
    EXPECT_EQ(Lower("\xC1"), "\xC1"); // half-width katakana are not letters
}
