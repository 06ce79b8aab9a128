#pragma once

#include <QStatusBar>
#include <QWidget>

#include <memory>

#include "app/chart/CModelChart.h"
#include "hyiface/device/FftParams.h"
#include "support/JobFixture.h"

// The Charts page's model on a page with a status bar, without a current job, as a replay finds it. The
// WAV spectra's FFT length, which a replayed log may shorten, is put back when it goes.
struct ChartModelFixture
{
    JobFixture jobs;
    QWidget page;
    QStatusBar *bar = new QStatusBar(&page);
    std::shared_ptr<CModelChart> model;
    const uint32_t savedLength = FFT_Params_WAV.snapshot().ptsPerFft;

    ChartModelFixture()
    {
        model = std::make_shared<CModelChart>(&page, jobs.controller, false);
        model->setStatusBar(bar);
    }
    ~ChartModelFixture()
    {
        // Released as the page releases it: the replay readers stop and the replay chains go with them.
        model.reset();
        FFT_Params_WAV.setPtsPerFft(savedLength);
    }
    ChartModelFixture(const ChartModelFixture &) = delete;
    ChartModelFixture &operator=(const ChartModelFixture &) = delete;
};
