// The filter box and the header sort on a 500-entry folder, as the user
// waits for them: one keystroke (the box's text one character longer or
// shorter, the list filtered anew and its visible rows repainted), and one
// click on a header section (the list sorted and repainted). The target is
// 16 ms per keystroke, one frame. Run from a release build:
//   build/release/bench/display/filter_bench
// The header gives the load average and the number of processors: figures
// taken on a loaded machine are slower than the program is.

#include "support/GuiFixture.h"
#include "ui/support/QtText.h"
#include "ui/window/FolderFilterModel.h"
#include "ui/window/Start.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

using namespace mildas;
using namespace mildas::ui;

namespace {

struct Fixture {
    test::GuiFixture home;
    std::unique_ptr<TStartUp> window;

    Fixture() {
        Catalogue catalogue;
        for (int i = 0; i < MaxDocsPerFolder; ++i) {
            TDocInfo doc =
                test::MakeDoc(ToCp932(QStringLiteral("文書の名前 %1").arg(i)),
                              "/nonexistent/docs/doc" + std::to_string(i) + ".txt", i % 6);
            doc.Memo.assign(ToCp932(QStringLiteral("メモ %1 見積").arg(i % 37)));
            catalogue.Folders[0].InsertTop(doc);
        }
        home.WriteCatalogue(catalogue);
        home.WriteSettings("[MILDAS]\r\nViewMode=0\r\n");
        window = std::make_unique<TStartUp>();
        window->show();
        QApplication::processEvents();
    }

    // What the user sees after a change: pending events handled and the
    // list's visible rows painted.
    void Settle() const {
        QApplication::processEvents();
        window->FolderLists[0]->viewport()->repaint();
    }
};

Fixture* shared = nullptr;

// Typing a text character by character, then deleting it again: Japanese,
// which also tests the UTF-8 form, and ASCII that matches the paths.
void BM_Keystroke(benchmark::State& state, const QString& text) {
    Fixture& f = *shared;
    QStringList steps;
    for (qsizetype n = 1; n <= text.size(); ++n) {
        steps << text.left(n);
    }
    for (qsizetype n = text.size() - 1; n >= 0; --n) {
        steps << text.left(n);
    }
    qsizetype at = 0;
    for (auto _ : state) {
        f.window->FilterEdit->setText(steps[at]);
        f.Settle();
        at = (at + 1) % steps.size();
    }
    f.window->FilterEdit->clear();
    f.Settle();
    state.SetLabel("per keystroke, 500 entries");
}
BENCHMARK_CAPTURE(BM_Keystroke, Japanese, QStringLiteral("名前 49"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Keystroke, Ascii, QStringLiteral("doc49"))->Unit(benchmark::kMillisecond);

// A click on a header section, cycling through the name, the dates and the
// path, ascending and descending.
void BM_SortClick(benchmark::State& state) {
    Fixture& f = *shared;
    FolderFilterModel* view = TStartUp::ViewModel(f.window->FolderLists[0]);
    int step = 0;
    for (auto _ : state) {
        view->SetSort(static_cast<SortColumn>(step / 2 % 4),
                      step % 2 == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        f.Settle();
        ++step;
    }
    view->SetSort(SortColumn::None, Qt::AscendingOrder);
    state.SetLabel("per click, 500 entries");
}
BENCHMARK(BM_SortClick)->Unit(benchmark::kMillisecond);

QString LoadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).simplified()
                                          : QStringLiteral("unknown");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::AddCustomContext("load average", LoadAverage().toStdString());
    benchmark::AddCustomContext("nproc", std::to_string(QThread::idealThreadCount()));
    benchmark::Initialize(&argc, argv);
    auto fixture = std::make_unique<Fixture>();
    shared = fixture.get();
    benchmark::RunSpecifiedBenchmarks();
    // The load at the end too: a figure is only as good as the quietest of both.
    std::printf("load average after: %s\n", LoadAverage().toStdString().c_str());
    fixture.reset();
    benchmark::Shutdown();
    return 0;
}
