#pragma once

#include "app/runtime/files/Drives.h"

#include <QComboBox>
#include <QListView>
#include <QStringListModel>
#include <QTreeWidget>

namespace rt {

// The drive list. Its value is a drive; setting it to a path takes that path's drive. Change is
// raised at once inside SetDrive when the drive changes, and when the user picks another drive.
class DriveListBox : public QComboBox
{
    Q_OBJECT

public:
    DriveListBox(QWidget* parent, double left, double top, double width, double height);
    DriveInfo Drive() const { return current_; }
    void SetDrive(const QString& path);

    void showPopup() override;

signals:
    void Change();

protected:
    // Qt's styles show the focus by a faint outline or not at all; the old list framed its drive.
    void paintEvent(QPaintEvent* event) override;

private:
    void fill();
    void pick(int index);

    QList<DriveInfo> drives_;
    DriveInfo current_;
};

// The directory list: the open folder's ancestors from the root down, the open folder, then its
// subfolders. Its path ends in "/" only at the root. Setting the path to another folder raises
// Change at once; a folder that cannot be read raises rt::Error and changes nothing. The user opens
// an entry with a double-click or Enter; a single click only highlights it.
class DirListBox : public QTreeWidget
{
    Q_OBJECT

public:
    DirListBox(QWidget* parent, double left, double top, double width, double height);
    QString Path() const { return path_; }
    void SetPath(const QString& folder);
    // Opens the drive's current folder.
    void SetPath(const DriveInfo& drive);

signals:
    void Change();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void openItem(QTreeWidgetItem* item);
    void fill();

    QString path_;
};

// The file list: the files of its folder whose names match its pattern ("*.jpg;*.bmp", compared
// without regard to case), dot files hidden, in natural locale-aware order without regard to case.
// Setting the path or the pattern relists it with nothing selected. Selecting an entry from code
// raises Click at once; so do a click on an entry and an arrow key that moves the selection.
class FileListBox : public QListView
{
    Q_OBJECT

public:
    FileListBox(QWidget* parent, double left, double top, double width, double height, const QString& pattern);

    QString Path() const { return path_; }
    void SetPath(const QString& folder);
    QString Pattern() const { return pattern_; }
    void SetPattern(const QString& pattern);

    int ListCount() const { return names_.size(); }
    QString List(int index) const;
    // Every entry's name, as listed.
    const QStringList& Names() const { return names_; }
    int ListIndex() const { return selected_; }
    // -1 clears the selection without a Click.
    void SetListIndex(int index);
    QString FileName() const { return List(selected_); }

    // The names of `folder` that `pattern` lists, in the list's order.
    static QStringList ListFolder(const QString& folder, const QString& pattern);

signals:
    void Click();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void followUserSelection();
    void refill();
    void showSelection();
    void catchUpView();

    QString path_;
    QString pattern_;
    QStringList names_;
    int selected_ = -1;
    bool syncing_ = false;
    bool pressMovedSelection_ = false;
    QStringListModel model_;
    // The view's current entry, selection and scrolling are behind selected_ until catchUpView.
    bool viewBehind_ = false;
};

} // namespace rt
