#include "app/runtime/dialogs/CommonDialog.h"

#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/Error.h"
#include "app/runtime/files/Paths.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QRegularExpression>
#include <QScreen>
#include <QTreeView>
#include <algorithm>

namespace rt {
namespace {

FileDialogAnswerer& answerer()
{
    static FileDialogAnswerer instance;
    return instance;
}

QString defaultSuffix(const QString& defaultExt, const QString& startName)
{
    static const QRegularExpression plainExtension(QStringLiteral("^\\.?([A-Za-z0-9]+)$"));
    const QRegularExpressionMatch match = plainExtension.match(defaultExt);
    if (match.hasMatch())
        return match.captured(1);
    return QFileInfo(startName).suffix();
}

QString withSuffix(const QString& path, const QString& suffix)
{
    if (path.isEmpty() || suffix.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    return path + QLatin1Char('.') + suffix;
}

QStringList qtNameFilters(const QList<FileFilter>& filters)
{
    QStringList names;
    for (const FileFilter& filter : filters) {
        QString patterns = filter.pattern;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        names.append(QStringLiteral("%1 (%2)").arg(filter.description, patterns));
    }
    return names;
}

// Qt's dialog, which asks the create question of the old dialogs before it accepts a new name.
class FileDialog : public QFileDialog
{
public:
    FileDialog(QWidget* parent, const FileDialogRequest& request, const QString& suffix)
        : QFileDialog(parent), request_(request), suffix_(suffix)
    {
        setOption(QFileDialog::DontUseNativeDialog);
        setOption(QFileDialog::HideNameFilterDetails);
        setOption(QFileDialog::DontConfirmOverwrite, !(request.flags & cdlOFNOverwritePrompt));
        setAcceptMode(request.kind == FileDialogKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setNameFilters(qtNameFilters(request.filters));
        // Qt names files by text alone: a folder named by bytes that are not UTF-8 is shown through
        // a link of the run, and the starting name as it reads.
        folder_ = request.folder;
        shownFolder_ = ReachableFolder(request.folder);
        setDirectory(shownFolder_);
        if (!request.fileName.isEmpty()) {
            const bool inFolder = ParentFolder(request.fileName) == request.folder;
            selectFile(inFolder ? JoinFolderEntry(shownFolder_, DisplayName(LastComponent(request.fileName)))
                                : DisplayName(request.fileName));
        }
        // Queued, so that the view holds the folder's rows by then.
        if (auto* model = findChild<QFileSystemModel*>())
            connect(model, &QFileSystemModel::directoryLoaded, this, &FileDialog::fitColumns, Qt::QueuedConnection);
    }

    // The path chosen, naming the real file.
    QString Chosen() const
    {
        QString chosen = selectedFiles().value(0);
        if (shownFolder_ != folder_ && chosen.startsWith(shownFolder_ + QLatin1Char('/')))
            chosen = JoinFolderEntry(folder_, chosen.mid(shownFolder_.size() + 1));
        return withSuffix(ResolveDisplayedPath(chosen), suffix_);
    }

    void accept() override
    {
        const QString chosen = Chosen();
        const QString name = LastComponent(chosen);
        const bool asksToCreate = (request_.flags & cdlOFNCreatePrompt) && !name.isEmpty() && !PathExists(chosen);
        if (asksToCreate) {
            const QStringList question = {name, QStringLiteral("该文件不存在。"), QStringLiteral("要创建该文件吗？")};
            if (MsgBoxLines(question, MsgBoxStyle::YesNoInformation, windowTitle(), this) != vbYes)
                return;
        }
        QFileDialog::accept();
    }

private:
    // Qt sizes the columns for short Latin texts, so that Chinese types and dates and sizes such as
    // "36.0 KiB" come out elided. Each folder listed widens every column to its header and its
    // entries, and the dialog to its columns, up to the screen's width.
    void fitColumns()
    {
        auto* view = findChild<QTreeView*>(QStringLiteral("treeView"));
        if (!view)
            return;
        QHeaderView* header = view->header();
        int columnsWidth = 0;
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column))
                continue;
            const int whole = std::max(header->sectionSizeHint(column),
                                       static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column));
            if (header->sectionSize(column) < whole)
                header->resizeSection(column, whole);
            columnsWidth += header->sectionSize(column);
        }
        const int missing = columnsWidth - view->viewport()->width();
        if (missing <= 0)
            return;
        resize(std::min(width() + missing, screen()->availableGeometry().width()), height());
    }

    FileDialogRequest request_;
    QString suffix_;
    QString folder_;
    QString shownFolder_;
};

} // namespace

CommonDialog::CommonDialog(QWidget* owner) : QObject(owner), owner_(owner) {}

QList<FileFilter> CommonDialog::Filters() const
{
    QList<FileFilter> filters;
    const QStringList parts = filter_.split(QLatin1Char('|'));
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters.append({parts.at(i), parts.at(i + 1)});
    return filters;
}

void CommonDialog::ShowOpen()
{
    show(FileDialogKind::Open);
}

void CommonDialog::ShowSave()
{
    show(FileDialogKind::Save);
}

FileDialogRequest CommonDialog::request(FileDialogKind kind) const
{
    const QFileInfo start(fileName_);
    const bool startHoldsFolder = !fileName_.isEmpty() && start.isAbsolute();
    return {kind, startHoldsFolder ? start.absolutePath() : initDir_, fileName_, Filters(), flags_};
}

void CommonDialog::show(FileDialogKind kind)
{
    const FileDialogRequest shown = request(kind);
    const QString suffix = defaultSuffix(defaultExt_, fileName_);
    std::optional<QString> chosen;
    if (answerer()) {
        chosen = answerer()(shown);
        if (chosen)
            chosen = withSuffix(*chosen, suffix);
    } else {
        FileDialog dialog(owner_, shown, suffix);
        if (dialog.exec() == QDialog::Accepted)
            chosen = dialog.Chosen();
    }
    if (!chosen || chosen->isEmpty())
        throw Error(QStringLiteral("The file dialog was cancelled"));
    fileName_ = QDir::cleanPath(*chosen);
}

void SetFileDialogAnswererForTesting(FileDialogAnswerer newAnswerer)
{
    answerer() = std::move(newAnswerer);
}

} // namespace rt
