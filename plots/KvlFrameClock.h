#pragma once

#include <functional>
#include <utility>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "kvlplots_export.h"

class CKvlComPlot;

// The clock the plots draw streamed data on: a plot that has new data asks for a frame, and at the next
// tick every plot that asked and is shown draws once, however many payloads came meanwhile. A plot not
// shown then is not drawn; it asks again when it is shown. The timer runs only while plots wait. One
// clock for the GUI thread (made on first use, a child of the application); GUI thread only.
class KVLPLOTS_EXPORT KvlFrameClock : public QObject
{
    Q_OBJECT
public:
    // Frames per second: 25, a rate at which a scrolling picture looks continuous.
    static constexpr int kFrameIntervalMs = 40;

    static KvlFrameClock *instance();

    // The plot draws at the next tick (once, however often it asks before it).
    void request(CKvlComPlot *plot);
    // Calls call at the next tick, before the plots draw, unless context is gone by then: for a widget
    // that follows what the plots hold, which would otherwise change (and repaint) with every payload.
    void requestCall(QObject *context, std::function<void()> call);
    // Ticks so far that drew at least one plot.
    int frames() const { return m_frames; }
    // Draws the waiting plots now (as a tick does).
    void tick();

private:
    explicit KvlFrameClock(QObject *parent);

    QTimer m_timer;
    std::vector<QPointer<CKvlComPlot>> m_waiting;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_calls;
    int m_frames = 0;
};
