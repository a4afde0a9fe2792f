#pragma once

#include <QStyledItemDelegate>

class QAbstractItemView;

// The hint of a table cell: the cell's own tooltip and, when its text does
// not fit the cell (too wide, or more than one line), the whole text above
// it. Empty when the text fits and the cell has no tooltip of its own.
QString cellToolTip(const QAbstractItemView& view, const QModelIndex& index);

// Draws cells with their own colours and shows cellToolTip() when the
// pointer rests on one. A selection of several rows is framed, not
// highlighted, so each cell keeps its colour; a single selected row looks as
// any other (the focus frame marks the current cell).
class CutTextDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
};
