/*
 * Builds the form of settings for an error-rate run, turns its controls into an ErrorsRequest and
 * keeps their values in QSettings. The controls themselves hold the state: request and
 * saveSettings read them directly, and loadSettings writes them. Beside them the page keeps a copy
 * of the profile's name and error rate, set by showProfile. updateJudged combines that copy with
 * the check box to enable the rate field and word the label, so it has to run after either one
 * changes.
 */
#include "testwindow/errorspage.h"

#include "receiver/errorrate.h"
#include "tone/sequence.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QSpinBox>

namespace testwindow {

using namespace receiver;

namespace {

// Enough places for the smallest rate that can be asked for (1e-6 %).
constexpr int RateDecimals = 6;
// A data sheet's "better than 1 in 1 000" as the first figure offered.
constexpr double OfferedMaxRatePct = 0.1;

// A rate as short as its digits: 0.5 %, not 0.500000 %.
class RateSpin : public QDoubleSpinBox
{
public:
    // Formats with the full number of decimals, then cuts the tail: with six decimals, 0.5 becomes
    // 0.500000 and then 0.5, and 1 becomes 1.000000, then "1." and then 1. The value itself is not
    // rounded or changed.
    QString textFromValue(double value) const override
    {
        QString text = locale().toString(value, 'f', decimals());
        // Zeros are dropped only behind a decimal point; without this test, 100 shown with no
        // decimals would shrink to 1.
        if (text.contains(locale().decimalPoint())) {
            while (text.endsWith(QLatin1Char('0')))
                text.chop(1);
            if (text.endsWith(locale().decimalPoint()))
                text.chop(locale().decimalPoint().size());
        }
        return text;
    }
};

// Configures the spin box passed in and returns the same pointer, so that it can be created within
// the call and a RateSpin goes through the same path. Set the value afterwards: a spin box clamps
// it to the range and rounds it to the decimals in force at that moment.
QDoubleSpinBox *setUp(double low, double high, double step, int decimals, const QString &suffix,
                      QDoubleSpinBox *spin)
{
    spin->setRange(low, high);
    spin->setSingleStep(step);
    spin->setDecimals(decimals);
    spin->setSuffix(suffix);
    return spin;
}

// The object name is what findChild and style sheets go by; the accessible name is what a screen
// reader announces.
void name(QWidget *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

} // namespace

// The controls are created without a parent. Adding them to the form, which is installed on this
// page, gives them one, so the page deletes them with itself.
ErrorsPage::ErrorsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("errorsPage"));
    auto *form = new QFormLayout(this);
    digitsSpin = new QSpinBox;
    // The range comes before the value, since a new QSpinBox stops at 99 and would clamp a larger
    // default.
    digitsSpin->setRange(1, limits::MaxErrorDigits);
    digitsSpin->setValue(DefaultErrorDigits);
    name(digitsSpin, QStringLiteral("errorsDigitsSpin"), QStringLiteral("Digits to play"));
    toneSpin = setUp(limits::MinErrorToneMs, tone::MaxToneMs, 1, 1, QStringLiteral(" ms"), new QDoubleSpinBox);
    toneSpin->setValue(nominal::ToneMs);
    name(toneSpin, QStringLiteral("errorsToneSpin"), QStringLiteral("Digit tone length"));
    pauseSpin = setUp(0, tone::MaxPauseMs, 1, 1, QStringLiteral(" ms"), new QDoubleSpinBox);
    pauseSpin->setValue(nominal::PauseMs);
    name(pauseSpin, QStringLiteral("errorsPauseSpin"), QStringLiteral("Digit pause length"));
    levelSpin = setUp(limits::MinErrorLevelDbm0, 0, 1, 1, QStringLiteral(" dBm0"), new QDoubleSpinBox);
    levelSpin->setValue(nominal::LevelDbm0);
    name(levelSpin, QStringLiteral("errorsLevelSpin"), QStringLiteral("Digit level per component"));
    maxRateCheck = new QCheckBox(QStringLiteral("Pass at or &below:"));
    name(maxRateCheck, QStringLiteral("errorsMaxRateCheck"), QStringLiteral("Judge against a highest error rate"));
    // The offered rate is also the step: the arrows move by 0.1 %, while a finer rate such as
    // 0.000001 % has to be typed.
    maxRateSpin = setUp(MinErrorRatePct, MaxErrorRatePct, OfferedMaxRatePct, RateDecimals, QStringLiteral(" %"),
                             new RateSpin);
    maxRateSpin->setValue(OfferedMaxRatePct);
    name(maxRateSpin, QStringLiteral("errorsMaxRateSpin"), QStringLiteral("Highest error rate, %"));
    judgedLabel = new QLabel;
    judgedLabel->setObjectName(QStringLiteral("errorsJudgedLabel"));
    judgedLabel->setWordWrap(true);

