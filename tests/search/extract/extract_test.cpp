// Text extraction for the body search: every format through the real helper,
// paragraph and cell boundaries, wrapped PDF lines, bad documents, the
// helper's limits, and the cache.

#include "fixtures.h"
#include "support/Cp932.h"

#include "platform/text.h"
#include "search/extract/extractor.h"
#include "search/extract/formats.h"
#include "search/extract/zip_text.h"
#include "search/folder_search.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace mildas::extract {
namespace {

using mildas::test::ReadBytes;
using mildas::test::TempDir;
using mildas::test::WriteBytes;
using namespace mildas::extract::test;

using mildas::test::Cp;

// A test directory with its own cache and the built helper.
struct Bench {
    // The directory belongs to the Bench, so a test declares its Bench before its TextExtractor:
    // locals are destroyed in reverse order, and the extractor is gone before the files it works
    // on.
    TempDir dir;
    // Two extractors built from the same Bench get the same cache directory, which is how the
    // tests below play a later run of the program. A new Bench starts with an empty cache.
    ExtractorOptions Options() const {
        ExtractorOptions o;
        o.helper = MILDAS_TEST_HELPER;
        o.cacheDirectory = dir.file("cache/mildas/text");
        return o;
    }
    std::string Put(const std::string& name, const std::string& bytes) const {
        const std::string path = dir.file(name);
        WriteBytes(path, bytes);
        return path;
    }
};

// The pattern is made of CP932 bytes, while TextOf compares cached text with UTF-8 literals, so a
// Japanese hit depends on Test bridging the two encodings.
bool Finds(TextExtractor& x, const std::string& path, std::string_view utf8Text,
           bool matchCase = false) {
    return x.Test(path, search::BodyPattern(Cp(utf8Text), matchCase));
}

std::string TextOf(const std::string& doc) {
    Bench b;
    TextExtractor x(b.Options());
    const std::string path = b.Put("doc", doc);
    const std::string cached = x.CachedText(path);
    if (cached.empty()) {
        return "<none>";
    }
    const std::string all = ReadBytes(cached);
    // The entry holds the text first, and the text ends at the first 0x1A byte. This cut works
    // only because extraction turns a 0x1A inside a document into a space; if one got through, the
    // text would seem to end there.
    return all.substr(0, all.find('\x1A'));
}

// The name serves as the trace label and, in the first test, as the file extension. std::function
// lets the plain fixture functions and the adapting lambdas share one table.
struct FormatCase {
    const char* name;
    std::function<std::string(const std::vector<std::string>&)> make;
};

const FormatCase kFormats[] = {
    {"odt", MakeOdt},
    {"docx", MakeDocx},
    {"xlsx", MakeXlsx},
    {"pptx", MakePptx},
    {"epub", MakeEpub},
    {"rtf", MakeRtf},
    {"utf16le", [](const auto& p) { return MakeUtf16(p, false); }},
    {"utf16be", [](const auto& p) { return MakeUtf16(p, true); }},
    {"ole2", MakeOle},
    {"pdf",
     [](const std::vector<std::string>& p) {
         // MakePdf takes paragraphs made of visual lines. Each string becomes a paragraph with a
         // single line, so the PDF case has the same boundaries as the other formats; putting all
         // strings in one paragraph would let them join.
         std::vector<std::vector<std::string>> paragraphs;
         for (const std::string& s : p) {
             paragraphs.push_back({s});
         }
         return MakePdf(paragraphs);
     }},
};

TEST(Extract, eachFormat_findsPhraseOfOneParagraph_notAcrossTwo) {
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        // A new Bench for each format keeps the cache of one format from answering for another.
        Bench b;
        TextExtractor x(b.Options());
        const std::string path = b.Put(std::string("doc.") + f.name,
                                       f.make({"御見積書の件", "納期は来月末", "Total AMOUNT"}));
        EXPECT_TRUE(Finds(x, path, "見積書"));
        EXPECT_TRUE(Finds(x, path, "納期は来月"));
        EXPECT_TRUE(Finds(x, path, "total amount")) << "ASCII letters ignore case";
        EXPECT_FALSE(Finds(x, path, "total amount", true));
        // The phrase is the end of the first paragraph, "の件", followed by the start of the second,
        // "納期". It would match if the extractor dropped the break between them.
        EXPECT_FALSE(Finds(x, path, "の件納期")) << "a match never spans two paragraphs";
        EXPECT_FALSE(Finds(x, path, "請求書"));
    }
}

