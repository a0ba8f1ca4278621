#pragma once

#include <functional>
#include <utility>

// One busy state of the main window for the life of a scope: the toggle runs on entry and again on the way
// out, however the scope is left, so that an error never leaves the window disabled.
class BusyState
{
public:
    explicit BusyState(std::function<void()> toggle)
        : m_toggle(std::move(toggle))
    {
        m_toggle();
    }
    ~BusyState() { m_toggle(); }
    BusyState(const BusyState&) = delete;
    BusyState& operator=(const BusyState&) = delete;

private:
    std::function<void()> m_toggle;
};
