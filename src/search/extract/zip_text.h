#pragma once
// The text of a zipped document (OpenDocument, Office Open XML, EPUB) read
// through libzip, with caps on what is decompressed.

#include "search/extract/text_sink.h"

#include <cstdint>
#include <string_view>

namespace mildas::extract {

struct ZipLimits {
    std::uint64_t memberBytes = 64ull << 20; // decompressed bytes of one member
    std::uint64_t totalBytes = 256ull << 20; // decompressed bytes of all members read
    std::uint64_t maxMembers = 100000;       // entries of the central directory
};

// The text of the zip open on fd (a seekable regular file, not closed here),
// or of the bytes in memory. False when the zip is damaged, encrypted, over
// a cap or no document of a known kind; what was written then is to be
// discarded.
bool ExtractZipFd(int fd, TextSink& sink, const ZipLimits& limits = {});
bool ExtractZipMemory(std::string_view bytes, TextSink& sink, const ZipLimits& limits = {});

} // namespace mildas::extract
