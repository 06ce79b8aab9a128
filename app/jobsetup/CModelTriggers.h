#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

#include "qtcommon/settings/CEpochSettings.h"
#include "tarn2app_export.h"

class HylTrigger;
class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QWidget;
class TarnJob;
class TarnJobController;

// The five trigger rows of an epoch form (the program's and a device's) turned into band-level
// triggers and back. The rows are found by object name below the form ("spbMin_3" is row 2's lower band
// edge); the model connects them, reports edits to the current job and the status bar, and tells its form
// when a row's delete button is pressed or its enable box toggled. Rows count from 0, messages from 1.
// GUI thread only. The forms read and write m_triggers, m_edited, m_quietEdits and m_isDevice directly.
class TARN2APP_EXPORT CModelTriggers : public QObject
{
    Q_OBJECT

public:
    CModelTriggers(std::shared_ptr<TarnJobController> jobController, QObject *parent);
    ~CModelTriggers() override;

    CModelTriggers(const CModelTriggers &) = delete;
    CModelTriggers &operator=(const CModelTriggers &) = delete;

    void setStatusBar(QStatusBar *statusBar) { m_statusBar = statusBar; }
    // Looks the row widgets up below form (the WAV and FFT boxes only with withRecordBoxes) and connects
    // them. Once per model, after the form's Designer set-up. A form that lacks a row widget keeps only
    // the rows before the first gap of any kind, with a warning in the log.
    void findTriggerWidgets(QWidget *form, bool withRecordBoxes);
    // Shows the band-level triggers (kinds 5 and 6) of the list in the rows their numbers select, after
    // emptying every row; the frequency boxes then accept up to maxFreqHz.
    void loadTriggers(HylTriggerList triggers, int maxFreqHz);
    void loadTrigger(const std::shared_ptr<HylTrigger> &trigger, int maxFreqHz);
    // Builds the trigger of one row into trigger. False only when validate is set and the row's band is
    // inverted (errorText then says so); a band above a job device's reach clears *devFreqOk and fills
    // errorText but keeps the result true.
    bool collectTriggers(std::shared_ptr<HylTrigger> &trigger, int row, bool deviceTrigger, bool *devFreqOk,
                         bool validate, QString *errorText);
    // Numbers the band-level triggers of the list 0, 1, 2 ... in list order; others keep their numbers.
    static void numberTriggers(HylTriggerList &triggers);
    // A row is empty when its band edges and threshold are all 0.
    bool isRowEmpty(int row) const;
    bool checkMinMaxFreq(int row, QString &errorText);
    bool checkDevMaxFreq(int row, QString &errorText);
    void selectAll();
    void clearSelection();
    void clearTriggers();
    void setElEnabled(bool enabled);
    void setRowEnabled(bool enabled, int row);
    void triggersEdited();
    void resetFieldColor(QWidget *field, bool apply);

    // The program's epoch options, which the job controller keeps in the current job. Nothing without a
    // controller.
    void setTrigBeepAlarm(bool on);
    void setShowDevTriggers(bool on);
    void setMeasEventDur(int duration);
    // Sets those of the three that differ from the controller's; true when one did.
    bool applyEpochOptions(bool beepAlarm, bool showDevTriggers, int measEventDur);
    // The controller's file job, made first (an array job, as the chart model makes it) when there is none;
    // null without a controller.
    std::shared_ptr<TarnJob> fileJobMade();
    // The three options into a job of its own (the file job), and the list of the rows (m_triggers).
    static void storeEpochOptions(TarnJob &job, bool beepAlarm, bool showDevTriggers, int measEventDur);
    // The measuring duration alone into a job (signed: negative while measuring is off).
    static void storeMeasEventDur(TarnJob &job, int measEventDur);
    void storeTriggers(TarnJob &job) const;

    // Field backgrounds of the program's colour theme.
    static QColor normalFieldColour();
    static QColor warningFieldColour();

signals:
    void signalRmvTrg(int ind);
    void signalEnblTrg(int ind);

public:
    std::shared_ptr<TarnJobController> m_jobController;
    QList<QCheckBox *> m_chbEnable;
    QList<QSpinBox *> m_spbMin;
    QList<QSpinBox *> m_spbMax;
    QList<QSpinBox *> m_spbThreshold;
    QList<QSpinBox *> m_spbDuration;
    QList<QSpinBox *> m_spbPreEvent;
    QList<QSpinBox *> m_spbPostEvent;
    QList<QComboBox *> m_cmbTest;
    QList<QCheckBox *> m_chbWAV;
    QList<QCheckBox *> m_chbFFT;
    QList<QPushButton *> m_btnDel;
    HylTriggerList m_triggers;
    uint32_t m_rowCount = 5;
    bool m_edited = false;
    bool m_quietEdits = false;
    QStatusBar *m_statusBar = nullptr;
    bool m_isDevice = true;

private:
    void createConnections();
    bool hasRow(int row) const { return row >= 0 && uint32_t(row) < m_rowCount; }
    QString prefix() const;
};
