#pragma once

// Pictures written byte by byte, of any declared size: the entropy-coded or compressed data is all
// zeros, so a file of a few MiB declares gigapixels, and `dataBytes` cuts it shorter still.

#include <QByteArray>
#include <QList>
#include <QtEndian>

namespace testsupport {

inline QByteArray BigEndian16(int value)
{
    return QByteArray(1, char(value >> 8 & 0xFF)) + char(value & 0xFF);
}

inline QByteArray BigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline quint32 Crc32(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFF;
    for (char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
    }
    return ~crc;
}

inline QByteArray LittleEndian16(int value)
{
    return QByteArray(1, char(value & 0xFF)) + char(value >> 8 & 0xFF);
}

inline QByteArray LittleEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

enum class JpegCoding { Baseline, Progressive, OneScanPerComponent };

// A JPEG whose every block is zero: one Huffman code of one bit for a DC difference of zero and one
// for the end of block. `samplings` holds a byte per component, horizontal factor in the high
// nibble. A negative `dataBytes` writes all the data the scans need.
inline QByteArray CraftedJpeg(int width, int height, const QList<int>& samplings, JpegCoding coding,
                              qint64 dataBytes = -1)
{
    const auto segment = [](int marker, const QByteArray& payload) {
        return QByteArray(1, '\xFF') + char(marker) + BigEndian16(int(payload.size()) + 2) + payload;
    };
    const auto ceilDiv = [](qint64 a, qint64 b) { return (a + b - 1) / b; };
    int maxH = 1, maxV = 1;
    for (int sampling : samplings) {
        maxH = qMax(maxH, sampling >> 4);
        maxV = qMax(maxV, sampling & 0x0F);
    }
    QByteArray jpeg("\xFF\xD8");
    jpeg += segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\x01'));
    QByteArray frame = QByteArray(1, 8) + BigEndian16(height) + BigEndian16(width) + char(samplings.size());
    for (int i = 0; i < samplings.size(); ++i)
        frame += QByteArray(1, char(i + 1)) + char(samplings[i]) + '\0';
    jpeg += segment(coding == JpegCoding::Progressive ? 0xC2 : 0xC0, frame);
    const QByteArray oneCode = QByteArray(1, '\x01') + QByteArray(15, '\0') + '\0';
    jpeg += segment(0xC4, QByteArray(1, '\x00') + oneCode + QByteArray(1, '\x10') + oneCode);

    const int bitsPerBlock = coding == JpegCoding::Progressive ? 1 : 2;
    const QByteArray spectral = coding == JpegCoding::Progressive ? QByteArray("\x00\x00\x00", 3)
                                                                  : QByteArray("\x00\x3F\x00", 3);
    QList<QList<int>> scans;
    if (coding == JpegCoding::OneScanPerComponent) {
        for (int i = 0; i < samplings.size(); ++i)
            scans.append(QList<int>{i});
    } else {
        QList<int> all;
        for (int i = 0; i < samplings.size(); ++i)
            all.append(i);
        scans.append(all);
    }
    for (const QList<int>& scan : scans) {
        QByteArray header(1, char(scan.size()));
        qint64 blocks = 0;
        if (scan.size() == 1) {
            const int sampling = samplings[scan.first()];
            blocks = ceilDiv(ceilDiv(qint64(width) * (sampling >> 4), maxH), 8)
                     * ceilDiv(ceilDiv(qint64(height) * (sampling & 0x0F), maxV), 8);
        } else {
            qint64 perMcu = 0;
            for (int sampling : samplings)
                perMcu += (sampling >> 4) * (sampling & 0x0F);
            blocks = ceilDiv(width, 8 * maxH) * ceilDiv(height, 8 * maxV) * perMcu;
        }
        for (int component : scan)
            header += QByteArray(1, char(component + 1)) + '\0';
        jpeg += segment(0xDA, header + spectral);
        const qint64 needed = ceilDiv(blocks * bitsPerBlock, 8);
        jpeg += QByteArray(dataBytes < 0 ? needed : qMin(needed, dataBytes), '\0');
    }
    return jpeg + "\xFF\xD9";
}

// An 8-bit RGBA PNG whose rows are zero, compressed; `rows` of them are stored, the rest missing.
inline QByteArray CraftedPng(int width, int height, int rows)
{
    const auto chunk = [](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        return BigEndian32(quint32(data.size())) + typed + BigEndian32(Crc32(typed));
    };
    QByteArray png("\x89PNG\r\n\x1A\n");
    png += chunk("IHDR", BigEndian32(width) + BigEndian32(height) + QByteArray("\x08\x06\x00\x00\x00", 5));
    const QByteArray raw(qsizetype(rows) * (qsizetype(width) * 4 + 1), '\0');
    // qCompress puts the length in front of a zlib stream, which is what IDAT holds.
    png += chunk("IDAT", qCompress(raw).mid(4));
    return png + chunk("IEND", {});
}

// A GIF whose logical screen and one image both have the given size, with a few codes of data.
inline QByteArray CraftedGif(int width, int height)
{
    QByteArray gif("GIF89a");
    gif += LittleEndian16(width) + LittleEndian16(height) + QByteArray("\x80\x00\x00", 3);
    gif += QByteArray(6, '\0');
    gif += ',' + LittleEndian16(0) + LittleEndian16(0) + LittleEndian16(width) + LittleEndian16(height) + '\0';
    gif += QByteArray("\x02\x02\x44\x01\x00", 5);
    return gif + ';';
}

// A 24-bit BMP of the given size whose pixel data stops after `dataBytes`.
inline QByteArray CraftedBmp(int width, int height, qint64 dataBytes)
{
    const quint32 rowBytes = quint32((qint64(width) * 3 + 3) & ~3);
    QByteArray info = LittleEndian32(40) + LittleEndian32(quint32(width)) + LittleEndian32(quint32(height))
                      + LittleEndian16(1) + LittleEndian16(24) + LittleEndian32(0)
                      + LittleEndian32(rowBytes * quint32(height)) + QByteArray(16, '\0');
    QByteArray bmp = QByteArray("BM") + LittleEndian32(quint32(14 + 40 + dataBytes)) + LittleEndian32(0)
                     + LittleEndian32(14 + 40);
    return bmp + info + QByteArray(qsizetype(dataBytes), '\0');
}

// An icon file of `entries` directory entries, each a 256 x 256 icon, all pointing at one image.
inline QByteArray CraftedIco(int entries, const QByteArray& image)
{
    QByteArray ico = LittleEndian16(0) + LittleEndian16(1) + LittleEndian16(entries);
    const quint32 offset = quint32(6 + 16 * entries);
    for (int i = 0; i < entries; ++i) {
        ico += QByteArray("\x00\x00\x00\x00", 4) + LittleEndian16(1) + LittleEndian16(32)
               + LittleEndian32(quint32(image.size())) + LittleEndian32(offset);
    }
    return ico + image;
}

// A 24-bit run-length PCX of the given size whose first `rows` rows are stored, in runs of zeros.
inline QByteArray CraftedPcx(int width, int height, int rows)
{
    QByteArray header(128, '\0');
    const int bytesPerLine = (width + 1) & ~1;
    header[0] = 0x0A;
    header[1] = 5;
    header[2] = 1;
    header[3] = 8;
    header.replace(8, 2, LittleEndian16(width - 1));
    header.replace(10, 2, LittleEndian16(height - 1));
    header[65] = 3;
    header.replace(66, 2, LittleEndian16(bytesPerLine));
    header[68] = 1;
    QByteArray row;
    for (int left = bytesPerLine * 3; left > 0; left -= 63)
        row += QByteArray(1, char(0xC0 | qMin(left, 63))) + '\0';
    return header + row.repeated(rows);
}

} // namespace testsupport
