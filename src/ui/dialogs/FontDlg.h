#pragma once
// The font dialog of the font command: the screen's fixed-pitch fonts only,
// a style and a size in points, no effects.
//
// A family counts as fixed-pitch when the font database says so, or when its
// single-byte characters all advance by the same width: Japanese fonts such
// as IPAGothic pair half-width letters with full-width kanji, and the font
// database does not mark those as fixed-pitch.

#include <QDialog>
#include <QFont>
#include <QStringList>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace mildas::ui {

bool IsFixedPitchFamily(const QString& family);
// The installed fixed-pitch families, sorted as the font database lists them.
QStringList FixedPitchFamilies();

class TFontDialog final : public QDialog {
    Q_OBJECT
  public:
    explicit TFontDialog(QWidget* parent = nullptr);

    // Selects the font's family (when offered), style and point size.
    void SetCurrentFont(const QFont& font);
    // The chosen font in points; the family is empty when none is chosen.
    QFont SelectedFont() const;

    QLabel* Label1;
    QListWidget* FamilyList;
    QLabel* Label2;
    QComboBox* StyleBox;
    QLabel* Label3;
    QComboBox* SizeBox;
    QLabel* Sample;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

  private:
    void FamilyChanged();
    void UpdateSample();
    int SelectedSize() const;
};

} // namespace mildas::ui
