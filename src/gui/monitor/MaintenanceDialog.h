#pragma once

#include "rules/MaintenanceRules.h"

#include <QDialog>

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QRadioButton;

// Asks for a planned maintenance window: once, from a time until a time, or
// every week on some days and hours ("Sun 02:00-04:00", as vemo --weekly
// takes them), with a comment. OK is refused while the window is not one.
class MaintenanceDialog : public QDialog
{
    Q_OBJECT
public:
    // what: the server's domain, or "3 servers".
    MaintenanceDialog(const QString& what, qint64 now, QWidget* parent = nullptr);
    // The window asked for, without its server; none while it is not one.
    std::optional<MaintenanceWindow> window() const;

    void accept() override;

private:
    QRadioButton* once_;
    QRadioButton* weekly_;
    QDateTimeEdit* from_;
    QDateTimeEdit* until_;
    QLineEdit* days_;
    QLineEdit* comment_;
    QLabel* problem_;
};