TEST(Extract, textFormat_linesEndInCrLf_controlBytesBecomeSpaces) {
    // The length is given because the embedded zero byte would end a C string early. Five
    // characters of input text and controls make 12 bytes, and the 13th is the literal's own
    // terminator, so the paragraph ends in a tab and a zero byte; the expected line shows neither.
    EXPECT_EQ(TextOf(MakeUtf16({"一行目", std::string("二\x1A行\0目\t", 13)}, false)),
              "一行目\r\n二 行 目\r\n");
    EXPECT_EQ(TextOf(MakeOdt({"一行目", "二行目"})), "一行目\r\n二行目\r\n");
    // The 31415 is not among the arguments: the fixture workbook adds it, so a numeric cell is
    // checked along with the shared strings.
    EXPECT_EQ(TextOf(MakeXlsx({"見積", "金額"})), "\f\r\n見積\r\n金額\r\n31415\r\n")
        << "a sheet's form-feed line, then one line per cell, phonetic readings and "
           "shared-string indexes left out";
    EXPECT_EQ(TextOf(MakeEpub({"本文"})), "本文\r\n") << "head and style are not text";
    // Bytes of no known document format yield no cached text at all, which leaves such a file to
    // the raw test of the search.
    EXPECT_EQ(TextOf("plain text"), "<none>");
}

TEST(Extract, pdf_phraseWrappedAcrossVisualLines_found_paragraphsKeptApart) {
    Bench b;
    TextExtractor x(b.Options());
    // Each inner list is one paragraph and each string in it one visual line, so "見積" and "書を"
    // meet at a line wrap inside a paragraph, as do "long" and "wraps".
    const std::string path =
        b.Put("wrapped.pdf", MakePdf({{"東京都千代田区の事務所で見積", "書を作成する"},
                                      {"An English line that is long", "wraps here"},
                                      {"別の段落"}}));
    EXPECT_TRUE(Finds(x, path, "見積書を作成")) << "no space between two CJK characters";
    EXPECT_TRUE(Finds(x, path, "is long wraps")) << "a space between two words";
    EXPECT_FALSE(Finds(x, path, "longwraps"));
    EXPECT_FALSE(Finds(x, path, "作成する別の")) << "paragraphs stay apart";
    // These two paragraphs follow each other directly, so this is the boundary where a wrongly
    // joined line would show.
    EXPECT_FALSE(Finds(x, path, "作成するAn"));
}

