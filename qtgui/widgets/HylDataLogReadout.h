#pragma once

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "kvlqtgui_export.h"

namespace Ui {
class HylDataLogReadout;
}

// How long the current log has run against its length ("01:02:05/00:01:00"), the time stamp of the data
// being logged and the current file's name. The labels keep their placeholder texts until the first
// change. GUI thread only.
class KVLQTGUI_EXPORT HylDataLogReadout : public QWidget
{
    Q_OBJECT

public:
    explicit HylDataLogReadout(QWidget *parent = nullptr);
    ~HylDataLogReadout() override;

    void setElapsed(uint32_t secs);
    uint32_t elapsed() const { return m_elapsed; }
    void setDuration(uint32_t secs);
    uint32_t duration() const { return m_duration; }
    // Shown as "yyyy-MM-dd hh:mm:ss" on a 24-hour clock; a null time shows nothing.
    void setDataTime(const QDateTime &time);
    QDateTime dataTime() const { return m_dataTime; }
    void setFileName(const QString &name);
    QString fileName() const;

    // "hh:mm:ss", the hours growing beyond two digits when needed.
    static QString timeText(int32_t secs);

private:
    void showElapsed();

    Ui::HylDataLogReadout *m_ui;
    uint32_t m_duration = 0;
    uint32_t m_elapsed = 0;
    QDateTime m_dataTime;
};
