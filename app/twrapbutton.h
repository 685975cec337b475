#pragma once

#include <QPushButton>

// A push button whose caption wraps onto several lines; text() stays the whole caption.
class TWrapButton : public QPushButton
{
    Q_OBJECT

public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override;
};
