// The built vellumcast-cli as a user meets it when something is mistyped or
// help is asked for: suggestions for unknown options, the help command, the
// version, the usage hints and the layout of every command's help.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_runner.h"
#include "fixtures/tree_writer.h"

namespace {

class CliUsageTest : public ::testing::Test {
 protected:
  TScratchDir dir_{"vc-cli-usage"};
};

// The version in project() of the top CMakeLists.txt.
std::string ProjectVersion() {
  std::ifstream file(std::string(VELLUMCAST_SOURCE_DIR) + "/CMakeLists.txt");
  std::stringstream text;
  text << file.rdbuf();
  std::smatch match;
  const std::string content = text.str();
  if (!std::regex_search(content, match, std::regex(R"(project\(vellumcast\s+VERSION\s+([0-9.]+))"))) return "";
  return match[1];
}

// An unknown long option names the nearest known one of that command; an
// option nothing is near gets no guess. Either way: exit 2 and the hint.
TEST_F(CliUsageTest, UnknownOptionSuggestsTheNearestOne) {
  struct TCase {
    std::vector<std::string> args;
    const char* suggestion;  // nullptr: none
  };
  const TCase cases[] = {
      {{"index", "--createthumb", "x"}, "--createthumbs"},
      {{"index", "--no-createthumb", "x"}, "--no-createthumbs"},
      {{"index", "--no-cropp", "x"}, "--no-crop"},
      {{"index", "--cellwidht=20", "x"}, "--cellwidth"},
      {{"index", "--follow-link", "x"}, "--follow-links"},
      {{"index", "--verbos", "x"}, "--verbose"},
      {{"clean", "--dryrun", "x"}, "--dry-run"},
      {{"theme", "--forse", "export", "x"}, "--force"},
      {{"decode", "--flag=1", "a", "b"}, "--flags"},
      {{"index", "--bogus", "x"}, nullptr},
      {{"index", "--no-such-thing", "x"}, nullptr},
      {{"index", "--ab", "x"}, nullptr},
      {{"clean", "--createthumbs", "x"}, nullptr},  // another command's option
  };
  for (const TCase& c : cases) {
    const TCliResult r = RunCli(c.args, dir_.path());
    const std::string& written = c.args[1];
    EXPECT_EQ(r.exit_code, 2) << written;
    EXPECT_NE(r.err.find("unknown option '" + written.substr(0, written.find('=')) + "'"), std::string::npos)
        << r.err;
    if (c.suggestion != nullptr) {
      EXPECT_NE(r.err.find(std::string("did you mean '") + c.suggestion + "'?"), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("did you mean"), std::string::npos) << r.err;
    }
  }
}

// "help" is --help, of a command when one is named; an unknown command or
// more than one is a usage error.
TEST_F(CliUsageTest, HelpCommand) {
  const std::vector<std::vector<std::string>> same = {
      {"help"}, {"--help"}, {"help", "index"}, {"index", "--help"}, {"help", "clean"}, {"clean", "--help"},
      {"help", "decode"}, {"decode", "--help"}, {"help", "theme"}, {"theme", "--help"},
  };
  for (size_t i = 0; i < same.size(); i += 2) {
    const TCliResult asked = RunCli(same[i], dir_.path());
    const TCliResult flag = RunCli(same[i + 1], dir_.path());
    EXPECT_EQ(asked.exit_code, 0) << same[i].back();
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(asked.out, flag.out) << same[i].back();
    EXPECT_NE(asked.out.find("sage"), std::string::npos) << asked.out;
  }
  EXPECT_NE(RunCli({"help"}, dir_.path()).out.find("vellumcast-cli help [COMMAND]"), std::string::npos);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"help", "indx"}, {"help", "index", "clean"}, {"help", "--help"}}) {
    const TCliResult r = RunCli(args, dir_.path());
    EXPECT_EQ(r.exit_code, 2) << args[1];
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage:"), std::string::npos) << r.err;
  }
  EXPECT_NE(RunCli({"help", "indx"}, dir_.path()).err.find("unknown command 'indx'"), std::string::npos);
}

// -V and --version, alone or after any command, print the project version
// whole (three parts, as CMakeLists.txt has it).
TEST_F(CliUsageTest, VersionIsTheProjectVersion) {
  const std::string version = ProjectVersion();
  ASSERT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+)"))) << version;
  const std::vector<std::vector<std::string>> cases = {
      {"-V"}, {"--version"}, {"index", "-V"}, {"index", "--version"}, {"clean", "-V"},
      {"decode", "--version"}, {"theme", "-V"},
  };
  for (const auto& args : cases) {
    const TCliResult r = RunCli(args, dir_.path());
    EXPECT_EQ(r.exit_code, 0) << args.back();
    EXPECT_EQ(r.out, "vellumcast-cli " + version + "\n") << args.back();
  }
}

// A command run without its folder says so in one line and points at its
// help, the same way for index and clean.
TEST_F(CliUsageTest, MissingFolderIsAOneLineHint) {
  for (const char* command : {"index", "clean"}) {
    const TCliResult r = RunCli({command}, dir_.path());
    EXPECT_EQ(r.exit_code, 2) << command;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vellumcast-cli ") + command + ": FOLDER missing\nTry 'vellumcast-cli " + command +
                         " --help'.\n");
  }
}

// In every command's help an option and its text stand at least two spaces
// apart, the longest forms (--images=link|copy|hardlink) among them; a form
// too wide for its column has its text on the next line.
TEST_F(CliUsageTest, HelpColumnsNeverRunTogether) {
  // An option line: indent, the option ("-h, --help" or "--name=VALUE"),
  // then nothing or two spaces and its text.
  const std::regex option_line(R"(^ +-[^ ]+(, -[^ ]+)?( {2,}[^ ].*)?$)");
  for (const char* command : {"index", "clean", "decode", "theme"}) {
    const TCliResult r = RunCli({command, "--help"}, dir_.path());
    ASSERT_EQ(r.exit_code, 0) << command;
    std::istringstream lines(r.out);
    int options = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.find_first_not_of(' ') == std::string::npos || line[0] != ' ' ||
          line[line.find_first_not_of(' ')] != '-') {
        continue;
      }
      ++options;
      EXPECT_TRUE(std::regex_match(line, option_line)) << command << ": " << line;
      EXPECT_NE(line.back(), ' ') << command << ": " << line;
    }
    EXPECT_GT(options, 2) << command;
  }
  const std::string help = RunCli({"index", "--help"}, dir_.path()).out;
  EXPECT_NE(help.find("  --images=link|copy|hardlink\n                           with --output, pages reach"),
            std::string::npos)
      << help;
}

}  // namespace
