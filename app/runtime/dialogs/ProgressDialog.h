#pragma once

#include "app/runtime/files/WorkProgress.h"

#include <QDialog>
#include <QString>
#include <functional>

class QLabel;
class QProgressBar;

namespace rt {

// How long a wait lasts before its progress dialog shows.
constexpr int ProgressDelayMs = 1000;

// Runs `work` on a worker thread and waits for it as under a modal dialog: windows repaint and
// timers tick, but no window takes the user's input. A wait longer than ProgressDelayMs shows a
// modal progress dialog with `label` and a cancel button; a cancel asks the work to stop through
// WorkProgress::IsCancelled, and the wait lasts until it has. The application's end asks it to stop
// as a cancel does. What `work` throws is thrown here.
void RunWithProgress(const QString& label, const std::function<void(WorkProgress&)>& work);

// The dialog RunWithProgress shows: its label, a bar of the share done, and "取消".
class ProgressDialog : public QDialog
{
    Q_OBJECT

public:
    ProgressDialog(QWidget* parent, const QString& label);

    QString LabelText() const;
    void ShowProgress(qint64 done, qint64 total);
    // Presses the cancel button, as the user does.
    void PressCancel();

private:
    QLabel* label_;
    QProgressBar* bar_;
};

struct ProgressUpdate
{
    QString label;
    qint64 done;
    qint64 total;
};

// Tests stand in for the progress dialog: the watcher is called on the waiting thread when the
// dialog would show, and at each of its updates after; it returns true to press cancel. An empty
// watcher brings back the real dialog.
using ProgressWatcher = std::function<bool(const ProgressUpdate&)>;
void SetProgressWatcherForTesting(ProgressWatcher watcher);
// Tests shorten the wait before the dialog shows; ProgressDelayMs brings back the real one.
void SetProgressDelayForTesting(int delayMs);

} // namespace rt
