/*
 * Ties a port box and five check boxes to the setters of a shared model, and shows the model's or
 * a job's values in them. Values travel in a circle: showValues sets the widgets, a widget whose
 * value changes emits its signal, and the slot hands the new value to the model. loadJob breaks
 * that circle with signal blockers when the job is not the one the controller resolves to.
 */
#include "CFormUDPDataServer.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QSpinBox>

#include <vector>

#include "SetupTabFields.h"
#include "app/chart/CModelDataServer.h"
#include "qtgui/job/TarnJob.h"
#include "qtgui/job/TarnJobController.h"
#include "ui_cformudpdataserver.h"

CFormUDPDataServer::CFormUDPDataServer(std::shared_ptr<TarnJobController> jobController, QWidget *parent)
    : QWidget(parent)
    , ui(new Ui_CFormUDPDataServer)
    , m_jobController(std::move(jobController))
{
    ui->setupUi(this);
    setConnections();
}

CFormUDPDataServer::~CFormUDPDataServer()
{
    delete ui;
}

void CFormUDPDataServer::setConnections()
{
    connect(ui->spbUDPPort, &QSpinBox::valueChanged, this, &CFormUDPDataServer::UDPPortChanged);
    // Qt 6.4 has no checkStateChanged: the int of stateChanged is the check state.
    const auto connectSwitch = [this](QCheckBox *box, void (CFormUDPDataServer::*slot)(Qt::CheckState)) {
        // The lambda copies the slot pointer, since the parameter is gone once connectSwitch
        // returns. With this as context object, the connection ends with the form.
        connect(box, &QCheckBox::stateChanged, this,
                [this, slot](int state) { (this->*slot)(Qt::CheckState(state)); });
    };
    connectSwitch(ui->chbSignalPower, &CFormUDPDataServer::streamSgnPower);
    connectSwitch(ui->chbPeak, &CFormUDPDataServer::streamPeak);
    connectSwitch(ui->chbSPLrms, &CFormUDPDataServer::streamSPLrms);
    connectSwitch(ui->chbSELcum, &CFormUDPDataServer::streamSELcum);
    connectSwitch(ui->chbStreamAlias, &CFormUDPDataServer::streamAlias);
}

void CFormUDPDataServer::setModelDataServer(std::shared_ptr<CModelDataServer> model)
{
    m_modelDataServer = std::move(model);
    updateFromModel();
}

// Five neighbouring bools: the compiler cannot notice a swapped pair, so both callers have to keep
// this order.
void CFormUDPDataServer::showValues(int port, bool alias, bool power, bool peak, bool splRms, bool selCum)
{
    ui->spbUDPPort->setValue(port);
    ui->chbStreamAlias->setChecked(alias);
    ui->chbSignalPower->setChecked(power);
    ui->chbPeak->setChecked(peak);
    ui->chbSPLrms->setChecked(splRms);
    ui->chbSELcum->setChecked(selCum);
}

void CFormUDPDataServer::updateFromModel()
{
    if (!m_modelDataServer)
        return;
    const CModelDataServer &m = *m_modelDataServer;
    // The arguments are all read before the first widget is set, so a write-back during the call
    // cannot change a value still waiting to be shown.
    showValues(m.UDPServerPort(), m.isUseDevAlias(), m.isStreamSgnPower(), m.isStreamPeak(),
               m.isStreamSPLrms(), m.isStreamSELcum());
}

void CFormUDPDataServer::loadJob(const std::shared_ptr<TarnJob> &job)
{
    if (!job)
        return;
    // The model writes into its own job, the current one else the file job: the write-back of another
    // job's values would overwrite that job's settings.
    std::vector<QSignalBlocker> quiet;
    if (job != SetupTabFields::currentOrFileJob(m_jobController)) {
        // The blockers sit in a vector declared outside this block, so the widgets stay silent
        // until the function returns, which is after showValues. Blockers local to the block would
        // be released too early.
        quiet.reserve(6);
        for (QObject *o :
             std::initializer_list<QObject *>{ui->spbUDPPort, ui->chbStreamAlias, ui->chbSignalPower,
                                              ui->chbPeak, ui->chbSPLrms, ui->chbSELcum})
            quiet.emplace_back(o);
    }
    const CServerStreamSettings &s = job->srvStreamSettings();
    showValues(s.UDPServerPort(), s.isUseDevAlias(), s.isStreamSgnPower(), s.isStreamPeak(),
               s.isStreamSPLrms(), s.isStreamSELcum());
}

void CFormUDPDataServer::UDPPortChanged(int val)
{
    // The cast keeps the low 16 bits: 65535 passes unchanged, 65536 would turn into 0, so the
    // box's range has to stay within 16 bits.
    if (m_modelDataServer)
        m_modelDataServer->setUDPServerPort(uint16_t(val));
}

void CFormUDPDataServer::passSwitch(void (CModelDataServer::*setter)(bool), Qt::CheckState state)
{
    // Only Qt::Checked counts as on; a partly checked box would pass false. The get() is needed
    // because shared_ptr has no ->* operator.
    if (m_modelDataServer)
        (m_modelDataServer.get()->*setter)(state == Qt::Checked);
}

void CFormUDPDataServer::streamSgnPower(Qt::CheckState state)
{
    passSwitch(&CModelDataServer::setStreamSgnPower, state);
}

void CFormUDPDataServer::streamPeak(Qt::CheckState state)
{
    passSwitch(&CModelDataServer::setStreamPeak, state);
}

void CFormUDPDataServer::streamSPLrms(Qt::CheckState state)
{
    passSwitch(&CModelDataServer::setStreamSPLrms, state);
}

void CFormUDPDataServer::streamSELcum(Qt::CheckState state)
{
    passSwitch(&CModelDataServer::setStreamSELcum, state);
}

void CFormUDPDataServer::streamAlias(Qt::CheckState state)
{
    passSwitch(&CModelDataServer::setUseDevAlias, state);
}
