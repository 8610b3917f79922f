// The window's thread while the background queue recognises pages: a timer
// pings every 5 ms on the main thread's event loop, which also receives the
// queue's progress as the window does (posted from the workers, read there),
// while N A4 pages at 300 dpi (IPAGothic 10.5 pt, a full page each, one PNG
// per document) are recognised by the helper on the default number of
// workers at the lowest priority. Reported: the longest gap between pings,
// the gaps over 50 ms, the wall time, and the load average before and after.
//
//   queue_ping HELPER [PAGES=20] [WORKERS=cores-1]

#include "search/extract/extractor.h"
#include "search/extract/ocr_fixtures.h"
#include "support/TempDir.h"
#include "ui/window/TextQueue.h"

#include <leptonica/allheaders.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr char kText[] =
    "第一条（目的）\n"
    "　本契約は、委託者である株式会社東和商事（以下「甲」という。）と受託者である北斗情報システム株"
    "式会社（以下「乙」という。）との間における業務委託の条件を定めるものである。\n"
    "第二条（業務の内容）\n"
    "　乙は、甲の指示に従い、販売管理システムの保守および運用支援の業務を誠実に遂行しなければならな"
    "い。業務の詳細は別紙の仕様書に定める。\n"
    "第三条（委託料）\n"
    "　委託料は月額三十五万円とし、消費税は別途加算する。甲は毎月末日に締め切り、翌月二十日までに乙"
    "の指定する銀行口座へ振り込むものとする。振込手数料は甲の負担とする。\n";

void PrintLoad(const char* when) {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) < 0) {
        load[0] = load[1] = load[2] = -1;
    }
    std::printf("load average %s: %.2f %.2f %.2f\n", when, load[0], load[1], load[2]);
}

} // namespace

int main(int argc, char** argv) {
    using namespace mildas;
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s HELPER [PAGES] [WORKERS]\n", argv[0]);
        return 2;
    }
    const int pages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    const int workers = argc > 3 ? std::max(1, std::atoi(argv[3])) : ui::DefaultTextWorkers();
    QCoreApplication app(argc, argv);

    test::TempDir dir;
    const extract::test::PixPtr page = extract::test::A4Page(kText, 300);
    const std::string png = extract::test::Encode(*page, IFF_PNG);
    std::vector<std::string> paths;
    for (int i = 0; i < pages; ++i) {
        paths.push_back(dir.file("page" + std::to_string(i) + ".png"));
        test::WriteBytes(paths.back(), png);
    }

    extract::ExtractorOptions options = extract::BackgroundExtractorOptions();
    options.helper = argv[1];
    options.cacheDirectory = dir.file("cache");
    auto extractor = std::make_shared<extract::TextExtractor>(options);

    QObject receiver;
    int changes = 0;
    std::unique_ptr<ui::TextQueue> queue;
    queue = std::make_unique<ui::TextQueue>(
        workers,
        [extractor](const std::string& path) {
            return extractor->State(path) == extract::TextState::Cached ? ui::TextWork::None
                                                                        : ui::TextWork::Ocr;
        },
        [extractor](const std::string& path, ui::TextWork) { extractor->CachedText(path); },
        [&receiver, &changes, &queue] {
            QMetaObject::invokeMethod(
                &receiver,
                [&changes, &queue] {
                    ++changes;
                    (void)queue->Progress(); // as the status line reads it
                },
                Qt::QueuedConnection);
        });

    PrintLoad("before");
    std::printf("pages %d, workers %d, cores %u\n", pages, workers,
                std::max(1, ui::DefaultTextWorkers() + 1));
    QElapsedTimer wall;
    QElapsedTimer sincePing;
    qint64 longest = 0;
    int over50 = 0;
    QTimer ping;
    ping.setTimerType(Qt::PreciseTimer);
    ping.setInterval(5);
    QObject::connect(&ping, &QTimer::timeout, [&] {
        const qint64 gap = sincePing.restart();
        longest = std::max(longest, gap);
        over50 += gap > 50 ? 1 : 0;
        if (queue->Progress().Idle()) {
            app.quit();
        }
    });
    wall.start();
    sincePing.start();
    ping.start();
    queue->Add(paths);
    app.exec();
    const double seconds = static_cast<double>(wall.elapsed()) / 1000.0;
    PrintLoad("after");
    std::printf("wall %.1f s (%.2f s a page), progress events %d\n", seconds, seconds / pages,
                changes);
    std::printf("longest gap between 5 ms pings: %lld ms; gaps over 50 ms: %d\n",
                static_cast<long long>(longest), over50);
    queue.reset();
    // The text is there: a look-up of the cache, no helper run.
    std::error_code ec;
    const std::string text = extractor->CachedText(paths.front());
    std::printf("cached text of a page: %llu bytes\n",
                static_cast<unsigned long long>(std::filesystem::file_size(text, ec)));
    return longest > 50 ? 1 : 0;
}
