#include "app/runtime/controls/Lists.h"

#include "app/picture/PictureService.h"
#include "app/runtime/controls/Controls.h"
#include "app/runtime/controls/EntryDelegate.h"
#include "app/runtime/controls/Twips.h"
#include "app/runtime/Error.h"
#include "app/runtime/files/FileNamePattern.h"
#include "app/runtime/files/NaturalOrder.h"
#include "app/runtime/files/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>
#include <memory>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

namespace rt {
namespace {

bool isFolderReadable(const QString& folder)
{
    DIR* dir = opendir(PathToBytes(folder).constData());
    if (!dir)
        return false;
    closedir(dir);
    return true;
}

qint64 nanoseconds(const timespec& time)
{
    return qint64(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// What one pass of readdir found in a folder: the directory list takes its subfolders and the file
// list its files, so opening a folder reads it once, and a new pattern reads it not at all.
struct Listing
{
    QString folder;
    dev_t device = 0;
    ino_t inode = 0;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    QStringList folders;
    QStringList files;
    QString pattern;
    QStringList matching;
};

// The folder's identity and times, which every entry added, removed or renamed moves forward.
bool identify(const QString& folder, Listing& listing)
{
    struct stat info;
    if (::stat(PathToBytes(folder).constData(), &info) != 0)
        return false;
    listing.device = info.st_dev;
    listing.inode = info.st_ino;
    listing.modifiedNs = nanoseconds(info.st_mtim);
    listing.changedNs = nanoseconds(info.st_ctim);
    return true;
}

// The listing of `folder`, read afresh unless the one read last is of the same folder in the same
// state. A listing read while the folder's times were close to the clock is never reused: a change
// in the same tick of the file system's clock (two seconds on FAT) would leave its times unmoved.
std::shared_ptr<Listing> listingOf(const QString& folder)
{
    constexpr qint64 ClockTickNs = 2'000'000'000;
    static std::shared_ptr<Listing> last;
    static bool lastTrusted = false;
    Listing now;
    if (!identify(folder, now))
        return std::make_shared<Listing>();
    if (last && lastTrusted && last->folder == folder && last->device == now.device && last->inode == now.inode
        && last->modifiedNs == now.modifiedNs && last->changedNs == now.changedNs)
        return last;
    timespec clock;
    clock_gettime(CLOCK_REALTIME, &clock);
    const qint64 readNs = nanoseconds(clock);
    auto listing = std::make_shared<Listing>(now);
    listing->folder = folder;
    for (FolderEntry& entry : ReadFolder(folder).value_or(QList<FolderEntry>())) {
        if (entry.name.startsWith(QLatin1Char('.')))
            continue;
        if (entry.kind == EntryKind::Folder)
            listing->folders.append(std::move(entry.name));
        else if (entry.kind == EntryKind::File)
            listing->files.append(std::move(entry.name));
    }
    SortNaturally(listing->folders);
    last = listing;
    lastTrusted = std::max(now.modifiedNs, now.changedNs) < readNs - ClockTickNs;
    return listing;
}

// The drive and folder icons of the icon theme. Without one the style gives Qt's own pictures of
// them at 16 pixels only, which a screen at twice the scale blows up; Qt has them at 32 and 128
// pixels as well.
QIcon listIcon(const QString& themeName, const QString& qtPicture, QStyle::StandardPixmap standard,
               const QStyle* style)
{
    QIcon pictures;
    for (int size : {16, 32, 128}) {
        const QString file = QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png").arg(qtPicture).arg(size);
        if (QFile::exists(file))
            pictures.addFile(file, QSize(size, size));
    }
    return QIcon::fromTheme(themeName, pictures.isNull() ? style->standardIcon(standard) : pictures);
}

QIcon driveIcon(const QStyle* style)
{
    return listIcon(QStringLiteral("drive-harddisk"), QStringLiteral("harddrive"), QStyle::SP_DriveHDIcon, style);
}

QStringList filesMatching(Listing& listing, const QString& pattern)
{
    if (listing.pattern == pattern && !listing.matching.isEmpty())
        return listing.matching;
    const FileNamePattern masks(pattern);
    QStringList names;
    for (const QString& name : std::as_const(listing.files)) {
        if (masks.Matches(name))
            names.append(name);
    }
    SortNaturally(names);
    listing.pattern = pattern;
    listing.matching = names;
    return names;
}

} // namespace

DriveListBox::DriveListBox(QWidget* parent, double left, double top, double width, double height)
    : QComboBox(parent)
{
    Place(this, left, top, width, height);
    fill();
    if (!drives_.isEmpty()) {
        current_ = drives_.first();
        setCurrentIndex(0);
    }
    connect(this, qOverload<int>(&QComboBox::activated), this, &DriveListBox::pick);
}

void DriveListBox::fill()
{
    drives_ = Drives::Mounted();
    const QSignalBlocker blocker(this);
    clear();
    const QIcon icon = driveIcon(style());
    for (const DriveInfo& drive : drives_)
        addItem(icon, drive.Text());
    const int index = findText(current_.Text());
    if (index >= 0) {
        setCurrentIndex(index);
    } else if (!current_.mountPoint.isEmpty()) {
        // A drive that went away stays shown until another is picked.
        addItem(icon, current_.Text());
        drives_.append(current_);
        setCurrentIndex(count() - 1);
    }
}

void DriveListBox::showPopup()
{
    fill();
    QComboBox::showPopup();
}

void DriveListBox::paintEvent(QPaintEvent* event)
{
    QComboBox::paintEvent(event);
    if (!hasFocus())
        return;
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    QPainter painter(this);
    DrawFocusDots(painter, field.adjusted(0, 0, -1, -1));
}

void DriveListBox::SetDrive(const QString& path)
{
    const DriveInfo drive = Drives::DriveOf(path);
    if (drive.mountPoint.isEmpty() || drive.mountPoint == current_.mountPoint)
        return;
    current_ = drive;
    {
        const QSignalBlocker blocker(this);
        int index = findText(drive.Text());
        if (index < 0) {
            addItem(driveIcon(style()), drive.Text());
            drives_.append(drive);
            index = count() - 1;
        }
        setCurrentIndex(index);
    }
    emit Change();
}

void DriveListBox::pick(int index)
{
    if (index < 0 || index >= drives_.size() || drives_.at(index).mountPoint == current_.mountPoint)
        return;
    current_ = drives_.at(index);
    emit Change();
}

DirListBox::DirListBox(QWidget* parent, double left, double top, double width, double height)
    : QTreeWidget(parent)
{
    Place(this, left, top, width, height);
    setHeaderHidden(true);
    // Screen readers are told of the hidden header too, whose label would be the column's number.
    setHeaderLabels({QString()});
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(10);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(false);
    setItemDelegate(new EntryDelegate(this));
    // Every level stays open, so the expand arrows would only be noise.
    setStyleSheet(QStringLiteral("QTreeView::branch { image: none; border-image: none; }"));
    connect(this, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { openItem(item); });
}

void DirListBox::SetPath(const QString& folder)
{
    const QString clean = AbsoluteCleanPath(folder);
    if (!IsFolder(clean) || !isFolderReadable(clean))
        throw Error(QStringLiteral("Path not found: %1").arg(folder));
    Drives::SetCurrentFolder(clean);
    if (clean == path_)
        return;
    path_ = clean;
    fill();
    emit Change();
}

void DirListBox::SetPath(const DriveInfo& drive)
{
    // A remembered folder that has gone since leaves the drive at its mount point.
    QString folder = Drives::CurrentFolder(drive);
    if (!isFolderReadable(folder))
        folder = drive.mountPoint;
    if (!isFolderReadable(folder))
        throw Error(QStringLiteral("Drive not ready: %1").arg(drive.Text()));
    SetPath(folder);
}

void DirListBox::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        openItem(currentItem());
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void DirListBox::openItem(QTreeWidgetItem* item)
{
    if (!item)
        return;
    // A folder that cannot be read keeps the list where it was.
    try {
        SetPath(item->data(0, Qt::UserRole).toString());
    } catch (const Error&) {
    }
}

void DirListBox::fill()
{
    clear();
    const QIcon openIcon = listIcon(QStringLiteral("folder-open"), QStringLiteral("diropen"), QStyle::SP_DirOpenIcon, style());
    const QIcon closedIcon = listIcon(QStringLiteral("folder"), QStringLiteral("dirclosed"), QStyle::SP_DirClosedIcon, style());

    QStringList chain;
    for (QString folder = path_;; folder = ParentFolder(folder)) {
        chain.prepend(folder);
        if (folder == QLatin1String("/") || ParentFolder(folder) == folder)
            break;
    }
    QTreeWidgetItem* parentItem = nullptr;
    for (const QString& folder : chain) {
        const QString name = folder == QLatin1String("/") ? folder : LastComponent(folder);
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(this);
        item->setText(0, DisplayName(name));
        item->setIcon(0, openIcon);
        item->setData(0, Qt::UserRole, folder);
        parentItem = item;
    }
    // Held for the loop: a folder that could not be read gives a listing that no one else keeps.
    const std::shared_ptr<const Listing> listing = listingOf(path_);
    for (const QString& name : listing->folders) {
        auto* item = new QTreeWidgetItem(parentItem);
        item->setText(0, DisplayName(name));
        item->setIcon(0, closedIcon);
        item->setData(0, Qt::UserRole, JoinFolderEntry(path_, name));
    }
    expandAll();
    setCurrentItem(parentItem);
}

namespace {
// Posted at the priority of the paint requests, so that it comes after the one already posted.
const QEvent::Type ViewCatchUpEvent = QEvent::Type(QEvent::registerEventType());
} // namespace

FileListBox::FileListBox(QWidget* parent, double left, double top, double width, double height,
                         const QString& pattern)
    : QListView(parent), pattern_(pattern)
{
    Place(this, left, top, width, height);
    setModel(&model_);
    setItemDelegate(new EntryDelegate(this));
    setUniformItemSizes(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, &FileListBox::followUserSelection);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        // A click on the entry already selected raises Click again; one that moved the selection
        // raised it already.
        if (!pressMovedSelection_ && index.row() == selected_)
            emit Click();
    });
}

void FileListBox::mousePressEvent(QMouseEvent* event)
{
    pressMovedSelection_ = false;
    QListView::mousePressEvent(event);
}

void FileListBox::followUserSelection()
{
    if (syncing_)
        return;
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        // One entry stays selected once the user has chosen one.
        showSelection();
        catchUpView();
        return;
    }
    const int row = rows.first().row();
    if (row == selected_)
        return;
    selected_ = row;
    pressMovedSelection_ = true;
    emit Click();
}

