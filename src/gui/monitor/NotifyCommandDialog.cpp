/*
 * Asks for the program run for each notification and saves it. Browse opens a file picker at the
 * typed path and takes the chosen file unless the picker is cancelled. program() is the trimmed
 * text. accept() checks the path with notifyCommandProblem, then saves it with saveNotifyCommand.
 * The dialog closes only when both give an empty problem; otherwise the problem is shown and the
 * dialog stays open.
 */
#include "monitor/NotifyCommandDialog.h"

#include "platform/NotifyCommand.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

NotifyCommandDialog::NotifyCommandDialog(const QString& program, QWidget* parent)
    : QDialog(parent), path_(new QLineEdit(program, this)), problem_(new QLabel(this))
{
    setObjectName(QStringLiteral("NotifyCommandDialog"));
    setWindowTitle(QStringLiteral("Notification command"));
    path_->setObjectName(QStringLiteral("CommandPath"));
    path_->setAccessibleName(QStringLiteral("Notification command"));
    problem_->setObjectName(QStringLiteral("CommandProblem"));
    problem_->setWordWrap(true);
    auto* explanation = new QLabel(
        QStringLiteral("A program run for every notification, with no arguments and the event in "
                       "its environment (VEMO_DOMAIN, VEMO_HOST, VEMO_EVENT, VEMO_LEVEL, "
                       "VEMO_TEXT, VEMO_SINCE, VEMO_DURATION). Leave it empty for none."),
        this);
    explanation->setWordWrap(true);
    auto* label = new QLabel(QStringLiteral("&Program:"), this);
    // With the label as buddy, Alt+P moves the focus to the path.
    label->setBuddy(path_);
    auto* browse = new QPushButton(QStringLiteral("&Browse..."), this);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString chosen = QFileDialog::getOpenFileName(this, windowTitle(), path_->text());
        // A cancelled picker returns an empty name, which keeps the typed path.
        if (!chosen.isEmpty())
            path_->setText(chosen);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(path_, 1);
    row->addWidget(browse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(explanation);
    layout->addLayout(row);
    layout->addWidget(problem_);
    layout->addWidget(buttons);
    // The dialog is 520 pixels wide and as high as its layout asks, so the wrapped explanation
    // fits.
    resize(520, sizeHint().height());
}

QString NotifyCommandDialog::program() const
{
    return path_->text().trimmed();
}

void NotifyCommandDialog::accept()
{
    // The command is saved only after the check passes; a save failure is then shown just like a
    // bad path.
    QString problem = notifyCommandProblem(program());
    if (problem.isEmpty())
        problem = saveNotifyCommand(program());
    // The label is set even when empty, which clears a problem from an earlier OK.
    problem_->setText(problem);
    if (problem.isEmpty())
        QDialog::accept();
}
