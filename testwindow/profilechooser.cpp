#include "testwindow/profilechooser.h"

#include "testwindow/profilefiguresdialog.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStandardPaths>

namespace testwindow {

using namespace receiver;

namespace {

// Enough of a profile's label to tell the built-in ones apart beside the two buttons.
constexpr int LeastShownCharacters = 16;

} // namespace

ProfileChooser::ProfileChooser(QWidget *parent) : QWidget(parent)
{
    combo = new QComboBox;
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->setObjectName(QStringLiteral("profileCombo"));
    combo->setAccessibleName(QStringLiteral("Receiver profile"));
    for (const Profile &p : builtInProfiles())
        combo->addItem(QStringLiteral("%1 — %2").arg(p.name, p.title), p.name);
    // A file's label is long: the list takes the width the settings column gives it, no more.
    combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo->setMinimumContentsLength(LeastShownCharacters);
    // A label begins with the profile's name: that part shows where the list is narrow.
    connect(combo, &QComboBox::currentIndexChanged, this, [this] {
        combo->lineEdit()->setCursorPosition(0);
        emit changed();
    });
    combo->setCurrentIndex(combo->findData(QLatin1String(DefaultProfileName)));

    // Every letter of "Browse" is another control's key: the usual Open key instead.
    browseButton = new QPushButton(QStringLiteral("Browse…"));
    browseButton->setObjectName(QStringLiteral("browseProfileButton"));
    browseButton->setAccessibleName(QStringLiteral("Choose a profile file"));
    browseButton->setToolTip(QStringLiteral("Choose a profile file (%1)")
                                 .arg(QKeySequence(QKeySequence::Open).toString(QKeySequence::NativeText)));
    connect(browseButton, &QPushButton::clicked, this, &ProfileChooser::browse);
    browseShortcut = new QShortcut(QKeySequence::Open, this, this, &ProfileChooser::browse, Qt::WindowShortcut);
    figuresButton = new QPushButton(QStringLiteral("&Figures…"));
    figuresButton->setObjectName(QStringLiteral("profileFiguresButton"));
    figuresButton->setAccessibleName(QStringLiteral("The profile's figures"));
    connect(figuresButton, &QPushButton::clicked, this, &ProfileChooser::showFigures);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(combo, 1);
    layout->addWidget(browseButton);
    layout->addWidget(figuresButton);
    setFocusProxy(combo);
}

std::optional<Profile> ProfileChooser::current(QString *error) const
{
    return findProfile(remembered(), error);
}

QString ProfileChooser::remembered() const
{
    const QString typed = combo->currentText().trimmed();
    const int listed = combo->findText(typed);
    return listed >= 0 ? combo->itemData(listed).toString() : typed;
}

bool ProfileChooser::addFile(const QString &path, QString *error)
{
    const QFileInfo file(path);
    if (!file.isFile()) {
        *error = QStringLiteral("Profile %1: no such file").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Absolute, so that a file named like a built-in profile is still read as the file.
    const std::optional<Profile> profile = findProfile(file.absoluteFilePath(), error);
    if (!profile)
        return false;
    // A file read again takes the place of its old entry: its figures may have changed.
    const int old = combo->findData(profile->file);
    if (old >= 0)
        combo->removeItem(old);
    combo->addItem(profileLabel(*profile), profile->file);
    combo->setCurrentIndex(combo->count() - 1);
    return true;
}

void ProfileChooser::restore(const QString &nameOrPath)
{
    if (nameOrPath.isEmpty())
        return;
    if (const int listed = combo->findData(nameOrPath); listed >= 0) {
        combo->setCurrentIndex(listed);
        combo->lineEdit()->setCursorPosition(0);
        return;
    }
    // A file that no longer reads stays typed in: Start then says what is wrong with it.
    QString error;
    if (!addFile(nameOrPath, &error))
        combo->setEditText(nameOrPath);
}

void ProfileChooser::browse()
{
    QString folder = QFileInfo(remembered()).absolutePath();
    if (!QFileInfo(remembered()).isFile())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Qt's own dialog, the same on every system, as the window's other file dialogs.
    QFileDialog dialog(this, QStringLiteral("Choose a profile file"), folder,
                       QStringLiteral("Profiles (*.json);;All files (*)"));
    dialog.setObjectName(QStringLiteral("profileFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString error;
    if (!addFile(dialog.selectedFiles().first(), &error))
        message(QStringLiteral("%1.\n\nThe profile chosen before is kept.").arg(error));
}

void ProfileChooser::showFigures()
{
    QString error;
    const std::optional<Profile> profile = current(&error);
    if (!profile) {
        message(error);
        return;
    }
    ProfileFiguresDialog dialog(*profile, this);
    dialog.exec();
}

void ProfileChooser::showEvent(QShowEvent *event)
{
    // The combo box sets its text again as it is first shown, the cursor at the end.
    combo->lineEdit()->setCursorPosition(0);
    QWidget::showEvent(event);
}

void ProfileChooser::message(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, window()->windowTitle(), text, QMessageBox::Ok, this);
    box.setObjectName(QStringLiteral("messageBox"));
    box.exec();
}

} // namespace testwindow