    const auto row = [&](const QString &text, QWidget *field) {
        auto *label = new QLabel(text);
        label->setBuddy(field);
        form->addRow(label, field);
    };
    row(QStringLiteral("D&igits:"), digitsSpin);
    row(QStringLiteral("To&ne:"), toneSpin);
    row(QStringLiteral("Pause &length:"), pauseSpin);
    row(QStringLiteral("Le&vel:"), levelSpin);
    // The check box takes the label's place in this row and brings its own key. The stretch takes
    // up the spare width, so that the rate field isn't drawn out across the row.
    auto *rate = new QHBoxLayout;
    rate->addWidget(maxRateSpin);
    rate->addStretch(1);
    form->addRow(maxRateCheck, rate);
    form->addRow(judgedLabel);
    // toggled also fires when loadSettings changes the box, so the label follows restored settings
    // without a further call.
    connect(maxRateCheck, &QCheckBox::toggled, this, [this] { updateJudged(); });
    // The box starts unticked and has sent no signal yet, so the first text and the disabled rate
    // field come from this call.
    updateJudged();
}

// The rate goes over in percent, as shown. With the box unticked, the highest rate and its source
// keep the defaults of ErrorsRequest, even though the disabled field still holds a number.
ErrorsRequest ErrorsPage::request() const
{
    ErrorsRequest r;
    r.digits = digitsSpin->value();
    r.toneMs = toneSpin->value();
    r.pauseMs = pauseSpin->value();
    r.levelDbm0 = levelSpin->value();
    if (maxRateCheck->isChecked()) {
        r.maxErrorRate = maxRateSpin->value();
        r.maxErrorRateSource = QStringLiteral("the window's highest error rate");
    }
    return r;
}

// The names compared here are the ErrorsRequest members that request fills; a renamed member needs
// its string changed too. An unknown name gives a null pointer, which the caller has to expect.
QWidget *ErrorsPage::fieldWidget(const QString &field) const
{
    if (field == QLatin1String("digits"))
        return digitsSpin;
    if (field == QLatin1String("toneMs"))
        return toneSpin;
    if (field == QLatin1String("pauseMs"))
        return pauseSpin;
    if (field == QLatin1String("levelDbm0"))
        return levelSpin;
    if (field == QLatin1String("maxErrorRate"))
        return maxRateSpin;
    return nullptr;
}

// Copies what the label needs, so the profile need not outlive the call. A profile without the
// figure clears the rate left by the one before it.
void ErrorsPage::showProfile(const Profile &profile)
{
    m_profileName = profileLabel(profile);
    m_profileRatePct = profile.errorRateMaxPct ? std::optional<double>(profile.errorRateMaxPct->value) : std::nullopt;
    updateJudged();
}

// The ticked box wins over the profile's rate, and the profile's rate over no verdict. With the
// box unticked and a profile rate of 0.1, the label ends in "0.1 %."; a rate of 0 still counts as
// stated, because the optional is tested and not its value.
void ErrorsPage::updateJudged()
{
    maxRateSpin->setEnabled(maxRateCheck->isChecked());
    // As dtmf-rig errors without --max-error-rate: the profile's figure, or no verdict.
    if (maxRateCheck->isChecked())
        judgedLabel->setText(QStringLiteral("Passes when the 95 % interval's top lies at or under it."));
    else if (m_profileRatePct)
        judgedLabel->setText(QStringLiteral("Judged against %1's %2 %.").arg(m_profileName).arg(*m_profileRatePct));
    else
        judgedLabel->setText(QStringLiteral("Not judged: %1 states no highest error rate.")
                                 .arg(m_profileName.isEmpty() ? QStringLiteral("the profile") : m_profileName));
}

// Each missing key falls back to the control's present value, so a first start keeps the defaults.
// The spin boxes clamp what they are given: a stored digit count of 0, or text that is no number
// and so converts to 0, becomes 1.
void ErrorsPage::loadSettings(const QSettings &s)
{
    digitsSpin->setValue(s.value(QStringLiteral("errors/digits"), digitsSpin->value()).toInt());
    toneSpin->setValue(s.value(QStringLiteral("errors/toneMs"), toneSpin->value()).toDouble());
    pauseSpin->setValue(s.value(QStringLiteral("errors/pauseMs"), pauseSpin->value()).toDouble());
    levelSpin->setValue(s.value(QStringLiteral("errors/levelDbm0"), levelSpin->value()).toDouble());
    maxRateCheck->setChecked(s.value(QStringLiteral("errors/judge"), maxRateCheck->isChecked()).toBool());
    maxRateSpin->setValue(s.value(QStringLiteral("errors/maxRatePct"), maxRateSpin->value()).toDouble());
}

// The keys have to match those in loadSettings. The rate is stored even while the box is unticked,
// so that ticking it in a later session brings back the last number.
void ErrorsPage::saveSettings(QSettings &s) const
{
    s.setValue(QStringLiteral("errors/digits"), digitsSpin->value());
    s.setValue(QStringLiteral("errors/toneMs"), toneSpin->value());
    s.setValue(QStringLiteral("errors/pauseMs"), pauseSpin->value());
    s.setValue(QStringLiteral("errors/levelDbm0"), levelSpin->value());
    s.setValue(QStringLiteral("errors/judge"), maxRateCheck->isChecked());
    s.setValue(QStringLiteral("errors/maxRatePct"), maxRateSpin->value());
}

} // namespace testwindow
