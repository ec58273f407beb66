/*
 * Builds text only and runs nothing: a command line that starts the executable with one of two
 * switches, and the PowerShell arguments whose script replaces an old desktop shortcut with a new
 * one.
 */
#include "ui/login.h"

namespace app {

std::string loginCommand(std::string_view exePath, bool switchOn) {
  // The quotes keep a path with spaces as one argument.
  std::string c = "\"";
  c += exePath;
  c += "\" ";
  c += switchOn ? "--switch" : "--hidden";
  return c;
}

// Inside a single-quoted PowerShell string only the quote itself is special, and doubling it
// escapes it: it's becomes 'it''s'.
std::string psQuote(std::string_view text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') q += '\'';
    q += c;
  }
  q += '\'';
  return q;
}

std::string shortcutScript(std::string_view exePath) {
  const std::string exe = psQuote(exePath);
  // The suffix selects the executable's first icon and must be inside the quotes.
  const std::string icon = psQuote(std::string(exePath) + ",0");
  // Stop at the first error so that a failed step ends PowerShell with a non-zero code; only the
  // missing old shortcut is no error.
  return "$ErrorActionPreference = 'Stop'; "
         "$desktop = [Environment]::GetFolderPath('Desktop'); "
         "$shell = New-Object -ComObject 'WScript.Shell'; "
         "Remove-Item -LiteralPath (Join-Path $desktop " +
         psQuote(kOldShortcutFile) +
         ") -Force -ErrorAction SilentlyContinue; "
         "$link = $shell.CreateShortcut((Join-Path $desktop " +
         psQuote(kShortcutFile) +
         ")); "
         "$link.TargetPath = " +
         exe +
         "; "
         "$link.IconLocation = " +
         icon +
         "; "
         "$link.Description = 'Open QOLU'; "
         "$link.Save()";
}

std::vector<std::string> shortcutArguments(std::string_view exePath) {
  return {"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command", shortcutScript(exePath)};
}

}  // namespace app
