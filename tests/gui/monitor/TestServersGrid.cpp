/*
 * Drives ServersGrid on a real QTableWidget and checks what the program relies on: grid row 0 is
 * the table's horizontal header, so grid row r is table row r - 1, and sizes and widths go in and
 * come back in twips while the table holds pixels. Colours and setText act on the current cell
 * chosen with setRow and setCol, while setTextMatrix and setCellToolTip address a cell directly.
 * Each test function gets a fresh window and grid from init, and cleanup deletes them, so no rows,
 * colours or cursor carry over between functions. initTestCase stops the run unless the logical
 * DPI is 96, which every pixel figure assumes.
 */
#include "monitor/ServersGrid.h"

#include <QHeaderView>
#include <QSignalSpy>
#include <QTableWidget>
#include <QWidget>
#include <QtTest>

// The grid adapter on a real table widget, offscreen, where a logical inch
// is 96 pixels: one pixel is 1440 / 96 = 15 twips, and the pixels below are
// twips x 96 / 1440 worked out by hand.
class TestServersGrid : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void titleRowIsTheHeader();
    void appendedRowIsLastWithEmptyCells();
    void oneRowDropsTextsAndColours();
    void coloursGoToTheCurrentCellOnly();
    void textByPositionLeavesTheCurrentCell();
    void columnWidthsInTwips_data();
    void columnWidthsInTwips();
    void mousePointer();
    void negativeSizeRefused();
    void placementInTwips();
    void doubleClickMakesTheCellCurrent_data();
    void doubleClickMakesTheCellCurrent();
    void toolTipOnOneCell();

private:
    // A cell not written yet has no item and reads as an empty one.
    QTableWidgetItem* cell(int row, int col) const
    {
        // One shared item with empty text and no brushes stands in for any cell the grid has not
        // created, so the checks below can read text, brushes and tool tips without testing for
        // null.
        static QTableWidgetItem unwritten;
        // Grid row 1 is table row 0, because grid row 0 lives in the header.
        QTableWidgetItem* item = table()->item(row - 1, col);
        return item ? item : &unwritten;
    }
    QTableWidget* table() const { return grid->widget(); }

    // Parent of the grid; cleanup deletes only this and then just clears grid, so the grid goes
    // with its parent.
    QWidget* window = nullptr;
    ServersGrid* grid = nullptr;
};

void TestServersGrid::initTestCase()
{
    // Every pixel value below is twips / 15, which holds only at 96 dots per inch; failing here
    // stops the whole run early instead of failing each size test.
    QWidget probe;
    QCOMPARE(probe.logicalDpiX(), 96);
    QCOMPARE(probe.logicalDpiY(), 96);
}

void TestServersGrid::init()
{
    window = new QWidget;
    window->resize(800, 400);
    grid = new ServersGrid(window);
    // A known geometry, so placementInTwips can check that a top of 600 twips lands on the y of 40
    // pixels set here.
    table()->setGeometry(8, 40, 700, 300);
}

void TestServersGrid::cleanup()
{
    delete window;
    window = nullptr;
    grid = nullptr;
}

void TestServersGrid::titleRowIsTheHeader()
{
    QCOMPARE(table()->objectName(), QStringLiteral("ServersGrid"));
    // An empty grid already counts its title row, while the table itself has no rows.
    QCOMPARE(grid->rows(), 1);
    QCOMPARE(table()->rowCount(), 0);
    const QStringList titles{"Server", "Status", "Uptime", "RAID", "Backup"};
    for (int i = 0; i < titles.size(); ++i)
        grid->setTextArray(i, titles[i]);
    for (int col = 0; col < titles.size(); ++col) {
        QCOMPARE(table()->horizontalHeaderItem(col)->text(), titles[col]);
        QCOMPARE(grid->textMatrix(0, col), titles[col]);
    }
    // A flat index past the first row lands in a data row.
    grid->addItem("a.org");
    // Columns + 3 is row 1, column 3: the flat index is row times Columns plus column.
    grid->setTextArray(ServersGrid::Columns + 3, "x");
    QCOMPARE(cell(1, 3)->text(), QStringLiteral("x"));
}

void TestServersGrid::appendedRowIsLastWithEmptyCells()
{
    grid->addItem("a.org");
    grid->addItem("b.org");
    QCOMPARE(grid->rows(), 3);
    QCOMPARE(grid->textMatrix(2, 0), QStringLiteral("b.org"));
    QCOMPARE(cell(2, 0)->text(), QStringLiteral("b.org"));
    // addItem fills only column 0 of the new last row; every other column reads empty.
    for (int col = 1; col < ServersGrid::Columns; ++col)
        QCOMPARE(grid->textMatrix(2, col), QString());
}

