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

    // Every third value goes: the others are found before and after the list is read whole again.
    for (int i = 0; i < count; i += 3) {
        EXPECT_TRUE(key.removeValue(QStringLiteral("vALEUR%1").arg(i))) << i;
        EXPECT_FALSE(key.removeValue(QStringLiteral("Valeur%1").arg(i))) << i;
        expected.removeOne(QStringLiteral("Valeur%1").arg(i));
    }
    const auto expectFound = [&] {
        for (int i = 0; i < count; ++i) {
            const RegistryValue* value = key.value(QStringLiteral("VALEUR%1").arg(i));
            if (i % 3 == 0) {
                EXPECT_EQ(value, nullptr) << i;
            } else {
                ASSERT_NE(value, nullptr) << i;
                EXPECT_EQ(value->data, utf16Data(i == 1 ? QStringLiteral("un") : QString::number(i))) << i;
            }
        }
    };
    expectFound();
    EXPECT_TRUE(key.hasValues());
    EXPECT_EQ(names(key), expected);
    expectFound();

    // Added again, a value goes to the end.
    key.setValue(stringValue(QStringLiteral("valeur0"), QStringLiteral("fin")));
    key.removeValue(u"Valeur2");
    expected.removeOne(QStringLiteral("Valeur2"));
    expected << QStringLiteral("valeur0");
    EXPECT_EQ(key.value(u"VALEUR0")->data, utf16Data(u"fin"));
    EXPECT_EQ(names(key), expected);

    key.clearValues();
    EXPECT_FALSE(key.hasValues());
    EXPECT_EQ(key.value(u"valeur1"), nullptr);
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
