#pragma once

#include <QStatusBar>

#include <memory>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/common/ProgramSettings.h"
#include "support/JobFixture.h"
#include "support/TarnJobControllerTestAccess.h"
#include "ui_cformchart.h"

// The Charts page over a job controller without connections, with the main window's status bar. The
// controller's jobs are released when the page has gone.
struct ChartPageFixture
{
    JobFixture jobs;
    QStatusBar bar;
    std::unique_ptr<CFormChart> form;
    Ui_CFormChart *ui = nullptr;

    ChartPageFixture()
    {
        form = std::make_unique<CFormChart>(nullptr, jobs.controller, SProgramSettings());
        form->setStatusBar(&bar);
        ui = form->form();
    }
    ~ChartPageFixture()
    {
        form.reset();
        TarnJobControllerTestAccess::setJob(*jobs.controller, nullptr);
        jobs.controller->setFileJob(nullptr);
    }
    ChartPageFixture(const ChartPageFixture &) = delete;
    ChartPageFixture &operator=(const ChartPageFixture &) = delete;

    CModelChart &model() { return *form->modelChart(); }
};
