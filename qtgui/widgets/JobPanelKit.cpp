/*
 * Turns device codes into list entries and back, and converts between spectrum update intervals
 * and FFT accumulation counts. A box is filled first; selectByValue then picks an entry by its
 * code and currentValue reads the code back. The accumulation functions read the hop at each call,
 * so a shown count must be worked out again when FFT_Params_WAV or the rate changes. The values
 * live in the callers' widgets, the count as label text.
 */
#include "qtgui/widgets/JobPanelKit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QGraphicsColorizeEffect>
#include <QLabel>
#include <QTimeEdit>
#include <QTimeZone>

#include <algorithm>

#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylJobSettings.h"
#include "qtcommon/logging/KvlLogCategories.h"

namespace JobPanelKit {

namespace {

// The largest signed 32-bit number, so a start time also fits the int32_t that showStartTime
// takes.
constexpr int64_t kLatestStartTime = 0x7FFFFFFF;

// The rate as the device sends it, a signed 32-bit number, in single precision.
float rateAsFloat(SampRate rate)
{
    return float(int32_t(rate));
}

} // namespace

// These values are exact in binary, so a float from here, widened to double, equals the item data
// in the list.
const QList<float> &updateIntervals()
{
    static const QList<float> intervals = {0.25f, 0.5f, 1.0f, 2.0f, 5.0f, 10.0f, 30.0f, 60.0f};
    return intervals;
}

uint32_t hopPoints()
{
    return FFT_Params_WAV.snapshot().ptsBtwFft;
}

uint32_t accumulations(SampRate rate, float intervalSec)
{
    // Read once, so the zero test and the calculation see the same hop.
    const uint32_t hop = hopPoints();
    if (hop == 0 || rate == 0)
        return 0;
    // A rate of 64000, a hop of 1024 and 0.5 s give 62.5 * 0.5 = 31.25, rounded up to 32.
    return HylJobSettings::calcAccumsPerUpdate(rateAsFloat(rate), intervalSec, float(hop));
}

float intervalOfAccumulations(uint32_t count, SampRate rate)
{
    return HylJobSettings::calcFftUpdateRate(float(count), rateAsFloat(rate), float(hopPoints()));
}

bool showAccumulations(QComboBox *updateRates, QLabel *accumLabel, uint32_t count, SampRate rate)
{
    accumLabel->setText(QString::number(count));
    float interval = intervalOfAccumulations(count, rate);
    KVL_DEBUG("gui") << "SpectrumProc: Calculated update rate: " << interval;
    const QList<float> &offered = updateIntervals();
    // Searches down from 60, so the first hit is the largest that fits: 32 accumulations at 64000
    // and hop 1024 fill 0.512 s and lead back to 0.5. With no hit, the interval stays below 0.25
    // and matches no entry.
    for (auto it = offered.crbegin(); it != offered.crend(); ++it) {
        if (*it <= interval) {
            interval = *it;
            break;
        }
    }
    // A rate or hop of 0 gives an interval of 0, which no entry holds: the selection stays.
    if (!selectByValue(updateRates, double(interval))) {
        KVL_WARNING("gui") << "Invalid number of accumulations: " << count;
        return false;
    }
    return true;
}

int accumulationsShown(const QLabel *accumLabel)
{
    bool ok = false;
    const int value = accumLabel->text().toInt(&ok, 10);
    return ok ? value : 0;
}

// Like the other fill functions, appends without clearing, so a box must be filled only once.
void fillLogModes(QComboBox *box)
{
    box->addItem(QObject::tr("Off"), 0);
    box->addItem(QObject::tr("On"), 1);
    box->addItem(QObject::tr("Epoch Trigger"), 2);
}

void fillLoggingModes(QComboBox *box)
{
    box->addItem(QObject::tr("Logging Off"), 0);
    box->addItem(QObject::tr("Logging On"), 1);
    box->addItem(QObject::tr("Epoch Trigger"), 2);
}

void fillDataFormats(QComboBox *box)
{
    box->addItem(QObject::tr("16-bit Big Endian"), 2);
    box->addItem(QObject::tr("24-bit Big Endian"), 3);
    box->addItem(QObject::tr("32-bit Big Endian"), 4);
    box->addItem(QObject::tr("16-bit Little Endian"), 130);
    box->addItem(QObject::tr("24-bit Little Endian"), 131);
    box->addItem(QObject::tr("32-bit Little Endian"), 132);
}

void fillGains(QComboBox *box)
{
    // Puts 0 dB at index 0, where applyGainRule expects it.
    for (unsigned gain = 0; gain <= 48; gain += 6)
        box->addItem(QObject::tr("%1 dB").arg(gain), gain);
}

void fillProcModes(QComboBox *box)
{
    box->addItem(QObject::tr("Mean"), HYL_FFT_MEAN);
    box->addItem(QObject::tr("Peak"), HYL_FFT_PEAK);
    box->addItem(QObject::tr("Filtered"), HYL_FFT_FILTERED);
}

void fillUpdateRates(QComboBox *box)
{
    // Needs a name for each entry of updateIntervals, in the same order, because the loop pairs
    // them by position.
    static const char *const names[]
        = {"1/4 sec", "1/2 sec", "1 sec", "2 sec", "5 sec", "10 sec", "30 sec", "1 min"};
    const QList<float> &intervals = updateIntervals();
    for (int i = 0; i < intervals.size(); ++i)
        box->addItem(QObject::tr(names[i]), double(intervals.at(i)));
}

void fillSyncTypes(QComboBox *box)
{
    box->addItem(QObject::tr("Slave"), AUX_SYNC_IN_FALLING);
    box->addItem(QObject::tr("Master"), AUX_SYNC_OUT_FALLING);
    box->addItem(QObject::tr("Disabled"), AUX_SYNC_DISABLED);
}

bool selectByValue(QComboBox *box, const QVariant &value)
{
    // Qt compares numeric variants by value, whatever their types.
    for (int i = 0; i < box->count(); ++i) {
        if (box->itemData(i, Qt::UserRole) == value) {
            box->setCurrentIndex(i);
            return true;
        }
    }
    return false;
}

int currentValue(const QComboBox *box)
{
    // Suits lists with whole-number codes; an interval such as 0.25 would be rounded to 0.
    return box->currentData(Qt::UserRole).toInt();
}

HylWavBitDepth bitDepthOf(HylWavDataFormat format)
{
    // Keeping 8 bits drops what the 128 in a little-endian code adds: 130 * 8 = 1040, and 1040 - 4
    // * 256 = 16.
    return HylWavBitDepth(uint8_t(format * 8));
}

void applyGainRule(HylWavDataFormat format, QComboBox *gainBox)
{
    gainBox->setEnabled(bitDepthOf(format) == 16);
    // Resets the gain on every call, so a stored gain must be selected after this rule has run.
    gainBox->setCurrentIndex(0);
}

uint32_t startTimeOf(const QDateEdit *date, const QTimeEdit *time)
{
    const QDateTime start(date->date(), time->time(), QTimeZone::utc());
    // Clamps in 64 bits before narrowing; a time before 1970 becomes 0.
    return uint32_t(std::clamp<int64_t>(start.toSecsSinceEpoch(), 0, kLatestStartTime));
}

void showStartTime(int32_t secs, QDateEdit *date, QTimeEdit *time)
{
    const QDateTime start = QDateTime::fromSecsSinceEpoch(secs == -1 ? 0 : secs, QTimeZone::utc());
    time->setTime(start.time());
    date->setDate(start.date());
}

QCheckBox *createAdvancedSwitch(QWidget *panel)
{
    auto *advanced = new QCheckBox(QObject::tr("Advanced"), panel);
    advanced->setChecked(false);
    advanced->setAccessibleName(QStringLiteral("advancedSwitch"));
    advanced->setLayoutDirection(Qt::RightToLeft);
    advanced->adjustSize();
    // Needs the width that adjustSize has just set.
    placeAdvancedSwitch(panel, advanced);
    return advanced;
}

// Must be called again when the panel's width changes, as no layout moves the switch. A 400-pixel
// panel and an 80-pixel switch give x = 315.
void placeAdvancedSwitch(QWidget *panel, QCheckBox *advanced)
{
    advanced->move(panel->width() - advanced->width() - 5, 0);
}

void markAdvanced(QWidget *editor)
{
    auto *effect = new QGraphicsColorizeEffect(editor);
    effect->setColor(Qt::blue);
    // The editor takes ownership of the effect and deletes one set earlier.
    editor->setGraphicsEffect(effect);
}

} // namespace JobPanelKit
