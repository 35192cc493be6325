/*
 * Turns paths between the bytes that name files and the text the program holds, and makes that
 * text fit to show. PathFromBytes lets utf8Sequence judge the bytes from 0x80 up and keeps one
 * that begins no valid sequence as a lone surrogate; PathToBytes turns such a surrogate back into
 * its byte, so bytes survive the round trip. DisplayName replaces characters in a way that cannot
 * be undone, so its result is for reading, not for opening a file.
 */
#include "app/picture/io/FileNames.h"

#include <algorithm>

namespace rt {
namespace {

// ASCII bytes are valid UTF-8 by themselves, so escapes are needed just for 0x80 to 0xFF: byte
// 0xE9 is held as 0xDCE9.
constexpr char16_t EscapeBase = 0xDC00;
constexpr char16_t FirstEscape = 0xDC80;
constexpr char16_t LastEscape = 0xDCFF;
// The Control Pictures: U+2400 to U+241F for the C0 controls, U+2421 for DEL.
constexpr char16_t FirstControlPicture = 0x2400;
constexpr char16_t DeletePicture = 0x2421;

// The length of the well-formed UTF-8 sequence at `p` (at most `left` bytes), with its code point;
// 0 when the bytes there are not one.
int utf8Sequence(const uchar* p, qsizetype left, char32_t& codePoint)
{
    const uchar lead = p[0];
    int length;
    // The lowest code point that needs this length; a result below it is overlong, as E0 80 AF is,
    // which would give 0x2F.
    char32_t smallest;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        // A continuation byte, or a lead that no valid sequence has. ASCII would land here too, so
        // the caller must take it first.
        return 0;
    }
    if (left < length)
        return 0;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    for (int k = 1; k < length; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (p[k] & 0x3F);
    }
    // Overlong forms, encoded surrogates and code points past Unicode are not UTF-8.
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

char* writeUtf8(char* to, char32_t c)
{
    if (c < 0x80) {
        *to++ = char(c);
    } else if (c < 0x800) {
        *to++ = char(0xC0 | (c >> 6));
        *to++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *to++ = char(0xE0 | (c >> 12));
        *to++ = char(0x80 | ((c >> 6) & 0x3F));
        *to++ = char(0x80 | (c & 0x3F));
    } else {
        *to++ = char(0xF0 | (c >> 18));
        *to++ = char(0x80 | ((c >> 12) & 0x3F));
        *to++ = char(0x80 | ((c >> 6) & 0x3F));
        *to++ = char(0x80 | (c & 0x3F));
    }
    return to;
}

} // namespace

QByteArray PathToBytes(const QString& path)
{
    // Every UTF-16 unit becomes at most three bytes; a pair of them four.
    const qsizetype size = path.size();
    QByteArray out(size * 3, Qt::Uninitialized);
    char* const start = out.data();
    char* to = start;
    const char16_t* units = reinterpret_cast<const char16_t*>(path.constData());
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        // The pair test must come before the escape test, because a low half may lie in the escape
        // range: U+10080 is D800 DC80 and has to become one four-byte character.
        if (unit < 0x80) {
            *to++ = char(unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            to = writeUtf8(to, QChar::surrogateToUcs4(unit, units[i + 1]));
            ++i;
        } else if (unit >= FirstEscape && unit <= LastEscape) {
            *to++ = char(unit - EscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate that stands for no byte names no file; it reads as U+FFFD.
            to = writeUtf8(to, QChar::ReplacementCharacter);
        } else {
            to = writeUtf8(to, unit);
        }
    }
    out.truncate(to - start);
    return out;
}

QString PathFromBytes(const QByteArray& bytes)
{
    // Room enough, since no sequence gives more units than it has bytes: four bytes give two
    // units, an escaped byte one.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* to = reinterpret_cast<char16_t*>(out.data());
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        if (p[i] < 0x80) {
            *to++ = p[i++];
            continue;
        }
        char32_t codePoint = 0;
        const int length = utf8Sequence(p + i, size - i, codePoint);
        // Just one byte is escaped and reading resumes at the next, so C3 28 gives U+DCC3 and then
        // "(".
        if (length == 0) {
            *to++ = char16_t(EscapeBase + p[i++]);
        } else if (codePoint >= 0x10000) {
            *to++ = QChar::highSurrogate(codePoint);
            *to++ = QChar::lowSurrogate(codePoint);
            i += length;
        } else {
            *to++ = char16_t(codePoint);
            i += length;
        }
    }
    out.truncate(to - reinterpret_cast<const char16_t*>(out.constData()));
    return out;
}

QString DisplayName(const QString& path)
{
    QString shown = path;
    const qsizetype size = shown.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = shown.at(i).unicode();
        if (unit < 0x20) {
            shown[i] = QChar(char16_t(FirstControlPicture + unit));
        } else if (unit == 0x7F) {
            shown[i] = QChar(DeletePicture);
        } else if ((unit >= 0x80 && unit <= 0x9F) || unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator) {
            shown[i] = QChar(QChar::ReplacementCharacter);
        } else if (QChar::isSurrogate(unit)) {
            // A proper pair is one visible character, so its low half is stepped over; otherwise
            // the next turn would take that half for a lone surrogate.
            if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(shown.at(i + 1).unicode()))
                ++i;
            else
                shown[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return shown;
}

QChar FolderSeparator(const QString& folder)
{
    const bool driveLetter = folder.size() >= 2 && folder.at(1) == QLatin1Char(':') && folder.at(0).isLetter();
    return driveLetter ? QLatin1Char('\\') : QLatin1Char('/');
}

QString JoinFolderEntry(const QString& folder, const QString& name)
{
    // The root folder "/" already ends in its separator, so the entry "a" gives "/a" and not
    // "//a".
    const QChar separator = FolderSeparator(folder);
    if (folder.endsWith(separator))
        return folder + name;
    return folder + separator + name;
}

// Judges by the characters alone, so a name that itself contains one of them also gives true.
bool HoldsStandIns(const QString& shown)
{
    return std::any_of(shown.begin(), shown.end(), [](QChar c) {
        return c == QChar(QChar::ReplacementCharacter) || (c.unicode() >= FirstControlPicture && c.unicode() <= DeletePicture);
    });
}

} // namespace rt
