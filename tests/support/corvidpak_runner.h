// Runs the real corvidpak as a child process, as a user would: its exit status, what it wrote to
// stdout and stderr (in Chinese unless a test gives it a locale of its own), optionally with extra
// environment variables or a file-size limit, and several at once for the tests that race
// commands against each other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvid::test {

struct RunResult {
    int exitCode = -1; // 128 + N after signal N
    std::string out;
    std::string err;
};

struct RunOptions {
    std::vector<std::string> environment; // "NAME=value", added to the test's own
    std::uint64_t fileSizeLimit = 0;      // RLIMIT_FSIZE for the child (SIGXFSZ ignored); 0: none.
                                          // POSIX only: Windows has no such limit.
    // The locale variables the child sees ("LANG=en_US.UTF-8", say; none at all when empty). Without
    // them it runs with LC_ALL=zh_CN.UTF-8 and speaks Chinese. Either way the test's own LC_ALL,
    // LC_MESSAGES and LANG do not reach it.
    std::optional<std::vector<std::string>> locale;
};

// This process's environment, "NAME=value" each, in UTF-8.
std::vector<std::string> OwnEnvironment();

// The environment a corvidpak started by a test gets: the test's own, its locale as `options`
// says, then `options.environment`.
std::vector<std::string> CorvidpakEnvironment(const RunOptions& options = {});

// A corvidpak started and not yet waited for. stdin is empty; stdout and stderr go to files in
// `scratch` named after the process, removed by Wait().
class CorvidpakProcess {
public:
    CorvidpakProcess(const std::filesystem::path& corvidpak, const std::vector<std::string>& args,
                     const std::filesystem::path& scratch, const RunOptions& options = {});
    ~CorvidpakProcess();
    CorvidpakProcess(const CorvidpakProcess&) = delete;
    CorvidpakProcess& operator=(const CorvidpakProcess&) = delete;

    RunResult Wait();
#ifndef _WIN32
    // Sends `signal` to the running process.
    void Signal(int signal) const;
#endif

private:
#ifdef _WIN32
    void* m_process = nullptr; // the child's HANDLE
#else
    int m_pid = -1;
#endif
    std::filesystem::path m_outPath;
    std::filesystem::path m_errPath;
};

// Starts corvidpak and waits for it.
RunResult RunCorvidpak(const std::filesystem::path& corvidpak, const std::vector<std::string>& args,
                       const std::filesystem::path& scratch, const RunOptions& options = {});

} // namespace corvid::test
