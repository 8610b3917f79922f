#pragma once
// The program's log on stderr, one category per layer. Only failures are
// logged, with the cause the layer returned (which file, the system's reason),
// so that a report can say what happened behind a fixed message box. Enable
// more with QT_LOGGING_RULES, e.g. "mildas.*.debug=true".

#include <QLoggingCategory>

namespace mildas::ui {

Q_DECLARE_LOGGING_CATEGORY(LogCatalogue) // mildas.catalogue: the catalogue file
Q_DECLARE_LOGGING_CATEGORY(LogSettings)  // mildas.settings: the settings file
Q_DECLARE_LOGGING_CATEGORY(LogDesktop)   // mildas.desktop: opening, starting, printing
Q_DECLARE_LOGGING_CATEGORY(LogInstance)  // mildas.instance: the single-instance lock

} // namespace mildas::ui
