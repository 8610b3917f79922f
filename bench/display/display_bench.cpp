// A full repaint of a 500-entry folder list, every row drawn, in list view
// and in icon view side by side. Icon view looks up each document's content
// type and program icon anew on every drawing of a row, so it touches the file
// system 500 times per repaint. Run from a release build:
//   build/release/bench/display/display_bench
// The offscreen platform is used unless QT_QPA_PLATFORM says otherwise.

#include "support/GuiFixture.h"
#include "ui/window/DocListDelegate.h"
#include "ui/window/Start.h"

#include <QApplication>
#include <QImage>
#include <QListView>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>

using namespace mildas;
using namespace mildas::ui;

namespace {

struct Fixture {
    test::GuiFixture home;
    std::unique_ptr<TStartUp> window;
    QImage image;

    Fixture() {
        // Real files of several types, a tenth of them missing.
        const char* extensions[] = {".txt", ".png", ".pdf", ".odt", ".html", ".csv", ".c", ".xml"};
        std::filesystem::create_directories(home.Path("home/docs"));
        Catalogue catalogue;
        for (int i = 0; i < MaxDocsPerFolder; ++i) {
            const std::string path =
                home.Path("home/docs/doc" + std::to_string(i) + extensions[i % 8]);
            if (i % 10 != 9) {
                std::ofstream(path) << "document " << i << "\n";
            }
            catalogue.Folders[0].InsertTop(
                test::MakeDoc("文書の名前 " + std::to_string(i), path, i % 6));
        }
        home.WriteCatalogue(catalogue);
        home.WriteSettings("[MILDAS]\r\nViewMode=0\r\n");
        window = std::make_unique<TStartUp>();
        window->show();
        QApplication::processEvents();
    }

    // Makes the list tall enough to show every row, then paints it whole.
    void Repaint() {
        QListView* list = window->FolderLists[0];
        const int height = RowHeight(list) * MaxDocsPerFolder + 4;
        if (list->height() != height) {
            list->resize(list->width(), height);
            QApplication::processEvents();
            image = QImage(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
        }
        list->viewport()->render(&image);
    }

    // Whether the last row lies inside the painted area.
    bool ShowsEveryRow() const {
        const QListView* list = window->FolderLists[0];
        return list->indexAt(QPoint(5, list->viewport()->height() - 4 - RowHeight(list) / 2))
                   .row() == MaxDocsPerFolder - 1;
    }
};

// Made in main once the application exists, and gone before it ends.
Fixture* shared = nullptr;

Fixture& Shared() {
    return *shared;
}

// A full repaint of the list after switching to a view with its command.
void BM_FullRepaint(benchmark::State& state, void (TStartUp::*view)()) {
    Fixture& f = Shared();
    (f.window.get()->*view)();
    f.Repaint();
    if (!f.ShowsEveryRow()) {
        state.SkipWithError("not every row is painted");
        return;
    }
    for (auto _ : state) {
        f.Repaint();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * MaxDocsPerFolder);
}
BENCHMARK_CAPTURE(BM_FullRepaint, ListView, &TStartUp::KL1Click)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullRepaint, IconView, &TStartUp::KI1Click)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto fixture = std::make_unique<Fixture>();
    shared = fixture.get();
    benchmark::RunSpecifiedBenchmarks();
    fixture.reset();
    benchmark::Shutdown();
    return 0;
}
