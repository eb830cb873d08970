// corvidpak's language, its help in that language and its one-line answer to a command line it
// cannot run.
#include "cli/usage.h"

#include "cli/commands.h"
#include "cli/console.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvid::cli {

namespace {

// CLI11's help with its labels in the process's language. Type names are shown for options
// only (a positional's name says what it is), a checked range after the type.
class HelpFormatter : public CLI::Formatter {
public:
    HelpFormatter()
    {
        label("Usage", HelpText(text::kCliUsageLabel));
        label("OPTIONS", HelpText(text::kCliOptionsBadge));
        label("SUBCOMMAND", HelpText(text::kCliCommandBadge));
        label("SUBCOMMANDS", HelpText(text::kCliCommandBadge));
        label("Positionals", HelpText(text::kCliPositionalsLabel));
        label("REQUIRED", HelpText(text::kCliRequiredLabel));
        label("Needs", HelpText(text::kCliNeedsLabel));
        label("Excludes", HelpText(text::kCliExcludesLabel));
        label("TEXT", HelpText(text::kCliTextLabel));
        label("UINT", HelpText(text::kCliNumberLabel));
        label("INT", HelpText(text::kCliNumberLabel));
    }

    std::string make_option_opts(const CLI::Option* option) const override
    {
        if (!option->get_option_text().empty()) return " " + option->get_option_text();
        std::string out;
        if (option->get_type_size() != 0) {
            if (!option->get_positional()) out += " " + TypeOf(*option);
            if (!option->get_default_str().empty()) out += "=" + option->get_default_str();
            if (option->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
            if (option->get_required()) out += " " + get_label("REQUIRED");
        }
        if (!option->get_needs().empty()) {
            out += " " + get_label("Needs") + ":";
            for (const CLI::Option* other : option->get_needs()) out += " " + other->get_name();
        }
        if (!option->get_excludes().empty()) {
            out += " " + get_label("Excludes") + ":";
            for (const CLI::Option* other : option->get_excludes()) out += " " + other->get_name();
        }
        return out;
    }

private:
    // CLI11 names a checked value by its type and the checks' words ("UINT:UINT in [1 - 1024]"):
    // the type's label, and the range alone, which reads the same in both languages.
    std::string TypeOf(const CLI::Option& option) const
    {
        std::string type = option.get_type_name();
        const std::size_t colon = type.find(':');
        if (colon == std::string::npos) return get_label(type);
        std::string shown = get_label(type.substr(0, colon));
        const std::size_t open = type.find('[', colon);
        const std::size_t close = type.find(']', open == std::string::npos ? type.size() : open);
        if (close != std::string::npos) shown += " " + type.substr(open, close - open + 1);
        return shown;
    }
};

// The commands, in the order they were added, for a line that names them.
CString CommandList(const CLI::App& app)
{
    CString list;
    for (const CLI::App* command : app.get_subcommands(std::function<bool(const CLI::App*)>{})) {
        if (!list.IsEmpty()) list += text::kCliCommandSeparator;
        list += Utf8ToUtf16Lossy(command->get_name());
    }
    return list;
}

// The text after `prefix` and before `end` in `message` (to its end when `end` is empty), or
// nothing when `message` does not read so. CLI11 tells some problems only in its own words.
std::optional<std::string> Between(std::string_view message, std::string_view prefix, std::string_view end)
{
    if (!message.starts_with(prefix)) return std::nullopt;
    message.remove_prefix(prefix.size());
    if (end.empty()) return std::string(message);
    const std::size_t at = message.find(end);
    if (at == std::string_view::npos) return std::nullopt;
    return std::string(message.substr(0, at));
}

std::string Joined(const std::vector<std::string>& words)
{
    std::string joined;
    for (const std::string& word : words) joined += (joined.empty() ? "" : " ") + word;
    return joined;
}

// "Invalid value" for the option CLI11 named, with the value given to it.
std::optional<CString> BadValue(const CLI::App& command, const std::string& name)
{
    const CLI::Option* option = command.get_option_no_throw(name);
    if (option == nullptr || option->results().empty()) return std::nullopt;
    return FormatText(text::kCliBadValue,
                      {Utf8ToUtf16Lossy(option->get_name()), Utf8ToUtf16Lossy(Joined(option->results()))});
}

// What is wrong with a command line whose command was found, in the process's language; nothing
// when CLI11's error is none of those the tool words itself.
std::optional<CString> CommandProblem(const CLI::App& app, const CLI::App& command, const CLI::ParseError& error)
{
    // By type: CLI11 names some errors after the command instead (ExtrasError).
    const std::string_view message = error.what();
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        for (const CLI::Option* option : command.get_options()) {
            if (option->get_required() && option->count() == 0) {
                return FormatText(text::kCliMissingArgument, {Utf8ToUtf16Lossy(option->get_name())});
            }
        }
        return std::nullopt;
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const std::vector<std::string> extras = app.remaining(true);
        if (extras.empty()) return std::nullopt;
        return FormatText(extras.size() == 1 ? text::kCliUnexpectedArgument : text::kCliUnexpectedArguments,
                          {Utf8ToUtf16Lossy(Joined(extras))});
    }
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr) {
        if (auto option = Between(message, "", ": ")) return BadValue(command, *option);
        return std::nullopt;
    }
    if (dynamic_cast<const CLI::ConversionError*>(&error) != nullptr) {
        if (auto option = Between(message, "Could not convert: ", " = ")) return BadValue(command, *option);
        const std::size_t at = message.rfind(" is not an allowed value for ");
        if (at != std::string_view::npos) {
            return BadValue(command,
                            std::string(message.substr(at + std::string_view(" is not an allowed value for ").size())));
        }
        return std::nullopt;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // An option at the end of the line without its value: "--threads: 1 required UINT missing".
        const std::optional<std::string> option = Between(message, "", ": ");
        if (option && message.ends_with(" missing")) {
            return FormatText(text::kCliMissingValue, {Utf8ToUtf16Lossy(*option)});
        }
        return std::nullopt;
    }
    const bool excludes = dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr;
    if (excludes || dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
        const std::string_view verb = excludes ? " excludes " : " requires ";
        const std::size_t at = message.find(verb);
        if (at == std::string_view::npos) return std::nullopt;
        return FormatText(
            excludes ? text::kCliOptionsExclude : text::kCliOptionNeeds,
            {Utf8ToUtf16Lossy(message.substr(0, at)), Utf8ToUtf16Lossy(message.substr(at + verb.size()))});
    }
    return std::nullopt;
}

