/*
 * Copies the device's alias into a line edit and, on Ok, writes the edited text back to the shared
 * device before it emits its signals.
 */
#include "qtgui/widgets/CDeviceAliasDialog.h"

#include "ui_cdevicealiasdialog.h"

CDeviceAliasDialog::CDeviceAliasDialog(std::shared_ptr<HylDevice> device, QWidget *parent)
    : QDialog(parent)
    , m_ui(new Ui::CDeviceAliasDialog)
    , m_device(std::move(device))
{
    m_ui->setupUi(this);
    initUI();
    setConnection();
}

CDeviceAliasDialog::~CDeviceAliasDialog()
{
    delete m_ui;
}

void CDeviceAliasDialog::initUI()
{
    if (!m_device)
        return;
    setWindowTitle(QStringLiteral("Alias: ") + QString::fromStdString(m_device->friendlyName()));
    m_ui->lneAlias->setText(QString::fromStdString(m_device->alias()));
    m_ui->btnOk->setFocus(Qt::OtherFocusReason);
}

void CDeviceAliasDialog::setConnection()
{
    // Wired to the signal itself, not to reject(), so QDialog neither hides the window nor sets a
    // result.
    connect(m_ui->btnCancel, &QPushButton::clicked, this, &QDialog::rejected);
    connect(m_ui->btnOk, &QPushButton::clicked, this, &CDeviceAliasDialog::setAlias);
}

void CDeviceAliasDialog::setAlias()
{
    if (!m_device)
        return;
    // Text of blanks only is trimmed to nothing and stored as an empty alias.
    m_device->setAlias(m_ui->lneAlias->text().trimmed().toStdString());
    emit devAliasAccepted(m_device);
    emit accepted();
}
