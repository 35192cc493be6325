/*
 * Times the copy of a 1 GiB file through the viewer's Save As button and, beside it, through cp.
 * Both bodies take their source from copySource, which keeps it between runs, and write the same
 * target. Before each timed copy, with the clock stopped, startAfresh removes that target and
 * flushes the file system. Save As has its dialogs answered by callbacks that the body installs
 * and has to take out again.
 */
#include "bench/Benchmarks.h"
#include "bench/Inputs.h"
#include "bench/Support.h"

#include "app/runtime/dialogs/CommonDialog.h"
#include "app/runtime/dialogs/CommonDialog.h"
#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/files/Paths.h"
#include "main_window/Form1.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

namespace benchmarks {
namespace {

constexpr qint64 CopyBytes = qint64(1) << 30;

// A 1 GiB file of data throughout, with no hole, made once.
QString copySource()
{
    const QString path = QDir(inputs::Folder()).filePath(QStringLiteral("copy-source.bin"));
    // A missing file has size 0 and one cut short by a stopped run is smaller, so both are written
    // anew.
    if (QFileInfo(path).size() == CopyBytes)
        return path;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("Cannot write %s", qPrintable(path));
    // 256 blocks of 4 MiB make exactly CopyBytes, which the size checks need.
    QByteArray block(4 << 20, Qt::Uninitialized);
    for (qint64 at = 0; at < CopyBytes; at += block.size()) {
        // `at` makes the product 64-bit: at most about 2^30 * 2.65e9 = 2.9e18, it stays below the
        // qint64 limit of 9.2e18.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((at + i) * 2654435761u >> 13);
        if (file.write(block) != block.size())
            qFatal("Cannot write %s", qPrintable(path));
    }
    return path;
}

QString copyTarget()
{
    return QDir(inputs::Folder()).filePath(QStringLiteral("copy-target.bin"));
}

// Each timing starts with no target and nothing left to write back from the one before.
void startAfresh(const QString& target)
{
    QFile::remove(target);
    // syncfs takes any descriptor on the file system it is to flush, so the folder itself serves.
    const int folder = ::open(rt::PathToBytes(inputs::Folder()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder >= 0) {
        ::syncfs(folder);
        ::close(folder);
    }
}

// Save As from the command button to the confirmation, the dialogs answered at once.
void saveAs(benchmark::State& state)
{
    const QString source = copySource();
    const QString target = copyTarget();
    Form1& form = support::Viewer();
    // Expects each click to ask for the source first and the target second; two answers bring the
    // flag back for the next click.
    bool asksSource = true;
    rt::SetFileDialogAnswererForTesting([&](const rt::FileDialogRequest&) -> std::optional<QString> {
        const QString answer = asksSource ? source : target;
        asksSource = !asksSource;
        return answer;
    });
    int confirmations = 0;
    rt::SetMsgBoxAnswererForTesting([&](const rt::MsgBoxRequest&) {
        ++confirmations;
        return rt::vbOK;
    });
    for (auto _ : state) {
        state.PauseTiming();
        startAfresh(target);
        state.ResumeTiming();
        form.Command1[CommandBar::SaveAs]->click();
    }
    // The answerers hold references to this function's locals, so they must go before it returns.
    rt::SetFileDialogAnswererForTesting({});
    rt::SetMsgBoxAnswererForTesting({});
    if (confirmations != state.iterations() || QFileInfo(target).size() != CopyBytes)
        state.SkipWithError("Save As did not copy the file");
    startAfresh(target);
}

// The shell's copy of the same file, sharing blocks where the file system can.
void cpReflinkAuto(benchmark::State& state)
{
    const QString source = copySource();
    const QString target = copyTarget();
    for (auto _ : state) {
        state.PauseTiming();
        startAfresh(target);
        state.ResumeTiming();
        if (!support::Run({QStringLiteral("cp"), QStringLiteral("--reflink=auto"), source, target})) {
            state.SkipWithError("cp did not run");
            break;
        }
    }
    startAfresh(target);
}

} // namespace

void RegisterCopy()
{
    for (const auto& [name, body] : {std::pair<const char*, void (*)(benchmark::State&)>{"copy/SaveAs", saveAs},
                                     std::pair<const char*, void (*)(benchmark::State&)>{"copy/cp-reflink-auto",
                                                                                         cpReflinkAuto}}) {
        // With one iteration per repetition the aggregates cover seven single copies. Real time
        // counts because cp works in a child process, whose processor time is not this thread's.
        benchmark::RegisterBenchmark(name, body)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
    }
}

} // namespace benchmarks
