#pragma once
// A private desktop for one test process, made before GIO is first used:
// HOME and every XDG directory in a temporary directory; recorder programs
// that write their arguments to a file; desktop entries and a mimeapps.list
// that make them the default applications of a few types. XDG_DATA_DIRS
// holds only the system's MIME database and icon themes, so no application
// of the machine takes part.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace mildas::test {

class DesktopSandbox final {
  public:
    DesktopSandbox() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mildas-desktop-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        root_ = pattern;
        // Open for traversal: a print server's filters run as another user.
        std::filesystem::permissions(
            root_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                       std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                       std::filesystem::perms::others_exec);
        for (const char* dir : {"home", "data/applications", "config", "config-dirs", "cache",
                                "system-data", "bin", "records", "cups-client"}) {
            std::filesystem::create_directories(root_ / dir);
        }
        std::filesystem::create_directory_symlink("/usr/share/mime", root_ / "system-data/mime");
        std::filesystem::create_directory_symlink("/usr/share/icons", root_ / "system-data/icons");

        Set("HOME", "home");
        Set("XDG_DATA_HOME", "data");
        Set("XDG_CONFIG_HOME", "config");
        Set("XDG_CONFIG_DIRS", "config-dirs");
        Set("XDG_CACHE_HOME", "cache");
        std::filesystem::create_directory(root_ / "runtime");
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        Set("XDG_RUNTIME_DIR", "runtime");
        Set("XDG_DATA_DIRS", "system-data");
        Set("CUPS_SERVERROOT", "cups-client"); // no /etc/cups/lpoptions or client.conf
        Set("CUPS_SERVER", "cups.sock");
        for (const char* name :
             {"PRINTER", "LPDEST", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS"}) {
            unsetenv(name);
        }
        const char* path = std::getenv("PATH");
        const std::string bin = (root_ / "bin").string();
        setenv("PATH", (bin + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);

        for (const char* name :
             {"gio-recorder", "viewer-recorder", "plain-recorder", "path-recorder"}) {
            WriteRecorder(root_ / "bin" / name, name);
        }
        WriteExecutable(root_ / "bin/broken", "#!/nonexistent/interpreter\n");

        WriteEntry("mildas-recorder", "gio-recorder", "Icon=mildas-red\n", "text/plain");
        WriteEntry("mildas-viewer", "viewer-recorder",
                   "Icon=" + (root_ / "data/green.png").string() + "\n", "image/png");
        WriteEntry("mildas-plain", "plain-recorder", "", "text/csv");
        // Its working directory does not exist, so no launch can succeed.
        WriteEntry("mildas-broken", "gio-recorder", "Path=/nonexistent/mildas\n", "text/x-csrc");
        Write(root_ / "config/mimeapps.list", "[Default Applications]\n"
                                              "text/plain=mildas-recorder.desktop\n"
                                              "image/png=mildas-viewer.desktop\n"
                                              "text/csv=mildas-plain.desktop\n"
                                              "text/x-csrc=mildas-broken.desktop\n");
    }
    ~DesktopSandbox() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    DesktopSandbox(const DesktopSandbox&) = delete;
    DesktopSandbox& operator=(const DesktopSandbox&) = delete;

    const std::filesystem::path& root() const noexcept { return root_; }
    std::string path(std::string_view relative) const { return (root_ / relative).string(); }

    // Forgets what a recorder wrote before, so the next wait sees a new run.
    void ForgetRecord(std::string_view recorder) const {
        std::filesystem::remove(root_ / "records" / recorder);
    }

    // The arguments a recorder was started with, once it has written them;
    // nothing when it did not run within the time allowed.
    std::optional<std::vector<std::string>>
    WaitForRecord(std::string_view recorder,
                  std::chrono::milliseconds patience = std::chrono::seconds(10)) const {
        const auto file = root_ / "records" / recorder;
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!std::filesystem::exists(file)) {
            if (std::chrono::steady_clock::now() > deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream in(file, std::ios::binary);
        std::vector<std::string> args;
        std::string arg;
        while (std::getline(in, arg, '\0')) {
            args.push_back(arg);
        }
        return args;
    }

    static void Write(const std::filesystem::path& file, std::string_view bytes) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    static void WriteExecutable(const std::filesystem::path& file, std::string_view script) {
        Write(file, script);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::group_exec);
    }

    // A shell script that records its arguments, NUL-separated, under
    // records/<name>; written to a side file first so a reader never sees half.
    void WriteRecorder(const std::filesystem::path& file, std::string_view name) const {
        const std::string out = (root_ / "records" / name).string();
        WriteExecutable(file,
                        "#!/bin/sh\n"
                        "out='" +
                            out +
                            "'\n"
                            "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.part\"\n"
                            "mv \"$out.part\" \"$out\"\n");
    }

  private:
    void Set(const char* name, std::string_view relative) const {
        setenv(name, (root_ / relative).c_str(), 1);
    }

    void WriteEntry(std::string_view id, std::string_view program, const std::string& extraLines,
                    std::string_view mimeType) const {
        Write(root_ / "data/applications" / (std::string(id) + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + std::string(id) +
                  "\nExec=" + (root_ / "bin" / program).string() + " %f\n" + extraLines +
                  "MimeType=" + std::string(mimeType) + ";\n");
    }

    std::filesystem::path root_;
};

// The sandbox of this test process, made by its main() before any test runs.
const DesktopSandbox& Sandbox();

} // namespace mildas::test