void TestServersGrid::oneRowDropsTextsAndColours()
{
    grid->addItem("a.org");
    grid->addItem("b.org");
    grid->setTextMatrix(1, 1, "Online");
    grid->setRow(1);
    grid->setCol(1);
    grid->setCellBackColor(Colours::Red);
    grid->setCellForeColor(Colours::White);

    // Setting the count back to the title row alone drops every data row, so the row that c.org
    // reuses below must show neither the old text nor the old colours.
    grid->setRows(1);
    QCOMPARE(grid->rows(), 1);
    QCOMPARE(table()->rowCount(), 0);
    grid->addItem("c.org");
    QCOMPARE(grid->rows(), 2);
    QCOMPARE(grid->textMatrix(1, 0), QStringLiteral("c.org"));
    QCOMPARE(grid->textMatrix(1, 1), QString());
    QCOMPARE(cell(1, 1)->background().style(), Qt::NoBrush);
    QCOMPARE(cell(1, 1)->foreground().style(), Qt::NoBrush);

    // Growing the count adds empty rows.
    grid->setRows(4);
    QCOMPARE(grid->rows(), 4);
    QCOMPARE(grid->textMatrix(3, 0), QString());
    QCOMPARE(grid->textMatrix(3, 4), QString());
}

void TestServersGrid::coloursGoToTheCurrentCellOnly()
{
    for (const char* domain : {"a.org", "b.org", "c.org"})
        grid->addItem(domain);
    grid->setRow(2);
    grid->setCol(3);
    grid->setCellBackColor(Colours::Red);
    grid->setCellForeColor(Colours::White);
    // Colours::Red and Colours::White come out as these exact RGB values.
    QCOMPARE(cell(2, 3)->background().color(), QColor(255, 0, 0));
    QCOMPARE(cell(2, 3)->foreground().color(), QColor(255, 255, 255));
    for (int row = 1; row <= 3; ++row) {
        for (int col = 0; col < ServersGrid::Columns; ++col) {
            if (row == 2 && col == 3)
                continue;
            QCOMPARE(cell(row, col)->background().style(), Qt::NoBrush);
            QCOMPARE(cell(row, col)->foreground().style(), Qt::NoBrush);
        }
    }
    // setText writes the same current cell that the colours went to, row 2, column 3.
    grid->setText(">Pending...");
    QCOMPARE(grid->textMatrix(2, 3), QStringLiteral(">Pending..."));
    QCOMPARE(grid->text(), QStringLiteral(">Pending..."));
}

void TestServersGrid::textByPositionLeavesTheCurrentCell()
{
    grid->addItem("a.org");
    grid->addItem("b.org");
    grid->setRow(1);
    grid->setCol(0);
    // Writing by position must not move the current cell, so the yellow below still goes to row 1,
    // column 0.
    grid->setTextMatrix(2, 4, "N/A");
    QCOMPARE(grid->row(), 1);
    QCOMPARE(grid->col(), 0);
    grid->setCellBackColor(Colours::Yellow);
    QCOMPARE(cell(1, 0)->background().color(), QColor(255, 255, 0));
    QCOMPARE(cell(2, 4)->background().style(), Qt::NoBrush);
}

void TestServersGrid::columnWidthsInTwips_data()
{
    QTest::addColumn<int>("col");
    QTest::addColumn<int>("twips");
    QTest::addColumn<int>("pixels");
    // 2500 x 96 / 1440 = 166.67, expected as 167, so the conversion rounds to nearest and does not
    // truncate; the other two rows divide exactly.
    QTest::newRow("server") << 0 << 2500 << 167; // 166.67
    QTest::newRow("uptime") << 2 << 1200 << 80;
    QTest::newRow("backup") << 4 << 1500 << 100;
}

void TestServersGrid::columnWidthsInTwips()
{
    QFETCH(int, col);
    QFETCH(int, twips);
    QFETCH(int, pixels);
    // Before any width is set, column 1 reports the default, given in twips like every width the
    // grid returns.
    QCOMPARE(grid->colWidth(1), int(ServersGrid::DefaultColumnWidth));
    grid->setColWidth(col, twips);
    // The width reads back as the twips written, not as the rounded pixels turned back into twips.
    QCOMPARE(grid->colWidth(col), twips);
    QCOMPARE(table()->columnWidth(col), pixels);
    // The others keep theirs.
    QCOMPARE(grid->colWidth(col == 0 ? 1 : 0), int(ServersGrid::DefaultColumnWidth));
}

