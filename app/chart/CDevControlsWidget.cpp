/*
 * Keeps a column of checkable buttons for the job's devices, rebuilt whenever the model signals
 * that its charts were built. A checked button stands for a hidden device. Toggling one emits
 * signalContrDevBtn with the device and whether it is to be shown, except that the last shown
 * device cannot be hidden. The job supplies the devices and the initial state of their buttons.
 */
#include "app/chart/CDevControlsWidget.h"

#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/chart/DevicePanelParts.h"
#include "qtgui/job/TarnJob.h"
#include "ui_cformchart.h"

using namespace DevicePanelParts;

namespace {

// Without the blocker, toggled would run handleDeviceButton again and announce as shown a device
// that was never announced as hidden.
void uncheckSilently(QPushButton *button)
{
    const QSignalBlocker block(button);
    button->setChecked(false);
}

} // namespace

CDevControlsWidget::CDevControlsWidget(QWidget *parent, CFormChart *form)
    : QWidget(parent)
    , m_form(form)
{
    setMinimumWidth(65);
    setMinimumHeight(55);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(3);
    connect(m_form->modelChart().get(), &CModelChart::signalChartsBuilt, this, &CDevControlsWidget::refill);
}

void CDevControlsWidget::refill()
{
    // A rebuild by itself leaves the form expanded or collapsed as it was; only a job with fewer
    // than two devices collapses it below.
    clearPanel(false);
    const std::shared_ptr<CModelChart> model = m_form->modelChart();
    const unsigned regime = model->streamRegime();
    if (isChartReplay(regime))
        return;
    const std::shared_ptr<TarnJob> job = model->jobController()->currentJob();
    if (!job || job->numDevToWork() == 0)
        return;
    m_devIds = job->channelDevices();
    for (const HylDeviceId &id : entryDevices(m_devIds))
        addDeviceButton(id, layout(), job);
    setFixedHeight(int(job->numDevToWork()) * kButtonRowHeight);
    QPushButton *expand = m_form->form()->btnExpandControls;
    if (job->numDevToWork() < 2) {
        m_form->expandCollapseDevContr(false);
        expand->hide();
    } else {
        expand->show();
    }
}

void CDevControlsWidget::clearPanel(bool collapse)
{
    clearEntries(this);
    m_devIds.clear();
    m_buttons.clear();
    if (collapse) {
        m_form->expandCollapseDevContr(false);
        m_form->form()->btnExpandControls->hide();
    }
}

void CDevControlsWidget::addDeviceButton(const HylDeviceId &devId, QLayout *layout,
                                         const std::shared_ptr<TarnJob> &job)
{
    auto *button = new QPushButton(this);
    button->setCheckable(true);
    // Set before toggled is connected, so filling the panel emits no signalContrDevBtn.
    button->setChecked(!job->chartDisp(devId));
    button->setFlat(true);
    button->setText(QString::fromStdString(devId.friendly2Name()));
    button->setAccessibleName(QStringLiteral("contrDevices"));
    layout->addWidget(button);
    setEntryDevice(button, devId);
    connect(button, &QPushButton::toggled, this,
            [this, button](bool checked) { handleDeviceButton(button, checked); });
    m_buttons.append(button);
}

void CDevControlsWidget::handleDeviceButton(QPushButton *button, bool checked)
{
    const HylDeviceId devId = entryDevice(button);
    if (!checked) {
        emit signalContrDevBtn(devId, true);
        return;
    }
    // The button's state has already changed when toggled arrives, so it no longer counts as
    // shown. With A shown and B hidden, checking A finds no unchecked button, and A is put back.
    const bool anotherShown = std::any_of(m_buttons.cbegin(), m_buttons.cend(),
                                          [](const QPushButton *b) { return !b->isChecked(); });
    if (anotherShown)
        emit signalContrDevBtn(devId, false);
    else
        uncheckSilently(button); // one device always stays shown
}
