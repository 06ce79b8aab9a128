#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

#include "qtcommon/settings/CSELSettings.h"
#include "tarn2app_export.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QWidget;
class TarnJob;
class TarnJobController;

// The sound-exposure settings of a job as a host form shows them: the calculation interval, the window of
// the cumulative SEL and its unit, the SEL threshold, the high-pass filter and the SPL peak keeping. The
// model finds its widgets below a root widget by object name (each one optional), keeps a working copy of
// the current job's record (else the file job's) and writes it back on request. In dialog mode it also
// handles the host dialog's Ok and Cancel. GUI thread only.
class TARN2APP_EXPORT CModelSEL : public QObject
{
    Q_OBJECT

public:
    // The parent is the host; in dialog mode, the dialog that Ok accepts and Cancel rejects.
    CModelSEL(std::shared_ptr<TarnJobController> jobController, bool isDialog, QObject *parent);
    ~CModelSEL() override;

    CModelSEL(const CModelSEL &) = delete;
    CModelSEL &operator=(const CModelSEL &) = delete;

    // Binds the widgets below root, fills the combo boxes and loads the job's settings; not modified.
    void findWidgets(QWidget *root);
    // Follows every change of the bound widgets into the record.
    void setConnections();
    // Loads the record and the widgets from the current job, else the file job; with neither, nothing.
    void loadSettings(std::shared_ptr<TarnJobController> jobController);
    // Writes a modified record into the current job, else the file job (only that one); false when there
    // was nothing to write or no job.
    bool applySettings();
    bool isModified() const { return m_isModified; }
    // The working record, for the fields the host edits itself (logging, cumulative start).
    CSELSettings &settings() { return m_settings; }
    void setLogSoundExposureMode(bool on);
    void setDefaultFilterType();
    // The window in seconds from a value in the current unit, rounded to the nearest second.
    void timeWindowToSeconds(double val);
    // Ranges the window's spin box for the unit and shows the window in it.
    void updateTimeWindow();
    // The cut-off frequency is shown only with a filter.
    void updateCutOffFrequency();

public slots:
    // Interval in seconds, stored in tenths.
    void calcTimeInterval(double val);
    void unitsTimeWindow(int ind);
    void filterTypeChanged(int ind);

private:
    std::shared_ptr<TarnJob> job() const;
    void setTimeWindowRange(double maximum, int decimals, double value, const QString &unitText);
    void okClicked();
    void keepAllTimeChanged(int state);

    std::shared_ptr<TarnJobController> m_jobController;
    CSELSettings m_settings;
    bool m_isModified = false;
    bool m_isDialog = false;
    QObject *m_host = nullptr;
    QPointer<QComboBox> m_cmbTimeWindow;
    QPointer<QComboBox> m_cmbFilterType;
    QPointer<QDoubleSpinBox> m_dsbTimeWindow;
    QPointer<QLabel> m_lblTimeWindow;
    QPointer<QSpinBox> m_spbCutOffFrequency;
    QPointer<QLabel> m_lblCutOffFrequency;
    QPointer<QSpinBox> m_spbSELThreshold;
    QPointer<QLabel> m_lblSELThreshold;
    QPointer<QDoubleSpinBox> m_dsbTimeInterval;
    QPointer<QLabel> m_lblTimeInterval;
    QPointer<QSpinBox> m_spbSPLPkInterval;
    QPointer<QLabel> m_lblSPLPkInterval;
    QPointer<QCheckBox> m_chbSPLPkInfinitInterv;
    QPointer<QSpinBox> m_spbSPLPkThreshold;
    QPointer<QLabel> m_lblSPLPkThreshold;
    QPointer<QPushButton> m_btnCancel;
    QPointer<QPushButton> m_btnOk;
};
