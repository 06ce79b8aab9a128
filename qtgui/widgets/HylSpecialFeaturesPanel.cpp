#include "qtgui/widgets/HylSpecialFeaturesPanel.h"

#include "qtcommon/logging/KvlLogCategories.h"
#include "ui_hylspecialfeaturespanel.h"

namespace {

constexpr int kSyncMask = 0x1F;
constexpr int kWakeFlag = 0x20;
constexpr int kSyncDisabled = 4;

} // namespace

HylSpecialFeaturesPanel::HylSpecialFeaturesPanel(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::HylSpecialFeaturesPanel)
{
    m_ui->setupUi(this);
    m_ui->cbSyncType->addItem(tr("Sync In - Falling Edge"), 0);
    m_ui->cbSyncType->addItem(tr("Sync In - Rising Edge"), 2);
    m_ui->cbSyncType->addItem(tr("Sync Out - Falling Edge"), 1);
    m_ui->cbSyncType->addItem(tr("Sync Disabled"), kSyncDisabled);
    m_ui->cbxDecodePpsTime->setEnabled(true);
    updatePpsLabel(0);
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
    if (m_ui->cbxAllowWake->isChecked())
        function += kWakeFlag;
    return AuxPinFunc(function);
}

void HylSpecialFeaturesPanel::setAuxPinFunction(AuxPinFunc function)
{
    m_ui->cbxAllowWake->setChecked((function & kWakeFlag) != 0);
    const int syncType = function & kSyncMask;
    const int index = m_ui->cbSyncType->findData(syncType, Qt::UserRole, Qt::MatchExactly);
    if (index < 0) {
        KVL_WARNING("gui") << "BAD SYNC TYPE!! " << syncType;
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
    m_ui->cbxDecodePpsTime->setChecked(message == 1);
}

void HylSpecialFeaturesPanel::updatePpsLabel(int syncType)
{
    m_ui->cbxDecodePpsTime->setText((syncType & 1) ? tr("Encode time in PPS") : tr("Decode time from PPS"));
}

void HylSpecialFeaturesPanel::applySyncType(int syncType)
{
    m_ui->cbxDecodePpsTime->setEnabled(syncType != kSyncDisabled);
    updatePpsLabel(syncType);
}
