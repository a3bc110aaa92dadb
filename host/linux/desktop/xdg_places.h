// The freedesktop.org places the desktop services work in: the user's
// home, the XDG configuration and data homes, and the three predefined
// folders built on them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ktx {

// $HOME, else the home directory of the user's password entry.
std::string HomeDirectory();

// $XDG_CONFIG_HOME and $XDG_DATA_HOME when set to an absolute path (the
// XDG rules ignore a relative one), else ~/.config and ~/.local/share.
std::string ConfigHome();
std::string DataHome();

// The XDG_DESKTOP_DIR line of $XDG_CONFIG_HOME/user-dirs.dirs, else
// ~/Desktop.
std::string DesktopDirectory();

// The directory a predefined id stands for (<KTX_DESKTOP>, <KTX_PROGRAMS>,
// <KTX_AUTOSTART>, compared without regard to case), or none.
std::optional<std::string> PredefinedFolder(std::string_view id);

}  // namespace ktx
