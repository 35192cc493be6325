#include "app/runtime/FileCopy.h"

#include "app/runtime/Error.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <sys/stat.h>

namespace rt {
namespace {

constexpr qint64 ChunkSize = 1 << 20;

bool isSameFile(const QString& a, const QString& b)
{
    struct stat first;
    struct stat second;
    if (::stat(QFile::encodeName(a).constData(), &first) != 0
        || ::stat(QFile::encodeName(b).constData(), &second) != 0)
        return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

void FileCopy(const QString& source, const QString& target)
{
    // Copying a file onto itself would truncate it before reading it.
    if (isSameFile(source, target))
        throw Error(QStringLiteral("Cannot copy %1 onto itself").arg(source));
    if (!QFileInfo(source).isFile())
        throw Error(QStringLiteral("Cannot copy %1: not a file").arg(source));

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw Error(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));

    QByteArray chunk(ChunkSize, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(chunk.data(), ChunkSize);
        if (read < 0)
            throw Error(QStringLiteral("Cannot read %1: %2").arg(source, in.errorString()));
        if (read == 0)
            break;
        if (out.write(chunk.constData(), read) != read)
            throw Error(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
    }
    // The temporary file goes with `out` unless the commit renames it over the target.
    if (!out.commit())
        throw Error(QStringLiteral("Cannot write %1: %2").arg(target, out.errorString()));
}

} // namespace rt
