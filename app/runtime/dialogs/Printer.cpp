#include "app/runtime/dialogs/Printer.h"

#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/Error.h"

#include <QDir>
#include <QPainter>
#include <QPicture>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>
#include <algorithm>
#include <memory>

namespace rt {
namespace {

struct PrintRedirect
{
    QString folder;
    int jobs = 0;
};

PrintRedirect& redirect()
{
    static PrintRedirect instance;
    return instance;
}

std::unique_ptr<QPrinter> openPrinter()
{
    PrintRedirect& test = redirect();
    if (!test.folder.isEmpty()) {
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QDir(test.folder).filePath(QStringLiteral("job%1.pdf").arg(++test.jobs)));
        return printer;
    }
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    if (info.isNull())
        throw Error(QStringLiteral("No default printer"));
    auto printer = std::make_unique<QPrinter>(info, QPrinter::HighResolution);
    if (!printer->isValid())
        throw Error(QStringLiteral("The printer %1 cannot be used").arg(info.printerName()));
    return printer;
}

} // namespace

void PrintWindow(QWidget& window)
{
    if (window.width() <= 0 || window.height() <= 0)
        throw Error(QStringLiteral("An empty window has nothing to print"));
    const std::unique_ptr<QPrinter> printer = openPrinter();
    // Queues list a job by its name, and a printer to files names its file after it.
    printer->setDocName(ApplicationTitle);
    printer->setPageOrientation(window.width() > window.height() ? QPageLayout::Landscape : QPageLayout::Portrait);
    const QSizeF area = printer->pageLayout().paintRectPixels(printer->resolution()).size();
    const QSizeF content = window.size();
    const double scale = std::min(area.width() / content.width(), area.height() / content.height());

    // Recorded as a picture, the widgets stay drawings at the printer's resolution and a picture in
    // them keeps its own; rendered onto the printer directly, the whole window would become a bitmap.
    QPicture recording;
    QPainter recorder(&recording);
    recorder.scale(scale, scale);
    window.render(&recorder, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    recorder.end();

    QPainter painter;
    if (!painter.begin(printer.get()))
        throw Error(QStringLiteral("The printer refused the job"));
    // The origin is the printable area's top-left corner. drawPicture scales from the recording's
    // resolution to the printer's, which the recording is drawn at already.
    painter.translate((area.width() - content.width() * scale) / 2, (area.height() - content.height() * scale) / 2);
    painter.scale(double(recording.logicalDpiX()) / printer->logicalDpiX(),
                  double(recording.logicalDpiY()) / printer->logicalDpiY());
    painter.drawPicture(0, 0, recording);
    if (!painter.end())
        throw Error(QStringLiteral("The print job failed"));
}

void SetPrintFolderForTesting(const QString& folder)
{
    redirect() = {folder, 0};
}

} // namespace rt
