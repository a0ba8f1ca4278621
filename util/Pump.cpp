/*
 * Lets long work yield to pending events through one replaceable Pump: pump() returns the
 * installed one or a default EventLoopPump, and ProcessMessages calls through it.
 */
#include "Pump.h"

#include <QCoreApplication>

namespace Utils {

namespace {
EventLoopPump g_defaultPump;
Pump* g_pump = nullptr;
} // namespace

void EventLoopPump::processEvents()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
}

Pump& pump()
{
    return g_pump ? *g_pump : g_defaultPump;
}

void setPump(Pump* p)
{
    g_pump = p;
}

void ProcessMessages()
{
    pump().processEvents();
}

} // namespace Utils
