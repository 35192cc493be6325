#include "app/runtime/controls/EntryDelegate.h"

#include "app/runtime/controls/Controls.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextOption>

namespace rt {
namespace {

// Enough for the entries a list shows and those a step passes; past it the layouts are made again.
constexpr int MaxLayouts = 512;

QPalette::ColorGroup colourGroup(const QStyleOptionViewItem& option)
{
    if (!(option.state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return option.state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

} // namespace

const QTextLayout& EntryDelegate::layoutFor(const QStyleOptionViewItem& option, int width) const
{
    // Another screen may shape the same font otherwise.
    const qreal pixelRatio = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    if (width != layoutWidth_ || pixelRatio != layoutPixelRatio_ || option.font != layoutFont_
        || option.textElideMode != layoutElideMode_ || layouts_.size() >= MaxLayouts) {
        layouts_.clear();
        layoutWidth_ = width;
        layoutPixelRatio_ = pixelRatio;
        layoutFont_ = option.font;
        layoutElideMode_ = option.textElideMode;
    }
    std::shared_ptr<QTextLayout>& layout = layouts_[option.text];
    if (layout)
        return *layout;
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::ManualWrap);
    textOption.setTextDirection(option.direction);
    textOption.setAlignment(QStyle::visualAlignment(option.direction, option.displayAlignment));
    const auto laidOut = [&](const QString& text) {
        auto made = std::make_shared<QTextLayout>(text, option.font);
        made->setTextOption(textOption);
        made->beginLayout();
        QTextLine line = made->createLine();
        if (line.isValid()) {
            line.setLineWidth(width);
            line.setPosition(QPointF(0, 0));
        }
        made->endLayout();
        return made;
    };
    // The whole name's layout is kept unless it is too wide, when the elided name is laid out.
    layout = laidOut(option.text);
    if (layout->lineCount() > 0 && layout->lineAt(0).naturalTextWidth() > width)
        layout = laidOut(QFontMetrics(option.font).elidedText(option.text, option.textElideMode, width));
    return *layout;
}

QRect EntryDelegate::textRectFor(const QStyleOptionViewItem& option, const QStyle* style) const
{
    const auto ask = [style](const QStyleOptionViewItem& item) {
        return style->subElementRect(QStyle::SE_ItemViewItemText, &item, item.widget);
    };
    // Otherwise the text's own size places it.
    if (!option.showDecorationSelected)
        return ask(option);
    const RectsKey key{option.rect.size(), option.features, option.direction, option.displayAlignment, option.font, style};
    // No rectangle is kept before the first: its key names no style.
    if (!(key == rectsKey_)) {
        QStyleOptionViewItem atOrigin = option;
        atOrigin.rect.moveTopLeft(QPoint(0, 0));
        textRect_ = ask(atOrigin);
        rectsKey_ = key;
    }
    return textRect_.translated(option.rect.topLeft());
}

void EntryDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    // The style's focus outline hardly shows on the selected entry; the dotted frame replaces it.
    const bool focused = item.state & QStyle::State_HasFocus;
    item.state &= ~QStyle::State_HasFocus;
    const QRect focusRing = item.rect.adjusted(0, 0, -1, -1);
    const QWidget* widget = item.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // Names on one line, centred in their height, are what the lists show; anything else is the
    // style's to paint.
    const bool oneCentredLine = !(item.features & (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator
                                                   | QStyleOptionViewItem::HasDecoration))
                                && (item.displayAlignment & Qt::AlignVertical_Mask) == Qt::AlignVCenter;
    if (!oneCentredLine) {
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        if (focused)
            DrawFocusDots(*painter, focusRing);
        return;
    }

    painter->save();
    painter->setClipRect(item.rect);
    const QRect textArea = textRectFor(item, style);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &item, painter, widget);

    if (!item.text.isEmpty()) {
        const QPalette::ColorGroup group = colourGroup(item);
        painter->setPen(item.palette.color(group, item.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                         : QPalette::Text));
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = textArea.adjusted(margin, 0, -margin, 0);
        const QTextLayout& layout = layoutFor(item, textRect.width());
        const qreal height = layout.lineCount() > 0 ? layout.lineAt(0).height() : 0;
        layout.draw(painter, QPointF(textRect.x(), textRect.top() + (textRect.height() - height) / 2));
    }

    if (focused)
        DrawFocusDots(*painter, focusRing);
    painter->restore();
}

} // namespace rt
