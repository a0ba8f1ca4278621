/*
 * Converts between QString text and the UTF-16LE bytes that registry string values keep, two bytes
 * per code unit.
 */
#include "RegistryValue.h"

#include <QtEndian>

namespace Platform {

QByteArray utf16Data(QStringView text, bool terminate)
{
    // The zero fill supplies the terminating NUL: "ab" with terminate gives six bytes, the last
    // two zero.
    QByteArray data(2 * (text.size() + (terminate ? 1 : 0)), '\0');
    char* out = data.data();
    for (QChar c : text) {
        qToLittleEndian<quint16>(c.unicode(), out);
        out += 2;
    }
    return data;
}

QString utf16Text(const QByteArray& data)
{
    // Halving drops a trailing odd byte, so five bytes give two characters.
    QString text(data.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(qFromLittleEndian<quint16>(data.constData() + 2 * i));
    return text;
}

} // namespace Platform
