#include "app/chart/CDevValuesWidget.h"

#include <QLabel>
#include <QVBoxLayout>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/chart/DevicePanelParts.h"
#include "app/common/GuiFunctions.h"
#include "qtgui/job/TarnJob.h"

using namespace DevicePanelParts;

namespace {

QString serialText(const HylDeviceId &devId)
{
    return QString::number(devId.serialNo()) + QStringLiteral(":\n");
}

} // namespace

CDevValuesWidget::CDevValuesWidget(QWidget *parent, CFormChart *form)
    : QWidget(parent)
    , m_form(form)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    connect(m_form->modelChart().get(), &CModelChart::signalChartsBuilt, this, &CDevValuesWidget::refill);
}

void CDevValuesWidget::refill()
{
    const std::shared_ptr<CModelChart> model = m_form->modelChart();
    std::shared_ptr<TarnJob> job = model->jobController()->currentJob();
    if (!job && isChartReplay(model->streamRegime()))
        job = model->jobController()->fileJob();
    if (!job || job->numDevToWork() == 0 || job->channelDevices().size() == m_devIds.size())
        return;
    m_devIds = job->channelDevices();
    for (const HylDeviceId &id : entryDevices(m_devIds))
        addDeviceLabel(id, layout());
    connect(model.get(), &CModelChart::signalTotalPower, this, &CDevValuesWidget::setDeviceValue,
            Qt::UniqueConnection);
}

void CDevValuesWidget::clearPanel()
{
    clearEntries(this);
    m_devIds.clear();
    m_buttons.clear();
}

void CDevValuesWidget::addDeviceLabel(const HylDeviceId &devId, QLayout *layout)
{
    auto *label = new QLabel(QStringLiteral("#") + serialText(devId), this);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    label->setAccessibleName(QStringLiteral("valuesDevices"));
    label->setStyleSheet(colorTheme == ColorThemeDark ? QStringLiteral("background-color: #1c1c1c;")
                                                      : QStringLiteral("background-color: white;"));
    layout->addWidget(label);
    setEntryDevice(label, devId);
    m_buttons.append(label);
}

void CDevValuesWidget::setDeviceValue(HylDeviceId devId, double value)
{
    for (QLabel *label : std::as_const(m_buttons)) {
        if (entryDevice(label) == devId) {
            label->setText(QStringLiteral("#") + serialText(devId) + QString::number(value, 'f', 1));
            return;
        }
    }
}

void CDevValuesWidget::resetValues()
{
    for (QLabel *label : std::as_const(m_buttons))
        label->setText(serialText(entryDevice(label)));
}
