// Flapping by the weighted share of state changes, as a pure rule.
#include "rules/Flapping.h"

#include <QtTest>

namespace
{

// "ocow..": o ok, w warning, c critical, oldest first.
QList<Level> states(const QString& text)
{
    QList<Level> levels;
    for (QChar c : text)
        levels << (c == 'c' ? Level::Critical : c == 'w' ? Level::Warning : Level::Ok);
    return levels;
}

} // namespace

class TestFlapping : public QObject
{
    Q_OBJECT
private slots:
    void stateChange_data();
    void stateChange();
    void startsAboveThirtyEndsBelowTwentyFive();
};

void TestFlapping::stateChange_data()
{
    QTest::addColumn<QString>("checks");
    QTest::addColumn<double>("percent");
    QTest::newRow("steady") << QString(21, 'o') << 0.0;
    QTest::newRow("every check") << QString("oc").repeated(11).left(21) << 100.0;
    // The newest transition weighs 1.2, the oldest 0.8, of 20.
    QTest::newRow("newest") << QString(20, 'o') + "c" << 6.0;
    QTest::newRow("oldest") << "c" + QString(20, 'o') << 4.0;
    QTest::newRow("only the last 21 count") << "c" + QString(21, 'o') << 0.0;
    QTest::newRow("a warning is a state too") << QString(19, 'o') + "wo" << 11.8947;
}

void TestFlapping::stateChange()
{
    QFETCH(QString, checks);
    QFETCH(double, percent);
    QVERIFY2(qAbs(Flapping::stateChange(states(checks)) - percent) < 0.001,
             qPrintable(QString::number(Flapping::stateChange(states(checks)))));
}

void TestFlapping::startsAboveThirtyEndsBelowTwentyFive()
{
    Flapping::State state;
    QList<Flapping::Change> changes;
    // Steady, then down and up every other check, then steady again.
    for (QChar c : QString(21, 'o') + QString("co").repeated(4) + QString(20, 'o'))
        changes << Flapping::record(state, c == 'c' ? Level::Critical : Level::Ok);
    using C = Flapping::Change;
    const qsizetype started = changes.indexOf(C::Started), ended = changes.indexOf(C::Ended);
    QCOMPARE(changes.count(C::Started), 1);
    QCOMPARE(changes.count(C::Ended), 1);
    // Six changes in a row weigh more than 30 %; it flaps until they weigh less than 25 %.
    QCOMPARE(started, 21 + 5);
    QVERIFY(ended > started + 1);
    QVERIFY(!state.flapping);
}

QTEST_GUILESS_MAIN(TestFlapping)
#include "TestFlapping.moc"
