#include "app/shell/CDlgSplash.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

#include "app/shell/MainWindow.h"
#include "ui_cdlgsplash.h"

namespace {
const char *const kVersion = "1.0.4";
const char *const kLineStyle = "color: rgb(0, 255, 0); font-size: 10px; ";
} // namespace

QString CDlgSplash::versionText()
{
    return QStringLiteral("Version: ") + QLatin1String(kVersion);
}

QString CDlgSplash::buildText()
{
    // The compiler's time stamp of this file, in its "Wed Oct 15 10:35:48 2025" form.
    return QStringLiteral("Build: ") + QLatin1String(__TIMESTAMP__);
}

CDlgSplash::CDlgSplash(MainWindow *mainWindow, bool atRuntime, QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_CDlgSplash)
    , m_pMainWindow(mainWindow)
    , m_bAtRuntime(atRuntime)
{
    ui->setupUi(this);
    setWindowFlags(Qt::FramelessWindowHint);

    const QList<QScreen *> screens = QGuiApplication::screens();
    const int screenHeight = screens.isEmpty() ? 1080 : screens.first()->size().height();
    ui->lblImage->setMinimumWidth(int(0.5 * screenHeight));
    ui->lblImage->setMaximumWidth(int(0.5 * screenHeight));
    ui->lblImage->setMinimumHeight(int(0.375 * screenHeight));
    ui->lblImage->setMaximumHeight(int(0.375 * screenHeight));
    // The version lines lie over the picture's lower part, 10 pixels above its edge, where the form puts
    // them for a screen 1080 pixels high: at the form's place they would fall below a smaller picture, over
    // the options, and into the middle of a larger one. The picture stands at the layout's margin of 1.
    const QRect lines = ui->layoutWidget->geometry();
    ui->layoutWidget->setGeometry(lines.x(), 1 + ui->lblImage->maximumHeight() - 10 - lines.height(),
                                  std::min(lines.width(), 1 + ui->lblImage->maximumWidth() - lines.x()),
                                  lines.height());

    // The settings first: they decide the dialog's mode.
    m_pMainWindow->readProgSettings();
    SProgramSettings &settings = m_pMainWindow->progSettings();
    const bool plainSplash = !m_bAtRuntime && settings.askAgain != 0;

    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(1, 1, 1, 1);
    int row = 0;
    grid->addWidget(ui->lblImage, row++, 0, 1, -1);
    // The start choice has its row whenever it is offered: left at its form position it would lie over the
    // options below the picture.
    if (!plainSplash)
        grid->addWidget(ui->frmRB, row++, 0, 1, -1);
    grid->addWidget(ui->chbDontAsk, row, 0);
    grid->addWidget(ui->chbSameFFTWAVRates, row++, 1);
    grid->addWidget(ui->chbArrayRegime, row, 0);
    grid->addWidget(ui->chbTimeUTC, row++, 1);
    grid->addWidget(ui->chbVerticalSplitter, row++, 0);
    if (m_bAtRuntime)
        grid->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Minimum), row++, 0);
    grid->addWidget(ui->btnOK, row, 1, Qt::AlignRight);

    if (!settings.firstRun) {
        ui->chbDontAsk->setChecked(settings.askAgain != 0);
        ui->rdbStartNew->setChecked(settings.startJob == 0);
        ui->rdbWorkWithOld->setChecked(settings.startJob != 0);
    } else {
        ui->chbDontAsk->setChecked(true);
        settings.startJob = 1;
        settings.askAgain = 0;
        ui->rdbWorkWithOld->setChecked(true);
    }
    ui->chbVerticalSplitter->setChecked(settings.isSplitterVert);
    ui->chbArrayRegime->setChecked(settings.arrayRegime);
    ui->chbSameFFTWAVRates->setChecked(settings.checkSameFFTWAVRate);
    ui->chbTimeUTC->setChecked(settings.timeUTC);

    int extra = 0;
    if (!plainSplash) {
        for (QWidget *w : std::initializer_list<QWidget *>{
                 ui->rdbStartNew, ui->rdbWorkWithOld, ui->chbVerticalSplitter, ui->chbDontAsk, ui->btnOK})
            extra += w->height() + 2 + grid->verticalSpacing();
    }
    setMinimumHeight(ui->lblImage->height() + 2 + extra);
    setMaximumHeight(ui->lblImage->height() + 2 + extra);

    if (m_bAtRuntime) {
        connect(ui->btnOK, &QPushButton::clicked, this, &CDlgSplash::CloseOK);
        setArrayEnabled(false);
        setVertChartsEnabled(false);
        connect(this, &QDialog::finished, this, &CDlgSplash::finish);
    } else {
        // Whatever ends the dialog first, the timer or the user, the main window is initialised once
        // before the dialog returns.
        connect(this, &QDialog::finished, this, &CDlgSplash::runInitOnce);
        if (!plainSplash) {
            connect(ui->btnOK, &QPushButton::clicked, this, &CDlgSplash::CloseOK);
            connect(this, &QDialog::finished, this, &CDlgSplash::finish);
            connect(ui->chbVerticalSplitter, &QCheckBox::toggled, this, &CDlgSplash::edited);
        } else {
            for (QWidget *w : std::initializer_list<QWidget *>{
                     ui->frmRB, ui->rdbStartNew, ui->rdbWorkWithOld, ui->chbVerticalSplitter,
                     ui->chbSameFFTWAVRates, ui->chbArrayRegime, ui->chbTimeUTC, ui->chbDontAsk, ui->btnOK})
                w->hide();
            setMaximumHeight(ui->lblImage->height());
            // Nor wider than the picture with the layout's margins: the form is wider than the picture of
            // a screen less than some 980 pixels high, and the rest would show as a bare strip beside it.
            setMaximumWidth(ui->lblImage->maximumWidth() + 2);
            connect(m_pMainWindow, &MainWindow::signalEndInitProg, this, &CDlgSplash::Close);
        }
        m_timer = new QTimer;
        m_timer->setSingleShot(true);
        connect(m_timer, &QTimer::timeout, this, &CDlgSplash::runInitOnce);
        m_timer->start(m_pMainWindow->splashDelayMs());
    }

    ui->lblAppVer->setText(
        QStringLiteral("<p style=\"%1\">%2</p>").arg(QLatin1String(kLineStyle), versionText()));
    ui->lblBuildTime->setText(
        QStringLiteral("<p style=\"%1\">%2</p>").arg(QLatin1String(kLineStyle), buildText()));

    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        setArrayEnabled(true);
        setVertChartsEnabled(true);
    });
}

