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
// The per-user runtime directory for the instance lock and socket.
QString RuntimeDirectory();

} // namespace mildas::ui
