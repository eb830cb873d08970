// corvidpak's language and its parser's words: the language chosen from the locale, the help in
// that language (with the exit statuses and a `help` command), and a command line it cannot run
// said in one line of its own.
#pragma once

#include "platform/core/text.h"

namespace CLI {
class App;
class ParseError;
} // namespace CLI

namespace corvid::cli {

// The language of the locale's messages, as POSIX finds it: the first of LC_ALL, LC_MESSAGES
// and LANG that is set and not empty; Chinese when it starts with "zh", English otherwise (also
// for "C" and "POSIX"). Only the values count: the locale need not be installed. When none is
// set, the user's display language on Windows (UserDisplayLanguage), English elsewhere.
text::Language LanguageFromEnvironment();

// Before any subcommand is added: the help's labels and groups in the process's language, and
// the help and version flags described in it.
void PrepareHelp(CLI::App& app, const char* version);

// After every subcommand is added: `help [COMMAND]`, the subcommands' own help flags in the
// option group of the language, and the exit statuses under the main help.
void FinishHelp(CLI::App& app, int& exitCode);

// Says on stderr, in one line, what is wrong with the command line and where the help is; for
// an unknown command or none, which commands there are. Returns the exit status (2).
int ReportUsageError(const CLI::App& app, const CLI::ParseError& error);

} // namespace corvid::cli
