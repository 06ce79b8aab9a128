#pragma once

// The Charts page of a running job whose devices stream waveforms and have their spectra computed on the
// computer, with the chart model's plots (a spectrogram and a spectrum plot per device) built, offscreen;
// and the spectra as their stream delivers them. For the benchmarks that link the program's model.
// The page is either the program's own (the Charts form, laid out as the main window shows it) or the bare
// model, whose plot grid fills the window and whose time axis and scroll bar sit unplaced over it.
#include <QApplication>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <memory>
#include <vector>

#include "app/chart/CFormChart.h"
#include "app/chart/CModelChart.h"
#include "app/chart/CModelChartPlotGridWidget.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylDevice.h"
#include "qtgui/job/TarnJob.h"
#include "support/LoggerPayloads.h"
#include "support/TarnJobControllerTestAccess.h"

struct KvlBenchChartRig
{
    using Access = TarnJobControllerTestAccess;

    enum class Page { Bare, Form };

    std::shared_ptr<TarnJobController> ctrl = std::make_shared<TarnJobController>();
    // The window: the model itself, or the Charts form filling it as the main window's tab does.
    QWidget page;
    CFormChart *form = nullptr;
    std::shared_ptr<CModelChart> model;
    std::shared_ptr<TarnJob> job;
    const int devices;
    const uint32_t fftLength;
    const QSize size;

    static HylDeviceId device(int i) { return HylDeviceId(HYL_DEV_HYDREL_HF, uint16_t(1000 + i)); }

    // Devices at `rate` samples/s with `accum` spectra accumulated per update, FFTs of fftLength points,
    // the window at `size`.
    KvlBenchChartRig(int deviceCount, uint32_t fftPoints, uint32_t rate, uint32_t accum, QSize pageSize,
                     Page kind = Page::Bare)
        : devices(deviceCount)
        , fftLength(fftPoints)
        , size(pageSize)
    {
        FFT_Params_WAV.setPtsPerFft(fftLength);
        if (kind == Page::Form) {
            // As the main window holds it: a page of its tab widget, which fills the window.
            auto *tabs = new QTabWidget(&page);
            tabs->setTabShape(QTabWidget::Triangular);
            form = new CFormChart(tabs, ctrl, SProgramSettings());
            tabs->addTab(form, QStringLiteral("Charts"));
            auto *layout = new QVBoxLayout(&page);
            layout->setContentsMargins(1, 1, 1, 1);
            layout->addWidget(tabs);
            model = form->modelChart();
        } else {
            model = std::make_shared<CModelChart>(&page, ctrl, true);
        }
        QList<HylDeviceId> ids;
        for (int i = 0; i < devices; ++i)
            ids << device(i);
        job = std::make_shared<TarnJob>(false, QStringLiteral("/nonexistent/job.ini"), 1);
        job->setChannelDevices(ids);
        job->setStreamReg(TarnDeviceSettings::StreamWaves);
        for (int i = 0; i < devices; ++i) {
            auto d = HylDevice::createDevice(HYL_DEV_HYDREL_HF);
            d->setSerial(uint16_t(1000 + i));
            HylJobSettings s;
            s.setWavRate(SampRate(rate));
            s.setFftRate(SampRate(rate));
            s.setFftAccum(accum);
            d->setJobSettings(s);
            Access::devices(*ctrl).insert(device(i), d);
        }
        Access::setJob(*ctrl, job);
        Access::setState(*ctrl, TarnJobStateReady);
        model->setStreamRgm(ChartRegimeLiveWav);
        page.resize(size);
        if (!form)
            model->resize(size);
        page.show();
        QApplication::processEvents();
    }
    ~KvlBenchChartRig()
    {
        // The form lets go of the model it made; the rig's holder is its last.
        delete form;
        model.reset();
        Access::setJob(*ctrl, nullptr);
        FFT_Params_WAV.setPtsPerFft(1024);
    }
    void build()
    {
        model->buildChartPlots();
        if (!form)
            model->plotGridWidget()->resize(size);
        QApplication::processEvents();
    }
    bool built() const
    {
        return model->spectrumPlots().size() == devices && model->fftPlots().size() == devices;
    }
    unsigned bins() const { return FFT_Params_WAV.snapshot().numBins; }

    // Level of bin b of spectrum `index` of device dev: a slope with a moving tone.
    static uint8_t level(int dev, int index, unsigned b, unsigned bins)
    {
        const int peak = (index * 97 + dev * 13) % int(bins);
        return uint8_t(90 + (b * 40) / bins + (std::abs(int(b) - peak) < 40 ? 60 : 0) + (b * 31 + index) % 7);
    }
    std::shared_ptr<HylStreamDataPayload> spectrum(int64_t time, int dev, int index) const
    {
        const unsigned n = bins();
        std::vector<uint8_t> levels(n);
        for (unsigned b = 0; b < n; ++b)
            levels[b] = level(dev, index, b, n);
        return LoggerPayloads::spectrumPayload(int32_t(time), uint64_t(index), uint32_t(index) * fftLength,
                                               levels);
    }
};
