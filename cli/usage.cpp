// corvidpak's language, its help in that language and its one-line answer to a command line it
// cannot run.
#include "cli/usage.h"

#include "cli/commands.h"
#include "cli/console.h"
#include "cli/display_width.h"
#include "cli/text_wrap.h"
#include "platform/core/text_format.h"
#include "platform/core/utf.h"
#include "res/strings.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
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

// The width the help is laid out for: COLUMNS when it holds a number (as the shells keep it, and
// as a test sets it), else the terminal's when stdout is one, else 80. Never less than 20: the
// names of options need that much.
std::size_t HelpColumns()
{
    std::size_t columns = 0;
    if (const char* variable = std::getenv("COLUMNS"); variable != nullptr) {
        const std::string_view value(variable);
        std::size_t parsed = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
        if (error == std::errc{} && end == value.data() + value.size()) columns = parsed;
    }
    if (columns == 0) columns = StdoutColumns();
    if (columns == 0) columns = 80;
    return std::max<std::size_t>(columns, 20);
}

// `text` wrapped at `width`, its lines after the first indented by `indent` columns, each line
// ended by "\n".
std::string Hanging(std::string_view text, std::size_t width, std::size_t indent)
{
    std::string out;
    bool first = true;
    for (const std::string& line : WrapText(text, width, width - indent)) {
        out += (first ? "" : std::string(indent, ' ')) + line + "\n";
        first = false;
    }
    return out;
}

// A row of a table of the help: a name ("-C,--directory DIR", "unpack") and what it does, one
// paragraph a line.
struct HelpRow {
    std::string name;
    std::string description;
};

struct HelpSection {
    std::string heading;
    std::vector<HelpRow> rows;
};

