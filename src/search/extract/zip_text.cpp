/*
 * Extracts the text of a zip by planning which members to read and streaming them, one after
 * another, through a parser into the sink. Both entry points only open the archive, from a
 * descriptor or from memory, and leave the rest to Extract. Extract collects the names, asks
 * PlanEpub and then PlanZip for a plan, and feeds the planned members to parsers by way of
 * ReadMember. One running total of decompressed bytes covers the planning reads as well as the
 * parts. A failure while reading a planned part ends the extraction, with text possibly already in
 * the sink.
 */
#include "search/extract/zip_text.h"

#include "search/extract/epub_plan.h"
#include "search/extract/formats.h"
#include "search/extract/html_text.h"
#include "search/extract/zip_plan.h"

#include <memory>
#include <string>
#include <unistd.h>
#include <vector>
#include <zip.h>

namespace mildas::extract {

namespace {

struct ZipCloser {
    // Discarding frees the archive without writing anything back, as fits a read-only use.
    void operator()(zip_t* z) const noexcept { zip_discard(z); }
};
struct FileCloser {
    void operator()(zip_file_t* f) const noexcept { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, FileCloser>;

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::uint64_t kMimetypeBytes = 128;
constexpr std::uint64_t kPackageBytes = 8 << 20; // an EPUB's container or package document

// Reads member index in pieces into feed, counting against the caps.
bool ReadMember(zip_t* z, zip_uint64_t index, const ZipLimits& limits, std::uint64_t& total,
                const std::function<bool(std::string_view)>& feed) {
    const ZipFilePtr file(zip_fopen_index(z, index, 0));
    if (!file) {
        return false; // encrypted, an unknown method, or damaged
    }
    std::vector<char> buf(kChunk);
    std::uint64_t member = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), buf.data(), buf.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return true;
        }
        member += static_cast<std::uint64_t>(got);
        total += static_cast<std::uint64_t>(got);
        // The caps count bytes really decompressed, not the sizes the archive declares, and are
        // tested before the piece is passed on. Reaching a cap exactly is still allowed.
        if (member > limits.memberBytes || total > limits.totalBytes) {
            return false;
        }
        // A feed that wants no more data also ends in false, so the result alone does not tell a
        // stop from a damaged member.
        if (!feed(std::string_view(buf.data(), static_cast<std::size_t>(got)))) {
            return false;
        }
    }
}

bool Extract(zip_t* z, TextSink& sink, const ZipLimits& limits) {
    const zip_int64_t count = zip_get_num_entries(z, 0);
    // Checked before the reserve below, so that a huge entry count cannot claim memory for its
    // names.
    if (count <= 0 || static_cast<std::uint64_t>(count) > limits.maxMembers) {
        return false;
    }
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        // A member without a name still gets an empty string, because positions in names serve as
        // archive indexes.
        names.emplace_back(name != nullptr ? name : "");
    }
    std::uint64_t total = 0;
    std::string mimetype;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "mimetype") {
            ZipLimits small = limits;
            small.memberBytes = 4096;
            // The result is ignored: the callback returns false on purpose once it has 128 bytes,
            // and an unreadable mimetype only leaves the string short or empty.
            ReadMember(z, i, small, total, [&](std::string_view s) {
                mimetype.append(s.substr(
                    0, kMimetypeBytes - std::min<std::size_t>(mimetype.size(), kMimetypeBytes)));
                return mimetype.size() < kMimetypeBytes;
            });
            break;
        }
    }
    // An EPUB through its container first (it needs no mimetype member), then
    // the kinds known by their member names.
    std::vector<ZipMember> plan = PlanEpub(names, [&](std::size_t index) {
        ZipLimits small = limits;
        small.memberBytes = kPackageBytes;
        std::string bytes;
        if (!ReadMember(z, index, small, total, [&](std::string_view s) {
                bytes.append(s);
                return true;
            })) {
            return std::optional<std::string>();
        }
        return std::optional<std::string>(std::move(bytes));
    });
    if (plan.empty()) {
        plan = PlanZip(names, mimetype);
    }
    if (plan.empty()) {
        return false;
    }
    // Shared by the XML parsers of this archive, so what one part supplies can serve a later one.
    // This is why the order of the plan matters.
    PartContext context;
    for (const ZipMember& m : plan) {
        // EPUB chapters through the web page parser: XHTML in the wild uses
        // HTML's entities (&nbsp;), which no XML parser knows.
        const std::unique_ptr<Parser> parser =
            m.part == XmlPart::Xhtml ? MakeHtmlParser(sink)
                                     : MakeXmlParser(sink, m.part, &context, names[m.index]);
        if (!ReadMember(z, m.index, limits, total,
                        [&](std::string_view s) { return parser->Feed(s); }) ||
            !parser->End()) {
            return false;
        }
        sink.Break();
    }
    // Must follow the last part, when no later sheet or slide can still claim what is held.
    context.WriteRest(sink);
    return !sink.Failed();
}

} // namespace

bool ExtractZipFd(int fd, TextSink& sink, const ZipLimits& limits) {
    // libzip closes the descriptor it is given: hand it a copy.
    const int copy = ::dup(fd);
    if (copy < 0) {
        return false;
    }
    int error = 0;
    ZipPtr z(zip_fdopen(copy, ZIP_RDONLY, &error));
    // On failure libzip has not taken the copy over, so it is closed here; on success it belongs
    // to the archive.
    if (!z) {
        ::close(copy);
        return false;
    }
    return Extract(z.get(), sink, limits);
}

bool ExtractZipMemory(std::string_view bytes, TextSink& sink, const ZipLimits& limits) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. It reads the caller's bytes in place, so they
    // must stay valid until the archive is discarded.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return false;
    }
    ZipPtr z(zip_open_from_source(source, ZIP_RDONLY, &error));
    zip_error_fini(&error);
    // An opened archive owns the source; after a failed open it is still ours to free.
    if (!z) {
        zip_source_free(source);
        return false;
    }
    return Extract(z.get(), sink, limits);
}

} // namespace mildas::extract
