/*
 * Records every request, runs the onShow hook, then answers from the queued script in order.
 */
#include "ScriptedPrompter.h"

ScriptedPrompter::ScriptedPrompter()
{
    Utils::setPrompter(this);
}

ScriptedPrompter::~ScriptedPrompter()
{
    Utils::setPrompter(nullptr);
}

Utils::MsgButton ScriptedPrompter::show(const Utils::MessageBoxRequest& request)
{
    m_shown << request;
    if (m_onShow)
        m_onShow(request);
    // Once the script runs out, each box gets its own default button.
    if (m_answers.empty())
        return request.defaultButton;
    const Utils::MsgButton answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}
