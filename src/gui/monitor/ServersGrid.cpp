/*
 * Wraps a QTableWidget behind a grid whose row 0 is the header and row n is table row n-1, with
 * positions and sizes in twips converted at the table's logical DPI. A current cell (row_, col_)
 * follows presses, key moves, double-clicks and Enter, and text, setText and the colour setters
 * act on it. Items are made lazily: each row gets only its column 0 item, cellFor makes the others
 * on first write, and item returns null for those not made, so reading or clearing an empty cell
 * creates nothing. Bulk additions and column colouring block model signals and emit one
 * dataChanged.
 */
#include "monitor/ServersGrid.h"

#include "common/Twips.h"
#include "monitor/CutTextToolTips.h"

#include <QAbstractItemView>
#include <QColor>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTableWidget>
#include <algorithm>

namespace
{

// A sixth of an inch, 16 pixels at 96 dpi; the font can make rows taller.
constexpr int MinimumRowHeight = 240; // twips

QColor toColor(Rgb colour)
{
    return QColor(colour.red, colour.green, colour.blue);
}

} // namespace

ServersGrid::ServersGrid(QWidget* parent)
    : QObject(parent), table_(new QTableWidget(0, Columns, parent)),
      columnWidths_(Columns, DefaultColumnWidth)
{
    table_->setObjectName(QStringLiteral("ServersGrid"));
    table_->setAccessibleName(QStringLiteral("Servers"));
    // Tab and Shift+Tab go on to the window's other controls, not cell by cell.
    table_->setTabKeyNavigation(false);
    // A cell whose text is cut shows all of it when the pointer rests on it.
    table_->setItemDelegate(new CutTextDelegate(table_));
    // Lets eventFilter take Enter before the table handles it.
    table_->installEventFilter(this);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Cells show their own colours; the current cell is marked by the focus
    // frame only. Shift and Ctrl select several rows (framed, see
    // CutTextDelegate) for the actions that take them.
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setWordWrap(false);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->horizontalHeader()->setHighlightSections(false);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The larger of the minimum and the font's height plus 4 pixels, so a large font is not
    // clipped.
    const int rowPixels =
        std::max(Twips::toPixels(MinimumRowHeight, dpiY()), table_->fontMetrics().height() + 4);
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table_->verticalHeader()->setMinimumSectionSize(1);
    table_->verticalHeader()->setDefaultSectionSize(rowPixels);
    // Every column gets a header item, so item(0, col) never returns null for a valid column.
    for (int col = 0; col < Columns; ++col) {
        table_->setHorizontalHeaderItem(col, new QTableWidgetItem);
        table_->setColumnWidth(col, Twips::toPixels(DefaultColumnWidth, dpiX()));
    }

    // Every press, key move and double-click makes the touched cell current.
    connect(table_, &QTableWidget::cellPressed, this, [this](int tableRow, int col) {
        // Table rows count from 0 and grid rows from 1, hence the +1 here and in the handlers
        // below.
        row_ = tableRow + 1;
        col_ = col;
    });
    connect(table_, &QTableWidget::currentCellChanged, this, [this](int tableRow, int col) {
        // A change to no current cell reports -1; the last current cell is kept then.
        if (tableRow >= 0 && col >= 0) {
            row_ = tableRow + 1;
            col_ = col;
        }
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int tableRow, int col) {
        row_ = tableRow + 1;
        col_ = col;
        emit DblClick();
    });
}

bool ServersGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == table_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = table_->currentIndex();
        // Enter on a current cell acts as a double-click on it; returning true keeps the table
        // from handling the key as well.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && current.isValid()) {
            // A held key acts once, as one double-click does.
            if (key->isAutoRepeat())
                return true;
            row_ = current.row() + 1;
            col_ = current.column();
            emit DblClick();
            return true;
        }
    }
    // Every other event goes on as usual.
    return QObject::eventFilter(watched, event);
}

int ServersGrid::rows() const
{
    // The header counts as row 0, so an empty table has 1 row.
    return table_->rowCount() + 1;
}

