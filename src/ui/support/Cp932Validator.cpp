#include "ui/support/Cp932Validator.h"

#include "ui/support/QtText.h"

#include <QLineEdit>

#include <algorithm>

namespace mildas::ui {

Cp932Validator::Cp932Validator(int maxBytes, QObject* parent)
    : QValidator(parent), maxBytes_(maxBytes) {}

QValidator::State Cp932Validator::validate(QString& input, int& pos) const {
    const auto length = Cp932Length(input);
    if (!length) {
        return Invalid;
    }
    const auto limit = static_cast<std::size_t>(maxBytes_);
    if (*length <= limit) {
        held_ = input;
        return Acceptable;
    }
    // A text the program sets is refused, which leaves it whole in the box
    // as setText does with any text it is given; the box has then just
    // dropped its undo history. A paste or a key is an edit it can undo.
    const auto* box = qobject_cast<const QLineEdit*>(parent());
    if (box == nullptr || !box->isUndoAvailable()) {
        held_ = input;
        return Invalid;
    }
    // A box past its limit (a text the program set) may keep what it holds,
    // or lose some of it, but gains nothing.
    const std::size_t room = std::max(limit, Cp932Length(held_).value_or(0));
    if (*length <= room) {
        held_ = input;
        return Acceptable;
    }
    // Too long: what was just added ends at the cursor, so the fewest
    // characters that make the text fit go from before the cursor (and,
    // should that not suffice, from the end). Characters are whole UTF-16
    // units here: CP932 has none outside the basic plane.
    const auto fits = [room](const QString& text) { return Cp932Length(text).value_or(0) <= room; };
    const auto fewestToDrop = [&fits](int most, auto&& without) {
        int low = 0;
        int high = most; // without(high) fits or is all that can go
        while (low < high) {
            const int mid = low + (high - low) / 2;
            if (fits(without(mid))) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        return low;
    };
    int cursor = pos < 0 || pos > input.size() ? static_cast<int>(input.size()) : pos;
    QString cut = input;
    const int before =
        fewestToDrop(cursor, [&](int n) { return QString(input).remove(cursor - n, n); });
    cut.remove(cursor - before, before);
    cursor -= before;
    if (!fits(cut)) {
        const int tail = fewestToDrop(static_cast<int>(cut.size()) - cursor,
                                      [&](int n) { return cut.left(cut.size() - n); });
        cut.chop(tail);
    }
    if (cut == held_ && room == limit) {
        return Invalid; // the box takes back the change and keeps its undo history
    }
    input = cut;
    pos = cursor;
    held_ = input;
    return Acceptable;
}

} // namespace mildas::ui
