#include "ui/support/Logging.h"

namespace mildas::ui {

// Warnings and above only, unless the logging rules ask for more.
Q_LOGGING_CATEGORY(LogCatalogue, "mildas.catalogue", QtWarningMsg)
Q_LOGGING_CATEGORY(LogSettings, "mildas.settings", QtWarningMsg)
Q_LOGGING_CATEGORY(LogDesktop, "mildas.desktop", QtWarningMsg)
Q_LOGGING_CATEGORY(LogInstance, "mildas.instance", QtWarningMsg)

} // namespace mildas::ui
