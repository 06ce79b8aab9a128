#pragma once

#include <QStatusBar>
#include <QString>

#include <memory>

#include "support/GuiRender.h"

class TarnJobController;

// A setup tab with the status bar the job details page gives it, and the texts the setup tabs share.
//
//     SetupTab<CFormClickDetection> t(jobs.controller);
//     t.w<QLineEdit>("lneClickLogPrefix_2")->setText("P");
//     QCOMPARE(t.statusBar.currentMessage(), SetupTabTexts::kNoJob);
template<class Form>
struct SetupTab
{
    explicit SetupTab(std::shared_ptr<TarnJobController> controller)
        : tab(nullptr, std::move(controller))
    {
        tab.setStatusBar(&statusBar);
    }
    template<typename T>
    T *w(const char *name)
    {
        return GuiRender::child<T>(tab, name);
    }

    QStatusBar statusBar;
    Form tab;
};

namespace SetupTabTexts {

// What a tab says when it has neither a current nor a file job.
inline const QString kNoJob
    = QStringLiteral("Please, setup new job. Current job is unavailable or you haven't added any devices.");
// What follows the "Wrong path!" message of a missing folder.
inline const QString kPathSuffix = QStringLiteral(" The path will be Set to the Default value.");

} // namespace SetupTabTexts