// The engine with the extractor as its further test: the raw test still counts.
TEST(Extract, search_rawHitStillCounts_extractionAddsHits_badFilesDoNotStopIt) {
    Bench b;
    TextExtractor x(b.Options());
    std::string truncated = MakeDocx({"見積"});
    // A zip keeps its central directory at the end, so half of the file has lost the index of its
    // members.
    truncated.resize(truncated.size() / 2);
    // The header makes the file look like a PDF, but no object follows it, so the failure comes in
    // parsing and not in recognising the format.
    const std::string garbage = "%PDF-1.4\n" + std::string(3000, '\x9C');
    // The results are checked by position, so a file added here needs its place in the expected
    // list below, and the indexes 7 and 8 used later must still name raw.rtf and locked.pdf.
    const std::vector<std::string> paths{
        b.Put("raw.txt", Cp("見積の控え")), // CP932 text: the raw test finds it
        b.Put("bad.docx", truncated),       // damaged zip
        b.Put("secret.odt", MakeZip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                     {"content.xml", "<p>見積</p>"}},
                                    "password")), // encrypted member
        b.Put("bomb.odt", MakeZip({{"mimetype", "application/vnd.oasis.opendocument.text"},
                                   {"content.xml", std::string(70u << 20, ' ')}})),
        b.Put("garbage.pdf", garbage), // no PDF structure
        b.Put("good.odt", MakeOdt({"御見積"})),
        b.Put("other.odt", MakeOdt({"請求"})),
        b.Put("raw.rtf", "{\\rtf1 mitsumori}"), // raw bytes hit, extraction would too
        b.Put("locked.pdf", ReadBytes(MILDAS_TEST_DATA "/locked.pdf")), // user password
    };
    const std::vector<bool> hits = search::SearchBodyFiles(
        paths, search::BodyPattern(Cp("見積"), false), 4, {}, x.AsFileTest());
    // Position 0 is the raw CP932 hit and position 5 the hit that only extraction can give. The
    // bad files come before good.odt, so its hit also shows that they did not end the search.
    EXPECT_EQ(hits,
              (std::vector<bool>{true, false, false, false, false, true, false, false, false}));
    const std::vector<bool> ascii = search::SearchBodyFiles(
        paths, search::BodyPattern("MITSUMORI", false), 4, {}, x.AsFileTest());
    EXPECT_TRUE(ascii[7]);
    EXPECT_FALSE(ascii[8]) << "a password-protected PDF is not read";
    // The search gives only true or false, so the helper is run directly to tell "no text" from a
    // crash or a timeout.
    const int in = ::open(paths[8].c_str(), O_RDONLY | O_CLOEXEC);
    const int out =
        ::open(b.dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_EQ(RunHelper(MILDAS_TEST_HELPER, in, out, HelperLimits{}), HelperResult::NoText);
    ::close(in);
    ::close(out);
}

TEST(Extract, zipCaps_memberAndTotal_endExtraction) {
    // The 5000 characters exceed a cap of 1000 once unpacked, although such a run of one letter
    // compresses to far less. The caps therefore have to count unpacked bytes.
    const std::string doc = MakeOdt({std::string(5000, 'x')});
    std::string out;
    TextSink sink([&](std::string_view s) {
        out += s;
        return true;
    });
    // The same document passes under the default limits, so the two refusals below come from the
    // lowered cap alone. Each of them lowers one limit and leaves the other at its default.
    EXPECT_TRUE(ExtractZipMemory(doc, sink));
    ZipLimits small;
    small.memberBytes = 1000;
    TextSink sink2([](std::string_view) { return true; });
    EXPECT_FALSE(ExtractZipMemory(doc, sink2, small));
    ZipLimits total;
    total.totalBytes = 1000;
    TextSink sink3([](std::string_view) { return true; });
    EXPECT_FALSE(ExtractZipMemory(doc, sink3, total));
}

