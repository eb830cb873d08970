// corvidpak: the command-line face of Corvid. Parses the command line and runs one subcommand.
#include "cli/commands.h"
#include "cli/console.h"
#include "res/strings.h"

#include <CLI/CLI.hpp>

#include <clocale>

#ifndef CORVID_VERSION
#define CORVID_VERSION "unknown"
#endif

int main(int argc, char** argv)
{
    using namespace corvid::cli;
    std::setlocale(LC_ALL, "");

    CLI::App app{HelpText(corvid::text::kCliDescription), "corvidpak"};
    app.set_version_flag("--version", std::string(CORVID_VERSION));
    app.require_subcommand(1);

    int exitCode = kExitOk;
    AddUnpackCommands(app, exitCode);
    AddPackCommand(app, exitCode);
    AddUpdateCommand(app, exitCode);
    AddDiffCommand(app, exitCode);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Help and version are "errors" that succeed; everything else is bad usage.
        return app.exit(e) == 0 ? kExitOk : kExitUnusable;
    }
    return exitCode;
}
