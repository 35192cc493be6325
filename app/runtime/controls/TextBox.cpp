/*
 * Wraps a plain text edit so that callers read CR LF line ends while the edit itself works with
 * bare line feeds.
 */
#include "app/runtime/controls/TextBox.h"

#include "app/runtime/controls/Twips.h"

namespace rt {

TextBox::TextBox(QWidget* parent, double left, double top, double width, double height) : QPlainTextEdit(parent)
{
    Place(this, left, top, width, height);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetScrollBars(ScrollBars::None);
}

QString TextBox::Text() const
{
    QString text = toPlainText();
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

void TextBox::SetText(const QString& text)
{
    QString lines = text;
    // Text that already has bare line feeds passes through unchanged.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    setPlainText(lines);
}

void TextBox::SetLocked(bool locked)
{
    setReadOnly(locked);
    // setReadOnly replaces the interaction flags, so keyboard selection has to be added after it;
    // unlocking needs no such step, as setReadOnly(false) restores the editing flags.
    if (locked)
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void TextBox::SetScrollBars(ScrollBars bars)
{
    setVerticalScrollBarPolicy(bars == ScrollBars::Vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

} // namespace rt
