#pragma once

#include <QList>
#include <QVariant>

#include <cstdint>

#include "hyiface/device/HylTypes.h"
#include "kvlqtgui_export.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QTimeEdit;
class QWidget;

// What the job settings panels and the spectrum processing pane share: the value codes of their
// drop-down lists, the spectrum accumulation rules, the gain rule, the start-time conversion and the
// "Advanced" switch. Every list entry keeps its code as item data under Qt::UserRole. GUI thread only.
namespace JobPanelKit {

// The spectrum update intervals offered, in seconds, ascending: 0.25, 0.5, 1, 2, 5, 10, 30, 60.
KVLQTGUI_EXPORT const QList<float> &updateIntervals();

// Samples between successive FFT frames, read from FFT_Params_WAV at each call.
KVLQTGUI_EXPORT uint32_t hopPoints();

// FFT frames in one update interval: ceil(rate / hop * interval) in single precision, with the current
// hop. 0 when the rate or the hop is 0 (no spectra, so nothing to accumulate).
KVLQTGUI_EXPORT uint32_t accumulations(SampRate rate, float intervalSec);

// Interval, in seconds, that `count` accumulations fill: hop * count / rate in single precision;
// 0 when the rate is 0.
KVLQTGUI_EXPORT float intervalOfAccumulations(uint32_t count, SampRate rate);

// Shows `count` in the label and selects, in the update-rate list, the largest offered interval not
// above the interval that the count fills at that rate. Writes the computed interval as the
// diagnostic "SpectrumProc: Calculated update rate: ". When no offered interval fits (the count fills
// less than a quarter second, the rate or the hop is 0) it writes "Warning: Invalid number of
// accumulations.", keeps the selection and returns false. The label keeps the count as given.
KVLQTGUI_EXPORT bool showAccumulations(QComboBox *updateRates, QLabel *accumLabel, uint32_t count,
                                       SampRate rate);

// The label's number; 0 when it holds no decimal integer of 32 bits.
KVLQTGUI_EXPORT int accumulationsShown(const QLabel *accumLabel);

// The lists, filled in their fixed order with their codes. Update intervals are stored as doubles so
// that a lookup compares by value.
KVLQTGUI_EXPORT void fillLogModes(QComboBox *box);     // "Off" 0, "On" 1, "Epoch Trigger" 2
KVLQTGUI_EXPORT void fillLoggingModes(QComboBox *box); // "Logging Off" 0, "Logging On" 1, "Epoch Trigger" 2
KVLQTGUI_EXPORT void fillDataFormats(QComboBox *box);  // 2, 3, 4 big endian; 130, 131, 132 little
KVLQTGUI_EXPORT void fillGains(QComboBox *box);        // "0 dB" to "48 dB" in 6 dB steps
KVLQTGUI_EXPORT void fillProcModes(QComboBox *box);    // "Mean" 4, "Peak" 5, "Filtered" 6
KVLQTGUI_EXPORT void fillUpdateRates(QComboBox *box);  // "1/4 sec" 0.25 to "1 min" 60
KVLQTGUI_EXPORT void fillSyncTypes(QComboBox *box);    // "Slave" 0, "Master" 1, "Disabled" 4

// Selects the entry whose code equals `value`; a value no entry holds keeps the current entry.
KVLQTGUI_EXPORT bool selectByValue(QComboBox *box, const QVariant &value);
// The code of the current entry as an integer; 0 when there is no current entry.
KVLQTGUI_EXPORT int currentValue(const QComboBox *box);

// Bit depth of a data format code: the code times 8, kept to 8 bits (131 gives 24).
KVLQTGUI_EXPORT HylWavBitDepth bitDepthOf(HylWavDataFormat format);
// Gain applies to 16-bit data only: enables the gain list for a 16-bit format, disables it otherwise,
// and selects "0 dB" in both cases.
KVLQTGUI_EXPORT void applyGainRule(HylWavDataFormat format, QComboBox *gainBox);

// Start time of the date and time edits read as UTC: seconds since 1970-01-01 00:00 UTC. The edits'
// maximum date keeps it at most 0x7FFFFFFF; a later date-time is clamped there, never wrapped.
KVLQTGUI_EXPORT uint32_t startTimeOf(const QDateEdit *date, const QTimeEdit *time);
// Shows a stored start time (signed seconds since the epoch); -1, no delayed start, shows the epoch
// itself, which the date edit raises to its minimum date.
KVLQTGUI_EXPORT void showStartTime(int32_t secs, QDateEdit *date, QTimeEdit *time);

// The "Advanced" switch: a check box outside the panel's layouts, in its top right corner.
KVLQTGUI_EXPORT QCheckBox *createAdvancedSwitch(QWidget *panel);
// Moves the switch to 5 pixels from the panel's right edge, at the top.
KVLQTGUI_EXPORT void placeAdvancedSwitch(QWidget *panel, QCheckBox *advanced);
// Marks a rarely needed editor with a blue colorize effect.
KVLQTGUI_EXPORT void markAdvanced(QWidget *editor);

} // namespace JobPanelKit
