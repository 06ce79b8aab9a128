#include "app/chart/CDevValuesWidget.h"

#include <algorithm>

#include <QFontMetrics>
#include <QLabel>
#include <QVBoxLayout>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/chart/DevicePanelParts.h"
#include "app/common/GuiFunctions.h"
#include "qtgui/job/TarnJob.h"

using namespace DevicePanelParts;

// The column's layout, which a label's new text may leave as it is (see setDeviceValue): a label's change
// of text asks its parent's layout to invalidate itself, and through it every layout up to the scroll area.
class CDevValuesWidget::ColumnLayout : public QVBoxLayout
{
public:
    using QVBoxLayout::QVBoxLayout;

    void invalidate() override
    {
        if (!m_keep)
            QVBoxLayout::invalidate();
    }

    // Sets label's text, leaving the layout as it is.
    void setTextInPlace(QLabel *label, const QString &text)
    {
        m_keep = true;
        label->setText(text);
        m_keep = false;
    }

private:
    bool m_keep = false;
};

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
    m_layout = new ColumnLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    connect(m_form->modelChart().get(), &CModelChart::signalChartsBuilt, this, &CDevValuesWidget::refill);
}

void CDevValuesWidget::refill()
{
    const std::shared_ptr<CModelChart> model = m_form->modelChart();
    // A replay's charts are the file's devices (a file's device type of their own, a connected job's devices
    // beside them): the labels are theirs, and no value of the other job's devices stays on.
    std::shared_ptr<TarnJob> job = model->jobController()->currentJob();
    if (isChartReplay(model->streamRegime()) && model->jobController()->fileJob())
        job = model->jobController()->fileJob();
    if (!job || job->numDevToWork() == 0 || job->channelDevices() == m_devIds)
        return;
    clearPanel();
    m_devIds = job->channelDevices();
    for (const HylDeviceId &id : entryDevices(m_devIds))
        addDeviceLabel(id, layout());
    connect(model.get(), &CModelChart::signalTotalPower, this, &CDevValuesWidget::setDeviceValue,
            Qt::UniqueConnection);
}

void CDevValuesWidget::clearPanel()
{
    m_measured.clear();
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

bool CDevValuesWidget::samePlace(const QLabel *label, const QString &text)
{
    // Lines as many as now, none of them or of the lines now wider than the label: the label's height
    // for its width stays, and no word of it becomes wider than the column.
    const QString now = label->text();
    if (!label->isVisible() || text.count(QLatin1Char('\n')) != now.count(QLatin1Char('\n')))
        return false;
    const int width = label->contentsRect().width() - 2 * label->margin() - 2 * std::max(0, label->indent());
    if (width <= 0)
        return false;
    const QFont font = label->font();
    const QFontMetrics metrics = label->fontMetrics();
    const auto widest = [&metrics](const QString &lines) {
        int most = 0;
        for (const QString &line : lines.split(QLatin1Char('\n')))
            most = std::max(most, metrics.horizontalAdvance(line));
        return most;
    };
    Measured &measured = m_measured[label];
    const int widestNow = measured.text == now && measured.font == font ? measured.widest : widest(now);
    // The new text is measured whole: it is the label's own text at the next value either way.
    measured = {text, font, widest(text)};
    return widestNow < width && measured.widest < width;
}

void CDevValuesWidget::setDeviceValue(HylDeviceId devId, double value)
{
    for (QLabel *label : std::as_const(m_buttons)) {
        if (entryDevice(label) == devId) {
            const QString text = QStringLiteral("#") + serialText(devId) + QString::number(value, 'f', 1);
            if (label->text() == text)
                return;
            if (samePlace(label, text))
                m_layout->setTextInPlace(label, text);
            else
                label->setText(text);
            return;
        }
    }
}

void CDevValuesWidget::resetValues()
{
    for (QLabel *label : std::as_const(m_buttons))
        label->setText(serialText(entryDevice(label)));
}
