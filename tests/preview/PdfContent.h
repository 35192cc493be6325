/*
 * The constructor scans the bytes once for object headers and notes where each object's body
 * starts; the other methods are pattern searches over that index and keep no state of their own.
 * dictionaryOf cuts out an object's text up to its stream, and streamOf builds on it to return the
 * stream's bytes, inflated if need be. Text first has fontMaps turn the fonts' ToUnicode streams
 * into lookup tables, then walks the page contents and translates glyph codes through them.
 * Objects are found by their headers in the plain bytes, with generation number 0, and not through
 * the file's cross-reference table.
 */
#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QRegularExpression>
#include <QString>
#include <QtEndian>

namespace testsupport {

// Reads back what Qt's PDF writer puts in a file: its pages, their media boxes, the text drawn
// (mapped back to characters through each font's ToUnicode table) and the images placed.
class PdfInspect
{
public:
    explicit PdfInspect(const QByteArray& bytes) : bytes_(bytes)
    {
        // Latin-1 turns each byte into one character, so a match position in the string is also a
        // byte offset into bytes_. The stored offset lies just past the header and the whitespace
        // after it, where the body begins. If an object number occurs twice, the later one
        // replaces the earlier.
        static const QRegularExpression header(QStringLiteral("(?:^|\\s)(\\d+) 0 obj\\s"));
        auto it = header.globalMatch(QString::fromLatin1(bytes_));
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            offsets_.insert(match.captured(1).toInt(), match.capturedEnd(0));
        }
    }

    bool IsPdf() const { return bytes_.startsWith("%PDF-"); }

    int PageCount() const
    {
        int pages = 0;
        for (int object : offsets_.keys()) {
            // The lookahead keeps out /Type /Pages, the page tree's inner nodes, which would
            // otherwise add to the count.
            if (dictionaryOf(object).contains(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)"))))
                ++pages;
        }
        return pages;
    }

    // The boxes come in the hash's key order, which need not be page order.
    QList<QRectF> MediaBoxes() const
    {
        static const QRegularExpression box(QStringLiteral("/MediaBox\\s*\\[\\s*([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s+([-\\d.]+)\\s*\\]"));
        QList<QRectF> boxes;
        for (int object : offsets_.keys()) {
            const QRegularExpressionMatch match = box.match(dictionaryOf(object));
            if (match.hasMatch()) {
                // The file gives two opposite corners while QRectF wants a corner and a size, so
                // [10 20 110 70] becomes a box 100 wide and 50 high at (10, 20).
                const double x0 = match.captured(1).toDouble(), y0 = match.captured(2).toDouble();
                boxes.append(QRectF(x0, y0, match.captured(3).toDouble() - x0, match.captured(4).toDouble() - y0));
            }
        }
        return boxes;
    }

    // The characters of every text-showing operator of the page contents, in drawing order.
    QString Text() const
    {
        const QHash<QString, QHash<uint, QString>> fonts = fontMaps();
        static const QRegularExpression contents(QStringLiteral("/Contents\\s+(\\d+) 0 R"));
        // Group 1 is filled when a font is selected (Tf) and group 2 when a hex string is shown
        // (Tj). One pattern for both keeps them in stream order, which ties each string to the
        // font in force.
        static const QRegularExpression op(QStringLiteral("/(\\w+)\\s+[\\d.]+\\s+Tf|<([0-9A-Fa-f]*)>\\s*Tj"));
        QString text;
        for (int object : offsets_.keys()) {
            const QRegularExpressionMatch page = contents.match(dictionaryOf(object));
            if (!page.hasMatch())
                continue;
            // Starts empty for each page, so codes shown before a font is selected add nothing.
            QHash<uint, QString> current;
            auto it = op.globalMatch(QString::fromLatin1(streamOf(page.captured(1).toInt())));
            while (it.hasNext()) {
                const QRegularExpressionMatch match = it.next();
                if (!match.captured(1).isEmpty()) {
                    current = fonts.value(match.captured(1));
                    continue;
                }
                const QString hex = match.captured(2);
                // Glyph codes are two bytes, thus four hex digits: <00240025> is looked up as 36
                // and 37. A code the font's table lacks adds an empty string, and a tail shorter
                // than four digits is ignored.
                for (int i = 0; i + 4 <= hex.size(); i += 4)
                    text += current.value(hex.mid(i, 4).toUInt(nullptr, 16));
            }
        }
        return text;
    }

    QList<QImage> Images() const
    {
        QList<QImage> images;
        for (int object : offsets_.keys()) {
            const QString dict = dictionaryOf(object);
            if (!dict.contains(QLatin1String("/Subtype /Image")))
                continue;
            const int width = integerAfter(dict, QStringLiteral("/Width"));
            const int height = integerAfter(dict, QStringLiteral("/Height"));
            const QByteArray data = streamOf(object);
            QImage image;
            // JPEG data carries its own header, while raw samples need the size from the
            // dictionary. Their rows are packed, so the row length is passed: QImage would
            // otherwise expect rows padded to four bytes. copy() is needed because a QImage built
            // on a foreign buffer doesn't own it, and data goes at the end of this pass.
            if (dict.contains(QLatin1String("/DCTDecode")))
                image = QImage::fromData(data, "JPEG");
            else if (dict.contains(QLatin1String("/DeviceRGB")) && data.size() >= qsizetype(width) * height * 3)
                image = QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, width * 3,
                               QImage::Format_RGB888).copy();
            else if (data.size() >= qsizetype(width) * height)
                image = QImage(reinterpret_cast<const uchar*>(data.constData()), width, height, width,
                               QImage::Format_Grayscale8).copy();
            if (!image.isNull())
                images.append(image);
        }
        return images;
    }

private:
    // An unknown object number gives an empty string, so callers can search the result without
    // checking first.
    QString dictionaryOf(int object) const
    {
        const int start = offsets_.value(object, -1);
        if (start < 0)
            return QString();
        int end = bytes_.indexOf("endobj", start);
        // The search may run past this object into a later one's stream, so the hit counts only
        // when it comes before endobj. Stopping there keeps binary stream bytes out of the pattern
        // searches.
        const int stream = bytes_.indexOf("stream", start);
        if (stream >= 0 && (end < 0 || stream < end))
            end = stream;
        return QString::fromLatin1(bytes_.mid(start, end < 0 ? -1 : end - start));
    }

