#pragma once
// A private D-Bus session bus for one test process: a dbus-daemon of its own
// with a configuration that activates no services, so no program of the
// machine answers on it. Made in main before Qt or GIO first use the bus;
// DBUS_SESSION_BUS_ADDRESS points at it from then on. The daemon ends with
// this object, or with the test process if that dies first.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mildas::test {

class SessionBus final {
  public:
    // dir: a directory of the test's own for the configuration and the socket.
    explicit SessionBus(const std::filesystem::path& dir) {
        std::filesystem::create_directories(dir);
        const std::filesystem::path config = dir / "session.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                                 "Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/"
                                 "busconfig.dtd\">\n"
                                 "<busconfig>\n"
                                 "  <type>session</type>\n"
                                 "  <listen>unix:dir="
                              << dir.string()
                              << "</listen>\n"
                                 "  <auth>EXTERNAL</auth>\n"
                                 "  <policy context=\"default\">\n"
                                 "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                 "    <allow eavesdrop=\"true\"/>\n"
                                 "    <allow own=\"*\"/>\n"
                                 "  </policy>\n"
                                 "</busconfig>\n";
        int out[2];
        if (::pipe(out) != 0) {
            throw std::runtime_error("pipe failed");
        }
        pid_ = ::fork();
        if (pid_ < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pid_ == 0) {
            // The daemon goes with the test, also when the test dies.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::close(out[0]);
            const std::string configArg = "--config-file=" + config.string();
            const std::string printArg = "--print-address=" + std::to_string(out[1]);
            ::execlp("dbus-daemon", "dbus-daemon", configArg.c_str(), "--nofork", "--nopidfile",
                     printArg.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        std::string line;
        char c = 0;
        ssize_t n = 0;
        while ((n = ::read(out[0], &c, 1)) == 1 && c != '\n') {
            line += c;
        }
        ::close(out[0]);
        if (line.empty()) {
            Stop();
            throw std::runtime_error("dbus-daemon gave no address");
        }
        address_ = line;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    }
    ~SessionBus() { Stop(); }
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    const std::string& address() const noexcept { return address_; }

  private:
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int status = 0;
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }

    pid_t pid_ = -1;
    std::string address_;
};

} // namespace mildas::test
