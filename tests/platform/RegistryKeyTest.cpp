#include "platform/linux/RegistryKey.h"

#include <gtest/gtest.h>

using namespace Platform;

namespace {

RegistryValue stringValue(const QString& name, const QString& text)
{
    return {name, RegType::Sz, utf16Data(text, true)};
}

QStringList names(const RegistryKey& key)
{
    QStringList list;
    for (const RegistryValue& value : key.values())
        list << value.name;
    return list;
}

// Keys of a few values are searched one by one, larger ones through an index: both must find the same names.
class ManyValues : public ::testing::TestWithParam<int>
{};

TEST_P(ManyValues, KeepOrderAndCaseInsensitiveNamesThroughChanges)
{
    const int count = GetParam();
    RegistryKey key;
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        key.setValue(stringValue(QStringLiteral("Valeur%1").arg(i), QString::number(i)));
        expected << QStringLiteral("Valeur%1").arg(i);
    }
    // A replaced value keeps its place and first spelling, whatever the case it is named in.
    key.setValue(stringValue(QStringLiteral("VALEUR1"), QStringLiteral("un")));
    EXPECT_EQ(key.value(u"valeur1")->data, utf16Data(u"un"));
    EXPECT_EQ(names(key), expected);

    // Removing from the middle leaves every later value found where it now stands.
    EXPECT_TRUE(key.removeValue(u"valeur1"));
    EXPECT_FALSE(key.removeValue(u"Valeur1"));
    expected.removeAt(1);
    EXPECT_EQ(names(key), expected);
    EXPECT_EQ(key.value(u"Valeur1"), nullptr);
    for (int i = 0; i < count; ++i) {
        if (i == 1)
            continue;
        const RegistryValue* value = key.value(QStringLiteral("vALEUR%1").arg(i));
        ASSERT_NE(value, nullptr) << i;
        EXPECT_EQ(value->data, utf16Data(QString::number(i))) << i;
    }
    // Added again, it goes to the end.
    key.setValue(stringValue(QStringLiteral("valeur1"), QStringLiteral("fin")));
    expected << QStringLiteral("valeur1");
    EXPECT_EQ(names(key), expected);
    EXPECT_EQ(key.value(u"VALEUR1")->data, utf16Data(u"fin"));

    key.clearValues();
    EXPECT_EQ(key.value(u"valeur0"), nullptr);
    key.setValue(stringValue(QStringLiteral("Seule"), QStringLiteral("x")));
    EXPECT_EQ(names(key), QStringList({"Seule"}));
    EXPECT_NE(key.value(u"SEULE"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Counts, ManyValues, ::testing::Values(3, 15, 16, 40),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Names are the same exactly when each code point upper-cased alone is: no one-to-many casing, surrogate
// pairs cased as one character. Checked below and above the size where keys index their values.
struct NameRow
{
    const char* label;
    QString stored;
    QString asked;
    bool same;
};

// Names the row in test output.
void PrintTo(const NameRow& row, std::ostream* os)
{
    *os << row.label;
}

class ValueNames : public ::testing::TestWithParam<std::tuple<NameRow, int>>
{};

TEST_P(ValueNames, MatchAsTheRegistryDoes)
{
    const auto& [row, filler] = GetParam();
    EXPECT_EQ(RegistryKey::foldCase(row.stored) == RegistryKey::foldCase(row.asked), row.same);
    RegistryKey key;
    for (int i = 0; i < filler; ++i)
        key.setValue(stringValue(QStringLiteral("autre%1").arg(i), {}));
    key.setValue(stringValue(row.stored, QStringLiteral("x")));
    EXPECT_EQ(key.value(row.asked) != nullptr, row.same);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ValueNames,
    ::testing::Combine(
        ::testing::Values(NameRow{"accent", QString::fromUtf16(u"été"), QString::fromUtf16(u"ÉTÉ"), true},
                          NameRow{"sharpS", QString::fromUtf16(u"straße"), QStringLiteral("STRASSE"), false},
                          NameRow{"sharpSItself", QString::fromUtf16(u"ß"), QString::fromUtf16(u"ß"), true},
                          NameRow{"deseret", QString::fromUtf16(u"\U00010428x"), QString::fromUtf16(u"\U00010400X"),
                                  true},
                          NameRow{"loneSurrogate", QString(QChar(0xD801)), QString(QChar(0xD801)), true},
                          NameRow{"prefix", QStringLiteral("Nom"), QStringLiteral("Nom2"), false},
                          NameRow{"empty", QString(), QString(), true}),
        ::testing::Values(0, 40)),
    [](const ::testing::TestParamInfo<std::tuple<NameRow, int>>& info) {
        return std::string(std::get<0>(info.param).label) + (std::get<1>(info.param) ? "Indexed" : "");
    });

TEST(RegistryKey, DestroysATreeDeeperThanTheStackCouldFollow)
{
    // Deeper than any store holds: the tree goes without recursion, or the test ends on a stack overflow.
    auto root = std::make_unique<RegistryKey>();
    RegistryKey* key = root.get();
    for (int i = 0; i < 200000; ++i)
        key = &key->ensureSubKey(QStringLiteral("k"), 0);
    key->setValue(stringValue(QStringLiteral("v"), QStringLiteral("x")));
    root.reset();
    SUCCEED();
}

} // namespace
