#pragma once

#include <QDialog>

#include <memory>

#include "tarn2app_export.h"

class TarnJob;
class Ui_CDlgAudioFilter;
struct SIRFilterPar;

// The audio filter dialog ("Audio Filter Settings"): the impulse response filter (IIR, FIR or none)
// applied to the sound played from a device stream, that is the job's audio filter record; without
// the audio mode ("Filter Settings") the filter record of the job's sound-exposure settings. Only "Ok"
// (acceptPar, on the dialog's accepted signal) writes the record; "Set Default" shows the defaults in
// the controls, so that "Cancel" leaves the record as it was in either mode. Cut-off and centre
// frequencies are stored within 0 to 0.5 of the sample rate. A null job makes the dialog inert. Its
// widget tree is the Designer form cdlgaudiofilter.ui, whose button box accepts and rejects the dialog.
// GUI thread.
class TARN2APP_EXPORT CDlgAudioFilter : public QDialog
{
    Q_OBJECT
public:
    CDlgAudioFilter(std::shared_ptr<TarnJob> job, bool audioFilter, QWidget *parent = nullptr);
    ~CDlgAudioFilter() override;

    Ui_CDlgAudioFilter *form() const { return ui; }

public slots:
    void acceptPar();
    // Shows and enables the controls of the chosen filter kind.
    void filterChanged(bool checked);
    // Shows the whole-dB box the chosen IIR design uses (the combo box's current item is read).
    void filterTypeChanged(int index);

private:
    void fillControls(bool fillCombos);
    // Loads a record into the controls and shows the controls of its filter kind.
    void showRecord(const SIRFilterPar &par);
    void connectAll();
    void setDefaults();
    void hideSelControls();
    void hideUnusedControls();
    void enableDesignCombos();
    // The record edited: the job's audio filter, or the filter of its sound-exposure settings.
    SIRFilterPar &record() const;

    Ui_CDlgAudioFilter *ui = nullptr;
    std::shared_ptr<TarnJob> m_job;
    bool m_bAudioFilter = true;
};
