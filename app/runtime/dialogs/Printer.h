#pragma once

#include <QString>

class QWidget;

namespace rt {

// Prints the window's client area as it is shown, as one job on the system's default printer, named
// after the application (ApplicationTitle) whatever the window's caption: one page, in landscape
// when the window is wider than tall, the window scaled to fill the printable area with its
// proportions kept and centred there, drawn at the printer's own resolution. Raises rt::Error,
// having printed nothing, when there is no default printer or the job is refused.
void PrintWindow(QWidget& window);

// Tests send each job to a PDF file of its own instead of the printer: job1.pdf, job2.pdf and so
// on in `folder`, counted afresh at each call. An empty folder brings back the printer.
void SetPrintFolderForTesting(const QString& folder);

} // namespace rt
