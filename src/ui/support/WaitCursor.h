#pragma once
// The hourglass for the length of a scope.

#include <QApplication>

namespace mildas::ui {

class WaitCursor final {
  public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { Release(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

    // Gives the arrow back early, e.g. before a question to the user.
    void Release() {
        if (held_) {
            held_ = false;
            QApplication::restoreOverrideCursor();
        }
    }

  private:
    bool held_ = true;
};

} // namespace mildas::ui
