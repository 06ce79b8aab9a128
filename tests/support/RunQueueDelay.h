#pragma once

#include <QDir>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

// How long the threads of this process have waited, runnable, for a CPU that the machine gave to others
// (the run-queue delay of each thread in /proc/self/task/*/schedstat, on Linux). A test that checks a pace
// takes it off the wall time it measures, so that a loaded machine does not count against the program,
// while an idle one leaves the check as tight as it stands. Sampled from a thread of its own every 20 ms
// from construction on: a thread that ends between two samples loses at most one period of its delay.
// Where the statistics cannot be read it stays 0.
class RunQueueDelay
{
public:
    RunQueueDelay()
    {
        sample(true);
        m_sampler = std::thread([this] {
            {
                const QMutexLocker held(&m_lock);
                m_own = QString::number(gettid());
            }
            while (!m_stop.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                sample(false);
            }
        });
    }
    ~RunQueueDelay()
    {
        m_stop = true;
        m_sampler.join();
    }
    RunQueueDelay(const RunQueueDelay &) = delete;
    RunQueueDelay &operator=(const RunQueueDelay &) = delete;

    // The delay since construction, summed over the threads, in milliseconds (sampled now).
    qint64 ms()
    {
        sample(false);
        const QMutexLocker held(&m_lock);
        qint64 ns = m_closedNs;
        for (const Seen &seen : std::as_const(m_seen))
            ns += seen.last - seen.first;
        return ns / 1000000;
    }

private:
    struct Seen
    {
        qint64 first = 0;
        qint64 last = 0;
    };

    void sample(bool atStart)
    {
        const QStringList tasks
            = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        const QMutexLocker held(&m_lock);
        for (const QString &task : tasks) {
            // The sampler's own waits are not the program's.
            if (task == m_own)
                continue;
            QFile stat(QStringLiteral("/proc/self/task/%1/schedstat").arg(task));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // "<time on a CPU> <time waiting on a run queue> <time slices>", in nanoseconds.
            const QList<QByteArray> fields = stat.readAll().simplified().split(' ');
            bool ok = false;
            const qint64 waited = fields.size() >= 2 ? fields.at(1).toLongLong(&ok) : 0;
            if (!ok)
                continue;
            const auto it = m_seen.find(task);
            if (it == m_seen.end()) {
                // A thread already there counts from now; one made since, from its start.
                m_seen.insert(task, Seen{atStart ? waited : 0, waited});
            } else if (waited < it->last) {
                // Its id was taken by a thread made since.
                m_closedNs += it->last - it->first;
                *it = Seen{0, waited};
            } else {
                it->last = waited;
            }
        }
    }

    QMutex m_lock;
    QMap<QString, Seen> m_seen;
    QString m_own; // the sampler's thread id
    qint64 m_closedNs = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
};
