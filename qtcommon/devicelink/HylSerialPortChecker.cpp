/*
 * Probes one serial port by sending an enquiry at one baud rate after another until a device
 * answers or the rates run out. Opening the port triggers the first enquiry. From then on the
 * adapter's signals and two single-shot timers drive the scan, one timer limiting the write and
 * the other the wait for an answer. A scan that runs to its end reports once, with enquireResponse
 * or noDeviceResponse. The finished flag is never cleared, so an object serves for a single scan.
 */
#include "HylSerialPortChecker.h"

#include <QTimer>

#include "HylCommandAdapter.h"
#include "qtcommon/logging/KvlLogCategories.h"

// The last argument is ignored: the checker has no Qt parent, so its owner must delete it. The
// adapter and both timers are its children and go with it.
HylSerialPortChecker::HylSerialPortChecker(const QString &portName, const QList<unsigned int> &baudRates,
                                           QObject *)
    : QObject(nullptr)
    , m_adapter(new HylCommandAdapter(HYL_CONNTYPE_SERIAL, this))
    , m_portName(portName)
    , m_baudRates(baudRates)
    , m_writeTimer(new QTimer(this))
    , m_respTimer(new QTimer(this))
{
    KVL_DEBUG("serial") << "Checking serial port: " << m_portName;
    if (!m_baudRates.isEmpty())
        m_adapter->setBaudRate(m_baudRates.front());
    m_adapter->setSerialPortName(m_portName);

    m_writeTimer->setSingleShot(true);
    m_writeTimer->setInterval(kWriteTimeoutMs);
    m_respTimer->setSingleShot(true);
    m_respTimer->setInterval(kResponseTimeoutMs);

    connect(m_adapter, &HylCommandAdapter::connectionOpen, this, &HylSerialPortChecker::onConnectionOpen);
    connect(m_adapter, &HylCommandAdapter::serialDataWritten, this, &HylSerialPortChecker::onDataWritten);
    connect(m_adapter, &HylCommandAdapter::serialDataReady, this, &HylSerialPortChecker::onDataReady);
    connect(m_adapter, &HylCommandAdapter::commandResponse, this, &HylSerialPortChecker::onResponse);
    connect(m_adapter, &HylCommandAdapter::error, this,
            [this](HylControlError err, int) { onError(int(err)); });
    connect(m_writeTimer, &QTimer::timeout, this, [this] { adapterTimeout(m_respTimer, m_writeTimer); });
    connect(m_respTimer, &QTimer::timeout, this, [this] { adapterTimeout(m_respTimer, m_writeTimer); });
}

HylSerialPortChecker::~HylSerialPortChecker() = default;

// With no rates, noDeviceResponse is emitted from inside this call, so receivers must be connected
// beforehand.
void HylSerialPortChecker::enquireAllRates()
{
    if (m_finished || m_opened)
        return;
    if (m_baudRates.isEmpty()) {
        finishWithoutDevice();
        return;
    }
    m_adapter->setBaudRate(m_baudRates.front());
    m_adapter->setSerialPortName(m_portName);
    m_adapter->openConnection();
}

// Bytes handed in here count as the start of an answer, so the answer limit is set before the
// adapter parses them.
void HylSerialPortChecker::processReceived(const uint8_t *bytes, uint64_t count)
{
    onDataReady();
    m_adapter->processReceived(bytes, count);
}

void HylSerialPortChecker::onConnectionOpen()
{
    // The adapter reopens a port from inside a failing send; reacting to that with another send would
    // re-enter the same path. The probe already under way decides alone.
    if (m_finished || m_opened)
        return;
    m_opened = true;
    KVL_DEBUG("serial") << "START SCAN: ENQUIRE PORT " << m_portName << "@ " << m_adapter->baudRate();
    sendEnquiry(m_respTimer, m_writeTimer);
}

void HylSerialPortChecker::sendEnquiry(QTimer *respTimer, QTimer *writeTimer)
{
    respTimer->stop();
    respTimer->setInterval(kResponseTimeoutMs);
    m_answerStarted = false;
    // Started before the send, so that a written signal raised during the send finds this timer
    // running and can stop it.
    writeTimer->start(kWriteTimeoutMs);
    // A failed write leaves the write timer to move on.
    m_adapter->sendCommand(std::make_shared<HylEnquireCmd>());
}

void HylSerialPortChecker::onDataWritten()
{
    if (m_finished)
        return;
    m_writeTimer->stop();
    // Answer bytes can be noticed before the written signal; the limit they started must not be
    // replaced by the shorter-lived wait for a first byte.
    if (!m_respTimer->isActive() && !m_answerStarted)
        m_respTimer->start(kResponseTimeoutMs);
}

void HylSerialPortChecker::onDataReady()
{
    if (m_finished || m_answerStarted)
        return;
    // The first bytes of an answer: from now on the whole answer has its own limit, and later bytes do
    // not extend it.
    m_answerStarted = true;
    m_respTimer->start(kAnswerTimeoutMs);
}

void HylSerialPortChecker::onResponse(std::shared_ptr<const HylControlMsgPayload> resp)
{
    if (m_finished)
        return;
    // Other messages are passed over and leave the timers running, so they cannot end the scan.
    auto enquiry = std::dynamic_pointer_cast<const HylEnquireCmd>(resp);
    if (!enquiry)
        return;
    // Set before closing, so that signals raised by the close are ignored by the handlers here.
    m_finished = true;
    m_respTimer->stop();
    m_writeTimer->stop();
    const auto baud = uint32_t(m_adapter->baudRate());
    m_adapter->closeConnection();
    emit enquireResponse(enquiry, m_portName, baud);
}

// Errors other than a port error are left to the timers, which move on to the next rate.
void HylSerialPortChecker::onError(int code)
{
    if (m_finished || code != HYL_CTL_SERIAL_PORT_ERROR)
        return;
    KVL_DEBUG("serial") << "Port unusable: " << m_portName;
    finishWithoutDevice();
}

// Shared by both timers. With rates 9600 and 115200, a timeout at 9600 finds index 0 and tries
// 115200; a timeout there finds index 1, and as 2 is not below 2 the scan ends. A current rate
// outside the list restarts at the front. Positions are looked up by value, so the rates must be
// distinct.
void HylSerialPortChecker::adapterTimeout(QTimer *respTimer, QTimer *writeTimer)
{
    if (m_finished)
        return;
    const auto current = unsigned(m_adapter->baudRate());
    const qsizetype at = m_baudRates.indexOf(current);
    if (at < 0 || at + 1 < m_baudRates.size()) {
        const unsigned next = at < 0 ? m_baudRates.front() : m_baudRates[at + 1];
        m_adapter->setBaudRate(next);
        KVL_DEBUG("serial") << "ENQUIRE PORT " << m_portName << "@ " << next;
        sendEnquiry(respTimer, writeTimer);
        return;
    }
    finishWithoutDevice();
}

void HylSerialPortChecker::finishWithoutDevice()
{
    m_finished = true;
    m_respTimer->stop();
    m_writeTimer->stop();
    KVL_DEBUG("serial") << "Nothing found on " << m_portName;
    m_adapter->closeConnection();
    emit noDeviceResponse(m_portName);
}

// Ends the scan silently: neither result signal is emitted.
void HylSerialPortChecker::stop()
{
    if (m_finished)
        return;
    m_finished = true;
    m_respTimer->stop();
    m_writeTimer->stop();
    m_adapter->closeConnection();
}
