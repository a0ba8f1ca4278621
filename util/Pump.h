#pragma once

#include <functional>

namespace Utils {

// Lets pending window messages be processed while long work runs on the user-interface thread.
// The window installs one that services its event loop; command-line tools and tests use their own.
class Pump
{
public:
    virtual ~Pump() = default;
    virtual void processEvents() = 0;
};

// Processes the Qt events of the current thread, when there is an application object.
class EventLoopPump : public Pump
{
public:
    void processEvents() override;
};

// The pump in use (an EventLoopPump until another one is installed); never null.
Pump& pump();
// Installs a pump for the whole program; nullptr goes back to the EventLoopPump. Not owned.
void setPump(Pump* pump);

// Shortcut for pump().processEvents().
void ProcessMessages();

} // namespace Utils
