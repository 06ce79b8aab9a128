/*
 * Spreads the pin function and the pin message over one list and two check boxes, and puts the
 * codes together from these controls only when they are read. A choice by the user and a value set
 * by the owner both end in applySyncType, so the PPS box follows the synchronisation type either
 * way. The class has no signals, so the owner must read the values back itself.
 */
#include "qtgui/widgets/HylSpecialFeaturesPanel.h"

#include "qtcommon/logging/KvlLogCategories.h"
#include "ui_hylspecialfeaturespanel.h"

HylSpecialFeaturesPanel::HylSpecialFeaturesPanel(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::HylSpecialFeaturesPanel)
{
    m_ui->setupUi(this);
    m_ui->cbSyncType->addItem(tr("Sync In - Falling Edge"), AUX_SYNC_IN_FALLING);
    m_ui->cbSyncType->addItem(tr("Sync In - Rising Edge"), AUX_SYNC_IN_RISING);
    m_ui->cbSyncType->addItem(tr("Sync Out - Falling Edge"), AUX_SYNC_OUT_FALLING);
    m_ui->cbSyncType->addItem(tr("Sync Disabled"), AUX_SYNC_DISABLED);
    m_ui->cbxDecodePpsTime->setEnabled(true);
    // The first entry added to an empty list becomes current, so the label starts out for sync in.
    updatePpsLabel(AUX_SYNC_IN_FALLING);
    // The activated signal fires for user choices only, which is why setAuxPinFunction calls
    // applySyncType itself.
    connect(m_ui->cbSyncType, &QComboBox::activated, this,
            [this] { applySyncType(m_ui->cbSyncType->currentData(Qt::UserRole).toInt()); });
}

HylSpecialFeaturesPanel::~HylSpecialFeaturesPanel()
{
    delete m_ui;
}

AuxPinFunc HylSpecialFeaturesPanel::auxPinFunction() const
{
    int function = m_ui->cbSyncType->currentData(Qt::UserRole).toInt();
    // The list's codes leave the wake bit clear, so adding sets it: sync out, 1, with waking
    // allowed gives 0x21.
    if (m_ui->cbxAllowWake->isChecked())
        function += AUX_WAKE_FROM_STANDBY;
    return AuxPinFunc(function);
}

void HylSpecialFeaturesPanel::setAuxPinFunction(AuxPinFunc function)
{
    m_ui->cbxAllowWake->setChecked((function & AUX_WAKE_FROM_STANDBY) != 0);
    const int syncType = function & AUX_SYNC_TYPE_MASK;
    const int index = m_ui->cbSyncType->findData(syncType, Qt::UserRole, Qt::MatchExactly);
    if (index < 0) {
        KVL_WARNING("gui") << "BAD SYNC TYPE!! " << syncType;
        // Relies on the constructor adding "Sync Disabled" last.
        m_ui->cbSyncType->setCurrentIndex(m_ui->cbSyncType->count() - 1);
    } else {
        m_ui->cbSyncType->setCurrentIndex(index);
    }
    applySyncType(syncType);
}

AuxPinMsg HylSpecialFeaturesPanel::auxPinMessage() const
{
    return m_ui->cbxDecodePpsTime->isChecked() ? AUX_MSG_PPS_TIME : AUX_MSG_PPS_PLAIN;
}

void HylSpecialFeaturesPanel::setAuxPinMessage(AuxPinMsg message)
{
    m_ui->cbxDecodePpsTime->setChecked(message == AUX_MSG_PPS_TIME);
}

void HylSpecialFeaturesPanel::updatePpsLabel(int syncType)
{
    m_ui->cbxDecodePpsTime->setText((syncType & AUX_SYNC_OUT_BIT) ? tr("Encode time in PPS")
                                                                  : tr("Decode time from PPS"));
}

void HylSpecialFeaturesPanel::applySyncType(int syncType)
{
    m_ui->cbxDecodePpsTime->setEnabled(syncType != AUX_SYNC_DISABLED);
    updatePpsLabel(syncType);
}
