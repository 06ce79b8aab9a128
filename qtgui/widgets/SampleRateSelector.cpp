/*
 * Keeps a combo box in step with the rate table of the selected device type. populate() filters
 * that table by the two bounds and stores each rate as item data, so list positions and table
 * positions can differ; lookups therefore go from the rate to its table position and from there to
 * the bandwidth or name. Changing a bound or the type rebuilds the list without emitting
 * rateChanged, so a caller that needs the new rate reads sampleRate() afterwards.
 */
#include "qtgui/widgets/SampleRateSelector.h"

#include <QStyledItemDelegate>

#include "hyiface/device/KvlDevice.h"

namespace {

template<typename T>
QList<T> copyOf(const std::vector<T> &table)
{
    return QList<T>(table.cbegin(), table.cend());
}

const QList<SampRate> &ratesOf(HylDeviceType devType)
{
    return SampleRateSelector::isKType(devType) ? SampleRateSelector::m_ratesK : SampleRateSelector::m_rates;
}

const QList<QString> &namesOf(HylDeviceType devType)
{
    return SampleRateSelector::isKType(devType) ? SampleRateSelector::m_bandDispNamesK
                                                : SampleRateSelector::m_bandDispNames;
}

const QList<SpectrumBw> &bandwidthsOf(HylDeviceType devType)
{
    return SampleRateSelector::isKType(devType) ? SampleRateSelector::m_bandwidthsK
                                                : SampleRateSelector::m_bandwidths;
}

} // namespace

// The device model library is loaded, and its tables built, before this library's initialisation runs.
const QList<SampRate> SampleRateSelector::m_rates = copyOf(KvlDevice::m_rates);
const QList<SampRate> SampleRateSelector::m_ratesK = copyOf(KvlDevice::m_ratesK);
const QList<SpectrumBw> SampleRateSelector::m_bandwidths = copyOf(KvlDevice::m_bandwidths);
const QList<SpectrumBw> SampleRateSelector::m_bandwidthsK = copyOf(KvlDevice::m_bandwidthsK);
const QList<QString> SampleRateSelector::m_bandDispNames = {
    "400 Hz",   "800 Hz",   "1600 Hz",  "3200 Hz",   "6400 Hz",
    "12.8 kHz", "25.6 kHz", "51.2 kHz", "102.4 kHz", "204.8 kHz",
};
const QList<QString> SampleRateSelector::m_bandDispNamesK = {
    "400 Hz",   "800 Hz",   "1600 Hz", "3200 Hz", "6400 Hz", "12.8 kHz",
    "19.2 kHz", "38.4 kHz", "48 kHz",  "96 kHz",  "192 kHz",
};

SampleRateSelector::SampleRateSelector(QWidget *parent, SampRate minRate, SampRate maxRate)
    : QComboBox(parent)
    , m_minRate(minRate)
    , m_maxRate(maxRate)
{
    setItemDelegate(new QStyledItemDelegate(this));
    populate();
    // The activated signal comes only from the user, so a rebuild or setCurrentIndex does not get
    // here; setSampleRate emits rateChanged itself.
    connect(this, &QComboBox::activated, this, [this] { emit rateChanged(sampleRate()); });
}

SampRate SampleRateSelector::sampleRate() const
{
    return count() == 0 ? SampRate(0) : SampRate(currentData(Qt::UserRole).toInt());
}

void SampleRateSelector::setSampleRate(SampRate rate)
{
    // Searched as int because populate() stores the rate as int.
    const int index = findData(int(rate), Qt::UserRole, Qt::MatchExactly);
    if (index < 0)
        return;
    setCurrentIndex(index);
    // Emitted even when the entry was already the current one.
    emit rateChanged(rate);
}

SpectrumBw SampleRateSelector::bandwidth() const
{
    // A device may report a rate its table lacks: never index with a failed search.
    const qsizetype pos = rates().indexOf(sampleRate());
    // The position counts in the whole table, not in the list: if the lower bound cuts off the
    // first two rates, list entry 0 has position 2.
    const QList<SpectrumBw> &bandwidths = bandwidthsOf(m_devType);
    return (count() > 0 && pos >= 0 && pos < bandwidths.size()) ? bandwidths.at(pos) : SpectrumBw(0);
}

QString SampleRateSelector::bandwidthString(SampRate rate) const
{
    return bandwidthString(rate, m_devType);
}

QString SampleRateSelector::bandwidthString(SampRate rate, HylDeviceType devType)
{
    const qsizetype pos = ratesOf(devType).indexOf(rate);
    const QList<QString> &names = namesOf(devType);
    return (pos >= 0 && pos < names.size()) ? names.at(pos) : QString();
}

void SampleRateSelector::setMinRate(const SampRate &rate)
{
    m_minRate = rate;
    populate();
}

void SampleRateSelector::setMaxRate(const SampRate &rate)
{
    m_maxRate = rate;
    populate();
}

void SampleRateSelector::setHylDevType(HylDeviceType devType)
{
    if (devType == m_devType)
        return;
    m_devType = devType;
    populate();
}

QString SampleRateSelector::rateString(int pos) const
{
    const QList<QString> &names = namesOf(m_devType);
    // A failed search in the two overloads below arrives as -1 and gives an empty text. The names
    // are a separate list, so their length is checked as well.
    if (pos < 0 || pos >= rates().size() || pos >= names.size())
        return QString();
    // Integer division gives whole kS/s: 32000 shows as 32, and a remainder would be dropped.
    return names.at(pos) + QStringLiteral(" (") + QString::number(uint32_t(rates().at(pos)) / 1000)
           + QStringLiteral(" kS/s)");
}

QString SampleRateSelector::rateString(SampRate rate) const
{
    return rateString(int(rates().indexOf(rate)));
}

QString SampleRateSelector::rateString(SpectrumBw bandwidth) const
{
    return rateString(int(bandwidthsOf(m_devType).indexOf(bandwidth)));
}

void SampleRateSelector::populate()
{
    // Clearing drops the selection and the first entry added becomes current, so the rate chosen
    // before is not restored.
    clear();
    const QList<SampRate> &table = rates();
    for (int i = 0; i < table.size(); ++i) {
        // Both bounds are inclusive; a minimum above the maximum leaves the list empty, and
        // sampleRate() then returns 0.
        if (table.at(i) >= m_minRate && table.at(i) <= m_maxRate)
            addItem(QIcon(), rateString(i), int(table.at(i)));
    }
}
