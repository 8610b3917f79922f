// Writes a catalogue for the installed-program test: the file mildas starts
// with (some records marked as search hits) and the file it must write back
// at close (the same records with every hit flag cleared).

#include "catalogue/CatalogueFixture.h"
#include "catalogue/catalogue_file.h"

#include <cstdio>
#include <fstream>

namespace {

bool Write(const char* path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_fixture START.DAT EXPECTED.DAT\n");
        return 2;
    }
    // Three folders, one of them empty, two of the same name.
    mildas::Catalogue c =
        mildas::test::MakeCatalogue({"\x8E\x64\x8E\x96", "\x8E\x64\x8E\x96", "empty"}, {4, 2, 0});
    if (!Write(argv[1], mildas::SerializeCatalogue(c, false)) ||
        !Write(argv[2], mildas::SerializeCatalogue(c, true))) {
        std::perror("write");
        return 1;
    }
    return 0;
}
