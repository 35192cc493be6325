// Writes the large seeds into the folder given, each behind the byte that picks the view's size.

#include "tests/support/LargeInputs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const auto& [name, bytes] : testsupport::LargeInputs()) {
        for (const char side : {'\x00', '\x40'}) {
            QFile file(folder.filePath(QStringLiteral("large-%1-%2").arg(int(side)).arg(name)));
            if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(1, side) + bytes) != bytes.size() + 1)
                return 1;
        }
    }
    return 0;
}