// No command, or a word that is none: which commands there are.
CString CommandMissing(const CLI::App& app)
{
    const std::vector<std::string> given = app.remaining();
    if (given.empty()) return FormatText(text::kCliNoCommand, {CommandList(app)});
    const CString word = Utf8ToUtf16Lossy(given.front());
    return FormatText(given.front().starts_with('-') ? text::kCliUnknownOption : text::kCliUnknownCommand,
                      {word, CommandList(app)});
}

void PrintUsageLine(const std::string& where, const CString& problem)
{
    const CString whereText = Utf8ToUtf16Lossy(where);
    WriteLine(stderr,
              TerminalText(whereText + text::kDetailSeparator + problem + FormatText(text::kCliSeeHelp, {whereText})));
}

// `corvidpak help [COMMAND]`: the main help, or that command's.
int RunHelp(const CLI::App& app, const std::string& commandName)
{
    const CLI::App* shown = &app;
    std::string name = app.get_name();
    if (!commandName.empty()) {
        shown = nullptr;
        for (const CLI::App* command : app.get_subcommands(std::function<bool(const CLI::App*)>{})) {
            if (command->get_name() == commandName) shown = command;
        }
        if (shown == nullptr) {
            const CString problem =
                FormatText(text::kCliUnknownCommand, {Utf8ToUtf16Lossy(commandName), CommandList(app)});
            PrintUsageLine(name, problem);
            return kExitUnusable;
        }
        name += " " + commandName;
    }
    const std::string help = shown->get_formatter()->make_help(shown, name, CLI::AppFormatMode::Normal);
    WriteText(stdout, help);
    return kExitOk;
}

} // namespace

text::Language LanguageFromEnvironment()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') continue;
        return std::string_view(value).starts_with("zh") ? text::Language::Chinese : text::Language::English;
    }
    return text::Language::English;
}

void PrepareHelp(CLI::App& app, const char* version)
{
    app.formatter(std::make_shared<HelpFormatter>());
    // Inherited by every subcommand added from now on.
    app.option_defaults()->group(HelpText(text::kCliOptionsLabel));
    app.group(HelpText(text::kCliCommandsLabel));
    app.set_help_flag("-h,--help", HelpText(text::kCliHelpFlagHelp));
    app.set_version_flag("--version", std::string(version), HelpText(text::kCliVersionFlagHelp));
}

void FinishHelp(CLI::App& app, int& exitCode)
{
    static std::string commandName;
    CLI::App* help = app.add_subcommand("help", HelpText(text::kCliHelpCommandHelp));
    help->add_option("COMMAND", commandName, HelpText(text::kCliHelpCommandArgHelp));
    help->callback([&app, &exitCode] { exitCode = RunHelp(app, commandName); });
    // A subcommand makes its help flag before it takes its parent's option group.
    for (CLI::App* command : app.get_subcommands(std::function<bool(CLI::App*)>{})) {
        if (CLI::Option* flag = command->get_help_ptr()) flag->group(HelpText(text::kCliOptionsLabel));
    }
    // Set last, so that it is the main help's alone.
    app.footer(HelpText(text::kCliExitStatuses));
}

int ReportUsageError(const CLI::App& app, const CLI::ParseError& error)
{
    const std::vector<CLI::App*> commands = app.get_subcommands();
    if (commands.empty()) {
        PrintUsageLine(app.get_name(), CommandMissing(app));
        return kExitUnusable;
    }
    const CLI::App& command = *commands.front();
    const std::optional<CString> problem = CommandProblem(app, command, error);
    PrintUsageLine(app.get_name() + " " + command.get_name(),
                   problem ? *problem : FormatText(text::kCliBadCommandLine, {Utf8ToUtf16Lossy(error.what())}));
    return kExitUnusable;
}

} // namespace corvid::cli
