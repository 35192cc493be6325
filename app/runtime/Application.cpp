#include "app/runtime/Application.h"

#include "app/runtime/Fonts.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <csignal>

namespace rt {

void SetUpApplication(QApplication& app)
{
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
