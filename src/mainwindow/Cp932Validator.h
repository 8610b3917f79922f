#pragma once
// Input rule of the edit boxes that feed CP932 byte fields: a text longer
// than the field's byte limit, or holding a character that CP932 cannot
// encode, is refused while it is typed or pasted.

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
};

} // namespace mildas::ui