void ServersGrid::setRows(int count)
{
    const int oldRows = table_->rowCount();
    // The count includes the header: setRows(5) gives 4 table rows, and 0 or 1 gives none. Only
    // the added rows are filled.
    const int newRows = std::max(count, 1) - 1;
    table_->setRowCount(newRows);
    for (int tableRow = oldRows; tableRow < newRows; ++tableRow)
        fillRow(tableRow);
    // newRows is also the last grid row's number, so the current row never points past the end.
    row_ = std::min(row_, newRows);
}

void ServersGrid::addItem(const QString& firstCell)
{
    const int tableRow = table_->rowCount();
    table_->insertRow(tableRow);
    fillRow(tableRow);
    // fillRow made the item in column 0, so it is not null.
    table_->item(tableRow, 0)->setText(firstCell);
}

void ServersGrid::addItems(const QStringList& firstCells)
{
    const int first = table_->rowCount();
    const int count = int(firstCells.size());
    if (count == 0)
        return;
    // The row insertion is announced outside the blocker, so views know of the rows; only the item
    // changes are silenced.
    table_->setRowCount(first + count);
    {
        // One change for the whole block instead of one per cell.
        const QSignalBlocker quiet(table_->model());
        for (int i = 0; i < count; ++i) {
            fillRow(first + i);
            table_->item(first + i, 0)->setText(firstCells[i]);
        }
    }
    // Covers every column of the added rows, since all were set while the model was silent.
    emit table_->model()->dataChanged(table_->model()->index(first, 0),
                                      table_->model()->index(first + count - 1, Columns - 1));
}

void ServersGrid::setColumnBackColor(int col, Rgb colour, int fromRow)
{
    const int count = table_->rowCount();
    // fromRow is a grid row, kept at 1 or more so the header is never coloured; fromRow 3 starts
    // at table row 2.
    const int first = std::max(fromRow, 1) - 1;
    if (col < 0 || col >= Columns || first >= count)
        return;
    const QBrush brush(toColor(colour));
    {
        const QSignalBlocker quiet(table_->model());
        for (int tableRow = first; tableRow < count; ++tableRow) {
            // cellFor makes missing items, so after this every cell of the column below fromRow
            // has one.
            if (QTableWidgetItem* cell = cellFor(tableRow + 1, col))
                cell->setBackground(brush);
        }
    }
    emit table_->model()->dataChanged(table_->model()->index(first, col),
                                      table_->model()->index(count - 1, col));
}

// The Server cell only: the verdict cells are made as they are written, so
// a grid of thousands of servers is filled with a fifth of the items (a cell
// without an item shows empty, as an empty item does).
void ServersGrid::fillRow(int tableRow)
{
    table_->setItem(tableRow, 0, new QTableWidgetItem);
}

QTableWidgetItem* ServersGrid::cellFor(int row, int col)
{
    QTableWidgetItem* cell = item(row, col);
    // Only body cells in range are made; for row 0 the header item comes from item, and
    // out-of-range cells stay null.
    if (!cell && row > 0 && col >= 0 && col < Columns && row < rows()) {
        cell = new QTableWidgetItem;
        table_->setItem(row - 1, col, cell);
    }
    return cell;
}

QTableWidgetItem* ServersGrid::item(int row, int col) const
{
    // Row 0 is the header; body rows are offset by one.
    if (col < 0 || col >= Columns || row < 0 || row >= rows())
        return nullptr;
    if (row == 0)
        return table_->horizontalHeaderItem(col);
    return table_->item(row - 1, col);
}

void ServersGrid::setRowHidden(int row, bool hidden)
{
    // The header row and rows out of range are ignored.
    if (row > 0 && row < rows())
        table_->setRowHidden(row - 1, hidden);
}

bool ServersGrid::rowHidden(int row) const
{
    return row > 0 && row < rows() && table_->isRowHidden(row - 1);
}

QString ServersGrid::textMatrix(int row, int col) const
{
    const QTableWidgetItem* cell = item(row, col);
    return cell ? cell->text() : QString();
}

void ServersGrid::setTextMatrix(int row, int col, const QString& text)
{
    // An empty text into a cell not made yet changes nothing.
    QTableWidgetItem* cell = text.isEmpty() ? item(row, col) : cellFor(row, col);
    if (cell)
        cell->setText(text);
}

