/*
 * Converts between epoch-stream text and trigger records, and renders records as epoch-log lines.
 * The QByteArray constructor decodes and delegates to the QString one, which cuts the line at its
 * commas and fills the record field by field. In the other direction logMes builds the line from
 * state, trigType and trigger, taking the wording of the state from stateText through mes. The two
 * formats differ: a line written by logMes is not accepted by the parser. Check trigType before
 * using a parsed record, because a rejected line may have filled some fields already.
 */
#include "qtcommon/logging/SActiveTrigger.h"

#include <QStringList>

namespace {

// Registered once when the library loads, so queued connections can carry the record by name.
const int registeredType = qRegisterMetaType<SActiveTrigger>("SActiveTrigger");

// Shared by the parser and logMes. It holds no zone, so a parsed time is taken as local time.
const QString kLogTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// Decimal conversion of the whole text (white space around it allowed): anything that is not one
// number in the signed 32-bit range reads 0.
int32_t number32(const QString &text)
{
    bool ok = false;
    // A unit or label left in the text makes the whole conversion fail: "120uPa" reads 0. That is
    // why callers cut the text with the two helpers below first.
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

// The text from its first digit on; empty when it has none.
QString fromFirstDigit(const QString &text)
{
    // Removes only what stands in front: "Epoch 2" becomes "2", but "Epoch 2 x" becomes "2 x",
    // which number32 reads as 0. A minus sign before the digit is lost.
    for (qsizetype i = 0; i < text.size(); ++i)
        if (text.at(i).isDigit())
            return text.mid(i);
    return QString();
}

// The text up to and including its last digit; empty when it has none.
QString toLastDigit(const QString &text)
{
    // Removes only what follows: "120uPa" becomes "120" and "-20uPa" keeps its sign, but a label
    // in front stays and makes number32 return 0.
    for (qsizetype i = text.size(); i > 0; --i)
        if (text.at(i - 1).isDigit())
            return text.left(i);
    return QString();
}

// A field added to the trigger class must be added here too, or operator= and setTrigger will
// leave the old value in place. The event part is assigned as a whole.
void copyTrigger(HylTrigger_5_6 &to, const HylTrigger_5_6 &from)
{
    to.setTestType(from.testType());
    to.setTrigNum(from.trigNum());
    to.setEnabled(from.enabled());
    to.setDuration(from.duration());
    to.setEventHold(from.eventHold());
    to.setMinFreq(from.minFreq());
    to.setMaxFreq(from.maxFreq());
    to.setThreshType(from.threshType());
    to.setThreshold(from.threshold());
    to.setEffect(from.effect());
    to.setPreTrigger(from.preTrigger());
    to.eventTrg() = from.eventTrg();
}

} // namespace

// Lists the members by hand, so a new member of the struct has to be added here; the defaulted
// copy constructor picks it up by itself.
SActiveTrigger &SActiveTrigger::operator=(const SActiveTrigger &other)
{
    if (this == &other)
        return *this;
    time = other.time;
    seqNum = other.seqNum;
    elapsedSec = other.elapsedSec;
    detCount = other.detCount;
    // The trigger classes share no assignment (their base forbids it); copy field by field.
    copyTrigger(trigger, other.trigger);
    devId = other.devId;
    state = other.state;
    trigType = other.trigType;
    text = other.text;
    return *this;
}

// Replaces the trigger with its event part, while the record's own state and trigType stay as they
// were.
void SActiveTrigger::setTrigger(const HylTrigger_5_6 &t)
{
    copyTrigger(trigger, t);
}

SActiveTrigger::SActiveTrigger(const QByteArray &line, TrigType type)
    : SActiveTrigger(QString::fromUtf8(line), type)
{}

// Accepts, for example, "2024-05-01 12:00:00,AB1234,Epoch 2,Started Seq 17, 100-2000 > 120uPa, 5
// sec": serial 1234, trigger 2, sequence 17, band 100 to 2000, threshold 120, duration 5. A line
// with "Ended" in the fourth field needs only the first four.
SActiveTrigger::SActiveTrigger(const QString &line, TrigType type)
{
    auto notATrigger = [this] {
        trigType = TrigNotATrigger;
        trigger.eventTrg().regime = TRIG_INACTIVE;
    };
    if (line.isEmpty()) {
        notATrigger();
        return;
    }
    // Empty parts are kept so that each field stays at its fixed position.
    const QStringList f = line.split(QLatin1Char(','), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (f.size() < 4 || !f.at(2).contains(QStringLiteral("Epoch"), Qt::CaseSensitive)) {
        notATrigger();
        return;
    }

    // An unreadable time does not reject the line; time then keeps its default 0.
    const QDateTime when = QDateTime::fromString(f.at(0).trimmed(), kLogTimeFormat);
    if (when.isValid())
        time = when.toSecsSinceEpoch();
    // The serial is a number, so it can name no folder of its own in a log file name.
    devId = HylDeviceId(HylDeviceType(0), uint16_t(number32(fromFirstDigit(f.at(1)))));
    // The number is cut to 8 bits: 300 becomes 44.
    trigger.setTrigNum(uint8_t(number32(fromFirstDigit(f.at(2)))));

    const QString &status = f.at(3);
    // Tested before "Seq", so an ended line is complete here: its sequence number, band and
    // duration keep their defaults, even if the status also holds a number.
    if (status.contains(QStringLiteral("Ended"))) {
        state = ACT_TRIG_ENDED;
        trigger.eventTrg().regime = TRIG_INACTIVE;
        trigType = type;
        trigger.eventTrg().flag = type;
        return;
    }
    if (!status.contains(QStringLiteral("Seq"))) {
        trigType = TrigNotATrigger;
        return;
    }
    // Fields 4 and 5 are read below without further checks, so both must exist.
    if (f.size() < 6) {
        notATrigger();
        return;
    }
    bool ok = false;
    // Sequence numbers are 64 bits wide, too wide for number32. "Started Seq 17" is cut to "17";
    // text after the number makes it 0.
    const qulonglong seq = fromFirstDigit(status).trimmed().toULongLong(&ok, 10);
    seqNum = ok ? seq : 0;

    // "<blank>min-max<blank><or><blank>threshold...": parts that are missing read 0.
    const QStringList b = f.at(4).split(QLatin1Char(' '), Qt::KeepEmptyParts);
    // The leading blank makes part 0 empty: " 100-2000 > 120uPa" splits into "", "100-2000", ">"
    // and "120uPa", so the band is part 1 and the threshold part 3.
    const QStringList band = b.size() > 1 ? b.at(1).split(QLatin1Char('-')) : QStringList();
    trigger.setMinFreq(uint32_t(band.size() > 0 ? number32(band.at(0)) : 0));
    trigger.setMaxFreq(uint32_t(band.size() > 1 ? number32(band.at(1)) : 0));
    // Only a "<" selects type 6; another sign or a missing part gives 5.
    const bool below = b.size() > 2 && !b.at(2).isEmpty() && b.at(2).contains(QLatin1Char('<'));
    trigger.setTestType(TEST_TYPE(below ? 6 : 5));
    trigger.setThreshold(int16_t(b.size() > 3 ? number32(toLastDigit(b.at(3))) : 0));
    trigger.setDuration(uint16_t(number32(toLastDigit(f.at(5)))));

    state = ACT_TRIG_STARTED;
    trigger.eventTrg().regime = TRIG_RUNNING;
    trigType = type;
    trigger.eventTrg().flag = type;
}

// Takes a plain byte, so any value is allowed. ACT_TRIG_DEVICE_SEEN_ACTIVE,
// ACT_TRIG_LOGGING_STARTED and unknown values get the default text.
QString SActiveTrigger::stateText(uint8_t state)
{
    switch (state) {
    case ACT_TRIG_INACTIVE:
        return QStringLiteral("Inactive");
    case ACT_TRIG_PRE_EVENT:
        return QStringLiteral("Pre-Event");
    case ACT_TRIG_STARTED:
        return QStringLiteral("Started");
    case ACT_TRIG_ACTIVE_AGAIN:
    case ACT_TRIG_WINDOW_ACTIVE:
        return QStringLiteral("Active");
    case ACT_TRIG_POST_EVENT:
        return QStringLiteral("Post-Event");
    case ACT_TRIG_ENDED:
        return QStringLiteral("Ended");
    case ACT_STREAM_STARTED:
        return QStringLiteral("Streaming is Started");
    case ACT_STREAM_WAV_STARTED:
        return QStringLiteral("WAV Streaming is Started");
    case ACT_STREAM_FFT_STARTED:
        return QStringLiteral("FFT Streaming is Started");
    case ACT_STREAM_FILE_WAV_STARTED:
        return QStringLiteral("File WAV Streaming is Started");
    case ACT_STREAM_FILE_FFT_STARTED:
        return QStringLiteral("File FFT Streaming is Started");
    case ACT_STREAM_STOPPED:
        return QStringLiteral("Streaming is Stopped");
    case ACT_STREAM_FILE_STOPPED:
        return QStringLiteral("File Streaming is Stopped");
    default:
        return QStringLiteral("Trigger's message");
    }
}

QString SActiveTrigger::mes(bool) const
{
    return stateText(state);
}

QString SActiveTrigger::logMes(const QDateTime &dt, int updateRate, int measEventDur, int expUpdates) const
{
    const QString t = dt.toString(kLogTimeFormat);
    const QString ser = QString::number(devId.serialNo());
    const bool program = trigType == TrigProgram;

    // Relies on the streaming states being one unbroken range in the enum; a state placed between
    // them would be logged as a stream message.
    if (state >= ACT_STREAM_STARTED && state <= ACT_STREAM_FILE_STOPPED) {
        const QString px
            = (program ? QStringLiteral(", P, ") : QStringLiteral(", D, ")) + ser + QStringLiteral(", , , ");
        QString out;
        // Only the start of a file replay gets an extra line in front, which names the file.
        if (state == ACT_STREAM_FILE_WAV_STARTED || state == ACT_STREAM_FILE_FFT_STARTED)
            out = t + px + QStringLiteral(" *************** File: ") + text
                  + QStringLiteral(" *************** \n");
        return out + t + px + mes() + QLatin1Char('\n');
    }

    // Program triggers are numbered from 0 and shown from 1, so trigNum 0 prints as 1; device
    // triggers print their number unchanged.
    QString out = t + (program ? QStringLiteral(", P, ") : QStringLiteral(", U, ")) + ser
                  + QStringLiteral(", E, ")
                  + QString::number(program ? int(trigger.trigNum()) + 1 : int(trigger.trigNum()));

    auto details = [&] {
        // Gives for example ", 100-2000 Hz,  > 120 uPa, Duration (sec): ". The caller appends the
        // number, which depends on the state: pre-trigger, duration or event hold.
        const QString bandBlock
            = QStringLiteral(", ") + QString::number(trigger.minFreq()) + QLatin1Char('-')
              + QString::number(trigger.maxFreq()) + QStringLiteral(" Hz, ")
              + (trigger.testType() == TRIG_TEST_BAND_BELOW ? QStringLiteral(" < ") : QStringLiteral(" > "))
              + QString::number(trigger.threshold()) + QStringLiteral(" uPa")
              + QStringLiteral(", Duration (sec): ");
        QString d = QStringLiteral(", ") + mes() + QStringLiteral(", S, ") + QString::number(seqNum);
        switch (state) {
        case ACT_TRIG_PRE_EVENT:
            return d + bandBlock + QString::number(trigger.preTrigger());
        case ACT_TRIG_STARTED:
            return d + bandBlock + QString::number(trigger.duration());
        case ACT_TRIG_POST_EVENT:
            return d + bandBlock + QString::number(trigger.eventHold());
        case ACT_TRIG_ENDED:
            return d;
        default:
            // Inactive and active reports: the duration after its own label, the sequence kept apart.
            return d + QStringLiteral(", Duration (sec): ") + QString::number(trigger.duration());
        }
    };

    if (trigType == TrigProgram) {
        out += details();
        // The share of expected updates that were detections: 45 of 60 prints 75%. It is not
        // capped, so 61 of 60 prints 101.667%. updateRate and measEventDur only decide whether it
        // is shown, and the test of expUpdates keeps the division from a zero divisor.
        if (updateRate >= 1 && updateRate <= 99 && detCount != 0 && measEventDur > 0 && expUpdates > 0)
            out += QStringLiteral(", ")
                   + QString::number(double(detCount) / double(expUpdates) * 100.0, 'g', 6)
                   + QLatin1Char('%');
    } else if (trigType == TrigDevice) {
        // An ended device record has no parsed sequence number, so only the word is written.
        // Device states other than ended and started add nothing to the line head.
        if (state == ACT_TRIG_ENDED)
            out += QStringLiteral(", Ended");
        else if (state == ACT_TRIG_STARTED)
            out += details();
    }
    return out + QLatin1Char('\n');
}

QString SActiveTrigger::logMes(int updateRate, int measEventDur, int expUpdates) const
{
    QDateTime dt = QDateTime::fromSecsSinceEpoch(time);
    // toUTC changes the printed text, not the moment. Device records stay in local time, so a time
    // read by the parser prints as it was received.
    if (trigType == TrigProgram)
        dt = dt.toUTC();
    return logMes(dt, updateRate, measEventDur, expUpdates);
}
