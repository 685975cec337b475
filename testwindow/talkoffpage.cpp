#include "testwindow/talkoffpage.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>

namespace testwindow {

using namespace receiver;

namespace {

// The list scrolls; this much of it shows at least.
constexpr int RecordingListLeastHeightPx = 100;

void name(QWidget *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

} // namespace

TalkoffPage::TalkoffPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("talkoffPage"));
    auto *layout = new QGridLayout(this);
    recordingList = new QListWidget;
    name(recordingList, QStringLiteral("talkoffRecordingList"), QStringLiteral("Recordings to play"));
    recordingList->setMinimumHeight(RecordingListLeastHeightPx);
    recordingList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto *listLabel = new QLabel(QStringLiteral("Record&ings:"));
    listLabel->setBuddy(recordingList);
    addButton = new QPushButton(QStringLiteral("Add recordi&ngs…"));
    name(addButton, QStringLiteral("talkoffAddButton"), QStringLiteral("Add recordings to play"));
    removeButton = new QPushButton(QStringLiteral("Remo&ve"));
    name(removeButton, QStringLiteral("talkoffRemoveButton"), QStringLiteral("Remove the selected recordings"));
    syntheticCheck = new QCheckBox(QStringLiteral("Add s&ynthetic speech (espeak-ng, five voices)"));
    name(syntheticCheck, QStringLiteral("talkoffSyntheticCheck"), QStringLiteral("Synthetic speech"));
    connect(addButton, &QPushButton::clicked, this, &TalkoffPage::addWithDialog);
    connect(removeButton, &QPushButton::clicked, this, [this] { qDeleteAll(recordingList->selectedItems()); });
    layout->addWidget(listLabel, 0, 0, Qt::AlignTop);
    layout->addWidget(recordingList, 0, 1, 1, 2);
    layout->addWidget(addButton, 1, 1);
    layout->addWidget(removeButton, 1, 2);
    layout->addWidget(syntheticCheck, 2, 1, 1, 2);
    layout->setRowStretch(0, 1);
    fillPackaged();
}

void TalkoffPage::fillPackaged()
{
    recordingList->clear();
    // As dtmf-rig talkoff plays without --speech: the packaged speakers, in its order.
    for (const char *file : DefaultSpeechFiles)
        addRecording(QDir(QLatin1String(SpeechFolder)).filePath(QLatin1String(file)));
}

void TalkoffPage::addRecording(const QString &path)
{
    auto *item = new QListWidgetItem(QDir::toNativeSeparators(path), recordingList);
    item->setData(Qt::UserRole, path);
    item->setToolTip(QDir::toNativeSeparators(path));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
}

void TalkoffPage::checkAll(bool checked)
{
    for (int i = 0; i < recordingList->count(); ++i)
        recordingList->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

void TalkoffPage::addWithDialog()
{
    const QStringList files = QFileDialog::getOpenFileNames(this, QStringLiteral("Add recordings"), QString(),
                                                            QStringLiteral("WAV recordings (*.wav)"));
    for (const QString &file : files)
        addRecording(file);
}

std::optional<TalkoffRequest> TalkoffPage::request(PlanError *error) const
{
    TalkoffRequest r;
    for (int i = 0; i < recordingList->count(); ++i)
        if (recordingList->item(i)->checkState() == Qt::Checked)
            r.speech << recordingList->item(i)->data(Qt::UserRole).toString();
    r.synthetic = syntheticCheck->isChecked();
    // The engine takes no recording for the packaged ones; here nothing checked means nothing.
    if (r.speech.isEmpty() && !r.synthetic) {
        *error = {QStringLiteral("speech"), QStringLiteral("{speech}: none is checked, and no synthetic speech either")};
        return std::nullopt;
    }
    return r;
}

QWidget *TalkoffPage::fieldWidget(const QString &field) const
{
    if (field == QLatin1String("speech"))
        return recordingList;
    if (field == QLatin1String("synthetic"))
        return syntheticCheck;
    return nullptr;
}

void TalkoffPage::loadSettings(const QSettings &s)
{
    // A list emptied by Remove comes back as the packaged speakers.
    if (const QStringList recordings = s.value(QStringLiteral("talkoff/recordings")).toStringList(); !recordings.isEmpty()) {
        recordingList->clear();
        for (const QString &path : recordings)
            addRecording(path);
    }
    const QStringList unchecked = s.value(QStringLiteral("talkoff/unchecked")).toStringList();
    for (int i = 0; i < recordingList->count(); ++i)
        if (unchecked.contains(recordingList->item(i)->data(Qt::UserRole).toString()))
            recordingList->item(i)->setCheckState(Qt::Unchecked);
    syntheticCheck->setChecked(s.value(QStringLiteral("talkoff/synthetic"), false).toBool());
}

void TalkoffPage::saveSettings(QSettings &s) const
{
    QStringList recordings;
    QStringList unchecked;
    for (int i = 0; i < recordingList->count(); ++i) {
        const QString path = recordingList->item(i)->data(Qt::UserRole).toString();
        recordings << path;
        if (recordingList->item(i)->checkState() != Qt::Checked)
            unchecked << path;
    }
    s.setValue(QStringLiteral("talkoff/recordings"), recordings);
    s.setValue(QStringLiteral("talkoff/unchecked"), unchecked);
    s.setValue(QStringLiteral("talkoff/synthetic"), syntheticCheck->isChecked());
}

} // namespace testwindow
