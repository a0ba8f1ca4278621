// Every window of these tests keeps its settings in a file of its own test: none of the build folder's,
// and nothing left over from the test before, the look its windows applied included.
#include "skin/SkinData.h"
#include "ui/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

class SettingsSandbox : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (!m_dir)
            m_dir = std::make_unique<QTemporaryDir>();
        const QString file = m_dir->filePath(QStringLiteral("Kalpenor.ini"));
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
        QFile::remove(file);
        SettingsPlace::setSettingsFileOverride(file);
    }

    // The skin a window applied stays on the application after the window is gone.
    void OnTestEnd(const ::testing::TestInfo&) override { SkinData().setActive(false); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SettingsSandbox);
    return true;
}();

} // namespace
