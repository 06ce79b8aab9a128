#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

#include "hyiface/device/HylTypes.h"
#include "tarn2app_export.h"

class QComboBox;
class QLabel;
class Ui_CDlgAddChartOpt;
class Ui_CDlgAudioFilter;
class Ui_CFormChart;

// The item tables of the Charts page's forms: each combo box of a form is empty in the Designer file and
// gets its items here, each with its text and an integer value. Callers select and read items by value,
// never by index. GUI thread.

// Every combo box of the Charts page but cmdDevAudio, which follows the job (fillDevAudioCombo).
TARN2APP_EXPORT void fillChartCombos(Ui_CFormChart &ui);
// The page's device choice for audio: "All" = -11 first when the job is an array, then one item per job
// device, its serial number as text and value. Replaces what the combo box held.
TARN2APP_EXPORT void fillDevAudioCombo(QComboBox *combo, bool isArray, const QList<uint16_t> &serials);
// The chart options dialog's three combo boxes.
TARN2APP_EXPORT void fillAddChartOptCombos(Ui_CDlgAddChartOpt &ui);
// The audio filter dialog's design and band types (liquid-dsp's names and codes).
TARN2APP_EXPORT void fillAudioFilterCombos(Ui_CDlgAudioFilter &ui);

// Start-up copies of the sample rates (S/s) of the device model's rate table and of the rate selector's
// band names, index-aligned: entry i of the names is the band of rate i. Made once when the program
// loads, after the libraries that own the tables; an empty table gives an empty copy.
TARN2APP_EXPORT extern const QList<uint32_t> s_rates;
TARN2APP_EXPORT extern const QList<QString> s_bandDispNames;
TARN2APP_EXPORT QList<uint32_t> copyRates(const std::vector<SampRate> &rates);

// The label text of a sample rate: prefix + band name + " (" + rate / 1000 + " kS/s)", so 64000 S/s
// reads "25.6 kHz (64 kS/s)". A rate that is not in the table gives current back unchanged.
TARN2APP_EXPORT QString rateLabelText(const QString &prefix, uint32_t rate, const QString &current,
                                      const QList<uint32_t> &rates = s_rates,
                                      const QList<QString> &bandNames = s_bandDispNames);
// Writes rateLabelText into the label; leaves it as it is for an unknown rate.
TARN2APP_EXPORT void setRateLabel(QLabel *label, const QString &prefix, uint32_t rate);
