#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace rt {

enum class MsgBoxStyle { OkOnly, YesNoInformation };

// Answers as the old platform numbers them.
constexpr int vbOK = 1;
constexpr int vbYes = 6;
constexpr int vbNo = 7;

// The title a message box bears when its caller gives none.
inline const QString ApplicationTitle = QStringLiteral("TavrelPIC2");

struct MsgBoxRequest
{
    QString prompt;
    MsgBoxStyle style;
    QString title;
    QWidget* owner = nullptr;
};

// Shows a modal message box and waits for the answer; the event loop runs meanwhile, so timers of
// other windows keep ticking. An empty title gives the application's title. The box belongs to
// `owner`, over which it is centred and kept; with none it stands alone, centred on the screen. The
// prompt is shown on one line as DisplayName shows a file name, since it may hold one.
int MsgBox(const QString& prompt, MsgBoxStyle style, const QString& title = QString(), QWidget* owner = nullptr);
// The same for a prompt of several lines, each shown as MsgBox shows its prompt; the request's
// prompt holds them joined by "\n".
int MsgBoxLines(const QStringList& lines, MsgBoxStyle style, const QString& title = QString(),
                QWidget* owner = nullptr);

// Tests answer message boxes instead of a user; an empty answerer brings back the real box.
using MsgBoxAnswerer = std::function<int(const MsgBoxRequest&)>;
void SetMsgBoxAnswererForTesting(MsgBoxAnswerer answerer);

} // namespace rt
