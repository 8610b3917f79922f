/*
 * Writes a complete cupsd configuration below the sandbox, starts the server as a child process
 * and waits until its socket accepts connections. Jobs sent to the queue end up in a plain file,
 * which WaitForOutput polls for the expected bytes. The sandbox must exist first, since it
 * supplies the directories and the environment the child inherits. Every instance uses the same
 * directory and socket, so one must be destroyed before the next is made.
 */
#pragma once
// A real cupsd under the test's private desktop, with one text-only queue
// whose device is a file.

#include "platform/DesktopSandbox.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace mildas::test {

// A queue that takes plain text only and passes it unchanged to a file.
inline constexpr std::string_view TextOnlyPpd = R"ppd(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "TEXTONLY.PPD"
*Manufacturer: "MILDAS"
*Product: "(Text Only)"
*ModelName: "Text Only"
*ShortNickName: "Text Only"
*NickName: "Text Only"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*cupsFilter: "text/plain 0 gziptoany"
*OpenUI *PageSize/Page Size: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: ""
*CloseUI: *PageSize
*DefaultPageRegion: A4
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)ppd";

// A real cupsd with its whole configuration under the sandbox, listening on
// the sandbox's local socket only, with one queue "mildas" whose device is
// a file. The queue is the default destination or not, as asked.
class CupsServer final {
  public:
    // Reports no failure itself: if the spawn fails or the server never answers, the object still
    // exists and running() returns false.
    explicit CupsServer(bool queueIsDefault) {
        const std::filesystem::path dir = Sandbox().root() / "cupsd";
        std::filesystem::remove_all(dir);
        for (const char* sub : {"root/ppd", "spool/tmp", "cache", "state", "log"}) {
            std::filesystem::create_directories(dir / sub);
        }
        // The same path the sandbox puts in CUPS_SERVER, so CUPS clients in this process reach
        // this server.
        socket_ = Sandbox().path("cups.sock");
        output_ = (dir / "printed.out").string();
        // The socket lies outside dir, so the remove_all above doesn't cover one left by an
        // earlier server.
        std::filesystem::remove(socket_);

        DesktopSandbox::Write(dir / "root/cupsd.conf", "Listen " + socket_ +
                                                           "\nBrowsing Off\nWebInterface No\n"
                                                           "DefaultAuthType None\nLogLevel warn\n"
                                                           "<Location />\nOrder allow,deny\n"
                                                           "Allow all\n</Location>\n");
        // FileDevice Yes is needed because cupsd otherwise refuses a queue whose device is a file:
        // URI.
        std::string files =
            "ServerRoot " + (dir / "root").string() + "\nRequestRoot " + (dir / "spool").string() +
            "\nTempDir " + (dir / "spool/tmp").string() + "\nCacheDir " + (dir / "cache").string() +
            "\nStateDir " + (dir / "state").string() + "\nErrorLog " +
            (dir / "log/error_log").string() + "\nAccessLog " + (dir / "log/access_log").string() +
            "\nPageLog " + (dir / "log/page_log").string() + "\nFileDevice Yes\n";
        if (geteuid() != 0) {
            // Without root, cupsd runs filters as the user who started it.
            const passwd* user = getpwuid(geteuid());
            const group* grp = getgrgid(getegid());
            if (user != nullptr && grp != nullptr) {
                files += std::string("User ") + user->pw_name + "\nGroup " + grp->gr_name +
                         "\nSystemGroup " + grp->gr_name + "\n";
            }
        }
        DesktopSandbox::Write(dir / "root/cups-files.conf", files);
        // cupsd finds a queue's PPD by name, so this file name must match the queue name in
        // printers.conf.
        DesktopSandbox::Write(dir / "root/ppd/mildas.ppd", TextOnlyPpd);
        const char* tag = queueIsDefault ? "DefaultPrinter" : "Printer";
        DesktopSandbox::Write(dir / "root/printers.conf",
                              std::string("<") + tag + " mildas>\nInfo MILDAS test queue\n" +
                                  "DeviceURI file://" + output_ + "\nState Idle\n" +
                                  "Accepting Yes\n</" + tag + ">\n");

        const std::string conf = (dir / "root/cupsd.conf").string();
        const std::string filesConf = (dir / "root/cups-files.conf").string();
        // With -f cupsd stays in the foreground, so pid_ remains the server's own process and the
        // destructor can signal and reap it.
        const char* argv[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", filesConf.c_str(), nullptr};
        if (posix_spawn(&pid_, "/usr/sbin/cupsd", nullptr, nullptr, const_cast<char**>(argv),
                        environ) != 0) {
            // After a failed spawn the value of pid_ is unspecified; -1 makes running() false and
            // keeps the destructor from signalling anything.
            pid_ = -1;
            return;
        }
        // The socket appears some time after the spawn, so connections are tried every 20 ms for
        // up to 10 seconds. Running out of time isn't an error here.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Accepts() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~CupsServer() {
        // The test matters beyond skipping work: kill() with -1 would signal every process this
        // user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            // Blocks until cupsd has exited, which leaves no zombie and frees the directory and
            // socket for a later instance.
            waitpid(pid_, &status, 0);
        }
    }
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    bool running() const { return pid_ > 0 && Accepts(); }

    // What the queue's device received, once it is there.
    std::string WaitForOutput(std::string_view expected) const {
        // The file may exist while still half written, so it is reread whole until it equals
        // expected. Output that differs therefore takes the full 10 seconds, and the last content
        // read is returned for the caller to compare; it is empty if the file never appeared.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string got;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::filesystem::exists(output_)) {
                std::ifstream in(output_, std::ios::binary);
                got.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                if (got == expected) {
                    break;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return got;
    }

  private:
    // Probes by connecting and closing at once, without sending a request, so true means only that
    // something is listening on the socket.
    bool Accepts() const {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zero-filled and the copy stops one byte short of the array, so the path
        // stays NUL-terminated whatever its length.
        socket_.copy(address.sun_path, sizeof address.sun_path - 1);
        const bool ok =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }

    // Positive only while there is a child to stop; -1 means none was started.
    pid_t pid_ = -1;
    std::string socket_;
    std::string output_;
};

} // namespace mildas::test
