#include "app/runtime/Application.h"

#include "app/runtime/Fonts.h"
#include "app/runtime/Paths.h"
#include "app/runtime/PictureFile.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QSettings>
#include <QTranslator>
#include <csignal>

namespace rt {
namespace {

// Qt's file dialog keeps its history and last folder through QSettings in the user's configuration
// folder. Nothing is persisted: its settings live in a folder of this run, removed at the run's end.
void keepQtSettingsForTheRun()
{
    const QString folder = RunFolder().isEmpty() ? QStringLiteral("/nonexistent") : RunFolder();
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, folder);
}

} // namespace

void SetUpApplication(QApplication& app)
{
    // They come up while the rest is set up, before the splash reads its picture.
    StartPictureFileCalls();
    keepQtSettingsForTheRun();
    app.setApplicationName(QStringLiteral("tavrelpic"));
    app.setApplicationDisplayName(QString());
    // Ties the windows to the menu entry, whose icon and name the desktop then shows.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.tavrel.tavrelpic"));
    // Windows go and come back (the splash hands over to the main window): only an end quits.
    app.setQuitOnLastWindowClosed(false);
    app.setFont(DefaultUiFont());
    // A write past the file-size limit fails like one on a full disk, which a copy reports as its
    // failure, instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);

    // The message box buttons and the file dialogs speak Chinese, "是" and "否" as on the old platform.
    auto* translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(translator);
}

} // namespace rt
