#pragma once
// Input rule of the edit boxes that feed CP932 byte fields. A character that
// CP932 cannot encode is refused while it is typed or pasted. Text past the
// field's byte limit is cut: of a paste, the box takes what fits, ending on
// a character boundary; a key typed into a full box is refused. A longer
// text the program sets stays whole; the user can shorten it, not lengthen
// it. The validator's parent is its box.

#include <QString>
#include <QValidator>

namespace mildas::ui {

class Cp932Validator final : public QValidator {
    Q_OBJECT
  public:
    explicit Cp932Validator(int maxBytes, QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;
    int maxBytes() const noexcept { return maxBytes_; }

  private:
    int maxBytes_;
    // The text the box holds after the last change.
    mutable QString held_;
};

} // namespace mildas::ui
