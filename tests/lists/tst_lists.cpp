// A large folder is sorted in shares on the thread pool; its order must be the one a single
// collator gives, whatever the share boundaries.
#include "app/runtime/controls/Lists.h"

#include <QCollator>
#include <QFile>
#include <QDir>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

class TestLists : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void largeFolderKeepsTheNaturalOrder_data();
    void largeFolderKeepsTheNaturalOrder();
    void changedFolderIsListedAfresh_data();
    void changedFolderIsListedAfresh();

private:
    QTemporaryDir changedFolders_;
};

void TestLists::largeFolderKeepsTheNaturalOrder_data()
{
    QTest::addColumn<int>("count");
    QTest::newRow("one share") << 500;
    QTest::newRow("an odd number of shares") << 3 * 4096 + 17;
    QTest::newRow("many shares") << 40000;
}

void TestLists::largeFolderKeepsTheNaturalOrder()
{
    QFETCH(int, count);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // Numbers of every width, cases, separators and names the collator holds equal.
    static const char* const stems[] = {"IMG_", "img_", "Photo ", "photo-", "a", "B", "Ä", "z", "x.", ""};
    QStringList written;
    for (int i = 0; i < count; ++i) {
        const QString name = QString::fromUtf8(stems[i % 10]) + QString::number((i * 7919) % (count + 3))
                             + (i % 3 == 0 ? QStringLiteral(".JPG") : QStringLiteral(".jpg"));
        QFile file(folder.filePath(name));
        if (!QFile::exists(file.fileName())) {
            QVERIFY(file.open(QIODevice::WriteOnly));
            written.append(name);
        }
    }
    const QStringList listed = rt::FileListBox::ListFolder(folder.path(), "*.jpg");

    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    QStringList expected = written;
    std::sort(expected.begin(), expected.end(), [&collator](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
    QCOMPARE(listed.size(), expected.size());
    QCOMPARE(listed, expected);
}

enum class Change { AddFile, RemoveFile, RenameFile, AddFolder, RemoveFolder };
Q_DECLARE_METATYPE(Change)
constexpr Change Changes[] = {Change::AddFile, Change::RemoveFile, Change::RenameFile, Change::AddFolder,
                              Change::RemoveFolder};

QString changedFolder(const QTemporaryDir& root, Change change)
{
    return root.filePath(QStringLiteral("pictures-%1").arg(int(change)));
}

// Each change gets a folder of its own, made here once: a folder read soon after a change is read
// again anyway, so the folders must be old enough to be kept, and one wait serves them all.
void TestLists::initTestCase()
{
    QVERIFY(changedFolders_.isValid());
    for (Change change : Changes) {
        const QString folder = changedFolder(changedFolders_, change);
        QVERIFY(QDir().mkpath(folder + "/sub"));
        for (const char* name : {"a.jpg", "b.jpg"})
            QVERIFY(QFile(folder + "/" + name).open(QIODevice::WriteOnly));
    }
    QTest::qWait(2100);
}

void TestLists::changedFolderIsListedAfresh_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::newRow("file added") << Change::AddFile << QStringList{"a.jpg", "b.jpg", "new.jpg"} << QStringList{"sub"};
    QTest::newRow("file removed") << Change::RemoveFile << QStringList{"b.jpg"} << QStringList{"sub"};
    QTest::newRow("file renamed") << Change::RenameFile << QStringList{"b.jpg", "c.jpg"} << QStringList{"sub"};
    QTest::newRow("folder added") << Change::AddFolder << QStringList{"a.jpg", "b.jpg"} << QStringList{"new", "sub"};
    QTest::newRow("folder removed") << Change::RemoveFolder << QStringList{"a.jpg", "b.jpg"} << QStringList{};
}

// The two lists share one reading of a folder while it stays as it was; any change to its entries,
// however soon after that reading, is listed.
void TestLists::changedFolderIsListedAfresh()
{
    QFETCH(Change, change);
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    const QString folder = changedFolder(changedFolders_, change);
    QWidget parent;
    rt::DirListBox dir(&parent, 0, 0, 2000, 2000);
    dir.SetPath(folder);
    QCOMPARE(rt::FileListBox::ListFolder(folder, "*.jpg"), (QStringList{"a.jpg", "b.jpg"}));

    switch (change) {
    case Change::AddFile:
        QVERIFY(QFile(folder + "/new.jpg").open(QIODevice::WriteOnly));
        break;
    case Change::RemoveFile:
        QVERIFY(QFile::remove(folder + "/a.jpg"));
        break;
    case Change::RenameFile:
        QVERIFY(QFile::rename(folder + "/a.jpg", folder + "/c.jpg"));
        break;
    case Change::AddFolder:
        QVERIFY(QDir(folder).mkdir("new"));
        break;
    case Change::RemoveFolder:
        QVERIFY(QDir(folder).rmdir("sub"));
        break;
    }
    rt::DirListBox reopened(&parent, 0, 0, 2000, 2000);
    reopened.SetPath(folder);
    QStringList listed;
    for (int i = 0; i < reopened.currentItem()->childCount(); ++i)
        listed.append(reopened.currentItem()->child(i)->text(0));
    QCOMPARE(listed, folders);
    QCOMPARE(rt::FileListBox::ListFolder(folder, "*.jpg"), files);
}

QTEST_MAIN(TestLists)
#include "tst_lists.moc"
