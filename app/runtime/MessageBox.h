#pragma once

#include <QString>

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
};

// Shows a modal message box and waits for the answer; the event loop runs meanwhile, so timers of
// other windows keep ticking. An empty title gives the application's title.
int MsgBox(const QString& prompt, MsgBoxStyle style, const QString& title = QString());

} // namespace rt
