#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

// Asks for the notification command (a program's full path, or nothing) and
// keeps it in vemo.conf; a path that cannot be run is refused with why.
class NotifyCommandDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NotifyCommandDialog(const QString& program, QWidget* parent = nullptr);
    QString program() const;

    void accept() override;

private:
    QLineEdit* path_;
    QLabel* problem_;
};
