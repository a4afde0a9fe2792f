/*
 * The find bar above the server list. Both the text box and the problems-only check box emit
 * changed() when they change, and the owner fills the count label through setCount. The close
 * button and Escape emit closeRequested(), and Down, Return or Enter in the box emit toRows()
 * instead of reaching the box. findMatches decides whether a row's texts match what was typed.
 */
#include "monitor/FindBar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QToolButton>

bool findMatches(const QStringList& texts, const QString& typed)
{
    // Blanks around the typed text are ignored, and a blank entry matches every row. For example,
    // "  web " matches "Web01" because the comparison ignores case.
    const QStringView wanted = QStringView(typed).trimmed();
    if (wanted.isEmpty())
        return true;
    for (const QString& text : texts) {
        if (text.contains(wanted, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

FindBar::FindBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FindBar"));
    setAccessibleName(QStringLiteral("Find servers"));

    auto* label = new QLabel(QStringLiteral("F&ind:"), this);
    FindBox = new QLineEdit(this);
    FindBox->setObjectName(QStringLiteral("FindBox"));
    FindBox->setAccessibleName(QStringLiteral("Find servers by name"));
    FindBox->setPlaceholderText(QStringLiteral("domain"));
    FindBox->setClearButtonEnabled(true);
    label->setBuddy(FindBox);

    ProblemsOnlyChk = new QCheckBox(QStringLiteral("&Problems only"), this);
    ProblemsOnlyChk->setObjectName(QStringLiteral("ProblemsOnlyChk"));
    ProblemsOnlyChk->setAccessibleName(QStringLiteral("Show only servers with a problem"));

    FindCount = new QLabel(this);
    FindCount->setObjectName(QStringLiteral("FindCount"));
    // No name of its own: a screen reader reads the count itself.

    CloseFindBut = new QToolButton(this);
    CloseFindBut->setObjectName(QStringLiteral("CloseFindBut"));
    // A multiplication sign serves as the close glyph; the accessible name says what the button
    // does.
    CloseFindBut->setText(QStringLiteral("\u00d7"));
    CloseFindBut->setAccessibleName(QStringLiteral("Close the find bar"));
    CloseFindBut->setToolTip(QStringLiteral("Close (Esc)"));
    CloseFindBut->setAutoRaise(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(label);
    row->addWidget(FindBox, 1);
    row->addWidget(ProblemsOnlyChk);
    row->addWidget(FindCount);
    row->addWidget(CloseFindBut);

    // The focus moves from the box to the check box and then to the close button; the count label
    // takes no focus.
    setTabOrder(FindBox, ProblemsOnlyChk);
    setTabOrder(ProblemsOnlyChk, CloseFindBut);

    connect(FindBox, &QLineEdit::textChanged, this, &FindBar::changed);
    connect(ProblemsOnlyChk, &QCheckBox::toggled, this, &FindBar::changed);
    connect(CloseFindBut, &QToolButton::clicked, this, &FindBar::closeRequested);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the bar only while the focus is inside it, so the key keeps its meaning in the
    // rest of the window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &FindBar::closeRequested);
    // The filter sees the box's keys before the box does, which lets eventFilter take them.
    FindBox->installEventFilter(this);
}

QString FindBar::typed() const
{
    return FindBox->text();
}

bool FindBar::problemsOnly() const
{
    return ProblemsOnlyChk->isChecked();
}

void FindBar::focusBox()
{
    FindBox->setFocus(Qt::ShortcutFocusReason);
    FindBox->selectAll();
}

void FindBar::setCount(int shown, int total)
{
    // For example, setCount(3, 10) shows "3 of 10" and setCount(10, 10) shows "10 servers".
    FindCount->setText(shown == total ? QStringLiteral("%1 servers").arg(total)
                                      : QStringLiteral("%1 of %2").arg(shown).arg(total));
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FindBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // These keys are consumed so the box never gets them; all other keys pass through to the
        // base class.
        if (key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit toRows();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