CDlgSplash::~CDlgSplash()
{
    delete m_timer;
    delete ui;
}

void CDlgSplash::runInitOnce()
{
    if (m_initRun)
        return;
    m_initRun = true;
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_pMainWindow->initAfterSplash(this);
}

void CDlgSplash::setArrayEnabled(bool enabled)
{
    ui->chbArrayRegime->setEnabled(enabled);
    ui->chbArrayRegime->setVisible(enabled);
}

void CDlgSplash::setVertChartsEnabled(bool enabled)
{
    ui->chbVerticalSplitter->setEnabled(enabled);
    ui->chbVerticalSplitter->setVisible(enabled);
}

void CDlgSplash::Close()
{
    close();
}

void CDlgSplash::CloseOK()
{
    if (m_bEdited) {
        QMessageBox::information(
            this, QStringLiteral("Tarn II"),
            tr("Some of the new parameters be available only after restarting the program."),
            QMessageBox::Ok);
    }
    close();
}

void CDlgSplash::edited()
{
    m_bEdited = true;
}

void CDlgSplash::finish()
{
    SProgramSettings &settings = m_pMainWindow->progSettings();
    settings.askAgain = ui->chbDontAsk->isChecked() ? 1 : 0;
    settings.isSplitterVert = ui->chbVerticalSplitter->isChecked();
    settings.arrayRegime = ui->chbArrayRegime->isChecked();
    settings.checkSameFFTWAVRate = ui->chbSameFFTWAVRates->isChecked();
    settings.timeUTC = ui->chbTimeUTC->isChecked();
    // At program start a changed choice takes effect at once: the initialisation restored the last job
    // by the old one (it has run by now: it is connected to the dialog's end first).
    const uint8_t workWithOld = ui->rdbWorkWithOld->isChecked() ? 1 : 0;
    const bool changedAtStart = !m_bAtRuntime && workWithOld != settings.startJob;
    settings.startJob = workWithOld;
    if (changedAtStart) {
        if (workWithOld)
            m_pMainWindow->reloadLastJob();
        else
            m_pMainWindow->clearJob(true);
    }
    m_pMainWindow->writeProgSettings();
}
