#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QSize>
#include <QString>
#include <QStringList>

// The rows of the MANIFEST.md tables that sit beside each peer suite: which file, what the suite
// expects of it, and what Qt 6.4.2's reader was seen to do with it.
namespace manifest {

enum class Expectation { Decode, Reject, Either };

struct Row
{
    QString file;            // absolute path
    Expectation expectation = Expectation::Either;
    bool observed = false;   // the table has a Qt 6.4.2 column for this row
    bool qtDecodes = false;
    QSize qtSize;
    int qtImages = 1;
    QString exactReference;  // absolute path of a reference Qt's first image matched
    int tolerance = 0;       // per channel, as the expectation states it
};

// Cells are separated by "|"; "\|" inside a cell is a literal bar.
inline QStringList cells(const QString& line)
{
    QStringList result;
    QString cell;
    for (int i = 1; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == QLatin1Char('\\') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('|')) {
            cell += QLatin1Char('|');
            ++i;
        } else if (c == QLatin1Char('|')) {
            result.append(cell.trimmed());
            cell.clear();
        } else {
            cell += c;
        }
    }
    return result;
}

inline QStringList quoted(const QString& cell)
{
    QStringList names;
    static const QRegularExpression code(QStringLiteral("`([^`]+)`"));
    for (auto it = code.globalMatch(cell); it.hasNext();)
        names.append(it.next().captured(1));
    return names;
}

// Table paths are written relative to the suite's folder, to the file's own folder, or with a
// common prefix left out; the file whose path ends in the name is the one meant.
class Folder
{
public:
    explicit Folder(const QString& root)
    {
        for (QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files_.append(it.next());
    }

    QString Resolve(const QString& name, const QString& near = QString()) const
    {
        if (!near.isEmpty() && QFile::exists(QFileInfo(near).dir().filePath(name)))
            return QFileInfo(near).dir().filePath(name);
        QString found;
        for (const QString& file : files_) {
            if (file.endsWith(QLatin1Char('/') + name)) {
                if (!found.isEmpty())
                    return QString();
                found = file;
            }
        }
        return found;
    }

private:
    QStringList files_;
};

inline QString referenceMatched(const QString& observed, const QStringList& references, const Folder& folder,
                                const QString& file)
{
    const int at = observed.indexOf(QLatin1String("vs ref:"));
    if (at < 0 || references.isEmpty())
        return QString();
    const QString verdicts = observed.mid(at + 7).trimmed();
    if (verdicts.contains(QLatin1Char(':'))) {
        // Alternatives, "name.png:EXACT | other.png:differs(...)": any one that matched will do.
        for (const QString& alternative : verdicts.split(QLatin1Char('|'))) {
            const QString name = alternative.section(QLatin1Char(':'), 0, 0).trimmed();
            if (!alternative.section(QLatin1Char(':'), 1).trimmed().startsWith(QLatin1String("EXACT")))
                continue;
            for (const QString& reference : references) {
                if (reference.endsWith(name))
                    return folder.Resolve(reference, file);
            }
        }
        return QString();
    }
    // One verdict per frame; the viewer shows the first.
    return verdicts.startsWith(QLatin1String("EXACT")) ? folder.Resolve(references.first(), file) : QString();
}

inline QList<Row> Read(const QString& manifestPath)
{
    QList<Row> rows;
    QFile input(manifestPath);
    if (!input.open(QIODevice::ReadOnly | QIODevice::Text))
        return rows;
    const QString root = QFileInfo(manifestPath).path();
    const Folder folder(root);
    int expectationColumn = -1, referenceColumn = -1, observedColumn = -1;
    static const QRegularExpression size(QStringLiteral("decodes (\\d+)x(\\d+)(?:, images (\\d+)/)?"));
    static const QRegularExpression slack(QStringLiteral("±(\\d+)"));
    while (!input.atEnd()) {
        const QString line = QString::fromUtf8(input.readLine()).trimmed();
        if (!line.startsWith(QLatin1Char('|'))) {
            expectationColumn = referenceColumn = observedColumn = -1;
            continue;
        }
        const QStringList row = cells(line);
        if (!line.startsWith(QLatin1String("| `"))) {
            // A header row names the columns; the rule row under it names none.
            for (int i = 0; i < row.size(); ++i) {
                if (row.at(i) == QLatin1String("expectation"))
                    expectationColumn = i;
                else if (row.at(i).startsWith(QLatin1String("reference")) || row.at(i).startsWith(QLatin1String("expected frames")))
                    referenceColumn = i;
                else if (row.at(i).startsWith(QLatin1String("Qt 6.4.2 observed")))
                    observedColumn = i;
            }
            continue;
        }
        if (expectationColumn < 0 || expectationColumn >= row.size())
            continue;
        const QString expectation = row.at(expectationColumn);
        if (expectation.startsWith(QLatin1String("reference")))
            continue;
        const QStringList names = quoted(row.first());
        if (names.isEmpty())
            continue;
        Row entry;
        entry.file = folder.Resolve(names.first());
        if (entry.file.isEmpty())
            continue;
        if (expectation.startsWith(QLatin1String("DECODE")))
            entry.expectation = Expectation::Decode;
        else if (expectation.startsWith(QLatin1String("REJECT")) && !expectation.contains(QLatin1String("EITHER")))
            entry.expectation = Expectation::Reject;
        const auto tolerance = slack.match(expectation);
        entry.tolerance = tolerance.hasMatch() ? tolerance.captured(1).toInt() : 0;
        if (observedColumn >= 0 && observedColumn < row.size() && !row.at(observedColumn).isEmpty()) {
            const QString observed = row.at(observedColumn);
            entry.observed = true;
            const auto decoded = size.match(observed);
            entry.qtDecodes = decoded.hasMatch();
            if (entry.qtDecodes) {
                entry.qtSize = QSize(decoded.captured(1).toInt(), decoded.captured(2).toInt());
                entry.qtImages = decoded.captured(3).isEmpty() ? 1 : decoded.captured(3).toInt();
                const QStringList references = referenceColumn >= 0 && referenceColumn < row.size()
                                                   ? quoted(row.at(referenceColumn))
                                                   : QStringList();
                entry.exactReference = referenceMatched(observed, references, folder, entry.file);
            }
        }
        rows.append(entry);
    }
    return rows;
}

} // namespace manifest
