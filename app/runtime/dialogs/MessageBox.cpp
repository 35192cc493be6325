#include "app/runtime/dialogs/MessageBox.h"

#include "app/runtime/files/Paths.h"

#include <QMessageBox>

namespace rt {
namespace {

MsgBoxAnswerer& answerer()
{
    static MsgBoxAnswerer instance;
    return instance;
}

int showRealBox(const MsgBoxRequest& request, const QString& text)
{
    QMessageBox box(request.owner);
    box.setWindowTitle(request.title);
    // A file name that looks like markup is still a name.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (request.style == MsgBoxStyle::YesNoInformation) {
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    if (request.style == MsgBoxStyle::OkOnly)
        return vbOK;
    return answer == QMessageBox::Yes ? vbYes : vbNo;
}

} // namespace

int MsgBox(const QString& prompt, MsgBoxStyle style, const QString& title, QWidget* owner)
{
    return MsgBoxLines({prompt}, style, title, owner);
}

int MsgBoxLines(const QStringList& lines, MsgBoxStyle style, const QString& title, QWidget* owner)
{
    const MsgBoxRequest request{lines.join(QLatin1Char('\n')), style, title.isEmpty() ? ApplicationTitle : title, owner};
    if (answerer())
        return answerer()(request);
    // A line may carry a file name, whose bytes that are not UTF-8 and control characters read as
    // the lists show them.
    QStringList shown;
    for (const QString& line : lines)
        shown.append(DisplayName(line));
    return showRealBox(request, shown.join(QLatin1Char('\n')));
}

void SetMsgBoxAnswererForTesting(MsgBoxAnswerer newAnswerer)
{
    answerer() = std::move(newAnswerer);
}

} // namespace rt
