#pragma once

#include <QWidget>

#include <memory>

#include "tarn2app_export.h"

class CModelDataServer;
class TarnJob;
class TarnJobController;
class Ui_CFormUDPDataServer;

// The "Data Server" tab: the UDP port the chart view's data server sends to, the values it sends (signal
// power, peak, SPL rms, cumulative SEL) and whether a device is named by its alias. Every change goes at
// once through the data server model into the settings of the job the model serves (the current job,
// else the file job); the tab keeps no copy and needs no apply. Until the model is set a change moves
// only the widget. GUI thread only.
class TARN2APP_EXPORT CFormUDPDataServer : public QWidget
{
    Q_OBJECT

public:
    CFormUDPDataServer(std::shared_ptr<TarnJobController> jobController, QWidget *parent);
    ~CFormUDPDataServer() override;

    CFormUDPDataServer(const CFormUDPDataServer &) = delete;
    CFormUDPDataServer &operator=(const CFormUDPDataServer &) = delete;

    // Takes the model and shows its settings.
    void setModelDataServer(std::shared_ptr<CModelDataServer> model);
    // Shows the model's settings; a widget whose value changes writes it back through the model, which
    // brings the server's connections in line with the switches. Nothing without a model.
    void updateFromModel();
    // Shows the job's settings. Only the model's own job is written back (as updateFromModel does);
    // another job is shown without any write, so loading it leaves the model's job as it was.
    void loadJob(const std::shared_ptr<TarnJob> &job);

public slots:
    void UDPPortChanged(int val);
    void streamSgnPower(Qt::CheckState state);
    void streamPeak(Qt::CheckState state);
    void streamSPLrms(Qt::CheckState state);
    void streamSELcum(Qt::CheckState state);
    void streamAlias(Qt::CheckState state);

private:
    void setConnections();
    // Port, alias, signal power, peak, SPL rms and cumulative SEL, in that order.
    void showValues(int port, bool alias, bool power, bool peak, bool splRms, bool selCum);
    // Hands a switch's state to the model's setter; nothing without a model.
    void passSwitch(void (CModelDataServer::*setter)(bool), Qt::CheckState state);

    Ui_CFormUDPDataServer *ui;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CModelDataServer> m_modelDataServer;
};
