#pragma once

#include "util/Prompter.h"

#include <QList>

#include <deque>
#include <functional>

// Answers boxes from a script and keeps every box it was shown. Installs itself for its lifetime.
class ScriptedPrompter : public Utils::Prompter
{
public:
    ScriptedPrompter();
    ~ScriptedPrompter() override;

    // Queues the answer to the next question; questions beyond the script get their default button.
    void answerNext(Utils::MsgButton answer) { m_answers.push_back(answer); }

    Utils::MsgButton show(const Utils::MessageBoxRequest& request) override;

    // Runs before each answer is given (the user acting while the box is up).
    void onShow(std::function<void(const Utils::MessageBoxRequest&)> action) { m_onShow = std::move(action); }

    const QList<Utils::MessageBoxRequest>& shown() const { return m_shown; }
    void clear() { m_shown.clear(); }

private:
    std::deque<Utils::MsgButton> m_answers;
    QList<Utils::MessageBoxRequest> m_shown;
    std::function<void(const Utils::MessageBoxRequest&)> m_onShow;
};
