/*
 * Builds a read-only dialog of one server's recorded past. The constructor reads the events and
 * watched spans of the last 30 days once from a HistoryStore. It hands those same lists to
 * historyStrip for two HistoryStrip bands and to availability for three time windows. It then
 * walks the events backwards to fill the change list, each line made by changeText. HistoryStrip
 * only keeps a list of colours and paints it in equal parts, so it knows nothing of times.
 */
#include "common/HistoryView.h"

#include "history/HistoryStore.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QVBoxLayout>

namespace
{

// Times here are milliseconds since the epoch, the unit changeText passes to
// QDateTime::fromMSecsSinceEpoch.
constexpr qint64 Hour = 3600LL * 1000;
constexpr qint64 Day = 24 * Hour;
// A strip's part count times its part length must equal its window: 96 × 15 min is 24 h and 120 ×
// 6 h is 720 h, the 30 days of the month strip.
constexpr int DayParts = 96;    // a quarter of an hour each
constexpr int MonthParts = 120; // six hours each

QColor colourOf(StripColour colour)
{
    switch (colour) {
    case StripColour::Green:
        return QColor(0, 200, 0);
    case StripColour::Yellow:
        return QColor(255, 255, 0);
    case StripColour::Red:
        return QColor(255, 0, 0);
    case StripColour::Unknown:
        break;
    }
    // Unknown, and any value the switch does not list, falls through to light grey.
    return QColor(200, 200, 200);
}

// "24 h: 99.8 %", with how much of the time counted when the monitor did not
// watch all of it.
QString availabilityText(const QString& name, const Availability& a, qint64 window)
{
    // No percent means the monitor never watched the window, so no figure is shown at all.
    if (!a.percent)
        return name + QStringLiteral(": not watched");
    // One decimal: a percent of 99.84 reads 99.8.
    QString text = QStringLiteral("%1: %2 %").arg(name).arg(*a.percent, 0, 'f', 1);
    // Partial watching is noted only below 99 % of the window. For 24 h (86,400,000 ms) the limit
    // is 85,536,000 ms, so 20 watched hours add the note and 23 h 50 min do not.
    if (a.observedMs < window * 99 / 100)
        text += QStringLiteral(" (of %1 watched)").arg(durationText(a.observedMs));
    if (a.maintenanceMs > 0)
        text += QStringLiteral(" (%1 of maintenance left out)").arg(durationText(a.maintenanceMs));
    return text;
}

} // namespace

HistoryStrip::HistoryStrip(QWidget* parent) : QWidget(parent)
{
    setMinimumHeight(18);
}

void HistoryStrip::setColours(const QList<StripColour>& colours)
{
    colours_ = colours;
    update();
}

void HistoryStrip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int n = int(colours_.size());
    for (int i = 0; i < n; ++i) {
        // Integer division spreads the leftover pixels, and the last part ends exactly at width().
        // At 500 pixels and 96 parts, each part is 5 or 6 pixels wide with no gap.
        const int left = width() * i / n, right = width() * (i + 1) / n;
        painter.fillRect(left, 0, right - left, height(), colourOf(colours_[i]));
    }
    painter.setPen(palette().color(QPalette::Mid));
    // Shrinking the rectangle by one pixel keeps the outline's right and bottom edges inside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

