// What starting corvidpak means on every system: its environment, and a run waited for.
#include "corvidpak_runner.h"

#include <string_view>

namespace corvid::test {

// Filters the inherited locale variables out of the test's environment, appends the chosen locale
// and then the test's extras, and offers a one-call run that starts the process and waits.
std::vector<std::string> CorvidpakEnvironment(const RunOptions& options)
{
    std::vector<std::string> environment;
    for (const std::string& variable : OwnEnvironment()) {
        const std::string_view name = std::string_view(variable).substr(0, variable.find('='));
        if (name != "LC_ALL" && name != "LC_MESSAGES" && name != "LANG") environment.push_back(variable);
    }
    const std::vector<std::string> chinese = {"LC_ALL=zh_CN.UTF-8"};
    // An engaged but empty `locale` adds nothing; only an absent one falls back to Chinese.
    const std::vector<std::string>& locale = options.locale ? *options.locale : chinese;
    environment.insert(environment.end(), locale.begin(), locale.end());
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    return environment;
}

RunResult RunCorvidpak(const std::filesystem::path& corvidpak, const std::vector<std::string>& args,
                       const std::filesystem::path& scratch, const RunOptions& options)
{
    // The temporary lives until Wait() has returned its result, so its destructor finds nothing
    // left to wait for.
    return CorvidpakProcess(corvidpak, args, scratch, options).Wait();
}

} // namespace corvid::test
