#pragma once

#include <QDialog>

#include <memory>

#include "tarn2app_export.h"

class TarnJob;
class Ui_CDlgAudioFilter;

// The audio filter dialog: the impulse response filter applied to the sound played from a device
// stream (or, without audio mode, the sound exposure filter). Its widget tree is the Designer form
// cdlgaudiofilter.ui, whose button box accepts and rejects the dialog; the combo boxes are filled by
// fillAudioFilterCombos. GUI thread.
class TARN2APP_EXPORT CDlgAudioFilter : public QDialog
{
    Q_OBJECT
public:
    CDlgAudioFilter(std::shared_ptr<TarnJob> job, bool audioMode, QWidget *parent = nullptr);
    ~CDlgAudioFilter() override;

    Ui_CDlgAudioFilter *form() const { return ui; }

public slots:
    void acceptPar();
    void filterChanged(bool checked);
    void filterTypeChanged(int index);

private:
    Ui_CDlgAudioFilter *ui = nullptr;
    std::shared_ptr<TarnJob> m_job;
    [[maybe_unused]] bool m_audioMode = true;
};
