#pragma once
// Input rule of the edit boxes that feed CP932 byte fields. A character that
// CP932 cannot encode is refused while it is typed or pasted. Text past the
// field's byte limit is cut: of a paste, the box takes what fits, ending on
// a character boundary; a key typed into a full box is refused. A text the
// program sets stays whole. The validator's parent is its box.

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
    // The last text passed, to tell a change that leaves nothing of what was
    // added (refused, so that the box's undo history stays) from a cut one.
    mutable QString accepted_;
};

} // namespace mildas::ui
