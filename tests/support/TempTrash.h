#pragma once

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Points XDG_DATA_HOME, and with it the user's trash, at a temporary folder for the whole test run.
// It must be in place before the first trash operation, which reads the variable once per process.
class TempTrashEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        qputenv("XDG_DATA_HOME", m_dir->path().toUtf8());
    }
    void TearDown() override { m_dir.reset(); }

    // The trash folder: its files/ and info/ sub-folders.
    static QString trashPath() { return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash"); }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};
