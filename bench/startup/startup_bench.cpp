// Time from creating the main window (settings, catalogue, pages) to its
// first exposed frame, for an empty catalogue and for a full one. Each case
// has its own private home; the window is destroyed outside the timing.

#include "catalogue/catalogue_file.h"
#include "ui/window/Start.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

using namespace mildas;

namespace {

// A temporary directory laid out as a user's home, with a catalogue written to
// data/mildas/MILDAS.DAT. The config directory is left empty, so no settings are supplied.
struct Home {
    test::TempDir dir;
    explicit Home(int folders, int entries) {
        Catalogue catalogue;
        // Starts at 1 because a new Catalogue already has its first folder: 10 asks for 9 more,
        // and 1 adds none.
        for (int f = 1; f < folders; ++f) {
            catalogue.Folders.emplace_back("folder" + std::to_string(f));
        }
        for (Folder& folder : catalogue.Folders) {
            for (int i = 0; i < entries; ++i) {
                TDocInfo doc = EmptyDocInfo();
                doc.DocName.assign("document number " + std::to_string(i));
                doc.PathName.assign("/home/user/documents/file" + std::to_string(i) + ".txt");
                doc.Memo.assign("memo");
                doc.ShowDate = 45000.5 + i;
                doc.UpdateDate = 45000.25 + i;
                // Each document goes in at the top, so the last one made is the first in the
                // folder: of 500, number 499 stands at index 0.
                folder.InsertTop(doc);
            }
        }
        std::filesystem::create_directories(dir.path() / "data/mildas");
        std::filesystem::create_directories(dir.path() / "config");
        test::WriteBytes(dir.file("data/mildas/MILDAS.DAT"), SerializeCatalogue(catalogue, false));
    }
    // Has to run before the window is created, since these variables tell it where its files are.
    void Enter() const {
        qputenv("HOME", QByteArray::fromStdString(dir.file("")));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir.file("config")));
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir.file("data")));
    }
};

void StartUp(benchmark::State& state, const Home& home) {
    home.Enter();
    for (auto _ : state) {
        auto window = std::make_unique<ui::TStartUp>();
        window->show();
        // The window handle is null until the native window exists, and exposure arrives as an
        // event, so events must be processed while waiting; each turn handles them for at most 5
        // ms.
        while (window->windowHandle() == nullptr || !window->windowHandle()->isExposed()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        QCoreApplication::processEvents(); // the first paint
        state.PauseTiming();
        window.reset();
        // Handles what the destroyed window left in the queue while the clock is stopped, so the
        // next iteration is not charged for it.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

} // namespace

int main(int argc, char** argv) {
    // The platform is chosen when QApplication is constructed, so the default has to be set first.
    // A value already in the environment is kept, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Both homes are written once, outside the timing, and must outlive the benchmark run, because
    // the registered lambdas hold them by reference.
    const Home empty(1, 0);
    const Home full(MaxFolders, MaxDocsPerFolder);
    benchmark::RegisterBenchmark("StartUp/empty", [&](benchmark::State& s) {
        StartUp(s, empty);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("StartUp/full_10x500", [&](benchmark::State& s) {
        StartUp(s, full);
    })->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
