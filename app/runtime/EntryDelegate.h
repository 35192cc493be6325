#pragma once

#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <memory>

namespace rt {

// Paints a list's entries exactly as the style's own item painting does, but lays each entry's
// text out once, not at every paint: shaping the names took most of a step's repaint of the two
// entries whose selection changed.
class EntryDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // The text as it is drawn (elided to the width) and laid out on one line.
    const QTextLayout& layoutFor(const QStyleOptionViewItem& option, int width) const;

    mutable QHash<QString, std::shared_ptr<QTextLayout>> layouts_;
    mutable QFont layoutFont_;
    mutable int layoutWidth_ = -1;
    mutable qreal layoutPixelRatio_ = 0;
    mutable Qt::TextElideMode layoutElideMode_ = Qt::ElideRight;
};

} // namespace rt
