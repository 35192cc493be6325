/*
 * Copies a picture file the user picks in an open dialog to the name given in a save dialog, both
 * run on the window's one CommonDialog1, then reports the new path in a message box.
 */
#include "main_window/Form1.h"

#include "app/runtime/dialogs/MessageBox.h"
#include "app/runtime/Error.h"
#include "app/runtime/FileCopy.h"

namespace {
const QString PicturePatterns = QStringLiteral("*.jpg;*.jpeg;*.pcx;*.gif;*.ico;*.bmp");
const QString PictureFilter = QStringLiteral("所有图像文件|*.jpg;*.jpeg;*.pcx;*.gif;*.ico;*.bmp|*.jpg|*.jpg|*.jpeg|*.jpeg|"
                                             "*.bmp|*.bmp|*.pcx|*.pcx|*.gif|*.gif|*.ico|*.ico");
} // namespace

void Form1::SaveAsCopy()
{
    // A cancelled dialog or a copy that cannot be made ends the command silently.
    try {
        CommonDialog1->SetInitDir(Dir1->Path());
        CommonDialog1->SetFlags(rt::cdlOFNCreatePrompt | rt::cdlOFNHideReadOnly);
        CommonDialog1->SetDefaultExt(PicturePatterns);
        CommonDialog1->SetFilter(PictureFilter);
        CommonDialog1->ShowOpen();
        // The source name is taken before ShowSave runs, because the same dialog object then
        // reports the save target through FileName().
        const QString source = CommonDialog1->FileName();
        CommonDialog1->ShowSave();
        const QString target = CommonDialog1->FileName();
        rt::FileCopy(source, target);
        rt::MsgBox(QStringLiteral("另存新文件") + target, rt::MsgBoxStyle::OkOnly, QString(), this);
    } catch (const rt::Error&) {
    }
}
