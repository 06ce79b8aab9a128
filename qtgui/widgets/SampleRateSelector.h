#pragma once

#include <QComboBox>
#include <QList>
#include <QString>

#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"

// Drop-down list of the sample rates of a device's waveform or spectrum stream, each entry named by the
// audio bandwidth it gives and the rate ("12.8 kHz (32 kS/s)"), with the rate as its item data. Pellow
// and QVR devices (types 15 and 16) have their own table of eleven rates; every other type has ten.
// Only a user's activation of an entry and setSampleRate emit rateChanged. GUI thread only.
class KVLQTGUI_EXPORT SampleRateSelector : public QComboBox
{
    Q_OBJECT

public:
    // Forms build it with the parent alone; the system always uses the bounds 1000 and 512000.
    explicit SampleRateSelector(QWidget *parent = nullptr, SampRate minRate = SampRate(1000),
                                SampRate maxRate = SampRate(512000));

    // The rate of the current entry; 0 while the list is empty.
    SampRate sampleRate() const;
    // Selects the entry of that rate and emits rateChanged; a rate not listed changes nothing.
    void setSampleRate(SampRate rate);
    // Bandwidth paired with the selected rate; 0 when nothing is selected.
    SpectrumBw bandwidth() const;
    // Bandwidth name of a rate ("19.2 kHz"); empty for a rate the device type's table lacks.
    QString bandwidthString(SampRate rate) const;
    static QString bandwidthString(SampRate rate, HylDeviceType devType);

    SampRate minRate() const { return m_minRate; }
    SampRate maxRate() const { return m_maxRate; }
    // Store the bound and rebuild the list.
    void setMinRate(const SampRate &rate);
    void setMaxRate(const SampRate &rate);
    HylDeviceType hylDevType() const { return m_devType; }
    // Rebuilds the list only when the type changes.
    void setHylDevType(HylDeviceType devType);

    // Entry text of the rate at a table position, of a rate, or of the rate of a bandwidth; empty for a
    // position or value outside the table.
    QString rateString(int pos) const;
    QString rateString(SampRate rate) const;
    QString rateString(SpectrumBw bandwidth) const;
    // Rebuilds the list from the device type's table within the bounds; selects the first entry.
    void populate();

    // The device model's rate tables and the names of their bandwidths; positions are parallel.
    static const QList<SampRate> m_rates;
    static const QList<SampRate> m_ratesK;
    static const QList<SpectrumBw> m_bandwidths;
    static const QList<SpectrumBw> m_bandwidthsK;
    static const QList<QString> m_bandDispNames;
    static const QList<QString> m_bandDispNamesK;

    static bool isKType(HylDeviceType devType) { return devType == HYL_DEV_PELLOW || devType == HYL_DEV_QVR; }

signals:
    void rateChanged(SampRate rate);

private:
    const QList<SampRate> &rates() const { return isKType(m_devType) ? m_ratesK : m_rates; }

    SampRate m_minRate;
    SampRate m_maxRate;
    HylDeviceType m_devType = HYL_DEV_HYDREL_HF;
};