    // Gives -1 when the key isn't there. The pattern is built anew on each call because the key
    // varies; escaping makes the key match literally.
    static int integerAfter(const QString& dict, const QString& key)
    {
        const QRegularExpression value(QRegularExpression::escape(key) + QStringLiteral("\\s+(\\d+)(\\s+0\\s+R)?"));
        const QRegularExpressionMatch match = value.match(dict);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // The length is either written in place, as in "/Length 345", or held by another object. For
    // "/Length 12 0 R" the body of object 12 is just the number, so its trimmed text converts
    // directly. A missing length gives -1, which streamOf turns into an empty result.
    int lengthOf(const QString& dict) const
    {
        static const QRegularExpression direct(QStringLiteral("/Length\\s+(\\d+)(\\s+0\\s+R)?"));
        const QRegularExpressionMatch match = direct.match(dict);
        if (!match.hasMatch())
            return -1;
        if (match.captured(2).isEmpty())
            return match.captured(1).toInt();
        return dictionaryOf(match.captured(1).toInt()).trimmed().toInt();
    }

    // The stream of `object`, inflated when it is Flate-encoded.
    QByteArray streamOf(int object) const
    {
        const int start = offsets_.value(object, -1);
        const QString dict = dictionaryOf(object);
        const int keyword = start < 0 ? -1 : bytes_.indexOf("stream", start);
        const int length = lengthOf(dict);
        if (keyword < 0 || length < 0)
            return QByteArray();
        // Skips the six letters of the keyword and then its line end, which is not part of the
        // data; one byte too many or too few here would spoil the inflating.
        int data = keyword + 6;
        if (bytes_.mid(data, 2) == "\r\n")
            data += 2;
        else if (bytes_.at(data) == '\n')
            data += 1;
        QByteArray raw = bytes_.mid(data, length);
        if (!dict.contains(QLatin1String("/FlateDecode")))
            return raw;
        // qUncompress wants four big-endian bytes with the expected size ahead of the zlib data,
        // which the PDF stream lacks. The size is a guess, eight times the packed length and at
        // least 64: 100 bytes give 800, 5 bytes give 64. qUncompress enlarges its buffer when the
        // guess is too small.
        QByteArray sized(4, '\0');
        qToBigEndian<quint32>(quint32(qMax(64, length * 8)), sized.data());
        return qUncompress(sized + raw);
    }

    // Each font resource name with its map from glyph codes to characters.
    QHash<QString, QHash<uint, QString>> fontMaps() const
    {
        // Matches a flat inline dictionary such as /Font << /F7 7 0 R >>, since the body may hold
        // no '>'.
        static const QRegularExpression fontBlock(QStringLiteral("/Font\\s*<<([^>]*)>>"));
        static const QRegularExpression entry(QStringLiteral("/(\\w+)\\s+(\\d+) 0 R"));
        static const QRegularExpression toUnicode(QStringLiteral("/ToUnicode\\s+(\\d+) 0 R"));
        QHash<QString, QHash<uint, QString>> fonts;
        for (int object : offsets_.keys()) {
            auto blocks = fontBlock.globalMatch(dictionaryOf(object));
            while (blocks.hasNext()) {
                auto entries = entry.globalMatch(blocks.next().captured(1));
                while (entries.hasNext()) {
                    const QRegularExpressionMatch font = entries.next();
                    const QRegularExpressionMatch map = toUnicode.match(dictionaryOf(font.captured(2).toInt()));
                    // Fonts without a ToUnicode table stay out of the result, and Text then drops
                    // their glyphs. The key is the resource name alone, so a name met again
                    // replaces the earlier table.
                    if (map.hasMatch())
                        fonts.insert(font.captured(1), parseCMap(QString::fromLatin1(streamOf(map.captured(1).toInt()))));
                }
            }
        }
        return fonts;
    }

    // Four hex digits make one UTF-16 unit, so a code may stand for several characters or a
    // surrogate pair: D840DC00 becomes the single character U+20000.
    static QString utf16(const QString& hex)
    {
        QList<char16_t> units;
        for (int i = 0; i + 4 <= hex.size(); i += 4)
            units.append(char16_t(hex.mid(i, 4).toUInt(nullptr, 16)));
        return QString::fromUtf16(units.constData(), units.size());
    }

    static QHash<uint, QString> parseCMap(const QString& cmap)
    {
        QHash<uint, QString> map;
        static const QRegularExpression single(QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>(?!\\s*[<\\[])"));
        static const QRegularExpression range(
            QStringLiteral("<([0-9A-Fa-f]+)>\\s*<([0-9A-Fa-f]+)>\\s*(?:<([0-9A-Fa-f]+)>|\\[([^\\]]*)\\])"));
        static const QRegularExpression hexItem(QStringLiteral("<([0-9A-Fa-f]+)>"));
        // The back-reference pairs each begin with its own end, and the dot has to match line
        // breaks because a section spans several lines.
        static const QRegularExpression sections(QStringLiteral("begin(bfchar|bfrange)(.*?)end\\1"),
                                                 QRegularExpression::DotMatchesEverythingOption);
        auto it = sections.globalMatch(cmap);
        while (it.hasNext()) {
            const QRegularExpressionMatch section = it.next();
            const QString body = section.captured(2);
            if (section.captured(1) == QLatin1String("bfchar")) {
                auto chars = single.globalMatch(body);
                while (chars.hasNext()) {
                    const QRegularExpressionMatch c = chars.next();
                    map.insert(c.captured(1).toUInt(nullptr, 16), utf16(c.captured(2)));
                }
                continue;
            }
            auto ranges = range.globalMatch(body);
            while (ranges.hasNext()) {
                const QRegularExpressionMatch r = ranges.next();
                const uint first = r.captured(1).toUInt(nullptr, 16), last = r.captured(2).toUInt(nullptr, 16);
                if (!r.captured(3).isEmpty()) {
                    const uint base = r.captured(3).toUInt(nullptr, 16);
                    // Codes and characters rise together: <0003> <0005> <0041> maps 3 to A, 4 to B
                    // and 5 to C. Both ends of the range are included.
                    for (uint code = first; code <= last; ++code)
                        map.insert(code, QString(QChar(char16_t(base + code - first))));
                    continue;
                }
                // The bracketed form lists one target per code, and the loop stops at whichever
                // runs out first, the codes or the items.
                auto items = hexItem.globalMatch(r.captured(4));
                for (uint code = first; code <= last && items.hasNext(); ++code)
                    map.insert(code, utf16(items.next().captured(1)));
            }
        }
        return map;
    }

    QByteArray bytes_;
    // Object number to the offset in bytes_ where that object's body begins.
    QHash<int, int> offsets_;
};

} // namespace testsupport
