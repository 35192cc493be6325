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

} // namespace rt
