#pragma once

#include "receiver/suite.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <optional>

// The impairment options of play, test, sweep and errors, one table for all of them:
// --snr-db or --noise-dbm0, --dial-tone HZ[+HZ]:DBM0, --third-tone HZ:DBM0, --mix FILE:DBM0, --seed.
namespace rig {

QList<QCommandLineOption> impairmentOptions();

// What the options ask for; a mix is named, for the engine to read (receiver::loadMix).
// Nothing set gives empty impairments.
std::optional<receiver::Impairments> parseImpairments(const QCommandLineParser &parser, QString *error);

// "350+440:-7" into its frequencies and level; none when it is not of that shape.
std::optional<QVector<receiver::SteadyComponent>> parseSteadyTones(const QString &text);

} // namespace rig
