#include "plots/KvlFrameClock.h"

#include <QCoreApplication>

#include "plots/CKvlComPlot.h"

KvlFrameClock::KvlFrameClock(QObject *parent)
    : QObject(parent)
{
    m_timer.setInterval(kFrameIntervalMs);
    // A precise timer: a coarse one may slip a frame by up to 5 % and bunch two frames together.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &KvlFrameClock::tick);
}

KvlFrameClock *KvlFrameClock::instance()
{
    static QPointer<KvlFrameClock> clock;
    if (!clock)
        clock = new KvlFrameClock(QCoreApplication::instance());
    return clock;
}

void KvlFrameClock::request(CKvlComPlot *plot)
{
    m_waiting.emplace_back(plot);
    if (!m_timer.isActive())
        m_timer.start();
}

void KvlFrameClock::requestCall(QObject *context, std::function<void()> call)
{
    m_calls.emplace_back(context, std::move(call));
    if (!m_timer.isActive())
        m_timer.start();
}

void KvlFrameClock::tick()
{
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> calls;
    calls.swap(m_calls);
    for (const auto &[context, call] : calls) {
        if (context)
            call();
    }
    // A plot drawing now may ask for the next frame: it goes to a fresh list.
    std::vector<QPointer<CKvlComPlot>> waiting;
    waiting.swap(m_waiting);
    bool drew = false;
    for (const QPointer<CKvlComPlot> &plot : waiting) {
        if (plot)
            drew = plot->drawFrame() || drew;
    }
    if (drew)
        ++m_frames;
    if (m_waiting.empty() && m_calls.empty())
        m_timer.stop();
}
