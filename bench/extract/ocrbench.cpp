// Character recognition in the extraction helper: seconds, CPU time and peak
// memory per A4 page, one page per helper process, and N pages on N helpers
// side by side (1, 2, 4, 8), as the background work runs them. The pages are
// made from known text (IPAGothic 10.5 pt, a full page) at 300 dpi, as a PNG
// and as a PDF of page images (rendered again by poppler), and a page of
// vertical writing (read with the vertical model besides). The helper runs
// with the limits the program gives it (1 GiB of address space). Beside it,
// the tesseract program on the PNG with one thread, when installed.
// Rounds are interleaved; medians with their ranges; the header prints the
// load average and the number of cores.
//
//   ocrbench HELPER [ROUNDS]

#include "search/extract/helper_protocol.h"
#include "search/extract/ocr_fixtures.h"
#include "support/TempDir.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using namespace mildas::extract;
using namespace mildas::extract::test;

constexpr char kText[] =
    "第一条（目的）\n"
    "　本契約は、委託者である株式会社東和商事（以下「甲」という。）と受託者である北斗情報システム株"
    "式会社（以下「乙」という。）との間における業務委託の条件を定めるものである。\n"
    "第二条（業務の内容）\n"
    "　乙は、甲の指示に従い、販売管理システムの保守および運用支援の業務を誠実に遂行しなければならな"
    "い。業務の詳細は別紙の仕様書に定める。\n"
    "第三条（委託料）\n"
    "　委託料は月額三十五万円とし、消費税は別途加算する。甲は毎月末日に締め切り、翌月二十日までに乙"
    "の指定する銀行口座へ振り込むものとする。振込手数料は甲の負担とする。\n"
    "第四条（見積および請求）\n"
    "　追加の作業が生じたときは、乙はあらかじめ見積書を提出し、甲の承認を得てから作業に着手する。見"
    "積書の有効期限は発行日から三十日間とする。作業の完了後、乙は品名、数量、単価および合計金額を明"
    "記した請求書を発行する。\n"
    "第五条（秘密保持）\n"
    "　甲および乙は、本契約に関して知り得た相手方の技術上または営業上の情報を、相手方の書面による承"
    "諾なく第三者に開示してはならない。この義務は本契約の終了後も三年間存続する。\n";

struct Stat {
    double wall = 0; // seconds
    double cpu = 0;  // user + system seconds of the child
    long rssKb = 0;  // its peak resident memory
    bool ok = false; // exited 0
};

