#pragma once
// Another local user for the tests of what one user can do to another's
// files. Needs root (as CI runs); made with useradd and removed with userdel
// when the test ends. Valid() is false where it cannot be made, and the test
// then skips itself.

#include <cstdio>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace mildas::test {

class SecondUser final {
  public:
    SecondUser() {
        if (::geteuid() != 0) {
            return;
        }
        name_ = "mildas-t" + std::to_string(::getpid());
        const std::string add =
            "useradd --system --no-create-home --shell /usr/sbin/nologin " + name_ + " 2>/dev/null";
        if (std::system(add.c_str()) != 0) {
            name_.clear();
            return;
        }
        if (const passwd* pw = ::getpwnam(name_.c_str())) {
            uid_ = pw->pw_uid;
            gid_ = pw->pw_gid;
        }
    }
    ~SecondUser() {
        if (!name_.empty()) {
            std::system(("userdel " + name_ + " 2>/dev/null").c_str());
        }
    }
    SecondUser(const SecondUser&) = delete;
    SecondUser& operator=(const SecondUser&) = delete;

    bool Valid() const noexcept { return uid_ != 0; }
    uid_t Uid() const noexcept { return uid_; }
    gid_t Gid() const noexcept { return gid_; }

    // Runs command as this user (through runuser); true when it exited 0.
    bool Run(const std::string& command) const {
        const std::string line = "runuser -u " + name_ + " -- sh -c '" + command + "'";
        return std::system(line.c_str()) == 0;
    }

  private:
    std::string name_;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

} // namespace mildas::test
