#pragma once

// The receiver profile: a built-in one, a user's JSON file added by Browse… (read and checked
// as it is chosen, so that a bad file is refused there and not at Start), or a path typed in.
// Figures… lists the chosen profile's figures.
//
//   auto *chooser = new ProfileChooser;
//   chooser->restore(settings.value("setup/profile").toString());
//   const std::optional<receiver::Profile> p = chooser->current(&error);

#include "receiver/profile.h"

#include <QString>
#include <QWidget>

#include <optional>

class QComboBox;
class QPushButton;
class QShortcut;

namespace testwindow {

class ProfileChooser : public QWidget
{
    Q_OBJECT

public:
    explicit ProfileChooser(QWidget *parent = nullptr);

    // The profile chosen or typed (a built-in's name or a JSON file).
    std::optional<receiver::Profile> current(QString *error) const;
    // Reads the file's profile, adds it to the choice as profileLabel shows it and chooses it;
    // false with the engine's reason, the choice as it was, when the file is bad.
    bool addFile(const QString &path, QString *error);
    // What the settings keep: a built-in's name or a file's path, or the text typed.
    QString remembered() const;
    // A name or path remembered: a file is read again, and typed in when it no longer reads.
    void restore(const QString &nameOrPath);

    // Through the file dialog; a bad file is refused in a box that names it.
    void browse();
    void showFigures();

    QComboBox *combo = nullptr;
    QPushButton *browseButton = nullptr;
    QShortcut *browseShortcut = nullptr;  // Ctrl+O
    QPushButton *figuresButton = nullptr;

signals:
    void changed();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void message(const QString &text);
};

} // namespace testwindow
