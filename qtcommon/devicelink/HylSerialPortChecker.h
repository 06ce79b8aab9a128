#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

#include "hyiface/protocol/HylEnquireCmd.h"
#include "kvlqtcommon_export.h"

class HylCommandAdapter;
class QTimer;

// Finds out whether a device answers on one serial port: opens the port once, sends the device enquiry
// at one baud rate after the other and reports either the answer with the rate that worked or that
// nothing answered, exactly once. Each rate gets kWriteTimeoutMs for the enquiry to leave the port and
// kResponseTimeoutMs for the first bytes of the answer; once bytes have arrived, the whole answer must
// follow within kAnswerTimeoutMs, so a device that sends bytes which never form an answer cannot hold
// the checker at one rate. A port that cannot be opened (or fails while being probed) ends the check
// with noDeviceResponse at once, whatever the number of rates.
//
// The scanner moves the checker into its worker thread before enquireAllRates; the checker, its adapter
// and its timers are used only there. The checker has no parent object.
class KVLQTCOMMON_EXPORT HylSerialPortChecker : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWriteTimeoutMs = 1000;
    static constexpr int kResponseTimeoutMs = 2000;
    static constexpr int kAnswerTimeoutMs = 2000;

    // portName is what the port is opened by (a name as the platform lists it, or a device path).
    // The parent is not used. The list of rates must not be empty.
    HylSerialPortChecker(const QString &portName, const QList<unsigned int> &baudRates,
                         QObject *parent = nullptr);
    ~HylSerialPortChecker() override;

    HylSerialPortChecker(const HylSerialPortChecker &) = delete;
    HylSerialPortChecker &operator=(const HylSerialPortChecker &) = delete;

    QString portName() const { return m_portName; }
    // Whether the check has ended (reported, or stopped).
    bool isFinished() const { return m_finished; }

    // The bytes of one read from the port, handled as the port's own reads are (the fuzz target feeds
    // answers through it without a port).
    void processReceived(const uint8_t *bytes, uint64_t count);

public slots:
    void enquireAllRates();
    // Expiry of either timer: the next rate, or noDeviceResponse after the last one.
    void adapterTimeout(QTimer *respTimer, QTimer *writeTimer);
    // Ends the check without a report and closes the port (a cancelled scan).
    void stop();

signals:
    void enquireResponse(std::shared_ptr<const HylEnquireCmd> resp, QString port, uint32_t baudRate);
    void noDeviceResponse(QString port);

private:
    void onConnectionOpen();
    void onDataWritten();
    void onDataReady();
    void onResponse(std::shared_ptr<const HylControlMsgPayload> resp);
    void onError(int code);
    void sendEnquiry(QTimer *respTimer, QTimer *writeTimer);
    void finishWithoutDevice();

    HylCommandAdapter *m_adapter;
    QString m_portName;
    QList<unsigned int> m_baudRates;
    QTimer *m_writeTimer;
    QTimer *m_respTimer;
    // The port has been reported open once; a later report (a reopen by the adapter) is not a new probe.
    bool m_opened = false;
    // Bytes have arrived since the current enquiry was sent: the answer's own time limit runs.
    bool m_answerStarted = false;
    bool m_finished = false;
};
