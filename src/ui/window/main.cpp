// mildas: the document catalogue. One copy runs per user; a second start
// brings the running window to the front and ends.

#include "ui/support/AppPaths.h"
#include "ui/support/Logging.h"
#include "ui/support/QtDialogs.h"
#include "ui/window/SingleInstance.h"
#include "ui/window/Start.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mildas"));
    // The program speaks Japanese whatever the locale, so Qt's own dialogs
    // (files, colours), their dates and their standard texts do too.
    mildas::ui::UseJapaneseForQt();

    QString runtimeProblem;
    const QString runtime = mildas::ui::RuntimeDirectory(&runtimeProblem);
    if (!runtimeProblem.isEmpty()) {
        qCWarning(mildas::ui::LogInstance) << qUtf8Printable(runtimeProblem);
    }
    mildas::ui::SingleInstance instance(runtime);
    switch (instance.Start()) {
    case mildas::ui::SingleInstance::Role::Primary:
        if (!instance.Problem().isEmpty()) {
            qCWarning(mildas::ui::LogInstance) << qUtf8Printable(instance.Problem());
        }
        break;
    case mildas::ui::SingleInstance::Role::Secondary:
        return 0;
    case mildas::ui::SingleInstance::Role::Failed:
        std::fputs("mildas: another copy holds the instance lock but does not answer\n", stderr);
        return 1;
    }

    mildas::ui::TStartUp window;
    QObject::connect(&instance, &mildas::ui::SingleInstance::ActivationRequested, &window,
                     &mildas::ui::TStartUp::BringToFront);
    window.show();
    return QApplication::exec();
}
