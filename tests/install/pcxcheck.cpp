// Reads a PCX file as any other Qt 6 program would: through the image-format plugins that Qt
// itself finds, with nothing of the viewer linked in.
// Usage: tavrel_pcxcheck [--only-qt-plugin-path] FILE WIDTH HEIGHT X Y RRGGBB (the expected size and
// one pixel's colour). --only-qt-plugin-path leaves Qt's own plugin folder out, so that a PCX plugin
// installed there cannot answer for a missing or broken one in the folders QT_PLUGIN_PATH names.

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <cstdio>
#include <cstring>

namespace {

int fail(const QString& message)
{
    std::fprintf(stderr, "tavrel_pcxcheck: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const bool onlyPluginPath = argc > 1 && std::strcmp(argv[1], "--only-qt-plugin-path") == 0;
    if (onlyPluginPath)
        QCoreApplication::setLibraryPaths(qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts));
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    if (onlyPluginPath)
        args.removeAt(1);
    if (args.size() != 7) {
        fail(QStringLiteral("usage: tavrel_pcxcheck [--only-qt-plugin-path] FILE WIDTH HEIGHT X Y RRGGBB"));
        return 2;
    }
    const QString path = args.at(1);
    const QSize expectedSize(args.at(2).toInt(), args.at(3).toInt());
    const QPoint at(args.at(4).toInt(), args.at(5).toInt());
    const QColor expectedColour(QLatin1Char('#') + args.at(6));

    if (!QImageReader::supportedImageFormats().contains("pcx"))
        return fail(QStringLiteral("no image-format plugin reads PCX"));
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    if (reader.format() != "pcx")
        return fail(QStringLiteral("%1 is not recognised as PCX (%2)").arg(path, reader.errorString()));
    const QImage image = reader.read();
    if (image.isNull())
        return fail(QStringLiteral("%1: %2").arg(path, reader.errorString()));
    if (image.size() != expectedSize)
        return fail(QStringLiteral("%1 is %2 x %3").arg(path).arg(image.width()).arg(image.height()));
    const QColor colour = image.pixelColor(at);
    if (colour.rgb() != expectedColour.rgb())
        return fail(QStringLiteral("%1: pixel %2,%3 is %4").arg(path).arg(at.x()).arg(at.y()).arg(colour.name()));
    std::printf("%s: PCX, %d x %d, pixel %d,%d %s\n", qPrintable(path), image.width(), image.height(), at.x(), at.y(),
                qPrintable(colour.name()));
    return 0;
}
