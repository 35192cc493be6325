// Feeds arbitrary bytes to Qt's image readers and ours as the picture service drives them: the
// format told by the content, the largest image of an icon, a scaled size, the weighing of the
// decode against the allocation limit, then the read in colour, which decodes JPEGs itself.

#include "app/picture/decode/DecodeBudget.h"
#include "app/picture/decode/JpegHeader.h"
#include "app/picture/decode/ReaderSetup.h"
#include "app/picture/decode/ReadInColour.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QLoggingCategory>
#include <QtPlugin>

#include <cstdint>

Q_IMPORT_PLUGIN(PcxPlugin)

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*=false"));
    // Small enough to keep every run fast; the weighing is exercised either way.
    QImageReader::setAllocationLimit(16);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the view's size, so scaled and full decodes are both reached.
    const int viewSide = data[0] == 0 ? 0 : 16 + data[0] * 3;
    QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const rt::JpegHeader jpeg = rt::ReadJpegHeader(&buffer);
    QImageReader reader(&buffer);
    rt::PrepareReader(reader, viewSide > 0 ? QSize(viewSide, viewSide * 3 / 4 + 1) : QSize(), jpeg);
    if (rt::WeighDecode(jpeg, &reader, reader.scaledSize()) != rt::DecodeWeight::Fits)
        return 0;
    rt::ReadInColour(reader, jpeg, QByteArray());
    return 0;
}
