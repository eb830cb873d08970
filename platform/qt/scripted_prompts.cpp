// The scripted stand-in for the user.
#include "platform/qt/scripted_prompts.h"

#include <QCoreApplication>
#include <QThread>

namespace corvid {
namespace {

// Plays the user by answering prompts from a queue and recording what was asked. Construction
// installs the object as the current prompts and destruction puts back the earlier ones, so nested
// scripts must end in reverse order. Each prompt call records its question, noting whether it came
// on the application's thread (false without an application object), and then gets its answer from
// Take.
bool OnDialogThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

} // namespace

ScriptedPrompts::ScriptedPrompts() : m_previous(SetPrompts(this)) {}

ScriptedPrompts::~ScriptedPrompts() { SetPrompts(m_previous); }

ScriptedPrompts& ScriptedPrompts::AnswerFile(std::optional<CString> path, std::function<void()> whileOpen)
{
    m_answers.push_back({Kind::File, std::move(path), IDOK, std::move(whileOpen)});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::AnswerFolder(std::optional<CString> path, std::function<void()> whileOpen)
{
    m_answers.push_back({Kind::Folder, std::move(path), IDOK, std::move(whileOpen)});
    return *this;
}

ScriptedPrompts& ScriptedPrompts::AnswerMessageBox(int button, std::function<void()> whileOpen)
{
    m_answers.push_back({Kind::MessageBox, std::nullopt, button, std::move(whileOpen)});
    return *this;
}

std::optional<ScriptedPrompts::Answer> ScriptedPrompts::Take(Kind kind)
{
    // An answer of another kind stays at the front: with a file answer queued, a message box gets
    // IDCANCEL and the file answer still waits for a file question.
    if (m_answers.empty() || m_answers.front().kind != kind) {
        ++m_unexpected;
        return std::nullopt;
    }
    Answer answer = std::move(m_answers.front());
    // Removed before whileOpen runs, because that may raise a further question, which must get the
    // following answer.
    m_answers.pop_front();
    if (answer.whileOpen) answer.whileOpen();
    return answer;
}

std::optional<CString> ScriptedPrompts::ChooseFile(const FileDialogRequest& request)
{
    // Recorded before Take, so whileOpen already finds this question in the list and nested ones
    // come after it.
    m_questions.push_back({Kind::File, request, {}, {}, OnDialogThread()});
    const std::optional<Answer> answer = Take(Kind::File);
    return answer ? answer->path : std::nullopt;
}

std::optional<CString> ScriptedPrompts::ChooseFolder(const FolderDialogRequest& request)
{
    m_questions.push_back({Kind::Folder, {}, request, {}, OnDialogThread()});
    const std::optional<Answer> answer = Take(Kind::Folder);
    return answer ? answer->path : std::nullopt;
}

int ScriptedPrompts::ShowMessageBox(const MessageBoxRequest& request)
{
    m_questions.push_back({Kind::MessageBox, {}, {}, request, OnDialogThread()});
    const std::optional<Answer> answer = Take(Kind::MessageBox);
    return answer ? answer->button : IDCANCEL;
}

} // namespace corvid
