#pragma once

#include <QWidget>

#include <memory>

#include "tarn2app_export.h"

class CFormDeviceLink;
class CFormDeviceSettings;
class CJobTableModel;
class QStatusBar;
class TarnJobController;
class Ui_CFormDeviceSetup;

// The Device Setup page of the main window: the Device Link page and the Device Settings page as two
// tabs, each page's model handed to the other. The main window reaches the pages through the public
// members. GUI thread only.
class TARN2APP_EXPORT CFormDeviceSetup : public QWidget
{
    Q_OBJECT

public:
    CFormDeviceSetup(QWidget *parent, std::shared_ptr<TarnJobController> jobController,
                     std::shared_ptr<CJobTableModel> jobTableModel);
    ~CFormDeviceSetup() override;

    CFormDeviceSetup(const CFormDeviceSetup &) = delete;
    CFormDeviceSetup &operator=(const CFormDeviceSetup &) = delete;

    void init(std::shared_ptr<TarnJobController> jobController,
              std::shared_ptr<CJobTableModel> jobTableModel);
    void setStatusBar(QStatusBar *statusBar);
    void setCurrentTab(QWidget *page);
    QWidget *currentPage() const;

private:
    Ui_CFormDeviceSetup *ui = nullptr;
    std::shared_ptr<TarnJobController> m_jobController;

public:
    CFormDeviceLink *m_linkPage = nullptr;
    CFormDeviceSettings *m_settingsPage = nullptr;

private:
    QStatusBar *m_statusBar = nullptr;
};
