#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <optional>

// Value types and data as kalpenor-reg reads them on its command line and shows them in QUERY.
namespace RegData {

// The type number that ADD's /t names (REG_SZ, REG_DWORD...), in any letter case; nullopt for others.
std::optional<quint32> typeFromName(QStringView name);

// The type's name as QUERY shows it: REG_SZ..., or 0x and the number for a type without a name.
QString typeName(quint32 type);

// The bytes stored for ADD's /d text (nullopt: no /d), or nullopt when the text does not fit the type.
// Numbers are decimal or 0x-hex within the type's range, binary data hex digits, multi-strings separated by
// the two characters \0 or by separator when given.
std::optional<QByteArray> fromText(quint32 type, const std::optional<QString>& text,
                                   std::optional<QChar> separator = std::nullopt);

// The data as QUERY shows it: strings up to their NUL, multi-strings joined by \0, numbers in 0x-hex,
// anything else as hex digits.
QString toText(quint32 type, const QByteArray& data);

} // namespace RegData
