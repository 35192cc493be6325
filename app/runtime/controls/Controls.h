#pragma once

#include <QColor>
#include <QFocusFrame>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <functional>
#include <map>

class QPainter;

namespace rt {

// The old platform's focus rectangle, black dots on white, which shows on any background and on
// the selected entry of a list: drawn over what the style drew, which in Qt's styles is a faint
// outline or nothing at all.
void DrawFocusDots(QPainter& painter, const QRect& ring);

// A button whose caption may hold an "&" before its access key ("退出&X" answers Alt+X).
class CommandButton : public QPushButton
{
    Q_OBJECT

public:
    CommandButton(QWidget* parent, const QString& caption, double left, double top, double width,
                  double height);
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    bool Enabled() const { return isEnabled(); }

    // Enter chooses the window's default button and Esc its cancel button, unless the control with
    // the focus takes the key itself.
    void SetDefault(bool isDefault) { setDefault(isDefault); }
    bool IsDefault() const { return isDefault(); }
    void SetCancel(bool isCancel) { cancel_ = isCancel; }
    bool IsCancel() const { return cancel_; }

protected:
    // The style outlines a default button as it outlines the focused one, so the focus gets the
    // old platform's dotted rectangle inside the button as well.
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void PaintWithTheNextFrame(const std::function<void()>& handle);
    void ResumePainting();

    bool cancel_ = false;
    bool holdingPaints_ = false;
    bool lookCheckQueued_ = false;
    bool paintedDown_ = false;
    bool paintedFocus_ = false;
};

// Option buttons with one parent form one group. Click is raised whenever a button turns on, by
// the user or by code, at once inside SetValue; it is not raised when a button turns off.
class OptionButton : public QRadioButton
{
    Q_OBJECT

public:
    OptionButton(QWidget* parent, const QString& caption, double left, double top, double width,
                 double height);
    bool Value() const { return isChecked(); }
    void SetValue(bool on);
    void SetEnabled(bool enabled) { setEnabled(enabled); }
    bool Enabled() const { return isEnabled(); }

signals:
    void Click();

protected:
    // Qt's styles outline the focused caption faintly; the old buttons framed it in dots.
    void paintEvent(QPaintEvent* event) override;
};

enum class LabelSizing { Fixed, AutoSize };

class Label : public QLabel
{
    Q_OBJECT

public:
    Label(QWidget* parent, const QString& caption, double left, double top, double width, double height,
          LabelSizing sizing = LabelSizing::Fixed);
    QString Caption() const { return caption_; }
    // An auto-sizing label grows or shrinks to its text, keeping its left and top.
    void SetCaption(const QString& caption);
    void SetSingleBorder();
    void SetForeColor(const QColor& color);
    // A screen reader names `control` by this label's caption and tells that this label is its label.
    void SetBuddy(QWidget* control);

private:
    LabelSizing sizing_;
    QString caption_;
};

class Frame : public QGroupBox
{
    Q_OBJECT

public:
    Frame(QWidget* parent, const QString& caption, double left, double top, double width, double height);

protected:
    // The old frame's box runs its top line through the middle of the caption, above the controls
    // placed under the caption; Qt's styles draw it lower, through them.
    void paintEvent(QPaintEvent* event) override;
};

// Shows only the part of its children that lies inside its client area, inside the border.
class PictureBox : public QFrame
{
    Q_OBJECT

public:
    PictureBox(QWidget* parent, double left, double top, double width, double height);
    // Children are placed in the client area, as their twips are measured from there.
    QWidget* ClientArea() const { return client_; }
    void SetAccessibleName(const QString& name) { setAccessibleName(name); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Drawn over the picture while the box has the keyboard focus, since the picture covers the
    // whole client area.
    class FocusFrame : public QFocusFrame
    {
    public:
        explicit FocusFrame(QWidget* parent);

    protected:
        void paintEvent(QPaintEvent* event) override;
    };

    QWidget* client_;
    FocusFrame* focusFrame_;
};

// Controls of one kind that share a name and a handler, told apart by their index.
template <class T>
class ControlArray
{
public:
    void Add(int index, T* control) { controls_[index] = control; }
    T* operator[](int index) const
    {
        auto it = controls_.find(index);
        return it == controls_.end() ? nullptr : it->second;
    }
    const std::map<int, T*>& All() const { return controls_; }

private:
    std::map<int, T*> controls_;
};

} // namespace rt
