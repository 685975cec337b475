#pragma once

#include <QString>

// Port names longer than any real one are shortened in the middle, so that a
// message about them still fits on the screen.
inline constexpr int PortNameShownInFull = 64;
QString portNameForMessage(const QString &name);
