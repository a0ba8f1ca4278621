/*
 * Points the registry environment variable at a temporary folder while alive; the destructor puts
 * the old value back, or unsets it if none was set.
 */
#include "TempRegistry.h"

TempRegistry::TempRegistry()
    : m_hadPrevious(qEnvironmentVariableIsSet("KALPENOR_REGISTRY"))
{
    m_previous = qgetenv("KALPENOR_REGISTRY");
    qputenv("KALPENOR_REGISTRY", m_dir.path().toUtf8());
}

TempRegistry::~TempRegistry()
{
    if (m_hadPrevious)
        qputenv("KALPENOR_REGISTRY", m_previous);
    else
        qunsetenv("KALPENOR_REGISTRY");
}