QString HistoryView::changeText(const HistoryEvent& e)
{
    const QString when =
        QDateTime::fromMSecsSinceEpoch(e.at).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QString what;
    // An aspect the switch does not list leaves the text empty, so the line shows only the time.
    switch (e.aspect) {
    case HistoryAspect::Status:
        // Any state but Online reads as offline, with the detail as its reason.
        what = e.state == HistoryState::Online ? QStringLiteral("Online")
                                               : QStringLiteral("Offline: ") + e.detail;
        break;
    case HistoryAspect::Raid:
        // Any state but Clean or Dirty reads as not verified.
        what = QStringLiteral("RAID ") + (e.state == HistoryState::Clean ? QStringLiteral("clean")
                                          : e.state == HistoryState::Dirty
                                              ? QStringLiteral("dirty")
                                              : QStringLiteral("not verified"));
        break;
    case HistoryAspect::Backup:
        what = (e.state == HistoryState::Good ? QStringLiteral("Backup good")
                                              : QStringLiteral("Backup failed")) +
               (e.detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(e.detail));
        break;
    case HistoryAspect::Acknowledgement:
        // An ended acknowledgement always appends its detail, even an empty one, unlike the other
        // aspects.
        what = e.state == HistoryState::Acknowledged
                   ? QStringLiteral("Acknowledged") +
                         (e.detail.isEmpty() ? QString() : QStringLiteral(": ") + e.detail)
                   : QStringLiteral("Acknowledgement ended: ") + e.detail;
        break;
    case HistoryAspect::Maintenance:
        what = (e.state == HistoryState::Maintenance ? QStringLiteral("Maintenance started")
                                                     : QStringLiteral("Maintenance ended")) +
               (e.detail.isEmpty() ? QString() : QStringLiteral(": ") + e.detail);
        break;
    }
    return when + QStringLiteral("  ") + what;
}

HistoryView::HistoryView(const QString& fileName, ServerId server, const QString& domain,
                         qint64 now, QWidget* parent)
    : QDialog(parent), day_(new HistoryStrip(this)), month_(new HistoryStrip(this)),
      availability_(new QLabel(this)), changes_(new QListWidget(this))
{
    setObjectName(QStringLiteral("HistoryView"));
    setWindowTitle(QStringLiteral("History: %1").arg(domain));
    day_->setObjectName(QStringLiteral("DayStrip"));
    month_->setObjectName(QStringLiteral("MonthStrip"));
    availability_->setObjectName(QStringLiteral("AvailabilityLabel"));
    changes_->setObjectName(QStringLiteral("ChangesList"));
    day_->setAccessibleName(QStringLiteral("The last 24 hours"));
    month_->setAccessibleName(QStringLiteral("The last 30 days"));
    changes_->setAccessibleName(QStringLiteral("Changes, newest first"));

    QList<HistoryEvent> events;
    QList<ObservedSpan> observed;
    HistoryStore store(fileName);
    // One read of 30 days serves every window below: the day strip and the 24 h and 7 day figures
    // use parts of the same lists.
    const StoreStatus read = store.read(server, now - 30 * Day, &events, &observed);

    day_->setColours(historyStrip(events, observed, now - Day, now, DayParts));
    month_->setColours(historyStrip(events, observed, now - 30 * Day, now, MonthParts));
    QStringList lines;
    for (const auto& [name, window] : {std::pair{QStringLiteral("24 h"), Day},
                                       {QStringLiteral("7 days"), 7 * Day},
                                       {QStringLiteral("30 days"), 30 * Day}})
        lines << availabilityText(name, availability(events, observed, now - window, now), window);
    availability_->setText(QStringLiteral("Available: ") + lines.join(QStringLiteral(", ")));
    availability_->setWordWrap(true);
    // Walking from the end puts the last event read at the top of the list.
    for (auto it = events.crbegin(); it != events.crend(); ++it) {
        // Events older than 30 days are left out, whatever the read returned.
        if (it->at >= now - 30 * Day)
            changes_->addItem(changeText(*it));
    }
    // A failed read is shown as the last line, below any changes that were read. The empty note
    // appears only after a good read.
    if (!read.ok())
        changes_->addItem(read.message);
    else if (changes_->count() == 0)
        changes_->addItem(QStringLiteral("No changes recorded in the last 30 days."));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("The last 24 hours:"), this));
    layout->addWidget(day_);
    layout->addWidget(new QLabel(QStringLiteral("The last 30 days:"), this));
    layout->addWidget(month_);
    layout->addWidget(availability_);
    // Stretch 1 gives the change list all the height the other rows do not need.
    layout->addWidget(changes_, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    resize(560, 480);
}