double Seconds(const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

// Starts each command with the document as its standard input and waits for
// all of them; the wall time is until the last ends.
std::vector<Stat> RunTogether(const std::vector<std::vector<std::string>>& commands,
                              const std::string& input, double* wall) {
    const auto start = std::chrono::steady_clock::now();
    std::map<pid_t, std::size_t> running;
    std::vector<Stat> stats(commands.size());
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::vector<char*> argv;
        for (const std::string& a : commands[i]) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            running[pid] = i;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    while (!running.empty()) {
        int status = 0;
        rusage ru{};
        const pid_t pid = wait4(-1, &status, 0, &ru);
        if (pid < 0) {
            break;
        }
        const auto it = running.find(pid);
        if (it == running.end()) {
            continue;
        }
        Stat& s = stats[it->second];
        s.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        s.cpu = Seconds(ru.ru_utime) + Seconds(ru.ru_stime);
        s.rssKb = ru.ru_maxrss;
        s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        running.erase(it);
    }
    *wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return stats;
}

// The helper as the program starts it for OCR (helper_run.cpp).
std::vector<std::string> HelperCommand(const std::string& helper) {
    const unsigned cpu = protocol::kDefaultCpuSeconds +
                         protocol::kDefaultOcrPages *
                             (protocol::kDefaultOcrPageSeconds + protocol::kOcrPageOverheadSeconds);
    return {helper,
            protocol::kCpuOption,
            std::to_string(cpu),
            protocol::kMemoryOption,
            std::to_string(protocol::kDefaultMemoryBytes),
            protocol::kOutputOption,
            std::to_string(protocol::kDefaultOutputBytes),
            protocol::kOcrOption};
}

struct Series {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median() {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double lo() { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    double hi() { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: ocrbench HELPER [ROUNDS]\n");
        return 2;
    }
    const std::string helper = argv[1];
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    double load[3] = {0, 0, 0};
    getloadavg(load, 3);
    std::printf("ocrbench: %d rounds, nproc %ld, load average %.2f %.2f %.2f\n", rounds,
                sysconf(_SC_NPROCESSORS_ONLN), load[0], load[1], load[2]);

    const mildas::test::TempDir dir;
    std::string text;
    for (int i = 0; i < 3; ++i) {
        text += kText;
    }
    const PixPtr page = A4Page(text, 300);
    const std::string png = dir.file("page.png");
    const std::string pdf = dir.file("page.pdf");
    const std::string vertical = dir.file("vertical.png");
    mildas::test::WriteBytes(png, Encode(*page, IFF_PNG));
    mildas::test::WriteBytes(vertical, Encode(*A4Page(kText, 300, Layout::Vertical), IFF_PNG));
    mildas::test::WriteBytes(pdf, ImagePdf({page.get()}));
    if (const char* keep = std::getenv("OCRBENCH_PAGE")) {
        mildas::test::WriteBytes(keep, Encode(*page, IFF_PNG));
    }
    const bool peer = ::access("/usr/bin/tesseract", X_OK) == 0;
    std::printf("page: A4, 300 dpi, IPAGothic 10.5 pt, about %zu characters\n", text.size() / 3);

    const std::vector<int> workers = {1, 2, 4, 8};
    std::map<std::string, Series> one, cpu, rss;
    std::map<int, Series> batch;
    for (int r = 0; r < rounds; ++r) {
        double wall = 0;
        for (const auto& [name, input] : std::vector<std::pair<std::string, std::string>>{
                 {"helper, PNG", png}, {"helper, PDF", pdf}, {"helper, vertical PNG", vertical}}) {
            const Stat s = RunTogether({HelperCommand(helper)}, input, &wall)[0];
            if (!s.ok) {
                std::printf("helper failed on %s\n", name.c_str());
                return 1;
            }
            one[name].add(s.wall);
            cpu[name].add(s.cpu);
            rss[name].add(static_cast<double>(s.rssKb) / 1024);
        }
        if (peer) {
            ::setenv("OMP_THREAD_LIMIT", "1", 1);
            const Stat s =
                RunTogether({{"/usr/bin/tesseract", "stdin", "stdout", "-l", "jpn", "--psm", "3"}},
                            png, &wall)[0];
            one["tesseract -l jpn, PNG"].add(s.wall);
            cpu["tesseract -l jpn, PNG"].add(s.cpu);
            rss["tesseract -l jpn, PNG"].add(static_cast<double>(s.rssKb) / 1024);
        }
        for (const int n : workers) {
            const std::vector<std::vector<std::string>> commands(static_cast<std::size_t>(n),
                                                                 HelperCommand(helper));
            const std::vector<Stat> stats = RunTogether(commands, png, &wall);
            for (const Stat& s : stats) {
                if (!s.ok) {
                    std::printf("helper failed with %d workers\n", n);
                    return 1;
                }
                rss["helper, PNG"].add(static_cast<double>(s.rssKb) / 1024);
            }
            batch[n].add(wall);
        }
    }

    std::printf("\n%-24s %16s %16s %18s\n", "one page", "wall s", "CPU s", "peak RSS MiB");
    for (auto& [name, s] : one) {
        std::printf("%-24s %5.2f [%.2f-%.2f] %5.2f [%.2f-%.2f] %6.0f [%.0f-%.0f]\n", name.c_str(),
                    s.median(), s.lo(), s.hi(), cpu[name].median(), cpu[name].lo(), cpu[name].hi(),
                    rss[name].median(), rss[name].lo(), rss[name].hi());
    }
    const double single = batch[1].median();
    std::printf("\n%-8s %18s %12s %10s\n", "workers", "wall s (N pages)", "pages/s", "speed-up");
    for (const int n : workers) {
        Series& s = batch[n];
        const double w = s.median();
        std::printf("%-8d %5.2f [%.2f-%.2f] %12.2f %9.2fx\n", n, w, s.lo(), s.hi(), n / w,
                    n * single / w);
    }
    getloadavg(load, 3);
    std::printf("\nload average after: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
