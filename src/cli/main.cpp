/*
 * Dispatches the first argument to a subcommand. The help and version flags are answered here, and
 * "help" is rewritten into that command's own --help. Any other name is looked up in the table and
 * handed the remaining arguments, with the program name and the command name removed. Usage errors
 * exit with status 2.
 */
#include <cstdio>
#include <cstring>

#include "cli/commands.h"
#include "platform/large_blocks.h"

namespace {

struct TCommand {
  const char* name;
  int (*run)(int argc, char** argv);
};

constexpr TCommand kCommands[] = {
    {"index", RunIndexCommand},
    {"clean", RunCleanCommand},
    {"decode", RunDecodeCommand},
    {"theme", RunThemeCommand},
};

const TCommand* FindCommand(const char* name) {
  for (const TCommand& command : kCommands) {
    if (std::strcmp(command.name, name) == 0) return &command;
  }
  return nullptr;
}

int UnknownCommand(const char* name) {
  std::fprintf(stderr, "vellumcast-cli: unknown command '%s'\n", name);
  PrintUsage(true);
  return 2;
}

// "help" alone is --help; "help COMMAND" is "COMMAND --help".
int RunHelp(int argc, char** argv) {
  if (argc == 0) {
    PrintUsage(false);
    return 0;
  }
  if (argc > 1) {
    std::fputs("vellumcast-cli help: at most one COMMAND expected\n", stderr);
    PrintUsage(true);
    return 2;
  }
  const TCommand* command = FindCommand(argv[0]);
  if (command == nullptr) return UnknownCommand(argv[0]);
  // The array is writable because run takes char**, and a string literal is const.
  char help[] = "--help";
  char* args[] = {help, nullptr};
  return command->run(1, args);
}

}  // namespace

int main(int argc, char** argv) {
  ReturnLargeBlocksWhenFreed();
  if (argc < 2) {
    PrintUsage(true);
    return 2;
  }
  const char* name = argv[1];
  if (std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0) {
    PrintUsage(false);
    return 0;
  }
  if (std::strcmp(name, "--version") == 0 || std::strcmp(name, "-V") == 0) {
    PrintVersion();
    return 0;
  }
  if (std::strcmp(name, "help") == 0) return RunHelp(argc - 2, argv + 2);
  const TCommand* command = FindCommand(name);
  if (command == nullptr) return UnknownCommand(name);
  // A command's argc counts only its own arguments, and argv[argc] stays the null pointer that
  // main's argv ends with.
  return command->run(argc - 2, argv + 2);
}
