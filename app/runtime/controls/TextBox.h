#pragma once

#include <QPlainTextEdit>

namespace rt {

enum class ScrollBars { None, Vertical };

// A multi-line text box: a line longer than the box wraps at its width. Its text keeps the old
// platform's line ends, CR LF.
class TextBox : public QPlainTextEdit
{
    Q_OBJECT

public:
    TextBox(QWidget* parent, double left, double top, double width, double height);

    QString Text() const;
    void SetText(const QString& text);
    // A locked box can be scrolled, and its text selected and copied, but not changed.
    bool Locked() const { return isReadOnly(); }
    void SetLocked(bool locked);
    // The vertical scroll bar is always there, as on the old platform, greyed while nothing scrolls.
    void SetScrollBars(ScrollBars bars);
    void SetAccessibleName(const QString& name) { setAccessibleName(name); }
};

} // namespace rt
