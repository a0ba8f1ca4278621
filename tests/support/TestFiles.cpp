#include "TestFiles.h"

#include "util/Utils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace TestFiles {

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int reg(const QString& arguments)
{
    return Utils::ExecAndWait(Utils::GetSystemDir() + QStringLiteral("kalpenor-reg"), arguments, true, 0);
}

} // namespace TestFiles
