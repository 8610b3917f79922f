#pragma once
// The marker dialog: the name (at most 30 CP932 bytes) and the colour of one
// marker. The swatch shows the name the dialog opened with on the colour
// being edited; a click on it opens the colour dialog.

#include <QColor>
#include <QDialog>
#include <QLabel>
#include <QString>

#include <optional>

class QColorDialog;
class QLineEdit;
class QPushButton;

namespace mildas::ui {

// The most bytes a marker name takes.
constexpr int MaxMarkerNameBytes = 30;

// A marker as the window holds it: its name and colour (0x00BBGGRR).
struct MarkerSetting {
    QString Name;
    int Colour = 0;
    bool operator==(const MarkerSetting&) const = default;
};

// A label that reports clicks (the colour swatch).
class TSwatchLabel final : public QLabel {
    Q_OBJECT
  public:
    using QLabel::QLabel;
  Q_SIGNALS:
    void clicked();

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

class TMarkerDlg final : public QDialog {
    Q_OBJECT
  public:
    explicit TMarkerDlg(QWidget* parent = nullptr);

    QLabel* Label1;
    QLineEdit* Edit1;
    QLabel* Label2;
    TSwatchLabel* Label3;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QColorDialog* ColorDialog1;

    // Before the dialog is shown: the marker's name goes into the name box
    // and the swatch, which is painted in its colour.
    void SetMarker(const MarkerSetting& marker);
    // After OK: the name box's text and the swatch's colour; nothing when
    // the name box is empty, which changes no marker.
    std::optional<MarkerSetting> Marker() const;

    void Label3Click();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void PaintSwatch(const QColor& colour);

    QColor swatch_;
    int swatchHeight_ = 22;
};

} // namespace mildas::ui
