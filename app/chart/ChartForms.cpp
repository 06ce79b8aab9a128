/*
 * Fills the combo boxes of the chart forms from tables written out in the code, and builds the
 * text of sample-rate labels. Most tables pass through one helper that stores an integer beside
 * each text as the item's user data, which is what findData searches when a default is chosen. The
 * two lists copied at load serve as the default tables of rateLabelText, which setRateLabel calls
 * to turn a rate into its band name.
 */
#include "app/chart/ChartForms.h"

#include <QComboBox>
#include <QLabel>

#include "hyiface/device/KvlDevice.h"
#include "hyiface/device/SSELSettings.h"
#include "qtcommon/settings/CReferencesSettings.h"
#include "qtcommon/settings/TarnDeviceSettings.h"
#include "qtgui/widgets/SampleRateSelector.h"
#include "ui_cdlgaddchartopt.h"
#include "ui_cdlgaudiofilter.h"
#include "ui_cformchart.h"

namespace {

struct Item
{
    const char *text;
    int value;
};

// Appends without clearing, so each form is to be filled once; a second call would list every item
// twice.
void fill(QComboBox *combo, std::initializer_list<Item> items)
{
    // The texts are decoded as UTF-8 because some hold non-ASCII characters such as "µ".
    for (const Item &item : items)
        combo->addItem(QString::fromUtf8(item.text), item.value);
}

} // namespace

// Keeps the order of the source, since a rate's position is what finds its band name.
QList<uint32_t> copyRates(const std::vector<SampRate> &rates)
{
    QList<uint32_t> copy;
    copy.reserve(qsizetype(rates.size()));
    for (SampRate rate : rates)
        copy.append(uint32_t(rate));
    return copy;
}

// Shared libraries are initialised before the program that links them, so both tables are filled here.
const QList<uint32_t> s_rates = copyRates(KvlDevice::m_rates);
const QList<QString> s_bandDispNames = SampleRateSelector::m_bandDispNames;

void fillChartCombos(Ui_CFormChart &ui)
{
    fill(ui.cmbDisplayFFT, {{"FFT", FFT_DISP_SPECTRUM},
                            {"Multiple FFT", FFT_DISP_MULTIPLE_FFT},
                            {"PkRMS", FFT_DISP_PKRMS},
                            {"Wave", FFT_DISP_WAVE},
                            {"Impulses dB", FFT_DISP_IMPULSES_DB},
                            {"Impulses µPa", FFT_DISP_IMPULSES_UPA},
                            {"Click", FFT_DISP_CLICK},
                            {"Off", FFT_DISP_NONE}});
    fill(ui.cmbDisplayWAV, {{"FFT Spectrogram", WAVE_DISP_SPECTROGRAM},
                            {"1/3 Octave", WAVE_DISP_THIRD_OCTAVE},
                            {"Off", WAVE_DISP_NONE}});
    fill(ui.cmbPlotSizeMode, {{"Shrink to fit", CReferencesSettings::PlotsShrinkToFit},
                              {"Expand plots", CReferencesSettings::PlotsExpand},
                              {"Max Expand plots", CReferencesSettings::PlotsMaxExpand}});
    fill(ui.cmbPlotGrouping, {{"Group by Channel", CReferencesSettings::GroupByChannel},
                              {"Group by Plot Type", CReferencesSettings::GroupByPlotType}});
    fill(ui.cmbTimeScale, {{"Seconds", 0}, {"Minutes", 1}, {"Hours", 2}});
    // Selected by value, so Minutes stays the default if the rows are reordered.
    ui.cmbTimeScale->setCurrentIndex(ui.cmbTimeScale->findData(1));
    fill(ui.cmbFileVelocity, {{"Real Time", 0}, {"x2", 1}, {"x4", 2}, {"MAX", 3}});
    ui.cmbFileVelocity->setCurrentIndex(0);
    for (int step : {1, 3, 6, 10, 12, 20, 30, 40})
        ui.cmbRefStep->addItem(QString::number(step), step);
    // Value 12 is the fifth step in the list, so this selects row 4.
    ui.cmbRefStep->setCurrentIndex(ui.cmbRefStep->findData(12));
}

void fillDevAudioCombo(QComboBox *combo, bool isArray, const QList<uint16_t> &serials)
{
    if (!combo)
        return;
    combo->clear();
    // Serials are unsigned 16-bit numbers, so a negative value can't collide with one.
    if (isArray)
        combo->addItem(QStringLiteral("All"), -11);
    for (uint16_t serial : serials)
        combo->addItem(QString::number(serial), int(serial));
}

void fillAddChartOptCombos(Ui_CDlgAddChartOpt &ui)
{
    fill(ui.cmbRefType, {{"dB re 1 µPa", REF_DB_UPA},
                         {"dB re µPa^2/Hz", REF_DB_UPA2_HZ},
                         {"dBV", REF_DBV},
                         {"dBV^2/Hz", REF_DBV2_HZ}});
    // These values are Qt's alignment flags, not row numbers.
    fill(ui.cmbChartLgndAlign, {{"AlignLeft", Qt::AlignLeft},
                                {"AlignRight", Qt::AlignRight},
                                {"AlignTop", Qt::AlignTop},
                                {"AlignBottom", Qt::AlignBottom}});
    // The value is the number of refreshes per second: "1/4 sec" holds 4.
    fill(ui.cmbRefreshRate, {{"1/8 sec", 8}, {"1/4 sec", 4}, {"1/2 sec", 2}, {"1 sec", 1}});
}

void fillAudioFilterCombos(Ui_CDlgAudioFilter &ui)
{
    fill(ui.cmbFilterType, {{"IIRDES_BUTTER", IIR_BUTTERWORTH},
                            {"IIRDES_CHEBY1", IIR_CHEBYSHEV_1},
                            {"IIRDES_CHEBY2", IIR_CHEBYSHEV_2}});
    fill(ui.cmbBandType, {{"IIRDES_LOWPASS", IIR_LOW_PASS}, {"IIRDES_HIGHPASS", IIR_HIGH_PASS}});
}

QString rateLabelText(const QString &prefix, uint32_t rate, const QString &current,
                      const QList<uint32_t> &rates, const QList<QString> &bandNames)
{
    // indexOf gives -1 for an unknown rate; the second test covers a name list shorter than the
    // rate list.
    const qsizetype index = rates.indexOf(rate);
    if (index < 0 || index >= bandNames.size())
        return current;
    // The division is an integer one and drops the remainder: 62500 would read "62 kS/s".
    return prefix + bandNames.at(index) + QStringLiteral(" (") + QString::number(rate / 1000)
           + QStringLiteral(" kS/s)");
}

void setRateLabel(QLabel *label, const QString &prefix, uint32_t rate)
{
    // The label's own text is the fallback, so an unknown rate writes back what is already there.
    if (label)
        label->setText(rateLabelText(prefix, rate, label->text()));
}
