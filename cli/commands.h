// corvidpak's subcommands. Each Add...Command registers one subcommand on the application; when
// the subcommand runs, its exit status is stored in `exitCode`.
#pragma once

#include "archive/archive_error.h"
#include "platform/core/cstring.h"

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
}
class CFileException;
namespace corvid {
class ArchiveError;
}

namespace corvid::cli {

inline constexpr int kExitOk = 0;            // everything succeeded
inline constexpr int kExitEntriesFailed = 1; // some entries failed, each reported on stderr
inline constexpr int kExitUnusable = 2;      // bad usage, or an archive that cannot be used

// unpack ARCHIVE OUTDIR, list [--json] ARCHIVE, verify ARCHIVE.
void AddUnpackCommands(CLI::App& app, int& exitCode);

// pack [-j N] FOLDER TARGET (pack_command.cpp). Any failure exits with kExitUnusable: a pack writes the
// whole archive or nothing.
void AddPackCommand(CLI::App& app, int& exitCode);

// update [-o NEW] [-j N] ARCHIVE FOLDER (pack_command.cpp): the archive with the folder's files
// replacing and added to its own; exits as pack does.
void AddUpdateCommand(CLI::App& app, int& exitCode);

// diff [--json] A B (diff_command.cpp): exit 0 when the two are the same, 1 when they differ,
// 2 when something could not be compared (which wins).
void AddDiffCommand(CLI::App& app, int& exitCode);

// The command line as CLI11 is to read it: CLI11 takes an argument written "[a,b]" for a list of
// values, so a PATH "[UI]" would reach unpack or list as "UI". The arguments after those
// subcommands' names that CLI11 would read so are handed over guarded, and the subcommands take
// the guard off: every argument of theirs is then taken as written.
std::vector<std::string> GuardListLikeArguments(std::vector<std::string> arguments);

// A command-line argument as an in-memory path; reports and returns nothing when it is not
// valid UTF-8.
std::optional<CString> ArgumentPath(const std::string& argument);

// A text of the tool for CLI11's help, as UTF-8.
std::string HelpText(const char16_t* text);

// The archive the user named: a manifest given for it stands for its data file beside it. Every
// command classifies its archive argument here, so that each says the same of the same mistake:
// a folder, a file given with a path separator at its end, a manifest with no data file beside
// it, a missing file (and NAME.PAK when it stands beside the NAME given), a file with no manifest
// beside it. Nothing when one of those was said.
std::optional<CString> ArchiveArgument(const std::string& argument);

// "文件读取失败！" with the path and the system's reason below it; a folder is called one.
void ReportDataFileUnreadable(const CFileException& error);

// An archive that cannot be used: its lead, path and reason on stderr.
void PrintArchiveError(const ArchiveError& error);

} // namespace corvid::cli