TEST(Extract, xmlEntityDeclarations_refused) {
    // Expanding b would give four copies of a, and so "見積" eight times.
    const std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE p [<!ENTITY a \"見積見積\">"
                               "<!ENTITY b \"&a;&a;&a;&a;\">]><p>&b;</p>";
    std::string out;
    TextSink sink([&](std::string_view s) {
        out += s;
        return true;
    });
    const auto parser = MakeXmlParser(sink, XmlPart::OdfContent);
    // The refusal may come while feeding or at the end; after a failed Feed, End is not called.
    EXPECT_FALSE(parser->Feed(laughs) && parser->End());
    // The return value is not enough: text passed to the sink before the refusal would already be
    // out.
    EXPECT_EQ(out.find("見積"), std::string::npos);
}

TEST(Extract, truncatedAndBitFlippedDocuments_helperEndsNormally) {
    Bench b;
    for (const FormatCase& f : kFormats) {
        SCOPED_TRACE(f.name);
        const std::string doc = f.make({"御見積書の件", "納期"});
        // The cuts lose most of the document, half of it, or just the last 7 bytes, where a zip or
        // a PDF keeps its closing structures.
        for (std::size_t cut : {doc.size() / 3, doc.size() / 2, doc.size() - 7}) {
            // Round 0 tests the truncated document. Round 1 takes the whole document again and
            // flips bits, and there the cut only chooses where the flips start.
            for (int flip = 0; flip < 2; ++flip) {
                std::string bad = doc.substr(0, cut);
                if (flip == 1) {
                    bad = doc;
                    // One bit is flipped every 97 bytes. With a cut of 1000 the flips start at
                    // 1000 % 97 = 30, then 127, then 224; the bits are 6, 7 and 0, because 97 % 8
                    // is 1 and each step moves on by one bit.
                    for (std::size_t i = cut % 97; i < bad.size(); i += 97) {
                        bad[i] = static_cast<char>(bad[i] ^ (1 << (i % 8)));
                    }
                }
                const std::string path = b.Put("bad", bad);
                const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                const int out = ::open(b.dir.file("out").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                // Damage may cost the text, but not the helper's orderly end: Killed, TimedOut or
                // Failed here would mean a crash, a hang or a failed run. Both files are reused,
                // so each round writes "bad" anew and truncates "out".
                const HelperResult r = RunHelper(MILDAS_TEST_HELPER, in, out, HelperLimits{});
                ::close(in);
                ::close(out);
                // A damaged PDF may draw what its text layer lost: OCR would read it.
                EXPECT_TRUE(r == HelperResult::Text || r == HelperResult::NoText ||
                            r == HelperResult::TextOcrWanted)
                    << "cut " << cut << " flip " << flip << " result " << static_cast<int>(r);
            }
        }
    }
}

TEST(Extract, helperOverItsLimits_killed_noText) {
    Bench b;
    // The text is 200 lines of 9 bytes plus CR LF, about 2200 bytes, well over the 100 allowed
    // below.
    const std::string path = b.Put("long.odt", MakeOdt(std::vector<std::string>(200, "見積書")));
    ExtractorOptions o = b.Options();
    o.limits.outputBytes = 100;
    TextExtractor x(o);
    // The phrase stands in the first 11 bytes, inside the limit. Not finding it shows that the
    // output of a killed helper is thrown away and not searched in part.
    EXPECT_FALSE(Finds(x, path, "見積書"));

    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const int out =
        ::open(b.dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    EXPECT_EQ(RunHelper(MILDAS_TEST_HELPER, in, out, o.limits), HelperResult::Killed);

    // A helper that hangs is killed at the wall-clock limit.
    const std::string hang = b.Put("hang.sh", "#!/bin/sh\nexec sleep 30\n");
    ::chmod(hang.c_str(), 0700);
    // The script uses exec, so the sleeping program takes the place of the shell and killing the
    // helper leaves no child behind.
    HelperLimits quick;
    quick.wallMilliseconds = 300;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunHelper(hang, in, out, quick), HelperResult::TimedOut);
    // The bound lies well above the 300 ms limit, to allow for a slow machine, and well below the
    // 30 seconds that waiting for the script would take.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_EQ(RunHelper(b.dir.file("missing"), in, out, quick), HelperResult::Failed);
    ::close(in);
    ::close(out);
}

TEST(Extract, whyNoText_recorded_timeoutTriedOnceMoreWithLargerBudget) {
    Bench b;
    const std::string path = b.Put("slow.odt", MakeOdt({"found words"}));
    // Killed at the wall clock, unless given the larger budget (four times
    // the CPU seconds, the second argument): then the text comes.
    const std::string helper = b.Put("slow.sh", "#!/bin/sh\n"
                                                "if [ \"$2\" -ge 40 ]; then\n"
                                                "  printf 'found words\\n'; exit 0\n"
                                                "fi\n"
                                                "exec sleep 30\n");
    ::chmod(helper.c_str(), 0700);
    ExtractorOptions o = b.Options();
    o.helper = helper;
    // The script compares its second argument with 40. A first run passes 10 and sleeps into the
    // timeout; the larger budget passes 4 * 10 = 40 and gets the text. Changing this number means
    // changing the one in the script.
    o.limits.cpuSeconds = 10;
    o.limits.wallMilliseconds = 300;
    // Reason and attempt count are packed into one number so that a whole list compares at once:
    // the last digit is the count, which holds while there are fewer than ten attempts.
    auto reasons = [](const TextExtractor& x) {
        std::vector<std::pair<std::string, int>> out;
        for (const auto& [p, info] : x.NoTextDocuments()) {
            out.emplace_back(p, static_cast<int>(info.reason) * 10 + info.attempts);
        }
        return out;
    };
    const std::vector<std::pair<std::string, int>> timedOutOnce{
        {path, static_cast<int>(NoTextReason::TimedOut) * 10 + 1}};
    {
        // The block ends the life of this extractor, so the next one can know of the timeout only
        // from what was recorded.
        TextExtractor x(o);
        EXPECT_FALSE(Finds(x, path, "found"));
        EXPECT_EQ(x.HelperRuns(), 1);
        EXPECT_EQ(reasons(x), timedOutOnce);
        EXPECT_EQ(x.RetryCandidates(), std::vector<std::string>{path});
    }
    {
        // Recorded: a later search does not wait for it again, and knows why.
        TextExtractor x(o);
        EXPECT_FALSE(Finds(x, path, "found"));
        EXPECT_EQ(x.HelperRuns(), 0);
        EXPECT_EQ(reasons(x), timedOutOnce);
        // The one more try, as the background queue makes it.
        EXPECT_TRUE(x.RetryWithLargerBudget(path));
        // A successful retry also takes the document off the list, so the queue does not pick it
        // up again.
        EXPECT_TRUE(x.RetryCandidates().empty());
        EXPECT_TRUE(Finds(x, path, "found"));
        EXPECT_FALSE(x.RetryWithLargerBudget(path)); // it has text: nothing to try
    }
    {
        // A second timeout is final; a helper over a limit is recorded as such.
        const std::string hang = b.Put("hang.sh", "#!/bin/sh\nexec sleep 30\n");
        ::chmod(hang.c_str(), 0700);
        // This helper ignores its arguments, so the larger budget does not save it and the second
        // attempt times out as well.
        ExtractorOptions h = o;
        h.helper = hang;
        // A new document is needed, because the first one has its text in the shared cache by now
        // and would not run the helper.
        const std::string other = b.Put("other.odt", MakeOdt({"other words"}));
        TextExtractor x(h);
        EXPECT_FALSE(Finds(x, other, "other"));
        EXPECT_FALSE(x.RetryWithLargerBudget(other));
        EXPECT_EQ(reasons(x), (std::vector<std::pair<std::string, int>>{
                                  {other, static_cast<int>(NoTextReason::TimedOut) * 10 + 2}}));
        EXPECT_TRUE(x.RetryCandidates().empty());

        // Back to the real helper, so that the output limit, and not the clock, ends the run.
        ExtractorOptions small = b.Options();
        small.limits.outputBytes = 100;
        const std::string big = b.Put("big.odt", MakeOdt(std::vector<std::string>(200, "見積書")));
        TextExtractor y(small);
        EXPECT_FALSE(Finds(y, big, "見積書"));
        // Only the big document is listed, although the same cache directory has seen the timeout
        // of the other one: the list covers what this extractor was asked about.
        EXPECT_EQ(reasons(y), (std::vector<std::pair<std::string, int>>{
                                  {big, static_cast<int>(NoTextReason::Limit) * 10 + 1}}));
    }
}

// A PDF whose text layer is cached with the mark that its page images are
// still to be read: a recognition that then times out does not leave a
// "no text" entry in place of the layer, which the next search reads again.
TEST(Extract, recognitionTimedOut_textLayerReadAgain_markKept) {
    Bench b;
    // The content only has to look like a PDF, since the script below never reads its input.
    const std::string pdf = b.Put("scan.pdf", "%PDF-1.4\n% pages\n");
    // With --ocr among its arguments the script hangs. Without it, it prints the text layer and
    // exits with 3, the status that the test expects to become OcrWanted.
    const std::string helper = b.Put("ocr.sh", "#!/bin/sh\n"
                                               "case \"$*\" in *--ocr*) exec sleep 30;; esac\n"
                                               "printf 'layer words\\n'; exit 3\n");
    ::chmod(helper.c_str(), 0700);
    ExtractorOptions search = b.Options();
    search.helper = helper;
    // Copied after the helper is set, so both extractors use the same script and the same cache
    // directory and differ only in recognition and its time limit.
    ExtractorOptions background = search;
    background.ocr = true;
    background.limits.wallMilliseconds = 300;
    background.limits.ocrPages = 0; // no time added for pages
    {
        TextExtractor x(search);
        EXPECT_TRUE(Finds(x, pdf, "layer"));
        EXPECT_EQ(x.State(pdf), TextState::OcrWanted);
    }
    {
        TextExtractor x(background);
        EXPECT_EQ(x.CachedText(pdf), "");
        // The one run is the recognition: with ocr on, a cached layer that carries the mark is not
        // taken as the finished text.
        EXPECT_EQ(x.HelperRuns(), 1);
        EXPECT_NE(x.State(pdf), TextState::Cached);
        EXPECT_TRUE(x.NoTextDocuments().empty());
    }
    TextExtractor x(search);
    EXPECT_TRUE(Finds(x, pdf, "layer"));
    EXPECT_EQ(x.HelperRuns(), 1);
    EXPECT_EQ(x.State(pdf), TextState::OcrWanted);
}

TEST(Extract, helperEndNotCollected_sigchldIgnored_failedNeverText) {
    // With SIGCHLD ignored the kernel reaps the helper and no status is left
    // to read: that is no proof of a whole text, whatever the helper did.
    Bench b;
    const std::string crash = b.Put("crash.sh", "#!/bin/sh\nkill -SEGV $$\n");
    ::chmod(crash.c_str(), 0700);
    // The script neither reads nor writes, so an empty input is enough.
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out =
        ::open(b.dir.file("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old {};
    // The setting holds for the whole process, so the old one is put back right after the single
    // run, before any check, and the result is kept in r until then.
    ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
    const HelperResult r = RunHelper(crash, in, out, HelperLimits{});
    ::sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(r, HelperResult::Failed);
    // The same crash under the old setting is reported as Killed, so the Failed above comes from
    // the missing status and not from the script.
    EXPECT_EQ(RunHelper(crash, in, out, HelperLimits{}), HelperResult::Killed);
    ::close(in);
    ::close(out);
}

TEST(Extract, cache_hitNeedsNoHelper_touchedFileExtractedAgain_damagedEntryRebuilt) {
    Bench b;
    const std::string path = b.Put("a.odt", MakeOdt({"見積"}));
    {
        TextExtractor x(b.Options());
        EXPECT_TRUE(Finds(x, path, "見積"));
        EXPECT_TRUE(Finds(x, path, "見積"));
        EXPECT_EQ(x.HelperRuns(), 1);
    }
    const std::string cacheDir = b.dir.file("cache/mildas/text");
    // The helper's text is a copy of private documents, so both directories must be open to the
    // owner only, and the entry below readable and writable by the owner only.
    struct stat st {};
    ASSERT_EQ(::stat(b.dir.file("cache/mildas").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(cacheDir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::string entry;
    // One document has been stored so far, so the loop leaves the path of its entry.
    for (const auto& e : std::filesystem::directory_iterator(cacheDir)) {
        entry = e.path().string();
    }
    ASSERT_EQ(::stat(entry.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        TextExtractor x(b.Options()); // a new run reads the same entry
        EXPECT_TRUE(Finds(x, path, "見積"));
        EXPECT_EQ(x.HelperRuns(), 0);
    }
    // Same size, new content, new modification time: extracted again.
    WriteBytes(path, MakeOdt({"請求"}));
    // st was last filled from the cache entry, so the document gets a time 5 seconds after its
    // entry was stored. This keeps a coarse clock from giving the old and the new content the same
    // time; UTIME_OMIT leaves the access time alone.
    const timespec times[2] = {{0, UTIME_OMIT}, {st.st_mtim.tv_sec + 5, 123}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    {
        TextExtractor x(b.Options());
        EXPECT_FALSE(Finds(x, path, "見積"));
        EXPECT_TRUE(Finds(x, path, "請求"));
        EXPECT_EQ(x.HelperRuns(), 1);
    }
    // A damaged entry (one byte of its text changed, written anew) is not trusted.
    for (const auto& e : std::filesystem::directory_iterator(cacheDir)) {
        std::string bytes = ReadBytes(e.path().string());
        // The text starts at byte 0, so this changes the text and keeps the size. Writing a new
        // file and renaming it over the entry also gives the entry a new inode, unlike the change
        // in place further down.
        bytes[0] = 'X';
        WriteBytes(b.dir.file("damaged"), bytes);
        std::filesystem::rename(b.dir.file("damaged"), e.path());
    }
    {
        TextExtractor x(b.Options());
        EXPECT_TRUE(Finds(x, path, "請求"));
        EXPECT_EQ(x.HelperRuns(), 1);
    }
    // The same entry file changed in place (same inode and size), or removed,
    // while this process remembers it: not read, made again.
    {
        TextExtractor x(b.Options());
        // No helper run here shows that the rebuilt entry is good again, and its path is kept for
        // the two changes that follow.
        entry = x.CachedText(path);
        ASSERT_FALSE(entry.empty());
        EXPECT_EQ(x.HelperRuns(), 0);
    }
    {
        struct stat before {};
        ASSERT_EQ(::stat(entry.c_str(), &before), 0);
        // Opened without O_TRUNC, so the one-byte write below leaves size and inode as they were
        // and only the modification time can give the change away.
        const int fd = ::open(entry.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "X", 1, 0), 1);
        // A later write (the clock may not have moved on since the store).
        const timespec later[2] = {{0, UTIME_OMIT}, {before.st_mtim.tv_sec + 1, 0}};
        // The time is set after the write, since the write would set it again.
        ASSERT_EQ(::futimens(fd, later), 0);
        ::close(fd);
        TextExtractor x(b.Options());
        EXPECT_TRUE(Finds(x, path, "請求"));
        EXPECT_EQ(x.HelperRuns(), 1);
    }
    // remove returns true only if the file was there, so this also checks that the run above
    // stored the entry under the same path again.
    ASSERT_TRUE(std::filesystem::remove(entry));
    {
        TextExtractor x(b.Options());
        EXPECT_TRUE(Finds(x, path, "請求"));
        EXPECT_EQ(x.HelperRuns(), 1);
    }
}

TEST(Extract, cacheOverItsLimit_dropsLeastRecentlyUsed) {
    Bench b;
    ExtractorOptions o = b.Options();
    std::vector<std::string> docs;
    for (int i = 0; i < 4; ++i) {
        docs.push_back(b.Put("d" + std::to_string(i) + ".odt",
                             MakeOdt({std::string(2000, 'a') + std::to_string(i)})));
    }
    // Four entries would take about 8.4 kB, so storing the fourth has to drop one, and dropping
    // one is enough.
    o.cacheLimitBytes = 7200; // room for three entries of about 2.1 kB
    {
        TextExtractor x(o);
        // Last used 3, 2 and 1 hours ago.
        for (int i = 0; i < 3; ++i) {
            const std::string entry = x.CachedText(docs[static_cast<std::size_t>(i)]);
            // For i = 0, 1, 2 this gives 3, 2 and 1 hours ago. Setting the times by hand spares
            // the test from waiting between uses.
            const timespec used{::time(nullptr) - (3 - i) * 3600, 0};
            const timespec times[2] = {used, used};
            ASSERT_EQ(::utimensat(AT_FDCWD, entry.c_str(), times, 0), 0);
        }
    }
    // d0 used again, so d1 is now the least recently used.
    {
        TextExtractor x(o);
        // This hit has to renew d0 before d3 is stored; otherwise d0, with the oldest time, would
        // be the one dropped.
        x.CachedText(docs[0]);
        x.CachedText(docs[3]);
        EXPECT_EQ(x.HelperRuns(), 1);
    }
    TextExtractor x(o);
    x.CachedText(docs[0]);
    x.CachedText(docs[2]);
    x.CachedText(docs[3]);
    EXPECT_EQ(x.HelperRuns(), 0);
    // d1 is asked for last, because storing it again pushes the cache over its limit and would
    // drop one of the entries just checked.
    x.CachedText(docs[1]);
    EXPECT_EQ(x.HelperRuns(), 1);
}

} // namespace
} // namespace mildas::extract
