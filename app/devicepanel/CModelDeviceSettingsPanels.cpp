// The rich-text panels of the Device Info tab and of the epoch-message monitor. Device-reported strings
// (model, build date, firmware, friendly names) are escaped: a device cannot add markup of its own, nor
// make a label load a file. Numbers are written with an English (United States) locale of their own,
// so the program's default locale stays as it is.
#include "app/devicepanel/CModelDeviceSettings.h"

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include "app/common/GuiFunctions.h"
#include "hyiface/device/FftParams.h"
#include "hyiface/device/HylUtil.h"
#include "hyiface/device/KvlDevice.h"

namespace {

// Delimits the style attributes put together below, so a style value joined between two of these
// must not hold a double quote itself or the attribute would end early.
const QLatin1Char Q('"');

QLocale usLocale()
{
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

// Six significant digits with the thousands grouped: 48000 gives "48,000" and 0.98765432 gives
// "0.987654". A number that needs more than six digits before the point, such as 1234567, changes
// to exponent form.
QString general(double value)
{
    return usLocale().toString(value, 'g', 6);
}

// Reads the text as UTF-8 and replaces the angle brackets, the ampersand and the double quote by
// entities. Use it once per string: escaping twice would show the entities themselves.
QString escaped(const std::string &text)
{
    return QString::fromStdString(text).toHtmlEscaped();
}

// Writes the time in whatever zone the QDateTime already carries and does not name that zone, so
// the caller has to print it alongside.
QString dateTimeText(const QDateTime &time)
{
    return time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

// Shows one instant twice, in UTC and in this computer's zone. The device supplies only seconds
// since the epoch, so 0 shows as the epoch itself; without a device the result is an empty string.
QString CModelDeviceSettings::deviceTimeHtml(const std::shared_ptr<KvlDevice> &device)
{
    if (!device)
        return {};
    const QDateTime utc = QDateTime::fromSecsSinceEpoch(device->timeUtc(), Qt::UTC);
    const QDateTime local = utc.toLocalTime();
    const QString zone = QDateTime::currentDateTime().timeZoneAbbreviation();
    // The outer parentheses make arg work on the whole joined string, not just on its last piece.
    // One arg call with several values fills the placeholders in a single pass, so a percent sign
    // inside a value is not expanded again.
    return (QStringLiteral("<p style=") + Q
            + QStringLiteral("background-color: rgba(90, 107, 219, 0.9); color: white; font-size: 16px; ") + Q
            + QStringLiteral("><l>Device Time:</l> %1 (%2); <l> %3 (%4)</l></p>"))
        .arg(dateTimeText(utc), QStringLiteral("UTC"), dateTimeText(local), zone);
}

// Gives an empty string both without a device and when the device has no head status yet, so the
// heading never stands above missing numbers.
QString CModelDeviceSettings::headStatusHtml(const std::shared_ptr<KvlDevice> &device, const QString &style)
{
    const std::shared_ptr<HylStreamHeadStatusChunk> head = device ? device->headStatus() : nullptr;
    if (!head)
        return {};
    // Raw counts are scaled by a thousandth: 1000 shows as "1" and -250 as "-0.25".
    const auto accel = [](int16_t v) {
        return general(double(v) * 0.001);
    };
    // Scaled the other way from the accelerometer: a raw 25 shows as "2,500". The conversion to
    // double comes first, so the product cannot overflow the 16-bit type.
    const auto mag = [](int16_t v) {
        return general(double(v) * 100.0);
    };
    return (QStringLiteral("<p/><p ") + style
            + QStringLiteral("><u><b>Accelerometer and Magnetometer</b></u><br>Accelerometer: %1; %2; %3<br>"
                             "Magnetometer: %4; %5; %6<br></p>"))
        .arg(accel(head->sAccelX()), accel(head->sAccelY()), accel(head->sAccelZ()), mag(head->sMagX()),
             mag(head->sMagY()), mag(head->sMagZ()));
}

// The wording of the battery, sync and time source states comes from HylUtil; only the external
// power line is decided here.
QString CModelDeviceSettings::statusHtml(const std::shared_ptr<HylDevice> &device, const QString &style)
{
    if (!device)
        return {};
    // External power is inferred from the battery state: this one value reads as disconnected, and
    // each other value as connected.
    const bool discharging = device->battStat() == HylBattStatus(2);
    return (QStringLiteral("<p ") + style
            + QStringLiteral("><u><b>Status</b></u><br>Battery: %1% (%2)<br>(%3)<br>Temperature: %4 C<br>"
                             "Rel. Humidity: %5%<br>Time Sync: %6<br>Time Source: %7<br></p>"))
        .arg(QString::number(device->battPercent()),
             QString::fromStdString(HylUtil::chargeBattStatusStr(device->battStat())),
             discharging ? QStringLiteral("External Power is disconnected.")
                         : QStringLiteral("External Power is connected."),
             general(double(device->temperature())), general(double(device->humidity())),
             QString::fromStdString(HylUtil::syncStatusStr(device->syncStatus())),
             QString::fromStdString(HylUtil::timeSrcString(device->sysTimeStatus())));
}

// Each recording line uses its colour for both the mode and the bandwidth, so the two spans of a
// line change together. The colours are picked anew on each call and so follow the theme in force
// at that time.
QString CModelDeviceSettings::recordingStatusHtml(const std::shared_ptr<HylDevice> &device,
                                                  const QString &style)
{
    if (!device)
        return {};
    const bool dark = colorTheme == ColorThemeDark;
    const QString on = dark ? QStringLiteral("#02f702") : QStringLiteral("rgb(0, 165, 0)");
    const QString off = dark ? QStringLiteral("#adcccc") : QStringLiteral("rgb(70, 77, 77)");
    const auto styleOf = [](const QString &colour) {
        return QStringLiteral("style=") + Q + QStringLiteral("color: ") + colour
               + QStringLiteral("; font-size: 14px; font-weight: bold;") + Q;
    };
    const HylJobSettings &s = device->jobSettings();
    // One snapshot per kind serves both factors below, so the bandwidth and the sample rate of a
    // line come from the same set of parameters.
    const SFFT_PARAMS wavParams = FFT_Params_WAV.snapshot();
    const SFFT_PARAMS fftParams = FFT_Params_FFT.snapshot();
    // The bandwidth is the configured rate times one factor, and the samples per second are that
    // bandwidth times the other. With a rate of 100000 and factors of 0.4 and 2.5, the panel would
    // show 40,000 Hz and 100,000 samples.
    const double wavBand = double(uint32_t(s.wavRate())) * wavParams.bandwidthToRate;
    const double fftBand = double(uint32_t(s.fftRate())) * fftParams.bandwidthToRate;
    const double wavSamples = wavBand * wavParams.rateToBandwidth;
    const double fftSamples = fftBand * fftParams.rateToBandwidth;
    const auto modeText = [](HylLogMode mode) {
        return mode == HYL_LOG_ON         ? QStringLiteral("On")
               : mode == HYL_LOG_ON_EPOCH ? QStringLiteral("On, Epoch")
                                          : QStringLiteral("Off");
    };
    const HylLogMode wavMode = s.wavLogMode();
    const HylLogMode fftMode = s.fftLogMode();
    // Both recording modes, plain and epoch, take the on colour; the text alone tells them apart.
    const QString wavStyle = styleOf(wavMode != HYL_LOG_OFF ? on : off);
    const QString fftStyle = styleOf(fftMode != HYL_LOG_OFF ? on : off);
    // The styles are joined in before arg runs, so neither the caller's style nor these may hold a
    // percent sign followed by a digit: it would be taken for a placeholder and shift the values.
    return (QStringLiteral("<p/><p ") + style
            + QStringLiteral("><u><b>Recording Status</b></u><br>Record <b>WAV</b>: <span ") + wavStyle
            + QStringLiteral(">%1</span> (<span ") + wavStyle
            + QStringLiteral(">%2</span> Hz)<br>Gives %3 Samples/second<br>Record <b>FFT</b>: <span ")
            + fftStyle + QStringLiteral(">%4</span> (<span ") + fftStyle
            + QStringLiteral(">%5</span>  Hz)<br>Gives %6 Samples/second<br></p>"))
        .arg(modeText(wavMode), general(wavBand), general(wavSamples), modeText(fftMode), general(fftBand),
             general(fftSamples));
}

// The three strings reported by the device go through escaped; the other values are numbers
// formatted here. The reference level belongs to the job settings, not to the device itself.
QString CModelDeviceSettings::propertiesHtml(const std::shared_ptr<HylDevice> &device, const QString &style)
{
    if (!device)
        return {};
    return (QStringLiteral("<p ") + style
            + QStringLiteral(
                "><u><b>Properties</b></u><br>Model: %1<br>Build Date: %2<br>Firmware Release: %3<br>"
                "Hardware Release: %4<br>Sensitivity: %5 dBV re µPa<br>Spectrum Reference Level: "
                "%6 dBV<br></p>"))
        .arg(escaped(device->modelString()), escaped(device->buildDate()), escaped(device->firmwareRel()),
             QString::number(device->hardwareRev()), general(double(device->sensitivity())),
             QString::number(device->jobSettings().fftRef()));
}

// Works although the text has no %1 to %4: arg hands its values to the placeholders in rising
// order of their numbers, so %5 takes the sensitivity and %6 the reference level.
QString CModelDeviceSettings::propertiesShortHtml(const std::shared_ptr<QvrDevice> &device,
                                                  const QString &style)
{
    if (!device)
        return {};
    // The placeholders keep the numbers of the full panel.
    return (QStringLiteral("<p ") + style
            + QStringLiteral("><u><b>Properties</b></u><br>Sensitivity: %5 dBV re µPa<br>Spectrum Reference "
                             "Level: %6 dBV<br></p>"))
        .arg(general(double(device->sensitivity())), QString::number(device->jobSettings().fftRef()));
}

// Lists the host first and then the members of its array, numbered from 1 in the order of the
// device list.
QString CModelDeviceSettings::hostArrayHtml(const std::shared_ptr<QvrDevice> &device, const QString &style)
{
    if (!device)
        return {};
    QString html
        = (QStringLiteral("<p ") + style + QStringLiteral("><u><b>Host Device: </b></u><br>%1<br></p>"))
              .arg(escaped(device->friendlyName()));
    html += QStringLiteral("<p ") + style + QStringLiteral("><u><b>Array's Device: </b></u><br>");
    int n = 1;
    for (const std::shared_ptr<HylDevice> &member : *device->devList()) {
        // An empty slot in the list still gets its line and its number, with no name, so the
        // numbers keep matching the positions in the array.
        html += QStringLiteral("<u>%1. %2</u><br>")
                    .arg(QString::number(n++), member ? escaped(member->friendlyName()) : QString());
    }
    return html;
}

QString CModelDeviceSettings::netConfigHtml(const std::shared_ptr<KvlDevice> &device, const QString &style)
{
    if (!device)
        return {};
    const KvlNetHostInfo &net = device->netHostInfo();
    const KvlAddressMode mode = net.addressMode();
    // A mode other than the two tested here shows as unknown, so a new mode needs a branch of its
    // own.
    const QString modeText = mode == KvlAddressModeDhcp  ? QStringLiteral("Auto/DHCP")
                             : mode == KvlAddressMode(2) ? QStringLiteral("Manual/Static")
                                                         : QStringLiteral("Unknown");
    return (QStringLiteral("<p ") + style
            + QStringLiteral("><u><b>Network Configuration:</b></u><br>IP Address: %1<br>MAC Address: %2<br>"
                             "Subnet: %3<br>Gateway: %4<br>Address Mode: %5<br></p>"))
        .arg(QString::fromStdString(net.ipAddress().toString()),
             QString::fromStdString(net.macAddress().toString()),
             QString::fromStdString(net.subnetMask().toString()),
             QString::fromStdString(net.gateway().toString()), modeText);
}

// Builds a complete style attribute, quotes included, ready to stand inside a tag. When
// withBackground is false the background argument is ignored.
QString CModelDeviceSettings::triggerNumberStyle(const QString &background, const QString &rgb, int fontSize,
                                                 bool withBackground)
{
    return QStringLiteral("style=") + Q + QStringLiteral("color: rgb(") + rgb + QStringLiteral("); ")
           + (withBackground ? QStringLiteral("background-color: ") + background + QStringLiteral("; ")
                             : QString())
           + QStringLiteral("letter-spacing: 4px; border: 1px solid green; border-radius: 9px; font-size: ")
           + QString::number(fontSize) + QStringLiteral("px; font-weight: bold;") + Q;
}

// The enabled flag is tested before the regime, so a disabled trigger looks disabled whatever
// regime it last reported. A missing trigger and an unlisted regime get the same look.
QString CModelDeviceSettings::triggerCellStyle(const TriggerCellStyles &styles,
                                               const std::shared_ptr<HylTrigger_5_6> &trigger)
{
    if (!trigger || !trigger->enabled())
        return styles.lightGrey;
    switch (trigger->trgRegime()) {
    case TRIG_INACTIVE:
        return styles.grey;
    case TRIG_WAITING:
        return styles.blue;
    case TRIG_RUNNING:
        return styles.green;
    case TRIG_HOLDING:
        return styles.yellow;
    default:
        return styles.lightGrey;
    }
}

// Entries that are null or of another trigger type fail the cast and are passed over. If two
// triggers share a number the first in the list wins; the result is null when there is none, which
// triggerCellStyle accepts.
std::shared_ptr<HylTrigger_5_6> CModelDeviceSettings::findTrigger(const TriggerList &triggers, int number)
{
    for (const std::shared_ptr<HylTrigger> &t : triggers) {
        auto event = std::dynamic_pointer_cast<HylTrigger_5_6>(t);
        if (event && event->trigNum() == number)
            return event;
    }
    return nullptr;
}

// Draws five cells for trigger numbers 0 to 4, labelled 1 to 5, whether or not the list holds all
// of them. The title is inserted as markup, so text reported by a device has to be escaped by the
// caller.
QString CModelDeviceSettings::triggersStatusHtml(const TriggerList &triggers, const QString &style,
                                                 const QString &title, int fontSize, bool withLegend)
{
    // A size of zero or less would make an unusable style, so it is replaced by 10 pixels.
    if (fontSize < 1)
        fontSize = 10;
    const QString background = QStringLiteral("#b9bdbd");
    // The styles are matched to the fields by position: grey, yellow, blue, green and light grey.
    // An entry that moves changes the colours of the trigger states.
    const TriggerCellStyles styles{
        triggerNumberStyle(background, QStringLiteral("125, 125, 125"), fontSize, true),
        triggerNumberStyle(background, QStringLiteral("255, 204, 0"), fontSize, true),
        triggerNumberStyle(background, QStringLiteral("0, 0, 255"), fontSize, true),
        triggerNumberStyle(background, QStringLiteral("3, 252, 3"), fontSize, true),
        triggerNumberStyle(background, QStringLiteral("179, 179, 179"), fontSize, false),
    };
    QString cells[5];
    for (int number = 4; number >= 0; --number)
        cells[number] = triggerCellStyle(styles, findTrigger(triggers, number));
    QString html = QStringLiteral("<p ") + style + QStringLiteral(">")
                   + (title.isEmpty() ? QStringLiteral("<u><b>Epoch</b></u><br>") : title);
    for (int number = 0; number < 5; ++number)
        html += QStringLiteral("<span ") + cells[number] + QStringLiteral(">") + QString::number(number + 1)
                + QStringLiteral("</span>");
    html += QStringLiteral("</p>");
    if (withLegend) {
        // This piece ends inside an open style attribute. Each legend line below adds its colour,
        // then the closing quote and the end of the tag, so none of them may leave out that quote.
        const QString p = QStringLiteral("<p style=") + Q + QStringLiteral("margin:0px;") + Q
                          + QStringLiteral("><span style=") + Q
                          + QStringLiteral("font-size:10pt; font-weight:700;");
        const QString b = QStringLiteral("background-color: ") + background + QStringLiteral(";");
        html += p + QStringLiteral("color:#808080;") + b + Q
                + QStringLiteral(">No Signal, Event Inactive</span></p>");
        html += p + QStringLiteral("color:#1e90ff;") + b + Q
                + QStringLiteral(">Signal Present, Event Inactive</span></p>");
        html += p + QStringLiteral("color:#228b22;") + b + Q
                + QStringLiteral(">Signal Present, Event Active</span></p>");
        html += p + QStringLiteral("color:#ffde05;") + b + Q
                + QStringLiteral(">No Signal, Event Active</span></p>");
        // Has no background, just as the cell of a disabled trigger is drawn without one.
        html += p + QStringLiteral("color:#bebebe;") + Q + QStringLiteral(">Trigger Disabled</span></p>");
    }
    return html;
}
