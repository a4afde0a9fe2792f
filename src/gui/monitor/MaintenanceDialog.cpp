/*
 * Builds the dialog that asks for a planned maintenance window and checks the answer before
 * letting it close. The constructor starts with a one-off window from now lasting two hours. The
 * Once and Every week radio buttons enable either the two time edits or the days box. window()
 * turns whichever mode is checked into a MaintenanceWindow. accept() closes the dialog only when
 * window() gives one; otherwise it writes why into the problem label and the dialog stays open.
 */
#include "monitor/MaintenanceDialog.h"

#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

MaintenanceDialog::MaintenanceDialog(const QString& what, qint64 now, QWidget* parent)
    : QDialog(parent), once_(new QRadioButton(QStringLiteral("&Once"), this)),
      weekly_(new QRadioButton(QStringLiteral("Every &week"), this)),
      from_(new QDateTimeEdit(this)), until_(new QDateTimeEdit(this)), days_(new QLineEdit(this)),
      comment_(new QLineEdit(this)), problem_(new QLabel(this))
{
    setObjectName(QStringLiteral("MaintenanceDialog"));
    setWindowTitle(QStringLiteral("Maintenance: %1").arg(what));
    once_->setObjectName(QStringLiteral("OnceButton"));
    weekly_->setObjectName(QStringLiteral("WeeklyButton"));
    from_->setObjectName(QStringLiteral("FromEdit"));
    from_->setAccessibleName(QStringLiteral("From"));
    until_->setObjectName(QStringLiteral("UntilEdit"));
    until_->setAccessibleName(QStringLiteral("Until"));
    days_->setObjectName(QStringLiteral("WeeklyBox"));
    days_->setAccessibleName(QStringLiteral("Days and hours"));
    days_->setPlaceholderText(QStringLiteral("Sun 02:00-04:00"));
    comment_->setObjectName(QStringLiteral("CommentBox"));
    comment_->setAccessibleName(QStringLiteral("Comment"));
    comment_->setMaxLength(200);
    problem_->setObjectName(QStringLiteral("ProblemLabel"));
    // now is in milliseconds since the epoch. For example, a now of 10:00 gives From 10:00 and,
    // below, Until 12:00 (2 * 3600 s later).
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(now);
    for (QDateTimeEdit* edit : {from_, until_}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    from_->setDateTime(start);
    until_->setDateTime(start.addSecs(2 * 3600));
    once_->setChecked(true);
    days_->setEnabled(false);
    // Only weekly_ is connected. The two buttons share a parent and are auto-exclusive, so
    // checking Once unchecks Every week and runs this with false, which enables the time edits
    // again.
    connect(weekly_, &QRadioButton::toggled, this, [this](bool weekly) {
        from_->setEnabled(!weekly);
        until_->setEnabled(!weekly);
        days_->setEnabled(weekly);
    });

    auto* form = new QFormLayout(this);
    form->addRow(new QLabel(QStringLiteral("Planned work: no notifications or commands for the "
                                           "servers while it lasts, and their availability "
                                           "leaves it out."),
                            this));
    form->addRow(once_);
    form->addRow(QStringLiteral("&From:"), from_);
    form->addRow(QStringLiteral("&Until:"), until_);
    form->addRow(weekly_);
    form->addRow(QStringLiteral("&Days and hours:"), days_);
    form->addRow(QStringLiteral("&Comment:"), comment_);
    form->addRow(problem_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

// Reads the widgets anew on each call, so after exec() it gives the same answer accept() saw. It
// gives nothing for a weekly text parseWeekly refuses, or for a one-off window that does not end
// after it starts.
std::optional<MaintenanceWindow> MaintenanceDialog::window() const
{
    MaintenanceWindow window;
    if (weekly_->isChecked()) {
        const std::optional<MaintenanceWindow> weekly = parseWeekly(days_->text());
        if (!weekly)
            return std::nullopt;
        // parseWeekly supplies the whole window, its times included; only the comment is added
        // below.
        window = *weekly;
    } else {
        // Both ends are taken to UTC before they are compared and stored.
        window.starts = from_->dateTime().toUTC();
        window.ends = until_->dateTime().toUTC();
        // An empty window is refused as well: From 10:00 and Until 10:00 give nothing.
        if (window.ends <= window.starts)
            return std::nullopt;
    }
    // simplified() trims the comment and collapses inner runs of whitespace, so "  disk   swap "
    // is kept as "disk swap".
    window.comment = comment_->text().simplified();
    return window;
}

void MaintenanceDialog::accept()
{
    // QDialog::accept() is reached only with a valid window; otherwise the dialog stays open to be
    // corrected.
    if (window()) {
        QDialog::accept();
        return;
    }
    // The message follows the mode checked now, which is the mode window() just tested.
    problem_->setText(weekly_->isChecked()
                          ? QStringLiteral("Give days and hours such as \"Sun 02:00-04:00\".")
                          : QStringLiteral("The window must end after it starts."));
}
