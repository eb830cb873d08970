// A scripted stand-in for the user in front of the pickers and message boxes: answers are
// queued in the order the questions will come, and every question is recorded. For tests.
#pragma once

#include "platform/qt/prompts.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace corvid {

class ScriptedPrompts final : public Prompts {
public:
    enum class Kind { File, Folder, MessageBox };

    // What was asked, with the request as the tool made it.
    struct Question {
        Kind kind;
        FileDialogRequest file;     // Kind::File
        FolderDialogRequest folder; // Kind::Folder
        MessageBoxRequest box;      // Kind::MessageBox
        bool onDialogThread;        // asked on the thread that runs the dialogs
    };

    // Installs itself as the current prompts; the destructor puts back the previous ones.
    ScriptedPrompts();
    ~ScriptedPrompts() override;
    ScriptedPrompts(const ScriptedPrompts&) = delete;
    ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

    // Queue the next answers. `path` nothing: cancelled. `whileOpen` runs on the dialog's
    // thread while the question is "open", before the answer is given; the question counts as
    // a modal box for as long as it runs (it may spin an event loop).
    ScriptedPrompts& AnswerFile(std::optional<CString> path, std::function<void()> whileOpen = {});
    ScriptedPrompts& AnswerFolder(std::optional<CString> path, std::function<void()> whileOpen = {});
    ScriptedPrompts& AnswerMessageBox(int button = IDOK, std::function<void()> whileOpen = {});

    const std::vector<Question>& Questions() const { return m_questions; }
    // Questions for which the next scripted answer was missing or of another kind; they were
    // answered as cancelled.
    int Unexpected() const { return m_unexpected; }
    // Answers queued but not yet asked for.
    std::size_t Remaining() const { return m_answers.size(); }

    std::optional<CString> ChooseFile(const FileDialogRequest& request) override;
    std::optional<CString> ChooseFolder(const FolderDialogRequest& request) override;
    int ShowMessageBox(const MessageBoxRequest& request) override;

private:
    struct Answer {
        Kind kind;
        std::optional<CString> path;
        int button;
        std::function<void()> whileOpen;
    };
    // The next answer when it is of `kind`, with its whileOpen already run.
    std::optional<Answer> Take(Kind kind);

    std::deque<Answer> m_answers;
    std::vector<Question> m_questions;
    int m_unexpected = 0;
    Prompts* m_previous;
};

} // namespace corvid
