/*
 * Works out a cell's hint from its display text and its own tooltip, and shows it from the
 * delegate's help event. The delegate paints each cell without the selection highlight and, when
 * more than one row is selected, draws a two-pixel frame around each selected row.
 */
#include "monitor/CutTextToolTips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

QString cellToolTip(const QAbstractItemView& view, const QModelIndex& index)
{
    const QString own = index.data(Qt::ToolTipRole).toString();
    // Trailing spaces and line ends show nothing (the Backup cell ends in one).
    QString text = index.data(Qt::DisplayRole).toString();
    // Trailing blanks are cut before measuring, so text such as "ok\n" counts as one line and may
    // still fit.
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    // Any line break left inside the text makes it count as cut, however wide the cell is.
    bool cut = text.contains(QLatin1Char('\n'));
    if (!cut && !text.isEmpty()) {
        const QVariant fontData = index.data(Qt::FontRole);
        // The font the cell is drawn in: the model's FontRole if it gives one, else the view's
        // font.
        const QFont font = fontData.isValid() ? fontData.value<QFont>() : view.font();
        // The item view keeps this margin on either side of a cell's text.
        const int margin =
            view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
        // For example, text 120 px wide with a 3 px margin needs 126 px, so in a 100 px cell it
        // counts as cut.
        cut = QFontMetrics(font).horizontalAdvance(text) + 2 * margin >
              view.visualRect(index).width();
    }
    if (!cut)
        return own;
    // The full cut text comes first and the cell's own tooltip goes on the next line.
    return own.isEmpty() ? text : text + QLatin1Char('\n') + own;
}

bool CutTextDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (event->type() != QEvent::ToolTip || !view || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QString tip = cellToolTip(*view, index);
    // An empty tip hides any tooltip left over from another cell; returning true keeps the base
    // class from showing a tooltip of its own.
    if (tip.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPos(), tip, view->viewport(), view->visualRect(index));
    return true;
}

void CutTextDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const
{
    QStyleOptionViewItem own(option);
    // Painted as unselected so the cell keeps its own colours; the frame below takes the place of
    // the highlight.
    own.state &= ~QStyle::State_Selected;
    QStyledItemDelegate::paint(painter, own, index);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    if (!(option.state & QStyle::State_Selected) || !view || !view->selectionModel())
        return;
    int rows = 0;
    // Adds up the heights of all selection ranges.
    for (const QItemSelectionRange& range : view->selectionModel()->selection())
        rows += range.height();
    if (rows < 2)
        return;
    // A frame across the row: its top and bottom edges, and the row's ends.
    painter->save();
    painter->setPen(QPen(option.palette.color(QPalette::Highlight), 2));
    // Inset by one pixel so the two-pixel pen stays inside the cell. Only the first and last
    // columns draw the sides, so the frame runs unbroken across the row.
    const QRect r = option.rect.adjusted(1, 1, -1, -1);
    painter->drawLine(r.topLeft(), r.topRight());
    painter->drawLine(r.bottomLeft(), r.bottomRight());
    if (index.column() == 0)
        painter->drawLine(r.topLeft(), r.bottomLeft());
    if (index.column() == index.model()->columnCount() - 1)
        painter->drawLine(r.topRight(), r.bottomRight());
    painter->restore();
}
