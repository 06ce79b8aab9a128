// Spectrum loggers made from the job's log settings and stamped with who recorded, for a device's chain
// (TarnJobControllerChain.cpp), a replayed file or the noise filter; the failures of every logger told to
// the user; and local recording of waveforms and spectra switched on and off while the job runs.
//
// A logger takes no lock: every call reaches it in its own thread. The adapters' data therefore arrive
// queued, and a stop is queued behind the data already sent, so that nothing recorded is lost or
// written twice.

#include <QMessageBox>
#include <QMetaObject>
#include <QTimer>

#include <functional>

#include "hyiface/protocol/HylDataCollectCmd.h"
#include "qtcommon/logging/KvlEpochLogger.h"
#include "qtcommon/logging/KvlSpecLogger.h"
#include "qtcommon/logging/KvlWavLogger.h"
#include "qtgui/job/TarnDeviceChain.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "qtgui/job/TarnJobControllerWiring.h"
#include "qtgui/widgets/BoxLater.h"

namespace {

constexpr int kLocalRecStopDelayMs = 10;
constexpr uint16_t kSensorResetDurationS = 3;

// What a logger of the role records, as the user is told it stopped.
QString recordingOf(TarnDeviceChain::Role role)
{
    switch (role) {
    case TarnDeviceChain::WavLogger:
        return QStringLiteral("WAV recording");
    case TarnDeviceChain::EpochLogger:
        return QStringLiteral("epoch message recording");
    case TarnDeviceChain::SelLogger:
        return QStringLiteral("sound exposure recording");
    case TarnDeviceChain::ImpLogger:
        return QStringLiteral("impulse recording");
    case TarnDeviceChain::ClickLogger:
        return QStringLiteral("click recording");
    case TarnDeviceChain::SensLogger:
        return QStringLiteral("sensor recording");
    default:
        return QStringLiteral("spectrum recording");
    }
}

// Ends the logger's current files kLocalRecStopDelayMs after the switch-off. The stop is queued in the
// logger's thread behind every payload already on its way, so a payload sent before the switch-off is
// written before the file closes. The delay runs in the logger's own thread: a timer waiting there goes
// with the logger, or with the thread should the controller end it first.
template<class Logger>
void stopLoggingSoon(Logger *logger)
{
    QMetaObject::invokeMethod(
        logger,
        [logger] {
            QTimer::singleShot(kLocalRecStopDelayMs, logger, [logger] {
                QMetaObject::invokeMethod(logger, &Logger::stopLogging, Qt::QueuedConnection);
            });
        },
        Qt::QueuedConnection);
}

// Data connections of a logger to its adapter, queued into the logger's thread. Switching on again
// keeps the connections it finds: disconnecting and connecting anew would lose what the adapter
// emits in between. A logger that takes the adapter's deliveries takes headers and data from them, a
// pass of decoding in one call, in place of the two slots. Returns the connections a switch-on made.
template<class Logger, class HeaderSlot, class DataSlot>
QList<QMetaObject::Connection> switchLoggerData(const HylStreamAdapter *adapter, Logger *logger,
                                                HeaderSlot onHeader, DataSlot onData, bool on)
{
    constexpr auto kOnce = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    QList<QMetaObject::Connection> made;
    if constexpr (requires { &Logger::handleDelivery; }) {
        if (on)
            made << QObject::connect(adapter, &HylStreamAdapter::streamDelivered, logger,
                                     &Logger::handleDelivery, kOnce);
        else
            QObject::disconnect(adapter, &HylStreamAdapter::streamDelivered, logger, &Logger::handleDelivery);
    } else if (on) {
        made << QObject::connect(adapter, &HylStreamAdapter::eventHeader, logger, onHeader, kOnce);
        made << QObject::connect(adapter, &HylStreamAdapter::streamDataReady, logger, onData, kOnce);
    } else {
        QObject::disconnect(adapter, &HylStreamAdapter::eventHeader, logger, onHeader);
        QObject::disconnect(adapter, &HylStreamAdapter::streamDataReady, logger, onData);
    }
    made.removeIf([](const QMetaObject::Connection &c) { return !c; });
    return made;
}

// Switches a logger's recording from its adapter, and on a switch-off ends its files. An adapter fed
// by the command channel's data-collect answers is switched in its own thread, behind the answers the
// channel handed it before the switch: an answer the program received before a stop still reaches the
// file, one received after it does not. Switching on goes the same way, so that it never overtakes an
// earlier switch-off. Any other adapter reads its own stream and is switched at once: nothing it sends
// after a stop is recorded. The connections a switch-on makes go to keep, wherever it was made.
template<class Logger, class HeaderSlot, class DataSlot>
void switchLogger(HylStreamAdapter *adapter, Logger *logger, HeaderSlot onHeader, DataSlot onData, bool on,
                  bool polled, std::function<void(QList<QMetaObject::Connection>)> keep)
{
    const auto doSwitch = [adapter, logger, onHeader, onData, on, keep] {
        QList<QMetaObject::Connection> made = switchLoggerData(adapter, logger, onHeader, onData, on);
        if (!on)
            stopLoggingSoon(logger);
        if (!made.isEmpty())
            keep(std::move(made));
    };
    if (polled)
        QMetaObject::invokeMethod(adapter, doSwitch, Qt::QueuedConnection);
    else
        doSwitch();
}

} // namespace

