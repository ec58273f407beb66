// The start-up entry's command line and the desktop shortcut's PowerShell command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/login.h"

namespace {

// Checks the text of the command line and the PowerShell script built for a program path; neither
// is run. The command line wraps the path in double quotes, so spaces and apostrophes stay as they
// are, and the flag picks the switch after it. The script uses single quotes, where an apostrophe
// has to be doubled; literals() undoes that so the decoded values can be compared with the
// original path.
TEST(LoginText, CommandLineQuotesThePathAndAddsTheSwitch) {
  struct Case {
    const char* path;
    bool switchOn;
    const char* command;
  } cases[] = {
      {R"(C:\Program Files\QOLU\qolu.exe)", false, R"("C:\Program Files\QOLU\qolu.exe" --hidden)"},
      {R"(C:\Program Files\QOLU\qolu.exe)", true, R"("C:\Program Files\QOLU\qolu.exe" --switch)"},
      {R"(C:\Users\ರಾಮ\It's Tools\qolu.exe)", true, R"("C:\Users\ರಾಮ\It's Tools\qolu.exe" --switch)"},
  };
  for (const Case& c : cases) EXPECT_EQ(app::loginCommand(c.path, c.switchOn), c.command) << c.path;
}

// The single-quoted literals of a PowerShell command, decoded ('' is one quote inside them).
// Fails the test when a literal is left open.
std::vector<std::string> literals(const std::string& script) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < script.size(); ++i) {
    if (script[i] != '\'') continue;
    std::string lit;
    bool closed = false;
    // Shares i with the outer loop, which so resumes after the closing quote and can't take it for
    // an opening one.
    for (++i; i < script.size(); ++i) {
      if (script[i] != '\'') {
        lit += script[i];
      } else if (i + 1 < script.size() && script[i + 1] == '\'') {
        lit += '\'';
        // Steps over the second quote of the pair, which would otherwise close the literal:
        // 'It''s' decodes to It's.
        ++i;
      } else {
        closed = true;
        break;
      }
    }
    EXPECT_TRUE(closed) << script;
    out.push_back(lit);
  }
  return out;
}

TEST(LoginText, ShortcutScriptKeepsPathsWithQuotesWhole) {
  for (const std::string& path : {std::string(R"(C:\Program Files\QOLU\qolu.exe)"),
                                  std::string(R"(C:\Program Files\It's Tools\qolu.exe)"),
                                  std::string(R"(D:\'quoted''\ಕನ್ನಡ\qolu.exe)")}) {
    const std::string script = app::shortcutScript(path);
    // In script order; a quote left undoubled in the path would split its literal and change this
    // list.
    const std::vector<std::string> want = {
        "Stop", "Desktop",   "WScript.Shell", "QOLU by VantSila.lnk", "QOLU by Vant Sila.lnk",
        path,   path + ",0", "Open QOLU"};
    EXPECT_EQ(literals(script), want) << script;
    // Each value goes to its own property of the shortcut, and the old name goes first.
    EXPECT_NE(script.find("$link.TargetPath = " + app::psQuote(path) + ";"), std::string::npos) << script;
    EXPECT_NE(script.find("$link.IconLocation = " + app::psQuote(path + ",0") + ";"), std::string::npos);
    EXPECT_NE(script.find("$link.Description = 'Open QOLU';"), std::string::npos);
    // A missing Remove-Item fails here too, as npos is larger than any position.
    EXPECT_LT(script.find("Remove-Item"), script.find("CreateShortcut"));
    EXPECT_LT(script.find("CreateShortcut"), script.find("$link.Save()"));
  }
  EXPECT_EQ(app::psQuote("It's"), "'It''s'");
  // Two quotes double to four, and the enclosing pair makes six.
  EXPECT_EQ(app::psQuote("''"), "''''''");
  EXPECT_EQ(app::psQuote(""), "''");
}

TEST(LoginText, PowerShellRunsHiddenWithoutProfile) {
  const std::vector<std::string> args = app::shortcutArguments("C:\\q.exe");
  // Stops the test on a wrong count, because the checks below read up to args[5].
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(args.begin(), args.begin() + 5),
      (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden", "-Command"}));
  EXPECT_EQ(args[5], app::shortcutScript("C:\\q.exe"));
}

}  // namespace
