/*
 * Runs the copy on a worker thread; the lambda may capture by reference because RunWithProgress
 * returns after the work ends.
 */
#include "app/runtime/FileCopy.h"

#include "app/runtime/dialogs/ProgressDialog.h"
#include "app/runtime/files/CopyFile.h"
#include "app/runtime/files/Paths.h"

namespace rt {

void FileCopy(const QString& source, const QString& target)
{
    RunWithProgress(QStringLiteral("正在另存新文件") + DisplayName(target),
                    [&](WorkProgress& progress) { CopyFileReporting(source, target, progress); });
}

} // namespace rt
