// Writes the documents of the extraction benchmark: PDFs and office
// documents (OpenDocument, Word, Excel in turn) of Japanese and English
// paragraphs, and plain text files.
//
//   makecorpus DIR DOCS TEXTS

#include "search/extract/fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The stream is a temporary, so it is flushed and closed before the function returns. An existing
// file of that name is replaced, and binary mode keeps the bytes exactly as given.
void Write(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The text depends only on the two numbers. The last number alone can repeat: doc 0 with i 1000
// and doc 1 with i 0 both end in 1000, but their other numbers differ.
std::string Paragraph(int doc, int i) {
    return "第" + std::to_string(i) +
           "項　東京本社の営業部による四半期の売上報告と来期の見通しについて（文書" +
           std::to_string(doc) + "） quarterly sales report " + std::to_string(doc * 1000 + i);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: makecorpus DIR DOCS TEXTS\n");
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path dir = argv[1];
    const int docs = std::atoi(argv[2]);
    const int texts = std::atoi(argv[3]);
    // Write does not create directories, so these come first. Documents of an earlier run stay, so
    // a smaller count leaves the higher-numbered ones in place.
    for (const char* sub : {"pdf", "office", "text"}) {
        fs::create_directories(dir / sub);
    }
    using namespace mildas::extract::test;
    for (int d = 0; d < docs; ++d) {
        std::vector<std::vector<std::string>> pdf;
        for (int i = 0; i < 50; ++i) {
            pdf.push_back({Paragraph(d, i).substr(0, 60), Paragraph(d, i).substr(60)});
        }
        Write(dir / "pdf" / ("doc" + std::to_string(d) + ".pdf"), MakePdf(pdf));
        std::vector<std::string> paragraphs;
        for (int i = 0; i < 400; ++i) {
            paragraphs.push_back(Paragraph(d, i));
        }
        const char* ext[] = {".odt", ".docx", ".xlsx"};
        // The order here must match ext: d = 4 gives remainder 1, hence MakeDocx and doc4.docx.
        const std::string doc = d % 3 == 0   ? MakeOdt(paragraphs)
                                : d % 3 == 1 ? MakeDocx(paragraphs)
                                             : MakeXlsx(paragraphs);
        Write(dir / "office" / ("doc" + std::to_string(d) + ext[d % 3]), doc);
    }
    for (int t = 0; t < texts; ++t) {
        std::string body;
        for (int i = 0; i < 2000; ++i) {
            body += Paragraph(t, i) + "\r\n";
        }
        Write(dir / "text" / ("text" + std::to_string(t) + ".txt"), body);
    }
    return 0;
}