// A spectrum logger of a device: made for the job's spectrum log settings and stamped with who recorded.
KvlSpecLogger *TarnJobController::createSpecLogger(const HylDeviceId &devId, std::shared_ptr<TarnJob> job)
{
    if (!job)
        return nullptr;
    CLogSettings &log = job->logSettings();
    auto *logger = new KvlSpecLogger(int(log.logFftLength()) * 60, log.fftOutputDir(),
                                     log.fftPrefix() + QString::number(devId.serialNo()));
    setParamsSpecLogger(logger, devId);
    reportFailures(logger, devId, TarnDeviceChain::SpecLogger);
    if (job->jobSettings().contains(devId))
        if (const TarnDeviceSettings *settings = job->jobDevSettings(devId))
            logger->calcMaxNumRecs(*settings, int(log.logFftLength()));
    return logger;
}

void TarnJobController::setParamsSpecLogger(KvlSpecLogger *logger, const HylDeviceId &devId)
{
    if (logger)
        TarnDeviceChain::stampLogger(*logger, devId, (m_job ? m_job : m_fileJob).get());
}

void TarnJobController::reportFailures(KvlWavLogger *logger, const HylDeviceId &devId)
{
    connect(
        logger, &KvlWavLogger::loggingFailed, this,
        [this, devId](const QString &message) {
            reportLoggingFailure(devId, TarnDeviceChain::WavLogger, message);
        },
        Qt::QueuedConnection);
}

void TarnJobController::reportFailures(KvlSpecLogger *logger, const HylDeviceId &devId,
                                       TarnDeviceChain::Role role)
{
    connect(
        logger, &KvlSpecLogger::loggingFailed, this,
        [this, devId, role](const QString &message) { reportLoggingFailure(devId, role, message); },
        Qt::QueuedConnection);
}

void TarnJobController::reportFailures(KvlEpochLogger *logger, const HylDeviceId &devId)
{
    connect(
        logger, &KvlEpochLogger::loggingFailed, this,
        [this, devId](const QString &message) {
            reportLoggingFailure(devId, TarnDeviceChain::EpochLogger, message);
        },
        Qt::QueuedConnection);
}

