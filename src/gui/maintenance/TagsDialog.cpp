/*
 * Builds the tags dialog from the tags of each chosen server, split into the tags every one of
 * them has, which go in the box to be edited, and those only some have, which are listed below and
 * left alone. On OK each typed tag is checked with tagProblem, and the typed set is compared with
 * the shared set to give added() and removed(), which the caller reads once the dialog is
 * accepted.
 */
#include "maintenance/TagsDialog.h"

#include "platform/MessageBox.h"
#include "rules/ServerEntry.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

TagsDialog::TagsDialog(const QList<QStringList>& tagsOfEach, const QString& servers,
                       QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("TagsDialog"));
    setWindowTitle(QStringLiteral("Tags"));
    // Collects each distinct tag once, in the order first met; sorting makes both the box and the
    // partial list alphabetical.
    QStringList some;
    for (const QStringList& tags : tagsOfEach)
        for (const QString& tag : tags)
            if (!some.contains(tag))
                some << tag;
    some.sort();
    for (const QString& tag : some) {
        // For example, with tagsOfEach {a b} and {b c}, some is a b c and only b is in every list,
        // so shared_ is {b} and some ends as {a c}. An empty tagsOfEach leaves both empty.
        const bool everyOne =
            std::all_of(tagsOfEach.begin(), tagsOfEach.end(),
                        [&](const QStringList& tags) { return tags.contains(tag); });
        if (everyOne)
            shared_ << tag;
    }
    for (const QString& tag : shared_)
        some.removeAll(tag);

    ServersLabel =
        new QLabel(QStringLiteral("Tags of %1, separated by blanks:").arg(servers), this);
    ServersLabel->setObjectName(QStringLiteral("ServersLabel"));
    ServersLabel->setWordWrap(true);
    // The box starts with the shared tags joined by single blanks.
    TagsBox = new QLineEdit(shared_.join(u' '), this);
    TagsBox->setObjectName(QStringLiteral("TagsBox"));
    TagsBox->setAccessibleName(QStringLiteral("Tags"));
    ServersLabel->setBuddy(TagsBox);
    PartialTags = new QLabel(
        some.isEmpty()
            ? QString()
            : QStringLiteral("Only some of them have: %1 (left as they are)").arg(some.join(u' ')),
        this);
    PartialTags->setObjectName(QStringLiteral("PartialTags"));
    PartialTags->setWordWrap(true);
    // Hidden when every tag is shared, so no empty line is left below the box.
    PartialTags->setVisible(!some.isEmpty());
    OkBut = new QPushButton(QStringLiteral("OK"), this);
    OkBut->setObjectName(QStringLiteral("OkBut"));
    OkBut->setDefault(true);
    CancelBut = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBut->setObjectName(QStringLiteral("CancelBut"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkBut);
    buttons->addWidget(CancelBut);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ServersLabel);
    layout->addWidget(TagsBox);
    layout->addWidget(PartialTags);
    layout->addLayout(buttons);

    connect(OkBut, &QPushButton::clicked, this, &TagsDialog::OkBut_Click);
    connect(CancelBut, &QPushButton::clicked, this, &TagsDialog::reject);
}

void TagsDialog::OkBut_Click()
{
    const QStringList wanted = splitTags(TagsBox->text());
    for (const QString& tag : wanted) {
        // The first tag with a problem stops the save: the dialog stays open with the focus in the
        // box, and added() and removed() are not touched.
        if (const auto problem = tagProblem(tag)) {
            MessageBox::ask(QStringLiteral("These tags cannot be saved: %1.").arg(*problem),
                            windowTitle(), MessageBox::Critical);
            TagsBox->setFocus();
            return;
        }
    }
    // Worked case: shared_ {b} and typed "b d" give added {d} and removed {}, while an empty box
    // gives removed {b}. A partial tag typed in the box is not in shared_, so it lands in added
    // and goes to every server.
    added_.clear();
    removed_.clear();
    for (const QString& tag : wanted)
        if (!shared_.contains(tag))
            added_ << tag;
    for (const QString& tag : shared_)
        if (!wanted.contains(tag))
            removed_ << tag;
    accept();
}
