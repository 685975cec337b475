#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>

#include <array>
#include <optional>

// A one-row grid of fixed-width cells. It paints only its cells; circles
// exist once a refresh pass has drawn them, and are painted again from the
// last pass when the window is redrawn.
class TDrawGrid : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ColCount = 8;
    static constexpr int DefaultColWidth = 43;
    static constexpr int GridLineWidth = 1;

    // A pin that gave no answer: the circle's outline only.
    static inline const QColor NoColour = QColor();

    explicit TDrawGrid(QWidget *parent = nullptr);

    QRect CellRect(int col) const;
    // Draws the circle of one cell and shows it at once, even while the window thread is busy.
    void PaintCircle(int col, const QColor &fill);
    std::optional<QColor> circle(int col) const { return m_circles.at(col); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<std::optional<QColor>, ColCount> m_circles;
};
