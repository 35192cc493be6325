#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace rt {

// Flags of the file dialogs, as the old control numbered them.
constexpr int cdlOFNOverwritePrompt = 0x2;
// Qt's file dialogs never show a read-only check box; the flag is kept for what callers write.
constexpr int cdlOFNHideReadOnly = 0x4;
constexpr int cdlOFNCreatePrompt = 0x2000;

enum class FileDialogKind { Open, Save };

struct FileFilter
{
    QString description;
    QString pattern;
};

// What a file dialog shows when it opens.
struct FileDialogRequest
{
    FileDialogKind kind;
    QString folder;
    QString fileName;
    QList<FileFilter> filters;
    int flags;
};

// The old common dialog control's open and save dialogs on Qt's own file dialog. A dialog opens in
// the folder of FileName when that holds a full path, else in InitDir, with FileName as its starting
// name. Filter is a "|"-separated list of description and pattern pairs; patterns within a pair are
// separated by ";". The open dialog takes any name; with cdlOFNCreatePrompt it asks whether to
// create a file that does not exist. The save dialog asks before replacing a file only with
// cdlOFNOverwritePrompt.
class CommonDialog : public QObject
{
    Q_OBJECT

public:
    explicit CommonDialog(QWidget* owner);

    QString InitDir() const { return initDir_; }
    void SetInitDir(const QString& folder) { initDir_ = folder; }
    int Flags() const { return flags_; }
    void SetFlags(int flags) { flags_ = flags; }
    // A name given without an extension takes this one. A list of patterns names no one extension,
    // so the name the dialog started with lends its own instead.
    QString DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const QString& extension) { defaultExt_ = extension; }
    QString Filter() const { return filter_; }
    void SetFilter(const QString& filter) { filter_ = filter; }
    QList<FileFilter> Filters() const;
    // The full path chosen in the dialog shown last, kept from one dialog to the next.
    QString FileName() const { return fileName_; }
    void SetFileName(const QString& fileName) { fileName_ = fileName; }

    // Show the dialog modally and keep the path chosen as FileName. A cancel raises rt::Error and
    // leaves FileName as it was, as the old control did with its CancelError set.
    void ShowOpen();
    void ShowSave();

private:
    void show(FileDialogKind kind);
    FileDialogRequest request(FileDialogKind kind) const;

    QWidget* owner_;
    QString initDir_;
    int flags_ = 0;
    QString defaultExt_;
    QString filter_;
    QString fileName_;
};

// Tests answer the file dialogs instead of a user: the answerer gives the path the user would
// choose, before any default extension is added, or nothing for a cancel. An empty answerer brings
// back the real dialog.
using FileDialogAnswerer = std::function<std::optional<QString>(const FileDialogRequest&)>;
void SetFileDialogAnswererForTesting(FileDialogAnswerer answerer);

} // namespace rt
