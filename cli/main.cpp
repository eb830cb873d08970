// corvidpak: the command-line face of Corvid. Parses the command line and runs one subcommand.
#include "cli/commands.h"
#include "cli/console.h"
#include "cli/usage.h"
#include "res/strings.h"

#include <CLI/CLI.hpp>

#include <clocale>
#include <string>
#include <vector>

#ifndef CORVID_VERSION
#define CORVID_VERSION "unknown"
#endif

int main(int argc, char** argv)
{
    using namespace corvid::cli;
    // UTF-8 from here on, whatever the system's own form of the command line.
    const std::vector<std::string> arguments = GuardListLikeArguments(corvid::StartCommandLine(argc, argv));
    std::setlocale(LC_ALL, "");
    // Before any text is read: every one of them speaks this language from here on.
    corvid::text::SetLanguage(LanguageFromEnvironment());

    CLI::App app{HelpText(corvid::text::kCliDescription), "corvidpak"};
    // Options are "-x" and "--name" on every system: CLI11 would take "/name" for one on Windows,
    // and so an absolute path given the "/" way (Wine's, or any Unix-style tool's) for an option.
    // Set before the subcommands are added: they inherit it.
    app.allow_windows_style_options(false);
    PrepareHelp(app, CORVID_VERSION);
    app.require_subcommand(1);

    int exitCode = kExitOk;
    AddUnpackCommands(app, exitCode);
    AddPackCommand(app, exitCode);
    AddUpdateCommand(app, exitCode);
    AddDiffCommand(app, exitCode);
    FinishHelp(app, exitCode);

    try {
        std::vector<const char*> utf8Argv;
        for (const std::string& argument : arguments) utf8Argv.push_back(argument.c_str());
        app.parse(static_cast<int>(utf8Argv.size()), utf8Argv.data());
    } catch (const CLI::ParseError& e) {
        // Help and version are "errors" that succeed; everything else is bad usage, said in our words.
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
            app.exit(e);
            return kExitOk;
        }
        return ReportUsageError(app, e);
    }
    return exitCode;
}
