/*
 * Shows logging progress in labels. The elapsed time and the length share one label, so either
 * setter stores its value and rewrites the whole text from both.
 */
#include "qtgui/widgets/HylDataLogReadout.h"

#include "ui_hyldatalogreadout.h"

HylDataLogReadout::HylDataLogReadout(QWidget *parent)
    : QWidget(parent)
    , m_ui(new Ui::HylDataLogReadout)
{
    m_ui->setupUi(this);
}

HylDataLogReadout::~HylDataLogReadout()
{
    delete m_ui;
}

QString HylDataLogReadout::timeText(int32_t secs)
{
    const int64_t s = secs;
    // For 3725 seconds: 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, giving "01:02:05". Hours
    // are not wrapped at 24, so 360000 gives "100:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600, 2, 10, QLatin1Char('0'))
        .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

void HylDataLogReadout::showElapsed()
{
    m_ui->lblElapsed->setText(timeText(int32_t(m_elapsed)) + QLatin1Char('/')
                              + timeText(int32_t(m_duration)));
}

void HylDataLogReadout::setElapsed(uint32_t secs)
{
    m_elapsed = secs;
    showElapsed();
}

void HylDataLogReadout::setDuration(uint32_t secs)
{
    m_duration = secs;
    showElapsed();
}

void HylDataLogReadout::setDataTime(const QDateTime &time)
{
    m_dataTime = time;
    m_ui->lblDateTime->setText(time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
}

void HylDataLogReadout::setFileName(const QString &name)
{
    m_ui->lblFile->setText(name);
}

QString HylDataLogReadout::fileName() const
{
    // The label is the only store of the name, so before the first setFileName this returns its
    // placeholder text.
    return m_ui->lblFile->text();
}
