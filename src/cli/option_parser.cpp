/*
 * Parses a command's arguments against a table of option syntaxes. The result holds the operands
 * in order and option records, each with its table index, spelling and value. Long options take
 * "=VALUE" or the next argument, and on/off ones also have a "--no-" form. In a cluster of
 * one-letter options, reading stops at the first letter that takes a value. The first error ends
 * the parse with a message, naming a near long option when one is close, and OnOffDigit turns
 * on/off words into "1" or "0".
 */
#include "cli/option_parser.h"

#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The number of single-letter insertions, deletions and substitutions that
// turn `a` into `b` (Levenshtein).
size_t EditDistance(const std::string& a, const std::string& b) {
  // Only one row of the distance table is kept. diagonal holds the previous row's value at j-1
  // before that cell is overwritten, so "verbos" against "verbose" gives 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// " (did you mean '--NAME'?)" for the long option, or the "--no-" form of an
// on/off one, nearest to `name`; empty when none is close: at most two edits,
// and fewer than a third of the name's letters.
std::string Suggestion(std::span<const TOptionSyntax> syntax, const std::string& name) {
  std::string best;
  size_t best_distance = SIZE_MAX;
  auto consider = [&](const std::string& candidate) {
    const size_t distance = EditDistance(name, candidate);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate;
    }
  };
  for (const TOptionSyntax& option : syntax) {
    consider(option.name);
    if (option.arity == TOptionArity::kOnOff) consider(std::string("no-") + option.name);
  }
  // Both limits must hold. For "--qiet", "quiet" is 1 edit away and 1*3 = 3 is below 5, so it is
  // suggested. For "ab" against "abc", 1 edit gives 3 >= 3, so nothing is suggested.
  if (best.empty() || best_distance > 2 || best_distance * 3 >= std::max(name.size(), best.size())) return {};
  return "; did you mean '--" + best + "'?";
}

const TOptionSyntax* FindLong(std::span<const TOptionSyntax> syntax, const std::string& name, size_t* index) {
  for (size_t i = 0; i < syntax.size(); ++i) {
    if (name == syntax[i].name) {
      *index = i;
      return &syntax[i];
    }
  }
  return nullptr;
}

const TOptionSyntax* FindShort(std::span<const TOptionSyntax> syntax, char letter, size_t* index) {
  for (size_t i = 0; i < syntax.size(); ++i) {
    if (syntax[i].short_name != 0 && syntax[i].short_name == letter) {
      *index = i;
      return &syntax[i];
    }
  }
  return nullptr;
}

TParsedArguments Fail(std::string message) {
  TParsedArguments result;
  result.ok = false;
  result.error = std::move(message);
  return result;
}

}  // namespace

// Matching ignores case, so "YES" and "Off" count; any other word gives nullptr.
const char* OnOffDigit(const std::string& value) {
  static constexpr const char* kOn[] = {"1", "yes", "on", "true"};
  static constexpr const char* kOff[] = {"0", "no", "off", "false"};
  for (const char* word : kOn) {
    if (::strcasecmp(value.c_str(), word) == 0) return "1";
  }
  for (const char* word : kOff) {
    if (::strcasecmp(value.c_str(), word) == 0) return "0";
  }
  return nullptr;
}

TParsedArguments ParseArguments(std::span<const TOptionSyntax> syntax, int argc, const char* const* argv) {
  TParsedArguments result;
  bool options_ended = false;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and anything not starting with '-' are operands, as is every argument after "--".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      result.operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    TParsedOption parsed;
    if (arg[1] == '-') {
      const size_t equals = arg.find('=');
      // Without '=', the name is everything after "--". With it, the name is the equals - 2
      // letters before the sign, so "--size=3" gives "size".
      const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const bool has_value = equals != std::string::npos;
      const TOptionSyntax* option = FindLong(syntax, name, &parsed.index);
      bool negated = false;
      if (option == nullptr && name.starts_with("no-")) {
        option = FindLong(syntax, name.substr(3), &parsed.index);
        // "--no-NAME" negates only on/off options. For any other option the name stays unknown,
        // and the error below names the full "no-..." form.
        if (option != nullptr && option->arity != TOptionArity::kOnOff) option = nullptr;
        negated = option != nullptr;
      }
      if (option == nullptr) return Fail("unknown option '--" + name + "'" + Suggestion(syntax, name));
      parsed.spelling = "--" + name;
      if (negated) {
        if (has_value) return Fail(parsed.spelling + " takes no value");
        parsed.value = "0";
      } else if (option->arity == TOptionArity::kNone) {
        if (has_value) return Fail(parsed.spelling + " takes no value");
      } else if (has_value) {
        parsed.value = arg.substr(equals + 1);
      } else if (option->arity == TOptionArity::kOnOff) {
        parsed.value = "1";
      } else {
        if (i + 1 >= argc) return Fail(parsed.spelling + " needs a value (--" + name + "=VALUE)");
        // The next argument is taken even when it begins with '-', and i moves past it.
        parsed.value = argv[++i];
      }
      result.options.push_back(std::move(parsed));
      continue;
    }
    // One or more one-letter options; one that takes a value takes the rest
    // of the argument, or the next argument.
    for (size_t k = 1; k < arg.size(); ++k) {
      TParsedOption letter;
      const TOptionSyntax* option = FindShort(syntax, arg[k], &letter.index);
      if (option == nullptr) return Fail(std::string("unknown option '-") + arg[k] + "'");
      letter.spelling = std::string("-") + arg[k];
      // Letters of options that take no value keep an empty value.
      if (option->arity == TOptionArity::kOnOff) letter.value = "1";
      if (option->arity == TOptionArity::kValue) {
        if (k + 1 < arg.size()) {
          letter.value = arg.substr(k + 1);
        } else if (i + 1 < argc) {
          letter.value = argv[++i];
        } else {
          return Fail(letter.spelling + " needs a value");
        }
        result.options.push_back(std::move(letter));
        // The value used up the rest of the argument, so no later letters are read: "-ofile", with
        // -o taking a value, gives the value "file".
        break;
      }
      result.options.push_back(std::move(letter));
    }
  }
  return result;
}
