#include "RegToolTestSupport.h"
#include "TempRegistry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <vector>

using namespace Platform;
using Mode = RegistryTransaction::Mode;

namespace {

const QString kSuccess = QStringLiteral("L'opération a réussi.\n");

QByteArray utf16(const QString& text)
{
    return utf16Data(text, true);
}

TEST(RegToolProcess, ExportDeleteImportGivesBackEveryByte)
{
    TempRegistry registry;
    const QString key = QString::fromUtf16(u"Software\\Kalpenor \"cité\" été\\中文 😀\\[crochets] = ; @");
    QByteArray everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.append(char(i));
    {
        RegistryTransaction writer(Mode::Write);
        const QList<RegistryValue> values = {
            {"", RegType::Sz, utf16(QString::fromUtf16(u"défaut"))},
            {"binary", RegType::Binary, everyByte},
            {"multi", RegType::MultiSz, utf16(QString::fromUtf16(u"a\0\0b\0\0\0", 7))},
            {"dword", RegType::Dword, QByteArray::fromHex("ffffffff")},
            {"qword", RegType::Qword, QByteArray::fromHex("0123456789abcdef")},
            {"empty", RegType::Sz, utf16("")},
            {"none", RegType::None, {}},
            {"noneData", RegType::None, QByteArray::fromHex("000102")},
            {"odd", RegType::Sz, QByteArray::fromHex("61006200c3")},
            {"unterminated", RegType::Sz, QByteArray::fromHex("61006200")},
            {"embeddedNul", RegType::Sz, QByteArray::fromHex("610000006200000000")},
            {"lines", RegType::Sz, utf16("un\r\ndeux\nfin")},
            {QString::fromUtf16(u"\"nom\" \\ é 中 😀"), RegType::Sz, utf16(QString::fromUtf16(u"\"x\" \\ \\\\ é 中 😀"))},
            {QString::fromUtf16(u"ligne\r\nnul\0", 10), RegType::ExpandSz, utf16("%TEMP%")},
            {"loneSurrogate", RegType::Sz, QByteArray::fromHex("3dd8410000000000")},
            {"shortDword", RegType::Dword, QByteArray::fromHex("01")},
            {"bigEndian", RegType::DwordBigEndian, QByteArray::fromHex("12345678")},
            {"other", 0x7fffffff, QByteArray::fromHex("ff")},
        };
        for (const RegistryValue& value : values)
            writer.setValue(RootKey::CurrentUser, key, value);
        writer.setValue(RootKey::CurrentUser, key + "\\Sub\\Deeper", {"x", RegType::Sz, utf16("1")});
        writer.createKey(RootKey::CurrentUser, key + "\\Empty");
        writer.setValue(RootKey::CurrentUser, "Software\\Sibling", {"keep", RegType::Sz, utf16("me")});
        writer.commit();
    }
    const QString fullKey = "HKEY_CURRENT_USER\\" + key;
    const QString before = snapshot(RootKey::CurrentUser, key);
    const QString sibling = snapshot(RootKey::CurrentUser, "Software\\Sibling");
    QTemporaryDir dir;
    const QString file = dir.filePath("sauvegarde.reg");

    const ToolResult exported = runTool({"EXPORT", fullKey, file});
    EXPECT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    EXPECT_EQ(exported.out, kSuccess);

    const ToolResult deleted = runTool({"delete", fullKey, "/f"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err.toStdString();
    EXPECT_EQ(snapshot(RootKey::CurrentUser, key), "<none>");

    const ToolResult imported = runTool({"IMPORT", file});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_EQ(imported.out, kSuccess);
    EXPECT_EQ(snapshot(RootKey::CurrentUser, key).toStdString(), before.toStdString());
    EXPECT_EQ(snapshot(RootKey::CurrentUser, "Software\\Sibling"), sibling);
}

TEST(RegToolProcess, ParallelToolsLoseNoChange)
{
    TempRegistry registry;
    constexpr int kTools = 8;
    std::vector<QProcess*> tools;
    for (int i = 0; i < kTools; ++i)
        tools.push_back(startTool({"ADD", "HKCU\\Software\\Parallel", "/v", QStringLiteral("v%1").arg(i), "/t",
                                   "REG_DWORD", "/d", QString::number(i), "/f"}));
    for (QProcess* tool : tools) {
        const ToolResult result = finish(tool);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    }
    RegistryTransaction reader(Mode::Read);
    EXPECT_EQ(reader.values(RootKey::CurrentUser, "Software\\Parallel").size(), kTools);
    for (int i = 0; i < kTools; ++i) {
        const std::optional<RegistryValue> value =
            reader.value(RootKey::CurrentUser, "Software\\Parallel", QStringLiteral("v%1").arg(i));
        ASSERT_TRUE(value) << i;
        EXPECT_EQ(value->data, QByteArray(1, char(i)) + QByteArray(3, '\0'));
    }
}

TEST(RegToolProcess, RunWithoutInputTakesNoAsTheAnswer)
{
    TempRegistry registry;
    ASSERT_EQ(runTool({"ADD", "HKCU\\Software\\K", "/v", "v", "/d", "ancienne"}).exitCode, 0);
    const QString before = snapshot(RootKey::CurrentUser, "Software");

    const ToolResult hidden = runTool({"ADD", "HKCU\\Software\\K", "/v", "v", "/d", "nouvelle"});
    EXPECT_EQ(hidden.exitCode, 1);
    EXPECT_EQ(hidden.err, "ERREUR : L'opération a été annulée.\n");
    EXPECT_EQ(runTool({"DELETE", "HKCU\\Software\\K"}).exitCode, 1);
    EXPECT_EQ(snapshot(RootKey::CurrentUser, "Software"), before);

    const ToolResult answered = runTool({"ADD", "HKCU\\Software\\K", "/v", "v", "/d", "nouvelle"}, "Oui\n");
    EXPECT_EQ(answered.exitCode, 0) << answered.err.toStdString();
    EXPECT_TRUE(answered.out.startsWith(QString::fromUtf8("La valeur « v » existe déjà.")));
    RegistryTransaction reader(Mode::Read);
    EXPECT_EQ(reader.value(RootKey::CurrentUser, "Software\\K", "v")->data, utf16("nouvelle"));
}

} // namespace
