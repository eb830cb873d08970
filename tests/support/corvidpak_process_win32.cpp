// CorvidpakProcess on Windows: CreateProcessW with its standard handles on files and an
// environment block of its own, then a wait on the process handle.
#include "corvidpak_runner.h"

#include "archive_builder.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace corvid::test {
namespace {

std::wstring Wide(const std::string& utf8)
{
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Narrow(std::wstring_view wide)
{
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

// One argument as the C runtime's parser splits a command line: quoted when it is empty or holds
// blanks or quotes; backslashes doubled only where a quote follows them.
void AppendArgument(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty()) line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// The block CreateProcessW takes: "NAME=value" strings one after another, each ended by a 0,
// then one more 0. A later variable replaces an earlier one of the same name (names are
// compared ignoring case, as Windows does).
std::wstring EnvironmentBlock(const std::vector<std::string>& environment)
{
    std::vector<std::wstring> variables;
    for (const std::string& variable : environment) {
        std::wstring wide = Wide(variable);
        const std::wstring name = wide.substr(0, wide.find(L'=', 1));
        std::erase_if(variables, [&](const std::wstring& v) {
            return v.size() > name.size() && v[name.size()] == L'=' &&
                   ::CompareStringOrdinal(v.data(), static_cast<int>(name.size()), name.data(),
                                          static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
        });
        variables.push_back(std::move(wide));
    }
    std::wstring block;
    for (const std::wstring& v : variables) {
        block += v;
        block += L'\0';
    }
    block += L'\0';
    return block;
}

// A handle the child inherits as one of its standard handles.
HANDLE Inheritable(const std::wstring& path, DWORD access, DWORD disposition)
{
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE h = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   &inherit, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Narrow(path) + " for corvidpak");
    return h;
}

} // namespace

std::vector<std::string> OwnEnvironment()
{
    std::vector<std::string> environment;
    wchar_t* const block = ::GetEnvironmentStringsW();
    if (block == nullptr) return environment;
    for (const wchar_t* v = block; *v != L'\0'; v += std::wcslen(v) + 1) {
        // Entries such as "=C:=C:\\x" are the drives' working folders, not variables.
        if (*v != L'=') environment.push_back(Narrow(v));
    }
    ::FreeEnvironmentStringsW(block);
    return environment;
}

CorvidpakProcess::CorvidpakProcess(const std::filesystem::path& corvidpak, const std::vector<std::string>& args,
                                   const std::filesystem::path& scratch, const RunOptions& options)
{
    if (options.fileSizeLimit != 0) throw std::logic_error("no file-size limit on Windows");
    static std::atomic<unsigned> serial{0};
    const std::string tag = std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(serial++);
    m_outPath = scratch / ("corvidpak-" + tag + ".out");
    m_errPath = scratch / ("corvidpak-" + tag + ".err");

    std::wstring commandLine;
    AppendArgument(commandLine, corvidpak.wstring());
    for (const std::string& arg : args) AppendArgument(commandLine, Wide(arg));
    std::wstring environment = EnvironmentBlock(CorvidpakEnvironment(options));

    // Every inheritable handle goes to every child started while it is open: the standard
    // handles of one child are made, handed over and closed under this lock, so that two
    // children started at once never hold each other's files.
    static std::mutex starting;
    const std::lock_guard lock(starting);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = Inheritable(L"NUL", GENERIC_READ, OPEN_EXISTING);
    startup.hStdOutput = Inheritable(m_outPath.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
    startup.hStdError = Inheritable(m_errPath.wstring(), GENERIC_WRITE, CREATE_ALWAYS);
    PROCESS_INFORMATION process{};
    BOOL started = FALSE;
    DWORD error = 0;
    // Wine's CreateProcess fails now and then with ERROR_INTERNAL_ERROR while the machine is
    // loaded (seen once in a run of the whole suite beside other builds); a second try starts
    // the program. Any other error is the test's to see at once.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        started = ::CreateProcessW(corvidpak.wstring().c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                   CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process);
        error = ::GetLastError();
        if (started || error != ERROR_INTERNAL_ERROR) break;
        ::Sleep(200 * attempt);
    }
    ::CloseHandle(startup.hStdInput);
    ::CloseHandle(startup.hStdOutput);
    ::CloseHandle(startup.hStdError);
    if (!started) throw std::runtime_error("cannot start " + corvidpak.string() + ": error " + std::to_string(error));
    ::CloseHandle(process.hThread);
    m_process = process.hProcess;
}

CorvidpakProcess::~CorvidpakProcess()
{
    if (m_process != nullptr) Wait();
}

RunResult CorvidpakProcess::Wait()
{
    RunResult result;
    if (m_process == nullptr) return result;
    ::WaitForSingleObject(m_process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(m_process, &code);
    ::CloseHandle(m_process);
    m_process = nullptr;
    result.exitCode = static_cast<int>(code);
    result.out = ReadText(m_outPath);
    result.err = ReadText(m_errPath);
    std::error_code ignored;
    std::filesystem::remove(m_outPath, ignored);
    std::filesystem::remove(m_errPath, ignored);
    return result;
}

} // namespace corvid::test
