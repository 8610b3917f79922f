#pragma once
// Where the program keeps its files on this host.

#include <QString>

namespace mildas::ui {

// $XDG_CONFIG_HOME/mildas/MILDAS.INI (default ~/.config/mildas/MILDAS.INI).
QString SettingsFilePath();
// $XDG_DATA_HOME/mildas/MILDAS.DAT (default ~/.local/share/mildas/MILDAS.DAT).
QString DefaultDataFilePath();
// The user's home directory, the first folder of the file dialogs.
QString HomeDirectory();
// The private folder for the instance lock and socket: $XDG_RUNTIME_DIR when
// it is the user's own (a directory, not a link, mode 0700), else
// $XDG_CACHE_HOME/mildas (default ~/.cache/mildas), made and checked the same
// way. Empty when neither can be used; problem then says why, and also
// says why the runtime directory was passed over.
QString RuntimeDirectory(QString* problem = nullptr);

} // namespace mildas::ui
