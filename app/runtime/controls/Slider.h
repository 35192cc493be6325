#pragma once

#include <QSlider>

namespace rt {

// The old common-controls slider: horizontal, whole positions 0 to 9 with a tick at each, one
// position per arrow key or page step. Change is raised whenever the position changes, whether the
// user moved the thumb or code set Value.
class Slider : public QSlider
{
    Q_OBJECT

public:
    Slider(QWidget* parent, double left, double top, double width, double height);

    int Value() const { return value(); }
    // A position outside 0 to 9 is brought to the nearer end.
    void SetValue(int position) { setValue(position); }

    // A screen reader is told the value a position stands for, the position times `factor`, and
    // the slider is described by it with its unit ("2000 毫秒"), instead of the bare position.
    void SetSpokenValue(int factor, const QString& unit);
    int SpokenValueFactor() const { return spokenFactor_; }

signals:
    void Change();

protected:
    // Qt's styles show the focus by the thumb's outline only; the old slider framed itself in dots.
    void paintEvent(QPaintEvent* event) override;

private:
    void describeValue();

    int spokenFactor_ = 1;
    QString spokenUnit_;
};

} // namespace rt