void ServersGrid::setTextArray(int index, const QString& text)
{
    // The index runs row by row: with five columns, index 7 is row 1, column 2.
    if (index >= 0)
        setTextMatrix(index / Columns, index % Columns, text);
}

QString ServersGrid::text() const
{
    return textMatrix(row_, col_);
}

void ServersGrid::setText(const QString& text)
{
    setTextMatrix(row_, col_, text);
}

void ServersGrid::setCellBackColor(Rgb colour)
{
    // Colouring the current cell makes its item when it has none.
    if (QTableWidgetItem* cell = cellFor(row_, col_))
        cell->setBackground(toColor(colour));
}

void ServersGrid::setCellForeColor(Rgb colour)
{
    if (QTableWidgetItem* cell = cellFor(row_, col_))
        cell->setForeground(toColor(colour));
}

QString ServersGrid::cellToolTip(int row, int col) const
{
    const QTableWidgetItem* cell = item(row, col);
    return cell ? cell->toolTip() : QString();
}

void ServersGrid::setCellToolTip(int row, int col, const QString& text)
{
    // As with text, an empty tool tip makes no item.
    QTableWidgetItem* cell = text.isEmpty() ? item(row, col) : cellFor(row, col);
    if (cell)
        cell->setToolTip(text);
}

int ServersGrid::colWidth(int col) const
{
    // Returns the twips last set, not the measured width, so a width read back is not changed by
    // rounding through pixels.
    return (col >= 0 && col < Columns) ? columnWidths_[std::size_t(col)] : 0;
}

void ServersGrid::setColWidth(int col, int twips)
{
    if (col < 0 || col >= Columns || twips < 0)
        return;
    columnWidths_[std::size_t(col)] = twips;
    table_->setColumnWidth(col, Twips::toPixels(twips, dpiX()));
}

int ServersGrid::rowHeight(int row) const
{
    // Row 0 is the header's height; rows out of range answer the default row height.
    if (row == 0)
        return Twips::fromPixels(table_->horizontalHeader()->height(), dpiY());
    if (row >= 1 && row < rows())
        return Twips::fromPixels(table_->rowHeight(row - 1), dpiY());
    return Twips::fromPixels(table_->verticalHeader()->defaultSectionSize(), dpiY());
}

void ServersGrid::setMousePointer(int code)
{
    mousePointer_ = code;
    // Only Hourglass shows a busy cursor; any other code restores the default, while mousePointer_
    // keeps the code as given.
    if (code == Hourglass)
        table_->setCursor(Qt::WaitCursor);
    else
        table_->unsetCursor();
}

int ServersGrid::top() const
{
    return Twips::fromPixels(table_->y(), dpiY());
}

void ServersGrid::setTop(int twips)
{
    // Moves vertically only, keeping the table's x.
    table_->move(table_->x(), Twips::toPixels(twips, dpiY()));
}

int ServersGrid::width() const
{
    return Twips::fromPixels(table_->width(), dpiX());
}

bool ServersGrid::setWidth(int twips)
{
    // A negative size is refused with false and nothing changes; setHeight does the same.
    if (twips < 0)
        return false;
    table_->resize(Twips::toPixels(twips, dpiX()), table_->height());
    return true;
}

int ServersGrid::height() const
{
    return Twips::fromPixels(table_->height(), dpiY());
}

bool ServersGrid::setHeight(int twips)
{
    if (twips < 0)
        return false;
    table_->resize(table_->width(), Twips::toPixels(twips, dpiY()));
    return true;
}

int ServersGrid::dpiX() const
{
    return table_->logicalDpiX();
}

int ServersGrid::dpiY() const
{
    return table_->logicalDpiY();
}

QList<int> ServersGrid::selectedRows() const
{
    QList<int> rows;
    // Lists rows whose columns are all selected, leaves out hidden ones, and returns grid row
    // numbers sorted, whatever the order of selecting.
    if (const QItemSelectionModel* selection = table_->selectionModel()) {
        for (const QModelIndex& index : selection->selectedRows())
            if (!table_->isRowHidden(index.row()))
                rows << index.row() + 1;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}
