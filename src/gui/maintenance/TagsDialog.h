#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;

// The tags of one or several servers at once. The box shows the tags every
// one of them carries; what is typed there afterwards is what every one of
// them carries, while tags only some of them have (listed below the box) stay
// as they are.
class TagsDialog : public QDialog
{
    Q_OBJECT
public:
    // tagsOfEach: the tags of each server chosen.
    TagsDialog(const QList<QStringList>& tagsOfEach, const QString& servers,
               QWidget* parent = nullptr);

    QStringList added() const { return added_; }
    QStringList removed() const { return removed_; }

private:
    void OkBut_Click();

    QStringList shared_;
    QStringList added_, removed_;
    QLabel* ServersLabel;
    QLineEdit* TagsBox;
    QLabel* PartialTags;
    QPushButton* OkBut;
    QPushButton* CancelBut;
};
