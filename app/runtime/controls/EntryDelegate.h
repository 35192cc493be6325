#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <memory>

namespace rt {

// Paints a list's entries exactly as the style's own item painting does, the focus excepted, which
// is the dotted frame; but lays each entry's text out once, not at every paint: shaping the names took most of a step's repaint of the two
// entries whose selection changed.
class EntryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The text as it is drawn (elided to the width) and laid out on one line.
    const QTextLayout& layoutFor(const QStyleOptionViewItem& option, int width) const;
    // The style's text rectangle of an entry, which it finds by laying the text out. Where the
    // whole entry shows as selected it depends on the entry's size and options only, so it is
    // asked for once for all entries of that size.
    QRect textRectFor(const QStyleOptionViewItem& option, const QStyle* style) const;

    mutable QHash<QString, std::shared_ptr<QTextLayout>> layouts_;
    mutable QFont layoutFont_;
    mutable int layoutWidth_ = -1;
    mutable qreal layoutPixelRatio_ = 0;
    mutable Qt::TextElideMode layoutElideMode_ = Qt::ElideRight;

    struct RectsKey
    {
        QSize size;
        QStyleOptionViewItem::ViewItemFeatures features;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        Qt::Alignment alignment;
        QFont font;
        const QStyle* style = nullptr;

        bool operator==(const RectsKey& other) const
        {
            return size == other.size && features == other.features && direction == other.direction
                   && alignment == other.alignment && font == other.font && style == other.style;
        }
    };
    mutable RectsKey rectsKey_;
    // Relative to the entry's top left corner.
    mutable QRect textRect_;
};

} // namespace rt
