// CorvidpakProcess on POSIX: fork, redirect, exec, wait.
#include "corvidpak_runner.h"

#include "archive_builder.h"

#include <atomic>
#include <csignal>
#include <cstdlib>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvid::test {

// Launches a child program with its output captured in files, then collects its exit status and
// text. The constructor prepares arguments, environment and file names, forks, and returns in the
// parent at once, while the child redirects its standard handles and execs. m_pid carries the
// state between calls: positive while a child is waited for, -1 before or after, or when fork
// failed, and then Signal() does nothing and Wait() gives a default result.
std::vector<std::string> OwnEnvironment()
{
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) environment.emplace_back(*e);
    return environment;
}

CorvidpakProcess::CorvidpakProcess(const std::filesystem::path& corvidpak, const std::vector<std::string>& args,
                                   const std::filesystem::path& scratch, const RunOptions& options)
{
    static std::atomic<unsigned> serial{0};
    const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(serial++);
    m_outPath = scratch / ("corvidpak-" + tag + ".out");
    m_errPath = scratch / ("corvidpak-" + tag + ".err");

    // Everything the child needs is made before fork: after it, only async-signal-safe calls.
    std::vector<std::string> strings = {corvidpak.string()};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken only once `strings` is complete, since a later insert could move the
    // strings and leave argv dangling.
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings = CorvidpakEnvironment(options);
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string outPath = m_outPath.string();
    const std::string errPath = m_errPath.string();

    m_pid = ::fork();
    if (m_pid != 0) return;
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Exit code 126 marks a failed setup step in the child, 127 below a failed exec.
    if (in < 0 || out < 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    if (options.fileSizeLimit != 0) {
        std::signal(SIGXFSZ, SIG_IGN); // stays ignored across exec
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit changes; the hard one keeps the value getrlimit read.
        limit.rlim_cur = options.fileSizeLimit;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
}

// Blocks until an unwaited child ends, so no zombie or output file stays behind.
CorvidpakProcess::~CorvidpakProcess()
{
    if (m_pid > 0) Wait();
}

void CorvidpakProcess::Signal(int signal) const
{
    if (m_pid > 0) ::kill(m_pid, signal);
}

RunResult CorvidpakProcess::Wait()
{
    RunResult result;
    if (m_pid <= 0) return result;
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // From here a second Wait() or a late Signal() cannot reach a reused pid.
    m_pid = -1;
    // A child killed by SIGKILL (9) gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadText(m_outPath);
    result.err = ReadText(m_errPath);
    std::error_code ignored;
    std::filesystem::remove(m_outPath, ignored);
    std::filesystem::remove(m_errPath, ignored);
    return result;
}

} // namespace corvid::test
