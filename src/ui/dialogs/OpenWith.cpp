/*
 * Offers a list of applications and reports the chosen row. SetChoices adds one row per
 * application in the caller's order, so the row from Selected is an index into the vector the
 * caller passed, which must keep its order until then. OK is enabled only while a row is current,
 * and activating a row accepts the dialog as the button does.
 */
#include "ui/dialogs/OpenWith.h"

#include "platform/desktop/icons.h"
#include "ui/support/QtDialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QVBoxLayout>

namespace mildas::ui {

TOpenWithDlg::TOpenWithDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("OpenWithDlg"));
    setWindowTitle(QStringLiteral("アプリケーションを選択して開く"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    AppList = new QListWidget(this);
    AppList->setObjectName(QStringLiteral("AppList"));
    AppList->setIconSize(QSize(24, 24));
    AppList->setMinimumSize(360, 220);
    OKBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK"),
                            this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(style()->standardIcon(QStyle::SP_DialogCancelButton),
                                QStringLiteral("ｷｬﾝｾﾙ"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);

    // Has no parent until addLayout hands it to the dialog's layout, which then owns it.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(AppList);
    layout->addLayout(buttons);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Activation, such as a double click or Enter on a row, counts as OK.
    connect(AppList, &QListWidget::itemActivated, this, [this] { accept(); });
    connect(AppList, &QListWidget::currentRowChanged, this,
            [this](int row) { OKBtn->setEnabled(row >= 0); });
}

void TOpenWithDlg::SetChoices(const QString& document,
                              const std::vector<desktop::AppChoice>& apps) {
    Label1->setText(QStringLiteral("「%1」を開くアプリケーションを選んでください。").arg(document));
    AppList->clear();
    for (const desktop::AppChoice& app : apps) {
        QString name = QString::fromStdString(app.name);
        if (app.isDefault) {
            name += QStringLiteral("（既定）");
        }
        // Giving AppList as parent appends the item and makes the list its owner, so no addItem
        // call follows.
        auto* item = new QListWidgetItem(desktop::IconOf(app.icon), name, AppList);
        // The id lets the user tell apart applications that share a name.
        item->setToolTip(QString::fromStdString(app.id));
    }
    AppList->setCurrentRow(apps.empty() ? -1 : 0);
    // Set by hand because an empty list that was empty before has no row change, and so sends no
    // signal to disable OK.
    OKBtn->setEnabled(!apps.empty());
}

// Gives the current row even after Cancel, so the caller has to check the dialog's result first.
int TOpenWithDlg::Selected() const {
    return AppList->currentRow();
}

void TOpenWithDlg::showEvent(QShowEvent* event) {
    // Restoring a minimised window also sends a show event; it must not move the dialog or take
    // the focus from where the user left it.
    if (!event->spontaneous()) {
        PlaceOverParent(this);
        AppList->setFocus();
    }
    QDialog::showEvent(event);
}

} // namespace mildas::ui
