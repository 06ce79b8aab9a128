#pragma once

#include <QDialog>

#include <memory>

#include "tarn2app_export.h"

class CModelSEL;
class TarnJobController;
class Ui_CDlgSoundExposureSet;

// The modal "Sound Exposure Settings (PkRMS plot)" dialog: edits the sound-exposure settings of the
// current job and the file job together. exec() is Accepted only when Ok was pressed after a change, and
// by then both jobs (each when present) hold the new settings; otherwise no job was changed. Without any
// job the dialog binds no widget. GUI thread only; built for one modal run.
class TARN2APP_EXPORT CDlgSoundExposureSet : public QDialog
{
    Q_OBJECT

public:
    CDlgSoundExposureSet(std::shared_ptr<TarnJobController> jobController, QWidget *parent);
    ~CDlgSoundExposureSet() override;

    CDlgSoundExposureSet(const CDlgSoundExposureSet &) = delete;
    CDlgSoundExposureSet &operator=(const CDlgSoundExposureSet &) = delete;

private:
    void initUi();

    Ui_CDlgSoundExposureSet *ui;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CModelSEL> m_modelSEL;
};
