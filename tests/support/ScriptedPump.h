#pragma once

#include "util/Pump.h"

#include <functional>

// Counts the times pending events were let through, and runs an action there if asked (a cancel click).
// Installs itself for its lifetime.
class ScriptedPump : public Utils::Pump
{
public:
    ScriptedPump() { Utils::setPump(this); }
    ~ScriptedPump() override { Utils::setPump(nullptr); }

    void processEvents() override
    {
        ++m_calls;
        if (m_action)
            m_action(m_calls);
    }

    int calls() const { return m_calls; }
    // Runs action(callNumber) on every call.
    void onEvents(std::function<void(int)> action) { m_action = std::move(action); }

private:
    int m_calls = 0;
    std::function<void(int)> m_action;
};
