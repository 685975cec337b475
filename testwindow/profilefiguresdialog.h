#pragma once

// A profile's figures as `dtmf-rig profiles` lists them (receiver::figureRows): each figure with
// its value and unit, or "not stated", and its source; what the profile leaves untested below.
//
//   ProfileFiguresDialog dialog(profile, this);
//   dialog.exec();

#include "receiver/profile.h"

#include <QDialog>

class QLabel;
class QTableWidget;

namespace testwindow {

class ProfileFiguresDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProfileFiguresDialog(const receiver::Profile &profile, QWidget *parent = nullptr);

    QLabel *heading = nullptr;
    QTableWidget *table = nullptr;
    QLabel *untested = nullptr;
};

} // namespace testwindow
