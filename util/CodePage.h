#pragma once

#include <QByteArrayView>
#include <QString>

// Text that may come from the Windows program or a service that speaks to it: its files and answers are
// in the Windows code page, ours in UTF-8.
namespace CodePage {

// Windows-1252; the five bytes it leaves unassigned keep their Latin-1 meaning.
QString fromWindows1252(QByteArrayView bytes);

// UTF-8 when bytes are valid UTF-8, else Windows-1252.
QString fromUtf8OrWindows1252(QByteArrayView bytes);

} // namespace CodePage
