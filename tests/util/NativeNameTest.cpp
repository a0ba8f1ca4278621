#include "util/NativeName.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

struct NameCase
{
    const char* what;
    QByteArray bytes;
    bool utf8;     // valid UTF-8: decoded as Qt decodes it
    QString shown; // what people see
};

const QList<NameCase> kNames = {
    {"valid UTF-8", "R\xC3\xA9glages \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\x81", true,
     QString::fromUtf8("Réglages 日本 📁")},
    {"Latin-1", "caf\xE9", false, QString::fromUtf16(u"caf\uFFFD")},
    {"lone 0xFF", "\xFF", false, QString::fromUtf16(u"\uFFFD")},
    {"truncated sequence", "a\xE2\x82", false, QString::fromUtf16(u"a\uFFFD\uFFFD")},
    {"line break", "deux\nlignes\r\xE9", false, QString::fromUtf16(u"deux\nlignes\r\uFFFD")},
    {"encoded surrogate", "\xED\xB2\x80", false, QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD")},
    {"overlong slash", "a\xC0\xAF", false, QString::fromUtf16(u"a\uFFFD\uFFFD")},
    {"beyond U+10FFFF", "\xF4\x90\x80\x80", false, QString::fromUtf16(u"\uFFFD\uFFFD\uFFFD\uFFFD")},
    {"NUL and ASCII", QByteArray("a\0b", 3), true, QString::fromUtf16(u"a\0b", 3)},
};

} // namespace

TEST(NativeName, BytesTravelAsTextWithoutLoss)
{
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        const QString text = NativeName::fromNative(c.bytes);
        EXPECT_EQ(NativeName::toNative(text), c.bytes);
        EXPECT_EQ(NativeName::hasRawBytes(text), !c.utf8);
        EXPECT_EQ(NativeName::display(text), c.shown);
        EXPECT_FALSE(NativeName::hasRawBytes(NativeName::display(text)));
        if (c.utf8) {
            EXPECT_EQ(text, QString::fromUtf8(c.bytes));
            EXPECT_EQ(text.toUtf8(), c.bytes);
        }
    }
}

// Text that never came from a name converts as Qt converts it: surrogate pairs stay characters, and a
// lone surrogate outside the escapes is no byte of a name.
TEST(NativeName, OrdinaryTextConvertsAsQtDoes)
{
    const QString pair = QString::fromUtf16(u"\U0001F4C1\U00010480"); // its low halves fall among the escapes
    const QString loneHigh = QString::fromUtf16(u"a\xD800z");
    const QString lowBelowEscapes = QString::fromUtf16(u"a\xDC41z");
    for (const QString& text : {pair, loneHigh, lowBelowEscapes}) {
        EXPECT_EQ(NativeName::toNative(text), text.toUtf8());
        EXPECT_EQ(NativeName::display(text), text);
        EXPECT_FALSE(NativeName::hasRawBytes(text));
    }
}

// A folder dialog gives back the path as Qt decoded it; the real name is found again only when exactly one
// name of the parent folder decodes to it.
TEST(NativeName, LossyPathFindsTheRealName)
{
    QTemporaryDir dir;
    const QByteArray root = QFile::encodeName(dir.path());
    const QList<QByteArray> names = {"caf\xE9", "caf\xE9/sous\xFF", "un\xE8", "un\xE9", "R\xC3\xA9glages"};
    for (const QByteArray& name : names)
        ASSERT_EQ(::mkdir((root + '/' + name).constData(), 0755), 0) << name.constData();
    // QTemporaryDir could not remove names it cannot spell.
    const auto removeNames = qScopeGuard([&] {
        for (auto name = names.crbegin(); name != names.crend(); ++name)
            ::rmdir((root + '/' + *name).constData());
    });
    const auto lossy = [&](const QByteArray& name) { return QFile::decodeName(root + '/' + name); };

    EXPECT_EQ(NativeName::resolveLossy(lossy("caf\xE9/sous\xFF")), NativeName::fromNative(root + "/caf\xE9/sous\xFF"));
    EXPECT_EQ(NativeName::resolveLossy(lossy("R\xC3\xA9glages")), lossy("R\xC3\xA9glages"));
    EXPECT_EQ(NativeName::resolveLossy(lossy("un\xE9")), std::nullopt); // "un\xE8" decodes alike
    EXPECT_EQ(NativeName::resolveLossy(lossy("absent\xE9")), std::nullopt);
    EXPECT_EQ(NativeName::resolveLossy(lossy("absent")), std::nullopt);

    const QString real = NativeName::fromNative(root + "/caf\xE9");
    EXPECT_TRUE(NativeName::isDir(real));
    EXPECT_FALSE(NativeName::isDir(lossy("caf\xE9")));
    const QByteArray canonicalRoot = QFile::encodeName(QDir(dir.path()).canonicalPath());
    EXPECT_EQ(NativeName::canonicalPath(NativeName::fromNative(root + "/caf\xE9/sous\xFF/..")),
              NativeName::fromNative(canonicalRoot + "/caf\xE9"));
}
