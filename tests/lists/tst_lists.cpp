// A large folder is sorted in shares on the thread pool; its order must be the one a single
// collator gives, whatever the share boundaries.
#include "app/runtime/Lists.h"

#include <QCollator>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

class TestLists : public QObject
{
    Q_OBJECT

private slots:
    void largeFolderKeepsTheNaturalOrder_data();
    void largeFolderKeepsTheNaturalOrder();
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

QTEST_MAIN(TestLists)
#include "tst_lists.moc"
