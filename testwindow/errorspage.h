#pragma once

// The Errors tab: dtmf-rig errors' settings (how many seeded random digits, their tone, pause and
// level, the highest error rate that passes) as the engine's request, and remembered by name.
//
//   ErrorsPage page;
//   page.showProfile(profile);                   // what an unchecked highest rate falls back to
//   const receiver::ErrorsRequest r = page.request();

#include "receiver/plans.h"
#include "receiver/profile.h"

#include <QWidget>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QSettings;
class QSpinBox;

namespace testwindow {

class ErrorsPage : public QWidget
{
public:
    explicit ErrorsPage(QWidget *parent = nullptr);

    receiver::ErrorsRequest request() const;
    // The control that sets a request's field; none for a field of another page.
    QWidget *fieldWidget(const QString &field) const;
    // Says what the run is judged against while no highest rate is given.
    void showProfile(const receiver::Profile &profile);
    void loadSettings(const QSettings &settings);
    void saveSettings(QSettings &settings) const;

    QSpinBox *digitsSpin = nullptr;
    QDoubleSpinBox *toneSpin = nullptr;
    QDoubleSpinBox *pauseSpin = nullptr;
    QDoubleSpinBox *levelSpin = nullptr;
    QCheckBox *maxRateCheck = nullptr;
    QDoubleSpinBox *maxRateSpin = nullptr;
    QLabel *judgedLabel = nullptr;

private:
    void updateJudged();

    std::optional<double> m_profileRatePct;
    QString m_profileName;
};

} // namespace testwindow
