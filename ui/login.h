#pragma once
// The start-up entry in the current user's Run key and the desktop shortcut. The texts they need
// are built here portably; login_win.cpp does the registry and PowerShell work, and
// login_posix.cpp answers that there is no entry and no shortcut.
#include <string>
#include <string_view>
#include <vector>

namespace app {

inline constexpr const char* kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char* kRunValue = "QOLU by Vant Sila";
// An older name of the entry: recognised, never written, removed whenever the entry changes.
inline constexpr const char* kOldRunValue = "QOLU by VantSila";
inline constexpr const char* kShortcutFile = "QOLU by Vant Sila.lnk";
inline constexpr const char* kOldShortcutFile = "QOLU by VantSila.lnk";

// Whether a start-up entry exists under either name.
bool loginGet();
// Writes the entry (starting with "--switch" when switchOn, else "--hidden") or removes it.
// Failures are ignored.
void loginSet(bool on, bool switchOn);
// Makes the desktop shortcut through PowerShell; true when it was made.
bool makeShortcuts();

// The entry's data: the quoted program path, a space and the switch.
std::string loginCommand(std::string_view exePath, bool switchOn);
// text as a single-quoted PowerShell string: its own single quotes doubled.
std::string psQuote(std::string_view text);
// The PowerShell command that replaces the old shortcut with the new one, pointing at exePath.
std::string shortcutScript(std::string_view exePath);
// powershell.exe's arguments around that command.
std::vector<std::string> shortcutArguments(std::string_view exePath);

}  // namespace app
