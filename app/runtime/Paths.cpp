/*
 * Carries file names between the bytes of system calls and QString without loss, and does path
 * lookups on top of that. PathFromBytes turns each byte outside well-formed UTF-8 into a lone low
 * surrogate, and PathToBytes turns it back, so a name listed by ReadFolder can be handed to stat,
 * opendir or symlink again. The two resolvers walk an absolute path from the root, one component
 * at a time, and list a folder only where the exact name is not found. The application folder
 * override, the run folder and the link counter live in function statics.
 */
#include "app/runtime/Paths.h"

#include "app/runtime/TestHooks.h"

#include <QCoreApplication>
#include <QDir>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {
namespace {

// Byte b is escaped as EscapeBase + b, so 0xFF becomes 0xDCFF. Bytes below 0x80 decode by
// themselves and need no escape, which is why the range starts at 0xDC80.
constexpr char16_t EscapeBase = 0xDC00;
constexpr char16_t FirstEscape = 0xDC80;
constexpr char16_t LastEscape = 0xDCFF;
// The Control Pictures: U+2400 to U+241F for the C0 controls, U+2421 for DEL.
constexpr char16_t FirstControlPicture = 0x2400;
constexpr char16_t DeletePicture = 0x2421;

QString& applicationFolderOverride()
{
    static QString folder;
    return folder;
}

bool isDriveLetterPath(const QString& folder)
{
    return folder.size() >= 2 && folder.at(1) == QLatin1Char(':') && folder.at(0).isLetter();
}

// The length of the well-formed UTF-8 sequence at `p` (at most `left` bytes), with its code point;
// 0 when the bytes there are not one.
int utf8Sequence(const uchar* p, qsizetype left, char32_t& codePoint)
{
    const uchar lead = p[0];
    int length;
    // The least code point that needs this length: E0 80 AF passes the continuation test as 0x2F,
    // but is below 0x800 and so refused as overlong.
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
        return 0;
    }
    // Tested before the loop, which would otherwise read past the end of a cut-off sequence.
    if (left < length)
        return 0;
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

// Returns the position after the last byte written; the caller provides room for up to four.
// Surrogates are not checked here, so PathToBytes replaces lone ones first.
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

// Whether a shown name holds a character that DisplayName puts for another.
bool holdsStandIns(const QString& shown)
{
    return std::any_of(shown.begin(), shown.end(), [](QChar c) {
        return c == QChar(QChar::ReplacementCharacter) || (c.unicode() >= FirstControlPicture && c.unicode() <= DeletePicture);
    });
}

// Follows links, so a link to a folder counts as a folder and a broken link as nothing. `info` is
// to be read only when this returns true.
bool statPath(const QString& path, struct stat& info)
{
    return !path.isEmpty() && ::stat(PathToBytes(path).constData(), &info) == 0;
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
        if (unit < 0x80) {
            *to++ = char(unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            to = writeUtf8(to, QChar::surrogateToUcs4(unit, units[i + 1]));
            // Without this step the low half would be read again, and one from 0xDC80 to 0xDCFF
            // would add a stray byte.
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

// One unit per byte is room enough, since four bytes make at most two units. A high surrogate is
// written only with its low one, so an escape after it never forms a false pair.
QString PathFromBytes(const QByteArray& bytes)
{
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
        // Only one byte is used up, and decoding tries again at the next: E2 82 41 becomes 0xDCE2,
        // 0xDC82 and 'A'.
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

// Each replacement is one unit for one, so positions stay the same; a tab becomes U+2409. Escaped
// bytes are lone surrogates and show as U+FFFD, so different names can look alike.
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
            if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(shown.at(i + 1).unicode()))
                ++i;
            else
                shown[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return shown;
}

QString JoinPath(const QString& folder, const QString& relativeName)
{
    const QChar separator = isDriveLetterPath(folder) ? QLatin1Char('\\') : QLatin1Char('/');
    QString name = relativeName;
    name.replace(QLatin1Char('\\'), separator);
    if (folder.endsWith(QLatin1Char('\\')) || folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + separator + name;
}

// Unlike in JoinPath, the name is taken as it stands, because a backslash is an ordinary character
// in a name read from a folder.
QString JoinFolderEntry(const QString& folder, const QString& name)
{
    const QChar separator = isDriveLetterPath(folder) ? QLatin1Char('\\') : QLatin1Char('/');
    if (folder.endsWith(separator))
        return folder + name;
    return folder + separator + name;
}

// "/a/b" gives "/a", "/a" gives "/" and "a" gives ".". A trailing slash is not skipped: "/a/b/"
// gives "/a/b".
QString ParentFolder(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString LastComponent(const QString& path)
{
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// Works on the text alone, so ".." is folded without following links: from "/home/u", "../x"
// becomes "/home/x". When getcwd fails, the path is taken from the root.
QString AbsoluteCleanPath(const QString& path)
{
    if (path.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(path);
    char here[PATH_MAX];
    const QString current = getcwd(here, sizeof here) ? PathFromBytes(QByteArray(here)) : QStringLiteral("/");
    return QDir::cleanPath(current + QLatin1Char('/') + path);
}

// Null when the folder cannot be opened, an empty list when it holds nothing. Entries keep the
// order of readdir, which is not sorted.
std::optional<QList<FolderEntry>> ReadFolder(const QString& folder)
{
    const QByteArray encodedFolder = PathToBytes(folder);
    DIR* dir = opendir(encodedFolder.constData());
    if (!dir)
        return std::nullopt;
    const int folderFd = dirfd(dir);
    QList<FolderEntry> entries;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        EntryKind kind = entry->d_type == DT_DIR ? EntryKind::Folder
                         : entry->d_type == DT_REG ? EntryKind::File
                                                   : EntryKind::Other;
        // Only a link, or a file system that does not say, needs a look at the entry itself.
        if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
            struct stat info;
            // Flags of 0 follow the link, so a link to a folder is a Folder; a broken one fails
            // here and stays Other.
            if (fstatat(folderFd, name, &info, 0) == 0)
                kind = S_ISDIR(info.st_mode) ? EntryKind::Folder : S_ISREG(info.st_mode) ? EntryKind::File : EntryKind::Other;
        }
        entries.append({PathFromBytes(QByteArray(name)), kind});
    }
    // Also closes folderFd, which belongs to `dir`.
    closedir(dir);
    return entries;
}

bool PathExists(const QString& path)
{
    struct stat info;
    return statPath(path, info);
}

bool IsFolder(const QString& path)
{
    struct stat info;
    return statPath(path, info) && S_ISDIR(info.st_mode);
}

bool IsFile(const QString& path)
{
    struct stat info;
    return statPath(path, info) && S_ISREG(info.st_mode);
}

// An escaped byte makes the two encodings differ; such a folder gets a link with a plain name in
// the run folder. RunFolder is asked second, so ordinary names do not cause it to be made. A
// relative link target is read from the link's own folder, so `folder` is expected to be absolute.
QString ReachableFolder(const QString& folder)
{
    // Text reaches any folder named by UTF-8, control characters and all.
    if (PathToBytes(folder) == folder.toUtf8() || RunFolder().isEmpty())
        return folder;
    static int links = 0;
    const QString link = JoinFolderEntry(RunFolder(), QStringLiteral("folder-%1").arg(++links));
    if (::symlink(PathToBytes(folder).constData(), PathToBytes(link).constData()) != 0)
        return folder;
    return link;
}

QString ResolveDisplayedPath(const QString& path)
{
    if (!path.startsWith(QLatin1Char('/')) || PathExists(path))
        return path;
    QString resolved = QStringLiteral("/");
    for (const QString& component : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        QString next = JoinFolderEntry(resolved, component);
        if (!PathExists(next) && holdsStandIns(component)) {
            QStringList meant;
            for (const FolderEntry& entry : ReadFolder(resolved).value_or(QList<FolderEntry>())) {
                if (DisplayName(entry.name) == component)
                    meant.append(entry.name);
            }
            // Two names can be shown alike, as when they differ only in an escaped byte; then
            // neither is chosen and the component stays as shown.
            if (meant.size() == 1)
                next = JoinFolderEntry(resolved, meant.first());
        }
        resolved = next;
    }
    return resolved;
}

namespace {

// Made by mkdtemp rather than QTemporaryDir, whose name is drawn from Qt's random generator: its
// start costs the program's start a third of a millisecond.
struct PrivateFolder
{
    PrivateFolder()
    {
        // mkdtemp writes the chosen letters over the X's in this buffer, which is then read back.
        // On failure `path` stays empty, which ReachableFolder takes as no run folder.
        QByteArray name = PathToBytes(QDir::tempPath() + QStringLiteral("/tavrelpic-run-XXXXXX"));
        if (::mkdtemp(name.data()))
            path = PathFromBytes(name);
    }
    // QDir takes an empty path as the working directory, so the test keeps a failed mkdtemp from
    // emptying that folder.
    ~PrivateFolder()
    {
        // Links in it are removed, not followed.
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
    QString path;
};

} // namespace

QString RunFolder()
{
    // Made at the first call and removed when statics are destroyed at a normal exit.
    static const PrivateFolder folder;
    return folder.path;
}

QString ResolveIgnoringCase(const QString& path)
{
    // The walk below starts at the root, so a relative path comes back unchanged.
    if (path.isEmpty() || PathExists(path) || !path.startsWith(QLatin1Char('/')))
        return path;
    // SkipEmptyParts drops the final slash, so it is noted here and put back at the end; "/" alone
    // needs none.
    const bool trailingSeparator = path.size() > 1 && path.endsWith(QLatin1Char('/'));
    const QStringList components = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString resolved = QStringLiteral("/");
    for (const QString& component : components) {
        QString next = JoinFolderEntry(resolved, component);
        if (!PathExists(next)) {
            for (const FolderEntry& sibling : ReadFolder(resolved).value_or(QList<FolderEntry>())) {
                // If several siblings match, the first one listed is taken.
                if (sibling.name.compare(component, Qt::CaseInsensitive) == 0) {
                    next = JoinFolderEntry(resolved, sibling.name);
                    break;
                }
            }
        }
        resolved = next;
    }
    if (trailingSeparator)
        resolved += QLatin1Char('/');
    return resolved;
}

QString ApplicationFolder()
{
    if (!applicationFolderOverride().isEmpty())
        return applicationFolderOverride();
    // The link's own bytes, which Qt's folder of the executable would turn into text that names nothing.
    char target[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", target, sizeof target);
    // readlink cuts a long target without telling and adds no terminator, so a full buffer counts
    // as a failure and the length is passed on below.
    if (length <= 0 || length == ssize_t(sizeof target))
        return QCoreApplication::applicationDirPath();
    return ParentFolder(PathFromBytes(QByteArray(target, length)));
}

void SetApplicationFolderForTesting(const QString& folder)
{
    applicationFolderOverride() = folder;
}

} // namespace rt
