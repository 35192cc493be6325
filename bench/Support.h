#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class Form1;
namespace benchmark {
class State;
}

namespace support {

// The main window, built once, shown offscreen, with its lists empty until a benchmark opens a folder.
Form1& Viewer();
// Opens `folder` in the directory list, which selects and shows its first entry.
void OpenFolder(Form1& form, const QString& folder);
// Times "Next" from the first of the pictures of `folder` once the second was decoded ahead.
void StepToAPrefetchedPicture(benchmark::State& state, const QString& folder);

// Runs a command to its end with its output thrown away; false when it could not run or failed.
bool Run(const QStringList& command);
// Runs `command` and returns the last line it printed.
QString RunAndRead(const QStringList& command);

// The middle of `values` (the upper one of an even count); 0 for none.
double Median(std::vector<double> values);

// The process's peak resident set (VmHWM), in KiB.
qint64 PeakResidentKiB();

} // namespace support
