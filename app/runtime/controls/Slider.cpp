/*
 * Sets up a ten-position slider whose valueChanged signal raises Change and, once SetSpokenValue
 * has been called, also refreshes the accessible description.
 */
#include "app/runtime/controls/Slider.h"

#include "app/runtime/controls/Controls.h"
#include "app/runtime/controls/Twips.h"

#include <QPainter>

namespace rt {

Slider::Slider(QWidget* parent, double left, double top, double width, double height)
    : QSlider(Qt::Horizontal, parent)
{
    setRange(0, 9);
    setSingleStep(1);
    setPageStep(1);
    setTickPosition(QSlider::TicksBelow);
    setTickInterval(1);
    setFocusPolicy(Qt::StrongFocus);
    Place(this, left, top, width, height);
    connect(this, &QSlider::valueChanged, this, &Slider::Change);
}

void Slider::SetSpokenValue(int factor, const QString& unit)
{
    spokenFactor_ = factor;
    spokenUnit_ = unit;
    describeValue();
    // Later moves refresh the description through this connection; a repeated call adds no second
    // one.
    connect(this, &QSlider::valueChanged, this, &Slider::describeValue, Qt::UniqueConnection);
}

void Slider::describeValue()
{
    // Position 4 with factor 500 gives a description that begins with 2000.
    setAccessibleDescription(QStringLiteral("%1 %2").arg(Value() * spokenFactor_).arg(spokenUnit_));
}

void Slider::paintEvent(QPaintEvent* event)
{
    // The base paints first, so that the focus dots land on top of it.
    QSlider::paintEvent(event);
    if (hasFocus()) {
        QPainter painter(this);
        DrawFocusDots(painter, rect().adjusted(0, 0, -1, -1));
    }
}

} // namespace rt
