/*
 * Puts a question to the user in a modal box, or to a function that tests install. MsgBox fills in
 * a missing title before choosing between them, so both receive the same request. The prompt goes
 * to the test function unaltered; showRealBox alone passes it through DisplayName.
 */
#include "app/runtime/MessageBox.h"

#include "app/runtime/Paths.h"
#include "app/runtime/TestHooks.h"

#include <QMessageBox>

namespace rt {
namespace {

MsgBoxAnswerer& answerer()
{
    static MsgBoxAnswerer instance;
    return instance;
}

int showRealBox(const MsgBoxRequest& request)
{
    QMessageBox box(request.owner);
    box.setWindowTitle(request.title);
    // A prompt may carry a file name that is not UTF-8; its bytes read as the lists show them.
    box.setText(DisplayName(request.prompt));
    if (request.style == MsgBoxStyle::YesNoInformation) {
        box.setIcon(QMessageBox::Information);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setIcon(QMessageBox::NoIcon);
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    // OkOnly gives vbOK however the box was closed; with Yes and No, closing it by Escape counts
    // as vbNo.
    if (request.style == MsgBoxStyle::OkOnly)
        return vbOK;
    return answer == QMessageBox::Yes ? vbYes : vbNo;
}

} // namespace

int MsgBox(const QString& prompt, MsgBoxStyle style, const QString& title, QWidget* owner)
{
    const MsgBoxRequest request{prompt, style, title.isEmpty() ? ApplicationTitle : title, owner};
    if (answerer())
        return answerer()(request);
    return showRealBox(request);
}

void SetMsgBoxAnswererForTesting(MsgBoxAnswerer newAnswerer)
{
    answerer() = std::move(newAnswerer);
}

} // namespace rt