// CLI11's help with its labels in the process's language, laid out for the width of the terminal:
// the descriptions in one column right of the widest name, wrapped between words (by display
// width, so that Chinese lines fill the column as English ones do); on a terminal too narrow for
// two columns, each description below its name, in one column all the same. Type names are shown
// for options only (a positional's name says what it is), a checked range after the type; what
// an option excludes or needs follows its description.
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

    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode /*mode*/) const override
    {
        const std::size_t width = HelpColumns();
        std::string out;
        for (const std::string& paragraph : Paragraphs(app->get_description())) out += Hanging(paragraph, width, 0);
        // "Usage: corvidpak unpack [OPTIONS] ARCHIVE ...", its arguments continued below the command.
        std::string usage = make_usage(app, name);
        while (!usage.empty() && usage.back() == '\n') usage.pop_back();
        out += Hanging(usage, width, kContinuationIndent);
        out += Table(Sections(app), width);
        if (const std::string footer = app->get_footer(); !footer.empty()) {
            out += "\n";
            for (const std::string& line : Paragraphs(footer)) out += Hanging(line, width, FooterIndent(line, width));
        }
        return out;
    }

    std::string make_option_opts(const CLI::Option* option) const override
    {
        if (!option->get_option_text().empty()) return " " + option->get_option_text();
        std::string out;
        if (option->get_type_size() != 0) {
            // A flag has a type size but no type.
            if (const std::string type = TypeOf(*option); !option->get_positional() && !type.empty()) {
                out += " " + type;
            }
            if (!option->get_default_str().empty()) out += "=" + option->get_default_str();
            if (option->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
            if (option->get_required()) out += " " + get_label("REQUIRED");
        }
        return out;
    }

    std::string make_option_desc(const CLI::Option* option) const override
    {
        std::string out = option->get_description();
        if (!option->get_needs().empty()) {
            out += "\n" + get_label("Needs") + ":";
            for (const CLI::Option* other : option->get_needs()) out += " " + other->get_name();
        }
        if (!option->get_excludes().empty()) {
            out += "\n" + get_label("Excludes") + ":";
            for (const CLI::Option* other : option->get_excludes()) out += " " + other->get_name();
        }
        return out;
    }

private:
    static constexpr std::size_t kNameIndent = 2;         // before each name
    static constexpr std::size_t kGap = 2;                // at least, between a name and its description
    static constexpr std::size_t kStackedIndent = 6;      // a description below its name
    static constexpr std::size_t kContinuationIndent = 4; // the usage line's second line on
    static constexpr std::size_t kNarrowestDescription = 24;

    static std::vector<std::string> Paragraphs(const std::string& text)
    {
        std::vector<std::string> paragraphs;
        std::size_t from = 0;
        while (from <= text.size()) {
            const std::size_t end = std::min(text.find('\n', from), text.size());
            paragraphs.push_back(text.substr(from, end - from));
            from = end + 1;
        }
        return paragraphs;
    }

    // The footer's rows ("  128+N  stopped by signal N") continue under their text.
    static std::size_t FooterIndent(const std::string& line, std::size_t width)
    {
        const std::size_t word = line.find_first_not_of(' ');
        const std::size_t gap = word == std::string::npos ? word : line.find(' ', word);
        const std::size_t text = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
        if (word == 0 || text == std::string::npos) return 0;
        const std::size_t indent = DisplayWidth(std::string_view(line).substr(0, text));
        return indent * 2 <= width ? indent : kContinuationIndent;
    }

    // The arguments, each group of options, the commands, as CLI11 orders them.
    std::vector<HelpSection> Sections(const CLI::App* app) const
    {
        std::vector<HelpSection> sections;
        const auto addOptions = [&](const std::string& heading, const std::vector<const CLI::Option*>& options,
                                    bool positional) {
            if (options.empty()) return;
            HelpSection& section = sections.emplace_back(HelpSection{heading, {}});
            for (const CLI::Option* option : options) {
                section.rows.push_back(
                    {make_option_name(option, positional) + make_option_opts(option), make_option_desc(option)});
            }
        };
        addOptions(get_label("Positionals"), app->get_options([](const CLI::Option* option) {
            return !option->get_group().empty() && option->get_positional();
        }),
                   true);
        for (const std::string& group : app->get_groups()) {
            if (group.empty()) continue;
            addOptions(group, app->get_options([&group](const CLI::Option* option) {
                return option->get_group() == group && option->nonpositional();
            }),
                       false);
        }
        std::vector<std::string> commandGroups;
        for (const CLI::App* command : app->get_subcommands(std::function<bool(const CLI::App*)>{})) {
            if (command->get_name().empty() || command->get_group().empty()) continue;
            if (std::ranges::find(commandGroups, command->get_group()) == commandGroups.end()) {
                commandGroups.push_back(command->get_group());
            }
        }
        for (const std::string& group : commandGroups) {
            HelpSection& section = sections.emplace_back(HelpSection{group, {}});
            for (const CLI::App* command : app->get_subcommands(std::function<bool(const CLI::App*)>{})) {
                if (command->get_group() == group && !command->get_name().empty()) {
                    section.rows.push_back({command->get_name(), command->get_description()});
                }
            }
        }
        return sections;
    }

    // The sections, every description of the page starting in one column.
    static std::string Table(const std::vector<HelpSection>& sections, std::size_t width)
    {
        std::size_t widest = 0;
        for (const HelpSection& section : sections) {
            for (const HelpRow& row : section.rows) widest = std::max(widest, DisplayWidth(row.name));
        }
        std::size_t column = kNameIndent + widest + kGap;
        const bool stacked = width < column + std::max(kNarrowestDescription, width * 2 / 5);
        if (stacked) column = kStackedIndent;
        std::string out;
        for (const HelpSection& section : sections) {
            out += "\n" + section.heading + ":\n";
            for (const HelpRow& row : section.rows) {
                std::string line = std::string(kNameIndent, ' ') + row.name;
                bool open = !stacked; // the name's line takes the description's first line
                for (const std::string& paragraph : Paragraphs(row.description)) {
                    if (paragraph.empty()) continue;
                    for (const std::string& piece : WrapText(paragraph, width - column)) {
                        if (open) {
                            line += std::string(column - DisplayWidth(line), ' ') + piece;
                            open = false;
                        } else {
                            out += line + "\n";
                            line = std::string(column, ' ') + piece;
                        }
                    }
                }
                out += line + "\n";
            }
        }
        return out;
    }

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
    return UserDisplayLanguage().value_or(text::Language::English);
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
