#pragma once

#include <QString>
#include <QWidget>

#include <memory>

#include "tarn2app_export.h"

class CFormTarnJobDetails;
class QStatusBar;
class TarnJobController;
class Ui_CFormTarnSetup;

// The "Program Setup" page: a tab widget whose only page is the job details page. It passes the details
// page's signals on to the main window and lets the main window select its tabs. GUI thread only.
class TARN2APP_EXPORT CFormTarnSetup : public QWidget
{
    Q_OBJECT

public:
    CFormTarnSetup(QWidget *parent, std::shared_ptr<TarnJobController> jobController);
    ~CFormTarnSetup() override;

    CFormTarnSetup(const CFormTarnSetup &) = delete;
    CFormTarnSetup &operator=(const CFormTarnSetup &) = delete;

    void setStatusBar(QStatusBar *statusBar);
    // Makes the page current when it is a tab here and not current yet.
    void setCurrentTab(QWidget *page);

signals:
    void fileJobOpenedSignal(QString fileName);
    void jobApplyedSignal();

private:
    void initUi();
    void setConnections();

    Ui_CFormTarnSetup *ui;

public:
    // The job details page, a child of the tab widget; the main window selects it and reaches its tabs.
    CFormTarnJobDetails *m_formJobDetails = nullptr;

private:
    std::shared_ptr<TarnJobController> m_jobController;
};