void TarnJobController::reportLoggingFailure(const HylDeviceId &devId, TarnDeviceChain::Role role,
                                             const QString &message)
{
    // A logger's text is what failed, if it says, and the advice as its last line.
    QStringList lines = message.split(u'\n');
    const QString advice = lines.takeLast().trimmed();
    lines.removeAll(QString());
    const QString stopped
        = recordingOf(role) + QStringLiteral(" stopped")
          + (lines.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + lines.join(u' '));
    const QString failure = QString::fromStdString(devId.friendlyName()) + QStringLiteral(": ") + stopped;
    KVL_WARNING("logging", devId.friendlyName()) << stopped.toStdString() << ' ' << advice.toStdString();
    emit signalErrorMes(failure.toStdString());
    m_loggingFailures.append(failure);
    if (!advice.isEmpty() && !m_loggingAdvice.contains(advice))
        m_loggingAdvice.append(advice);
    const QString text = m_loggingFailures.join(u'\n') + QStringLiteral("\n\n") + m_loggingAdvice.join(u'\n');
    if (m_loggingBox) {
        m_loggingBox->setText(text);
        return;
    }
    if (!m_ownWarningBox) {
        m_loggingFailures.clear();
        m_loggingAdvice.clear();
        postWarning(QStringLiteral("Warning!"), text);
        return;
    }
    auto *box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Warning!"), text, QMessageBox::Ok);
    m_loggingBox = box;
    // What the box listed is told: the next failure starts a box of its own.
    showBoxLater(box, this, [this](int) {
        m_loggingFailures.clear();
        m_loggingAdvice.clear();
    });
}

std::function<void(QList<QMetaObject::Connection>)> TarnJobController::keptByChain(const HylDeviceId &devId)
{
    // A feed made in an adapter's thread is handed to the GUI thread, which alone touches the chains; a
    // chain that has ended meanwhile leaves nothing for it to feed.
    return [this, devId](QList<QMetaObject::Connection> made) {
        QMetaObject::invokeMethod(this, [this, devId, made = std::move(made)] {
            const auto chain = m_wiring->chains.find(devId);
            if (chain != m_wiring->chains.end()) {
                chain->second->keep(made);
                return;
            }
            for (const QMetaObject::Connection &connection : made)
                QObject::disconnect(connection);
        });
    };
}

void TarnJobController::setLocalRecEnabled(HylStreamType type, bool enabled)
{
    if (type == HylStreamWaveform) {
        for (auto it = wavStreamers().cbegin(); it != wavStreamers().cend(); ++it) {
            const HylDeviceId &devId = it.key();
            HylStreamAdapter *adapter = it.value();
            KvlWavLogger *logger = wavLoggers().value(devId);
            if (!adapter || !logger)
                continue;
            HylStreamAdapter *sensors = sensStreamers().value(devId);
            switchLogger(adapter, logger, &KvlWavLogger::handleWavEventHdr, &KvlWavLogger::handleWavData,
                         enabled, (getScanMask(devId) & HYL_SCAN_WAVE) != 0, keptByChain(devId));
            if (enabled) {
                if (sensors && sensors->streamType() == HylStreamSensor
                    && !(sensors->containSensType(HylSensAccelMag) && sensors->duration() == 0))
                    sensorsStreamStart(sensors, devId, 0, m_reqSensorData);
                continue;
            }
            if (sensors) {
                if (sensors->isStreaming()
                    && !(sensors->containSensType(HylSensTriggers)
                         && sensors->duration() == kSensorResetDurationS))
                    emit stopSensorsStreamsDevId(devId);
                sensorsStreamReset(sensors, devId, kSensorResetDurationS, m_reqSensorData);
            }
        }
    } else if (type == HylStreamSpectrum) {
        for (auto it = fftStreamers().cbegin(); it != fftStreamers().cend(); ++it) {
            HylStreamAdapter *adapter = it.value();
            if (!adapter)
                continue;
            const bool polled = (getScanMask(it.key()) & HYL_SCAN_SPECTRUM) != 0;
            for (const HylDeviceId &served : it.key().membersOrSelf()) {
                KvlSpecLogger *logger = specLoggers().value(served);
                if (!logger)
                    continue;
                switchLogger(adapter, logger, &KvlSpecLogger::handleEventHdr, &KvlSpecLogger::handleData,
                             enabled, polled, keptByChain(served));
            }
        }
    } else {
        return;
    }
    emit localRecordToggled(type, enabled);
}
