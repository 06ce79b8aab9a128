#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QPointer>

#include <memory>

#include "app/shell/ProgramSettings.h"
#include "tarn2app_export.h"

class CDlgSplash;
class CJobTableModel;
class TarnJobController;
class IDesktopOpener;
class IPowerEvents;
class IProcessStarter;
class InstanceSlots;
class Ui_MainWindow;

// What the main window asks of the platform; empty members get the real services. Tests put recorders
// in their place and their own instance-lock folder.
struct TARN2APP_EXPORT ShellServices
{
    std::unique_ptr<IProcessStarter> starter;
    std::unique_ptr<IDesktopOpener> opener;
    std::unique_ptr<IPowerEvents> powerEvents;
    QString instanceFolder;  // empty: the runtime folder
    int splashDelayMs = 750; // the start-up dialog's wait before the initialisation
};

// The program's main window. Its constructor runs the start-up dialog modally; the dialog runs the
// initialisation (initAfterSplash) once, 750 ms after it opened or when it closes earlier, so the window
// is complete when the constructor returns. GUI thread only.
class TARN2APP_EXPORT MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    explicit MainWindow(ShellServices services, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The initialisation after the start-up dialog: geometry, instance number, pages, connections.
    // Runs once; later calls do nothing.
    void initAfterSplash(QWidget *splash);
    bool isInitialised() const { return m_initialised; }
    // Geometry of the closing window into the program settings.
    void storeGeometry();
    void readProgSettings() { m_progSettings.read(); }
    void writeProgSettings() const { m_progSettings.write(); }
    SProgramSettings &progSettings() { return m_progSettings; }
    std::shared_ptr<TarnJobController> jobController() const { return m_jobController; }
    std::shared_ptr<CJobTableModel> jobTableModel() const { return m_jobTableModel; }
    // "LastJob.ini" beside "IniProg.ini".
    static QString lastJobPath();
    int splashDelayMs() const { return m_splashDelayMs; }
    // The yellow "Not in Array Mode" label at the right of the status bar, made once.
    void showArrayModeLabel();
    QLabel *arrayModeLabel() const { return m_lblNotArrayMode; }

signals:
    void signalEndInitProg();

public slots:
    void progInitDlg();
    void onActClose();
    void onActAbout();
    void closeEvent(QCloseEvent *event) override;

private:
    void runSplash();
    void countInstances();
    void createPages();
    void makeConnections();
    void setAudioAction(bool on);
    void openUserGuide();
    void restart();

    Ui_MainWindow *ui = nullptr;
    SProgramSettings m_progSettings;
    std::shared_ptr<TarnJobController> m_jobController;
    std::shared_ptr<CJobTableModel> m_jobTableModel;
    QPointer<QLabel> m_lblNotArrayMode;
    std::unique_ptr<IProcessStarter> m_starter;
    std::unique_ptr<IDesktopOpener> m_opener;
    // Suspend and resume of the computer; the job connection follows them once the job is wired.
    std::unique_ptr<IPowerEvents> m_powerEvents;
    std::unique_ptr<InstanceSlots> m_instanceSlots;
    int m_splashDelayMs = 750;
    bool m_initialised = false;
};
