#pragma once

#include <QDialog>
#include <QPointer>

#include "tarn2app_export.h"

class MainWindow;
class QTimer;
class Ui_CDlgSplash;

// The start-up options dialog: the program's picture, version and build, and the start-up options of
// "IniProg.ini". At program start it runs the main window's initialisation once (after the window's
// splash delay, or when it closes earlier) and, with "Don't ask again" set, shows only the picture and
// closes itself when the initialisation is done. At run time (Program Init) it only edits the options.
class TARN2APP_EXPORT CDlgSplash : public QDialog
{
    Q_OBJECT
public:
    CDlgSplash(MainWindow *mainWindow, bool atRuntime, QWidget *parent = nullptr);
    ~CDlgSplash() override;

    static QString versionText();
    static QString buildText();

public slots:
    void setArrayEnabled(bool enabled);
    void setVertChartsEnabled(bool enabled);
    void Close();
    void CloseOK();
    void edited();

private:
    void runInitOnce();
    void finish();

    Ui_CDlgSplash *ui = nullptr;
    MainWindow *m_pMainWindow = nullptr;
    bool m_bAtRuntime = false;
    bool m_bEdited = false;
    QPointer<QTimer> m_timer;
    bool m_initRun = false;
};