void TestServersGrid::mousePointer()
{
    grid->setMousePointer(ServersGrid::Hourglass);
    // The pointer reads back as the number 11 and shows as Qt's wait cursor on the table.
    QCOMPARE(grid->mousePointer(), 11);
    QVERIFY(table()->testAttribute(Qt::WA_SetCursor));
    QCOMPARE(table()->cursor().shape(), Qt::WaitCursor);
    grid->setMousePointer(ServersGrid::DefaultPointer);
    QCOMPARE(grid->mousePointer(), 0);
    // Going back to the default pointer unsets the table's cursor instead of setting an arrow.
    QVERIFY(!table()->testAttribute(Qt::WA_SetCursor));
}

void TestServersGrid::negativeSizeRefused()
{
    // 3000 twips / 15 = 200 pixels.
    QVERIFY(grid->setHeight(3000));
    QCOMPARE(table()->height(), 200);
    // A negative size returns false and leaves the height as it was; zero is accepted.
    QVERIFY(!grid->setHeight(-15));
    QCOMPARE(table()->height(), 200);
    QVERIFY(grid->setHeight(0));
    QCOMPARE(table()->height(), 0);
    QVERIFY(!grid->setWidth(-1));
}

void TestServersGrid::placementInTwips()
{
    // 600 twips / 15 = 40 pixels, the y that init already gave the table.
    grid->setTop(600);
    QVERIFY(grid->setWidth(7690));
    QVERIFY(grid->setHeight(3135));
    QCOMPARE(table()->y(), 40);
    // 7690 / 15 = 512.67, rounded to 513; 3135 / 15 = 209 exactly.
    QCOMPARE(table()->width(), 513); // 512.67
    QCOMPARE(table()->height(), 209);
    QCOMPARE(grid->top(), 600);
    // Height reads back as the twips given, 3135, and not as 209 x 15.
    QCOMPARE(grid->height(), 3135);
    // A row is at least 240 twips (16 pixels) high, and reads back in twips.
    grid->addItem("a.org");
    QVERIFY(table()->rowHeight(0) >= 16);
    // Grid row 1 is table row 0, and its height reads back as pixels x 15.
    QCOMPARE(grid->rowHeight(1), table()->rowHeight(0) * 15);
}

void TestServersGrid::doubleClickMakesTheCellCurrent_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::newRow("server cell") << 2 << 0;
    QTest::newRow("raid cell") << 3 << 3;
    QTest::newRow("backup cell") << 1 << 4;
}

void TestServersGrid::doubleClickMakesTheCellCurrent()
{
    QFETCH(int, row);
    QFETCH(int, col);
    // visualRect and the mouse events need a shown, exposed window.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    for (const char* domain : {"a.org", "b.org", "c.org"})
        grid->addItem(domain);
    QSignalSpy spy(grid, &ServersGrid::DblClick);
    int rowAtSignal = -1, colAtSignal = -1;
    // Records the current cell at the moment the signal fires, so the test proves the grid moves
    // the current cell before it emits DblClick.
    connect(grid, &ServersGrid::DblClick, this, [&] {
        rowAtSignal = grid->row();
        colAtSignal = grid->col();
    });

    // row - 1 turns the grid row into the table row whose centre is clicked.
    const QPoint centre = table()->visualRect(table()->model()->index(row - 1, col)).center();
    for (int round = 0; round < 2; ++round) {
        // The program moves the current cell elsewhere between the clicks.
        grid->setRow(row == 1 ? 2 : 1);
        grid->setCol(col == 0 ? 1 : 0);
        // A single click comes first, as a real double-click brings a press and release before the
        // double-click event.
        QTest::mouseClick(table()->viewport(), Qt::LeftButton, {}, centre);
        QTest::mouseDClick(table()->viewport(), Qt::LeftButton, {}, centre);
        // Exactly one DblClick per round, never one for the single click.
        QCOMPARE(spy.count(), round + 1);
        QCOMPARE(rowAtSignal, row);
        QCOMPARE(colAtSignal, col);
    }
}

void TestServersGrid::toolTipOnOneCell()
{
    grid->addItem("a.org");
    grid->addItem("b.org");
    grid->setCellToolTip(2, 1, "Connection refused");
    QCOMPARE(cell(2, 1)->toolTip(), QStringLiteral("Connection refused"));
    QCOMPARE(cell(1, 1)->toolTip(), QString());
    // An empty string clears the tool tip again.
    grid->setCellToolTip(2, 1, QString());
    QCOMPARE(cell(2, 1)->toolTip(), QString());
}

QTEST_MAIN(TestServersGrid)
#include "TestServersGrid.moc"
