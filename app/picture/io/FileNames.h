#pragma once

#include <QByteArray>
#include <QString>

namespace rt {

// File names on Linux are bytes, not text. A path is held as text in which every byte that is not
// part of valid UTF-8 stands as the lone surrogate U+DC00 + byte, so that any name read from a
// folder turns back into exactly the bytes that name the file. Every access to the file system by
// path goes through PathToBytes.
QByteArray PathToBytes(const QString& path);
QString PathFromBytes(const QByteArray& bytes);
// The path as it is shown to the user, every character of it visible and on one line, one shown
// character for each: a byte kept as a surrogate reads as U+FFFD; a C0 control character as its
// Control Picture (U+2400 and on: a newline reads as "␊", a tab as "␉") and DEL as "␡" (U+2421);
// the C1 controls and the line and paragraph separators, which have no picture, as U+FFFD.
QString DisplayName(const QString& path);
// The separator of paths in `folder`: "\" for a drive-letter folder such as "E:\Tools", "/" otherwise.
QChar FolderSeparator(const QString& folder);
// A listed folder and the name of one of its entries, exactly as listed, with one separator between
// them unless the folder already ends in one.
QString JoinFolderEntry(const QString& folder, const QString& name);
// Whether a shown name holds a character that DisplayName puts for another.
bool HoldsStandIns(const QString& shown);

} // namespace rt
