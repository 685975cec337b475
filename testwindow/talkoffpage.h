#pragma once

// The Talk-off tab: the recordings dtmf-rig talkoff plays (the packaged speakers, each checked,
// and any the user adds) and its synthetic voices, as the engine's request; remembered by name.
//
//   TalkoffPage page;
//   page.addRecording(QStringLiteral("/tmp/talk.wav"));   // checked, after the packaged ones
//   const receiver::TalkoffRequest r = page.request();    // the checked recordings, in order

#include "receiver/plans.h"

#include <QWidget>

class QCheckBox;
class QListWidget;
class QPushButton;
class QSettings;

namespace testwindow {

class TalkoffPage : public QWidget
{
public:
    explicit TalkoffPage(QWidget *parent = nullptr);

    // The checked recordings and the synthetic voices; none when nothing would be played (with
    // the request's field at fault).
    std::optional<receiver::TalkoffRequest> request(receiver::PlanError *error) const;
    QWidget *fieldWidget(const QString &field) const;
    void addRecording(const QString &path);
    // Every recording checked or not.
    void checkAll(bool checked);
    void loadSettings(const QSettings &settings);
    void saveSettings(QSettings &settings) const;

    QListWidget *recordingList = nullptr;
    QPushButton *addButton = nullptr;
    QPushButton *removeButton = nullptr;
    QCheckBox *syntheticCheck = nullptr;

private:
    void addWithDialog();
    void fillPackaged();
};

} // namespace testwindow
