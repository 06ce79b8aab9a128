/*
 * Builds a column of toggle buttons, one per device, and turns their toggles into show or hide
 * requests. refill compares the job's channel devices with those it last built for, then clears
 * and rebuilds the column. Each button carries its device id as a property, which the toggle
 * handler reads back and emits.
 */
#include "app/shell/CDevContrMesWdg.h"

#include <QLayoutItem>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "qtgui/job/TarnJob.h"

namespace {
constexpr int kButtonHeight = 58;
} // namespace

CDevContrMesWdg::CDevContrMesWdg(QWidget *parent, const std::shared_ptr<TarnJob> &job)
    : QWidget(parent)
{
    setMinimumWidth(65);
    setMinimumHeight(55);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(3);
    refill(job);
}

void CDevContrMesWdg::refill(const std::shared_ptr<TarnJob> &job)
{
    if (!job) {
        setMinimumSize(0, 0);
        return;
    }
    if (job->channelDevices() == m_devIds)
        return;
    if (job->numDevToWork() < 2) {
        setMinimumSize(0, 0);
        hide();
        return;
    }
    clearPanel();
    m_devIds = job->channelDevices();
    for (const HylDeviceId &channel : m_devIds)
        for (const HylDeviceId &devId : channel.membersOrSelf())
            addDeviceButton(devId);
    // Counts buttons, so the members of an array device each add their height: three buttons give
    // 174.
    setFixedHeight(kButtonHeight * int(m_buttons.size()));
}

void CDevContrMesWdg::clearPanel()
{
    // Deleting a layout item leaves its widget alive, so the buttons are deleted in the second
    // loop.
    while (QLayoutItem *item = layout()->takeAt(0))
        delete item;
    for (QWidget *w : findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        w->deleteLater();
    m_devIds.clear();
    m_buttons.clear();
}

void CDevContrMesWdg::addDeviceButton(const HylDeviceId &devId)
{
    auto *button = new QPushButton(QString::fromStdString(devId.friendly2Name()), this);
    button->setFlat(true);
    button->setCheckable(true);
    button->setChecked(false);
    button->setAccessibleName(QStringLiteral("contrDevices"));
    button->setProperty("DevId", QVariant::fromValue(devId));
    layout()->addWidget(button);
    m_buttons.append(button);
    connect(button, &QPushButton::toggled, this,
            [this, button](bool checked) { handleDeviceButton(button, checked); });
}

void CDevContrMesWdg::handleDeviceButton(QPushButton *button, bool checked)
{
    const HylDeviceId devId = button->property("DevId").value<HylDeviceId>();
    if (!checked) {
        emit signalContrDevBtn(devId, true);
        return;
    }
    // The button is already checked here. With two buttons and the first pressed, pressing the
    // second finds none unchecked; setChecked(false) then toggles it back, and that nested call
    // emits true for a panel still in view.
    const bool anyUnchecked = std::any_of(m_buttons.cbegin(), m_buttons.cend(),
                                          [](const QPushButton *b) { return !b->isChecked(); });
    if (anyUnchecked)
        emit signalContrDevBtn(devId, false);
    else
        button->setChecked(false);
}
