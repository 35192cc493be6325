/*
 * Drives one shared viewer window for the benchmarks and runs child processes for them. Viewer
 * builds the window at its first call, OpenFolder puts a folder into it, and
 * StepToAPrefetchedPicture times a step in it. Run only tells whether a command succeeded, while
 * RunAndRead hands back its last line, such as the figure PeakResidentKiB reads in a child.
 */
#include "bench/Support.h"

#include "app/picture/PictureService.h"
#include "main_window/Form1.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace support {

Form1& Viewer()
{
    // The window is not deleted, so a benchmark finds the folder and index the one before it left.
    static Form1* form = [] {
        auto* window = new Form1;
        // Loaded as the program loads it: its slideshow timer, running from the start, stops there.
        window->Load();
        window->show();
        QCoreApplication::processEvents();
        return window;
    }();
    return *form;
}

void OpenFolder(Form1& form, const QString& folder)
{
    form.Dir1->SetPath(folder);
    rt::PictureService::WaitForPrefetches();
    QCoreApplication::processEvents();
}

void StepToAPrefetchedPicture(benchmark::State& state, const QString& folder)
{
    Form1& form = Viewer();
    OpenFolder(form, folder);
    for (auto _ : state) {
        // Untimed: back to the first picture, with an empty cache and the prefetches finished, so
        // only the step and its repaint count.
        state.PauseTiming();
        rt::PictureService::ClearCache();
        form.File1->SetListIndex(0);
        rt::PictureService::WaitForPrefetches();
        form.Image1->repaint();
        state.ResumeTiming();
        form.Command1_Click(CommandBar::Next);
        form.Image1->repaint();
    }
    // CurrentIndex counts from 1, so a step from list entry 0 ends at 2.
    if (form.CurrentIndex != 2 || !form.Image1->ShowsPicture())
        state.SkipWithError("the step did not show the second picture");
}

bool Run(const QStringList& command)
{
    std::vector<QByteArray> arguments;
    for (const QString& argument : command)
        arguments.push_back(argument.toLocal8Bit());
    // These pointers lead into `arguments`, which must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // A child ended by a signal counts as failed too.
    return started == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QString RunAndRead(const QStringList& command)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(command.first(), command.mid(1));
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QString();
    // Trimmed before the split, or the final newline would make the last line empty.
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    return lines.last().trimmed();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Four values give index 2, the third smallest.
    return values.empty() ? 0 : values[values.size() / 2];
}

qint64 PeakResidentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    // Files under /proc tell no size, so they are read whole rather than to an end.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

} // namespace support
