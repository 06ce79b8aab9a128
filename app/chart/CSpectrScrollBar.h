#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QColor>
#include <QDateTime>
#include <QPalette>
#include <QPointer>
#include <QRect>
#include <QScrollBar>
#include <QSize>
#include <QStyle>

#include "tarn2app_export.h"

class QDoubleSpinBox;

// Scroll bar through the data the plots keep while streaming is paused, paired with a spin box showing
// the same position in seconds. The bar counts steps back from the newest data (0, at the right end: the
// appearance is inverted); the spin box counts seconds forward from the oldest data. Either moves the
// other: spin = (bar maximum - bar value) × step, bar = truncation of (bar maximum - spin / step + 0.4999),
// and neither echoes the other. The range grows with the records up to 7200 s of data. The spin box is a
// child of the bar's parent, placed beside the bar by the page. GUI thread only.
class TARN2APP_EXPORT CSpectrScrollBar : public QScrollBar
{
public:
    static constexpr double kMaxSeconds = 7200.0;

    explicit CSpectrScrollBar(QWidget *parent = nullptr);
    CSpectrScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);
    ~CSpectrScrollBar() override;

    // Seconds per bar step. Zero, a negative or a non-finite step is refused and the last valid one kept:
    // the chart model's record interval is 0 while nothing is accumulated.
    void setStep(double seconds);
    double step() const { return m_step; }
    void resetRange();
    // Grows the range to count steps while that spans at most 7200 s; with follow the view goes to the
    // newest data (or to 7200 s when the range is already full).
    void growRange(int count, bool follow);
    // growRange(count, true) at the next frame of the plots' clock, with the ranges of every count given
    // until then: the bar and the spin box then change (and repaint) once a frame, not once a record, and
    // end as the calls one by one would leave them. Any other change of the ranges applies what waits
    // first (a reset drops it).
    void growRangeLater(int count);
    void setRangeMinimum(double minimum);
    void setRangeMaximum(double maximum, bool spinBoxToo);
    // Takes the spin box, resets both ranges and sizes the spin box by the screen and the bar.
    void setSpinBox(QDoubleSpinBox *spinBox);
    QDoubleSpinBox *spinBox() const { return m_spinBox; }
    int stepsFromStart() const;
    double spinValue() const;
    double spinMaximum() const;
    void setLastTime(int64_t seconds) { m_lastTime = seconds; }
    void setLastTime(const QDateTime &time) { m_lastTime = time.toSecsSinceEpoch(); }
    int64_t lastTime() const { return m_lastTime; }
    void setOrigin(double origin) { m_origin = origin; }
    void setOrigin(const QDateTime &time) { m_origin = double(time.toSecsSinceEpoch()); }
    double origin() const { return m_origin; }
    // Origin at the spin box maximum, negated while paused with data (then the next range maximum with
    // the spin box becomes the origin).
    void resetOrigin(bool paused);
    // Scroll position for a plot whose own latest time is latest.
    double scrollTime(double latest) const;
    void setVisible(bool visible) override;

    // Spin box size: 4 % of the screen width, at least 90; 70 % of the bar height, at least 26.
    static QSize spinBoxSize(int screenWidth, int barHeight);

    // The colours the bar is drawn in, from a palette.
    struct Colours
    {
        QColor groove;
        QColor handle;  // also the arrows' buttons
        QColor pressed; // a pressed handle or arrow button
        QColor outline;
        QColor pressedOutline;
        QColor arrow;
    };
    static Colours colours(const QPalette &palette, bool enabled);

protected:
    // A change of the range or the value repaints the bar only when it moves something drawn: while the
    // data grows for hours the handle soon stands still at its shortest, and a repaint per frame of a bar
    // (and of the page under it, which it does not cover) that looks the same costs more than a plot.
    void sliderChange(SliderChange change) override;
    // Drawn flat, in the palette's colours (of the disabled group while disabled): the parts lie where
    // the style puts them, so dragging, clicking and the wheel work as the style's own bar does.
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // What a style draws of the bar that the range and the value decide: where each part lies, and
    // whether the value stands at an end or the range is empty.
    // Parts: the handle, the pages before and after it, the arrows and the groove.
    static constexpr std::size_t kHandle = 0;
    static constexpr std::ptrdiff_t kFixedParts = 3; // the parts from here on do not move with the value
    struct Look
    {
        std::array<QRect, 6> parts;
        bool atMinimum = false;
        bool atMaximum = false;
        bool empty = false;
        QStyle::State state;
        bool operator==(const Look &other) const = default;
        bool sameButHandle(const Look &other) const;
    };
    Look look() const;

    void connectSpinBox();
    void resetRanges();
    void applyGrowth();

    // What growRangeLater keeps until the frame: the largest count within 7200 s, -1 for none, and
    // whether a count beyond them came.
    int m_laterCount = -1;
    bool m_laterBeyond = false;
    bool m_laterQueued = false;

    // The look of the last paint; none until the first.
    std::optional<Look> m_painted;
    // The part the left button went down on, drawn pressed until it comes up.
    QStyle::SubControl m_pressed = QStyle::SC_None;

    QPointer<QDoubleSpinBox> m_spinBox;
    double m_step = 1.0;
    int64_t m_lastTime = 0;
    double m_origin = 0.0;
};
