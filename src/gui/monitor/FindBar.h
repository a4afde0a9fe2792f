#pragma once

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

// Whether a row whose searchable texts are these is one the typed text
// finds: any of them contains it, ignoring case and the spaces around it.
// An empty text finds every row.
bool findMatches(const QStringList& texts, const QString& typed);

// The bar over the grid that narrows it to the rows a text finds, or to the
// rows with a problem. It only says what was asked; the window hides rows.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    explicit FindBar(QWidget* parent);

    QString typed() const;
    bool problemsOnly() const;
    // Puts the keyboard focus in the box, its text selected.
    void focusBox();
    // "12 of 340 servers": how many rows show.
    void setCount(int shown, int total);

signals:
    // The text or the switch changed.
    void changed();
    // Esc, or the bar's close button.
    void closeRequested();
    // Down, Enter or Return in the box: on to the rows found.
    void toRows();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* FindBox;
    QCheckBox* ProblemsOnlyChk;
    QLabel* FindCount;
    QToolButton* CloseFindBut;
};
