/*
 * Builds test files out of a 128-byte header, a run-length coded pixel stream and a palette block,
 * which a test joins in that order. Nothing is validated, so a test can also make a bad header on
 * purpose. The window edges are inclusive: a picture w pixels wide that starts at 0 has xMax = w -
 * 1.
 */
#pragma once

// Builds small PCX files in memory for the cases the peer suites lack.

#include <QByteArray>
#include <QList>
#include <QRgb>

#include <cstring>

struct PcxFields
{
    quint8 version = 5;
    quint8 encoding = 1;
    quint8 bits = 8;
    quint8 planes = 1;
    quint16 xMin = 0;
    quint16 yMin = 0;
    quint16 xMax = 0;
    quint16 yMax = 0;
    quint16 bytesPerLine = 0;
    quint16 hDpi = 0;
    quint16 vDpi = 0;
    QList<QRgb> palette; // up to 16 header entries
};

// Low byte first: 300, or 0x012C, is stored as 0x2C 0x01.
inline void putLe16(QByteArray &b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

inline QByteArray pcxHeader(const PcxFields &s)
{
    QByteArray h(128, '\0');
    h[0] = char(0x0A);
    h[1] = char(s.version);
    h[2] = char(s.encoding);
    h[3] = char(s.bits);
    putLe16(h, 4, s.xMin);
    putLe16(h, 6, s.yMin);
    putLe16(h, 8, s.xMax);
    putLe16(h, 10, s.yMax);
    putLe16(h, 12, s.hDpi);
    putLe16(h, 14, s.vDpi);
    for (int i = 0; i < s.palette.size() && i < 16; ++i) {
        h[16 + i * 3] = char(qRed(s.palette[i]));
        h[17 + i * 3] = char(qGreen(s.palette[i]));
        h[18 + i * 3] = char(qBlue(s.palette[i]));
    }
    h[65] = char(s.planes);
    putLe16(h, 66, s.bytesPerLine);
    putLe16(h, 68, 1);
    return h;
}

// Encodes the whole pixel stream at once, so runs freely cross plane and line ends.
inline QByteArray pcxRle(const QByteArray &raw)
{
    QByteArray out;
    int i = 0;
    while (i < raw.size()) {
        const char v = raw[i];
        int n = 1;
        // A run marker has six bits for the count, hence 63 at most; 80 equal bytes become runs of
        // 63 and 17.
        while (i + n < raw.size() && raw[i + n] == v && n < 63)
            ++n;
        // A single byte from 0xC0 up would be read as a run marker, so 0xC8 is written as 0xC1
        // 0xC8, a run of one.
        if (n > 1 || quint8(v) >= 0xC0)
            out.append(char(0xC0 | n));
        out.append(v);
        i += n;
    }
    return out;
}

inline QByteArray vgaPaletteBlock(const QList<QRgb> &colours)
{
    // One marker byte and 256 colours of three bytes; colours not given stay black.
    QByteArray b(769, '\0');
    b[0] = char(0x0C);
    for (int i = 0; i < colours.size() && i < 256; ++i) {
        b[1 + i * 3] = char(qRed(colours[i]));
        b[2 + i * 3] = char(qGreen(colours[i]));
        b[3 + i * 3] = char(qBlue(colours[i]));
    }
    return b;
}