QStringList FileListBox::ListFolder(const QString& folder, const QString& pattern)
{
    return filesMatching(*listingOf(folder), pattern);
}

void FileListBox::SetPath(const QString& folder)
{
    path_ = AbsoluteCleanPath(folder);
    refill();
}

void FileListBox::SetPattern(const QString& pattern)
{
    pattern_ = pattern;
    refill();
}

QString FileListBox::List(int index) const
{
    return index >= 0 && index < names_.size() ? names_.at(index) : QString();
}

void FileListBox::SetListIndex(int index)
{
    if (index < -1 || index >= names_.size())
        throw Error(QStringLiteral("Invalid list index %1").arg(index));
    selected_ = index;
    showSelection();
    if (index >= 0)
        emit Click();
}

void FileListBox::refill()
{
    // A relisted folder has nothing queued ahead worth finishing.
    PictureService::CancelReadAhead();
    names_ = path_.isEmpty() ? QStringList() : ListFolder(path_, pattern_);
    selected_ = -1;
    const QScopedValueRollback<bool> syncing(syncing_, true);
    QStringList shown;
    shown.reserve(names_.size());
    for (const QString& name : std::as_const(names_))
        shown.append(DisplayName(name));
    model_.setStringList(shown);
    showSelection();
}

void FileListBox::showSelection()
{
    // The frame under way shows first what the selection was set for (a step's picture); the view
    // follows after it, before any input reaches it. Measured: a step through the X server shows in
    // 0.85 ms so, in 0.90 ms with the view caught up at once.
    if (!viewBehind_)
        QCoreApplication::postEvent(this, new QEvent(ViewCatchUpEvent), Qt::LowEventPriority);
    viewBehind_ = true;
}

void FileListBox::catchUpView()
{
    if (!viewBehind_)
        return;
    viewBehind_ = false;
    const QScopedValueRollback<bool> syncing(syncing_, true);
    if (selected_ < 0) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex index = model_.index(selected_);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    scrollTo(index);
}

bool FileListBox::event(QEvent* event)
{
    if (event->type() == ViewCatchUpEvent) {
        catchUpView();
        return true;
    }
    if (event->isInputEvent() || event->type() == QEvent::FocusIn)
        catchUpView();
    return QListView::event(event);
}

bool FileListBox::viewportEvent(QEvent* event)
{
    if (event->isInputEvent())
        catchUpView();
    return QListView::viewportEvent(event);
}

} // namespace rt
