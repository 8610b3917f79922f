// mildas: the document catalogue. One copy runs per user; a second start
// brings the running window to the front and ends.

#include "platform/bounded.h"
#include "ui/support/AppPaths.h"
#include "ui/support/Logging.h"
#include "ui/support/QtDialogs.h"
#include "ui/window/SingleInstance.h"
#include "ui/window/Start.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>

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
    mildas::ui::SingleInstance::Role role = instance.Start();
    if (role == mildas::ui::SingleInstance::Role::NotAnswering) {
        qCWarning(mildas::ui::LogInstance, "the running copy does not answer");
        role = instance.AskToStartAnyway();
    }
    switch (role) {
    case mildas::ui::SingleInstance::Role::Primary:
        if (!instance.Problem().isEmpty()) {
            qCWarning(mildas::ui::LogInstance) << qUtf8Printable(instance.Problem());
        }
        break;
    case mildas::ui::SingleInstance::Role::Secondary:
        return 0;
    case mildas::ui::SingleInstance::Role::NotAnswering:
        std::fputs("mildas: another copy holds the instance lock but does not answer\n", stderr);
        return 1;
    }

    int status = 0;
    {
        mildas::ui::TStartUp window;
        // The user chose to end while the catalogue's folder did not answer.
        if (window.ForceQuitRequested()) {
            status = 0;
        } else {
            QObject::connect(&instance, &mildas::ui::SingleInstance::ActivationRequested, &window,
                             &mildas::ui::TStartUp::BringToFront);
            window.show();
            status = QApplication::exec();
        }
    }
    // Calls left running on a folder that does not answer would hold the
    // program up at its end: it ends without them.
    if (mildas::files::AbandonedCalls() > 0 || mildas::files::BackgroundTasksRunning() > 0) {
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
