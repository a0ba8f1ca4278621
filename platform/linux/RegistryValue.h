#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QtGlobal>

namespace Platform {

// Value type numbers, as the registry gives them.
namespace RegType {
inline constexpr quint32 None = 0;
inline constexpr quint32 Sz = 1;
inline constexpr quint32 ExpandSz = 2;
inline constexpr quint32 Binary = 3;
inline constexpr quint32 Dword = 4;
inline constexpr quint32 DwordBigEndian = 5;
inline constexpr quint32 Link = 6;
inline constexpr quint32 MultiSz = 7;
inline constexpr quint32 ResourceList = 8;
inline constexpr quint32 FullResourceDescriptor = 9;
inline constexpr quint32 ResourceRequirementsList = 10;
inline constexpr quint32 Qword = 11;
} // namespace RegType

// One value of a key. The data is kept exactly as stored, strings as UTF-16LE with their NUL, so any
// value comes back byte for byte whatever its type says.
struct RegistryValue
{
    QString name; // empty for the key's default value
    quint32 type = RegType::Sz;
    QByteArray data;

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// UTF-16LE bytes of text, followed by a NUL character when terminate is set.
QByteArray utf16Data(QStringView text, bool terminate = true);

// Every UTF-16LE code unit of data, NULs included; a trailing odd byte is left out.
QString utf16Text(const QByteArray& data);

} // namespace Platform
