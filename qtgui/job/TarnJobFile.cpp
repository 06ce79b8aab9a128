// The job's files: the job file (QSettings' INI form, read and merged back by KvlSettingsFile, the records
// reading and writing its values in memory through a KvlSettingsMap) with its per-instance companion, and the
// triggers file of the program's event triggers (INI text as our own INI component reads it, its values
// merged back into its lines).
#include "qtgui/job/TarnJob.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/KvlIniFile.h"
#include "common/KvlIpAddr.h"
#include "common/KvlLog.h"
#include "common/KvlMacAddr.h"
#include "common/KvlNetHostInfo.h"
#include "hyiface/protocol/HylTrigger.h"
#include "qtcommon/settings/KvlSettingsTable.h"

namespace {

// The job file's groups, by number.
const QMap<int, QString> &groupNames()
{
    static const QMap<int, QString> names = {
        {0, QStringLiteral("JobDetails")},
        {1, QStringLiteral("JobCtrl")},
        {2, QStringLiteral("LogLocalData")},
        {3, QStringLiteral("JobSetupTags")},
        {4, QStringLiteral("Channels")},
        {5, QStringLiteral("Reference")},
        {6, QStringLiteral("Replay")},
        {7, QStringLiteral("ReplayFiles")},
        {8, QStringLiteral("Retrieving")},
        {9, QStringLiteral("Connection")},
        {10, QStringLiteral("Triggers")},
        {11, QStringLiteral("AudioIrFilter")},
        {12, QStringLiteral("SELSettings")},
        {13, QStringLiteral("ImpulseDetection")},
        {14, QStringLiteral("SignalPower")},
        {15, QStringLiteral("ClickDetection")},
        {16, QStringLiteral("ChartsSettings")},
        {17, QStringLiteral("NoiseFilter")},
        {18, QStringLiteral("ProgServerStream")},
    };
    return names;
}

const QString kJobDetails = groupNames().value(0);
const QString kJobCtrl = groupNames().value(1);
const QString kLogLocalData = groupNames().value(2);
const QString kJobSetupTags = groupNames().value(3);
const QString kChannels = groupNames().value(4);
const QString kReference = groupNames().value(5);
const QString kReplay = groupNames().value(6);
const QString kReplayFiles = groupNames().value(7);
const QString kRetrieving = groupNames().value(8);
const QString kConnection = groupNames().value(9);
const QString kTriggers = groupNames().value(10);
const QString kAudioIrFilter = groupNames().value(11);
const QString kSELSettings = groupNames().value(12);
const QString kImpulseDetection = groupNames().value(13);
const QString kSignalPower = groupNames().value(14);
const QString kClickDetection = groupNames().value(15);
const QString kChartsSettings = groupNames().value(16);
const QString kNoiseFilter = groupNames().value(17);
const QString kProgServerStream = groupNames().value(18);

// Job-file key numbers.
enum JobKey {
    kCtrlType = 0,
    kCtrlDeviceType = 1,
    kCtrlDeviceSerial = 2,
    kIPAddress = 3,
    kSubnetMask = 4,
    kGateWay = 5,
    kMACAddress = 6,
    kAddressMode = 7,
    kDevAlias = 8,
    kDNS = 9,
    kChannel = 10,
    kJobReplayDir = 11,
    kReplayFile = 12,
    kReplayVel = 13,
    kJobRetrieveDir = 14,
    kRetrieveStartDt = 15,
    kRetrieveEndDt = 16,
    kFileTypeRetrieve = 17,
    kMaxRetrDownloads = 18,
    kDeviceIPAddress = 19,
    kAllowedIPAddress = 20,
    kStreamRegime = 21,
    kFFTMode = 22,
    kWAVEMode = 23,
    kReferenceType = 24,
    kDeviceType = 25,
    kIsTimeUTC = 26,
    kArrayCheckLog = 27,
    kNoiseFilterTime = 28,
};

// What a device's type and serial number in a job file must be: a kind of device (positive, as a signed
// byte; -1 an unsupported one, 0 none), and a 16-bit number.
constexpr qint64 kLeastDeviceType = -1;
constexpr const char *kDeviceTypeText = "a device type";
constexpr const char *kSerialText = "a device serial number";

// Reads the keys of one open settings file, naming the file, group and key in the warning about a value
// that does not parse (which then reads as the key's missing value).
class JobFileReader
{
public:
    explicit JobFileReader(KvlSettingsMap *settings)
        : m_settings(settings)
    {}

    qint64 number(const QString &key, bool *isNumber = nullptr) const
    {
        if (isNumber)
            *isNumber = false;
        const QVariant &value = held(key);
        if (!value.isValid())
            return 0;
        bool ok = false;
        // A text, as a file's values are, read as a number directly: what QVariant's conversion does for it.
        const qint64 n = value.typeId() == QMetaType::QString
                             ? static_cast<const QString *>(value.constData())->toLongLong(&ok)
                             : value.toLongLong(&ok);
        if (!ok)
            warn(key, value.toString(), "a number", "0");
        if (isNumber)
            *isNumber = ok;
        return ok ? n : 0;
    }

    // A number that its field holds only from least to most: one beyond reads 0, and is named as not being
    // what (its low bits would be another value: a serial number of 70000 another device's).
    qint64 number(const QString &key, qint64 least, qint64 most, const char *what) const
    {
        bool isNumber = false;
        const qint64 n = number(key, &isNumber);
        if (isNumber && (n < least || n > most)) {
            warn(key, held(key).toString(), what, "0");
            return 0;
        }
        return n;
    }

    // Unquoted commas make QSettings read a list: its items belong together.
    QString text(const QString &key) const
    {
        const QVariant &value = held(key);
        return value.typeId() == QMetaType::QStringList ? value.toStringList().join(QStringLiteral(", "))
                                                        : value.toString();
    }
    bool flag(const QString &key) const
    {
        const QVariant &value = held(key);
        if (!KvlSettings::readsAsFlag(value))
            warn(key, value.toString(), "true or false", value.toBool() ? "true" : "false");
        return value.toBool();
    }

    // A missing or unreadable date-time reads as the start of the current day, local time.
    QDateTime dateTime(const QString &key) const
    {
        const QVariant &value = held(key);
        if (!value.isValid())
            return QDate::currentDate().startOfDay();
        QDateTime read = value.toDateTime();
        if (!read.isValid()) {
            warn(key, value.toString(), "a date and time", "the start of today");
            return QDate::currentDate().startOfDay();
        }
        return read;
    }

    // Dotted IPv4 text as a 32-bit value; 0 when missing or not an address.
    uint32_t ipv4(const QString &key) const
    {
        const QVariant &value = held(key);
        if (!value.isValid())
            return 0;
        const QByteArray text = value.toString().trimmed().toLatin1();
        const uint32_t address = KvlIpAddr(text.toStdString()).toInt();
        if (address == 0 && text != "0.0.0.0" && !text.isEmpty())
            warn(key, value.toString(), "an IPv4 address", "0.0.0.0");
        return address;
    }

    // A missing or malformed MAC address reads as all zeros.
    KvlMacAddr mac(const QString &key) const
    {
        const QVariant &value = held(key);
        if (!value.isValid())
            return KvlMacAddr();
        try {
            const std::unique_ptr<KvlMacAddr> parsed(KvlMacAddr::fromString(value.toString().toStdString()));
            return *parsed;
        } catch (const std::exception &) {
            warn(key, value.toString(), "a MAC address", "00:00:00:00:00:00");
            return KvlMacAddr();
        }
    }

private:
    // The key's value where the settings hold it (an invalid value when it is not there), not a copy.
    const QVariant &held(const QString &key) const
    {
        const QVariant *value = m_settings->find(key);
        return value ? *value : m_missing;
    }

    void warn(const QString &key, const QString &value, const char *what, const char *readAs) const
    {
        KvlSettings::noteUnreadable(m_settings, key, value, what, readAs);
    }

    KvlSettingsMap *m_settings;
    const QVariant m_missing;
};

// Keys of one trigger block of a triggers file, in their order in the file.
const char *const kTriggerKeys[] = {"_TYPE",     "_ACTIVE",   "_DUR",       "_EXTEND", "_MIN_FREQ",
                                    "_MAX_FREQ", "_REF_TYPE", "_THRESHOLD", "_EFFECT", "_PRE_TRIG"};
constexpr int kTriggerBlocks = 5;
using TriggerBlock = std::array<int64_t, 10>;

void addTriggerBlock(KvlIniSection &section, int number, const TriggerBlock &values)
{
    const std::string n = std::to_string(number);
    section["#Trigger " + n + " settings:"];
    for (int i = 0; i < 10; ++i)
        section["$T" + n + kTriggerKeys[i]] = std::to_string(values[std::size_t(i)]);
    section["*" + n] = "\n";
}

// The block a key of a triggers file belongs to: n for "$T<n>_..." with n from 1 to 5, else 0.
int triggerBlockOf(const std::string &key)
{
    return key.size() > 4 && key[0] == '$' && key[1] == 'T' && key[3] == '_' && key[2] >= '1'
                   && key[2] <= '0' + kTriggerBlocks
               ? key[2] - '0'
               : 0;
}

// The values a trigger's field holds (by the key's index in a block): the type, the durations, the
// threshold's kind, the effect and the pre-trigger are 16-bit, the band's edges 32-bit (written signed: a
// frequency of 3 GHz is a negative number), the threshold signed 16-bit; the flag is 0 or 1, off or on.
std::pair<int64_t, int64_t> triggerFieldRange(int index)
{
    switch (index) {
    case 1:
        return {0, 1};
    case 4:
    case 5:
        return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    case 7:
        return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    default:
        return {0, std::numeric_limits<uint16_t>::max()};
    }
}

// A decimal integer: optional sign, digits, anything after them ignored ("12abc" is 12, named among the
// problems). Missing or empty reads 0; text that is no number, or a number beyond 32 signed bits, reads 0
// with a warning. With the field's index in its block, a number beyond what the field holds reads 0 too,
// named: its low bits would be another value.
int64_t triggerValue(const KvlIniSection *section, const std::string &key, const QString &path,
                     QStringList &problems, bool warn = true, int index = -1)
{
    const std::string *text = section ? section->find(key) : nullptr;
    if (!text || text->empty())
        return 0;
    const char *begin = text->data();
    const char *end = begin + text->size();
    if (*begin == '+')
        ++begin;
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop == begin || value < std::numeric_limits<int32_t>::min()
        || value > std::numeric_limits<int32_t>::max()) {
        if (warn)
            KVL_WARNING("settings") << "Triggers file " << path.toStdString() << ": " << key << "=\"" << *text
                                    << "\" is not a 32-bit number; read as 0";
        problems << QString::fromStdString(key) + QStringLiteral(" is not a number");
        return 0;
    }
    if (stop != end)
        problems << QString::fromStdString(key) + QStringLiteral(" is not a number");
    if (index >= 0) {
        const auto [least, most] = triggerFieldRange(index);
        if (value < least || value > most) {
            if (warn)
                KVL_WARNING("settings")
                    << "Triggers file " << path.toStdString() << ": " << key << "=\"" << *text
                    << "\" is beyond " << least << " to " << most << "; read as 0";
            problems << QStringLiteral("%1 is not a number from %2 to %3")
                            .arg(QString::fromStdString(key))
                            .arg(least)
                            .arg(most);
            return 0;
        }
    }
    return value;
}

// Whether a key is one of the ten of a block the program reads ("$T1_TYPE" to "$T5_PRE_TRIG").
bool isTriggerKey(const std::string &key)
{
    if (triggerBlockOf(key) == 0)
        return false;
    const std::string suffix = key.substr(3);
    return std::any_of(std::begin(kTriggerKeys), std::end(kTriggerKeys),
                       [&suffix](const char *known) { return suffix == known; });
}

// The values 1 to 9 of a block (after its type, which the caller read) as triggerValue reads them; a band
// whose lower edge lies above its upper one (the edges unsigned) is no band, and reads as a missing one,
// named. Loading and saving read a block alike, so that a line read as another value keeps its bytes.
TriggerBlock triggerBlockValues(const KvlIniSection *section, const std::string &prefix, int64_t type,
                                const QString &path, QStringList &problems, bool warn)
{
    TriggerBlock values{};
    values[0] = type;
    qsizetype named = 0; // problems named of the band's edges
    for (int i = 1; i < 10; ++i) {
        const qsizetype before = problems.size();
        values[std::size_t(i)] = triggerValue(section, prefix + kTriggerKeys[i], path, problems, warn, i);
        if (i == 4 || i == 5)
            named += problems.size() - before;
    }
    // The edges as read (a missing or unreadable one as 0), so that a band reads alike from the file and
    // from what a save writes for it; named unless an edge was named already.
    const std::string low = prefix + kTriggerKeys[4];
    const std::string high = prefix + kTriggerKeys[5];
    if (uint32_t(values[4]) > uint32_t(values[5])) {
        if (warn)
            KVL_WARNING("settings") << "Triggers file " << path.toStdString() << ": " << low << " is above "
                                    << high << "; both read as 0";
        if (named == 0)
            problems << QString::fromStdString(low) + QStringLiteral(" is above ")
                            + QString::fromStdString(high);
        values[4] = 0;
        values[5] = 0;
    }
    return values;
}

// Whether a block's type value makes it a trigger: a band test.
bool isTriggerType(int64_t type)
{
    return type == TRIG_TEST_BAND_ABOVE || type == TRIG_TEST_BAND_BELOW;
}

// The blocks 1 to 5 that stand in a triggers file (a "$T<n>_" key) but hold no trigger: a type that cannot be
// read, or another type.
std::set<int> blocksWithoutTrigger(const KvlIniSection &section)
{
    std::set<int> blocks;
    for (const auto &entry : section) {
        if (const int n = triggerBlockOf(entry.first))
            blocks.insert(n);
    }
    for (auto it = blocks.begin(); it != blocks.end();) {
        QStringList ignored;
        const bool trigger = isTriggerType(
            triggerValue(&section, "$T" + std::to_string(*it) + kTriggerKeys[0], {}, ignored, false, 0));
        it = trigger ? blocks.erase(it) : std::next(it);
    }
    return blocks;
}

// The block of any number a key belongs to, as a save writes them ("$T12_TYPE" is 12); 0 for other keys.
int blockNumberOf(const std::string &key)
{
    if (key.size() < 5 || key[0] != '$' || key[1] != 'T')
        return 0;
    int n = 0;
    std::size_t i = 2;
    for (; i < key.size() && i < 6 && key[i] >= '0' && key[i] <= '9'; ++i)
        n = n * 10 + (key[i] - '0');
    return i > 2 && i < key.size() && key[i] == '_' ? n : 0;
}

// The number of a block beyond those the program reads that a key belongs to ("$T6_TYPE" is 6, "$T0012_DUR"
// 12, a number of too many digits 2147483647); 0 for other keys.
qint64 blockBeyondRead(const std::string &key)
{
    if (key.size() < 4 || key[0] != '$' || key[1] != 'T')
        return 0;
    qint64 n = 0;
    std::size_t i = 2;
    for (; i < key.size() && key[i] >= '0' && key[i] <= '9'; ++i)
        n = std::min<qint64>(n * 10 + (key[i] - '0'), std::numeric_limits<int32_t>::max());
    return i > 2 && i < key.size() && key[i] == '_' && n > kTriggerBlocks ? n : 0;
}

// What a trigger read from a value holds, and so writes back: each field keeps its own bits.
int64_t asHeld(int index, int64_t value)
{
    switch (index) {
    case 1:
        return uint8_t(value);
    case 4:
    case 5:
        return int32_t(uint32_t(value));
    case 7:
        return int16_t(uint16_t(value));
    default:
        return uint16_t(value);
    }
}

// "line 3", "lines 3, 7", "lines 3, 7, 9 and 12 more".
QString linesText(const std::vector<int> &numbers)
{
    QStringList items;
    for (std::size_t i = 0; i < numbers.size() && i < 3; ++i)
        items << QString::number(numbers[i]);
    QString text = (numbers.size() == 1 ? QStringLiteral("line ") : QStringLiteral("lines "))
                   + items.join(QStringLiteral(", "));
    if (numbers.size() > 3)
        text += QStringLiteral(" and %1 more").arg(numbers.size() - 3);
    return text;
}

// A triggers file as it stands: its lines as the INI reader reads them (each with its own line break, so
// that a save can write them back as they are), the keys before the first section header, and what in it
// could not be read. Lines end at "\n", "\r\n" or a lone "\r"; zero bytes stay in their line.
struct TriggersText
{
    struct Line
    {
        std::string text;
        std::string lineBreak; // "\r\n", "\n", "\r", or none for a last line without one
        KvlIniLineKind kind = KvlIniLineNone;
        std::string key; // a key line's key, before the first section header
    };
    bool opened = false; // a regular file there was read
    KvlSettingsFile
        file; // its bytes and their encoding (UTF-16 with or without a byte-order mark, UTF-8's mark)
    std::vector<Line> lines;
    std::size_t globalEnd = 0; // the first section header, or the end
    KvlIniDocument document;   // the keys before the first section header, in its global section
    // Every key line's group ("" before the first section header) and key, in the file's order.
    std::vector<std::pair<std::string, std::string>> keys;
    QStringList problems;

    bool isRead() const { return opened && !file.refused(); }
};

TriggersText readTriggersText(const QString &path)
{
    TriggersText t;
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return t;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return t;
    t.opened = true;
    t.file = KvlSettingsFile::fromBytes(in.readAll(), path);
    for (const QString &problem : t.file.problems()) {
        if (problem.startsWith(QLatin1String("UTF-16")))
            t.problems << problem;
    }
    KvlIniSection &global = t.document[KvlIniDocument::kGlobal];
    if (t.file.refused())
        return t;

    const QByteArrayView text(t.file.text());
    const bool anyReturn = text.contains('\r');
    std::vector<int> zeroLines;
    std::vector<int> otherLines;
    std::vector<std::string> repeated; // keys in the order they appear the second time
    std::unordered_set<std::string> repeatedKeys;
    std::pair<std::string, std::string> parsed;
    bool inSection = false;
    std::string group;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        if (anyReturn) {
            const qsizetype cr = text.first(end).indexOf('\r', start);
            end = cr < 0 ? end : cr;
        }
        const qsizetype breakLength
            = end == text.size()
                  ? 0
                  : (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
        TriggersText::Line &line = t.lines.emplace_back();
        line.text.assign(text.data() + start, std::size_t(end - start));
        line.lineBreak.assign(text.data() + end, std::size_t(breakLength));
        start = end + breakLength;
        const int number = int(t.lines.size());
        line.kind = KvlIniParser::parseLine(line.text, parsed);
        const bool zeros = line.text.find('\0') != std::string::npos;
        if (zeros)
            zeroLines.push_back(number);
        if (line.kind == KvlIniLineSection) {
            if (!inSection)
                t.globalEnd = t.lines.size() - 1;
            inSection = true;
            group = parsed.first;
        } else if (line.kind == KvlIniLineKeyValue && inSection) {
            t.keys.emplace_back(group, parsed.first);
        } else if (line.kind == KvlIniLineKeyValue) {
            if (global.has(parsed.first) && repeatedKeys.insert(parsed.first).second)
                repeated.push_back(parsed.first);
            line.key = parsed.first;
            global[parsed.first] = parsed.second;
            t.keys.emplace_back(std::string(), parsed.first);
        } else if (line.kind == KvlIniLineUnknown && !zeros) {
            otherLines.push_back(number);
        }
    }
    if (!inSection)
        t.globalEnd = t.lines.size();

    if (!zeroLines.empty())
        t.problems << linesText(zeroLines) + QStringLiteral(" (zero bytes)");
    if (!otherLines.empty())
        t.problems << linesText(otherLines) + QStringLiteral(" (no key or group)");
    // A key written more than once reads as its last line; a block's keys are named together, and no more
    // than a few runs of them.
    int runs = 0;
    for (std::size_t i = 0; i < repeated.size(); ++runs) {
        std::size_t j = i + 1;
        const int n = blockNumberOf(repeated[i]);
        while (n != 0 && j < repeated.size() && blockNumberOf(repeated[j]) == n)
            ++j;
        if (runs == 3) {
            t.problems << QStringLiteral("%1 more keys appear more than once").arg(repeated.size() - i);
            break;
        }
        const QString first = QString::fromStdString(repeated[i]);
        t.problems << (j - i == 1 ? first + QStringLiteral(" appears more than once")
                                  : first + QStringLiteral(" to ") + QString::fromStdString(repeated[j - 1])
                                        + QStringLiteral(" appear more than once"));
        i = j;
    }
    return t;
}

// The line of a key with another value: what stands before the value stays.
std::string withValue(const std::string &line, const std::string &value)
{
    std::string masked = line;
    KvlIniParser::replaceAll(masked, "\\=", "  ");
    std::size_t start = line.find_first_not_of(KvlIniParser::kWhitespace, masked.find('=') + 1);
    if (start == std::string::npos)
        start = line.size();
    return line.substr(0, start) + value;
}

// The blocks merged into the lines of a triggers file there: a value that reads as what is saved for it
// keeps its line as it stands (one that could not be read among them), a changed one is rewritten in place
// (the last line of a key written more than once, the one that is read); keys missing from a block go after
// its last line, missing blocks after the block before them, with their comment line. Every other line
// stays: comments, blank lines, keys the program does not know, sections, blocks kept as they stand.
QByteArray mergedTriggers(const TriggersText &old, const std::map<int, TriggerBlock> &blocks)
{
    const KvlIniSection *section = old.document.find(KvlIniDocument::kGlobal);
    std::unordered_map<std::string, std::size_t> keyLine;
    std::map<int, std::size_t> blockFirst;
    std::map<int, std::size_t> blockLast;
    for (std::size_t i = 0; i < old.globalEnd; ++i) {
        const TriggersText::Line &line = old.lines[i];
        if (line.kind != KvlIniLineKeyValue)
            continue;
        keyLine[line.key] = i;
        if (const int n = blockNumberOf(line.key)) {
            blockFirst.emplace(n, i);
            blockLast[n] = i;
        }
    }
    std::map<std::size_t, std::vector<std::string>> before;
    std::map<std::size_t, std::vector<std::string>> after;
    std::map<std::size_t, std::string> rewritten;
    for (const auto &[n, values] : blocks) {
        const std::string prefix = "$T" + std::to_string(n);
        std::vector<std::string> missing;
        QStringList ignored;
        const TriggerBlock read = triggerBlockValues(
            section, prefix, triggerValue(section, prefix + kTriggerKeys[0], {}, ignored, false, 0), {},
            ignored, false);
        for (int i = 0; i < 10; ++i) {
            const std::string key = prefix + kTriggerKeys[i];
            const std::string value = std::to_string(values[std::size_t(i)]);
            const auto at = keyLine.find(key);
            if (at == keyLine.end()) {
                missing.push_back(KvlIniParser::keyValueLine(key, value, false));
                continue;
            }
            // A band read as a missing one keeps its lines while it is saved as read; otherwise each edge's
            // line is its own value, as any other.
            const bool band = i == 4 || i == 5;
            const bool bandAsRead = band && read[4] == values[4] && read[5] == values[5];
            const int64_t held
                = band ? triggerValue(section, key, {}, ignored, false, i) : read[std::size_t(i)];
            if (!bandAsRead && asHeld(i, held) != values[std::size_t(i)])
                rewritten[at->second] = withValue(old.lines[at->second].text, value);
        }
        if (missing.empty())
            continue;
        if (const auto last = blockLast.find(n); last != blockLast.end()) {
            auto &lines = after[last->second];
            lines.insert(lines.end(), missing.begin(), missing.end());
            continue;
        }
        missing.insert(missing.begin(), "#Trigger " + std::to_string(n) + " settings:");
        const auto above = blockLast.lower_bound(n);
        if (above != blockLast.begin()) {
            // After the block before it (and the blocks added there before this one).
            auto &lines = after[std::prev(above)->second];
            lines.emplace_back();
            lines.insert(lines.end(), missing.begin(), missing.end());
        } else if (!blockFirst.empty() || old.globalEnd == 0) {
            // Before the first block, above the comment lines that head it; or before the first section.
            std::size_t at = blockFirst.empty() ? 0 : blockFirst.begin()->second;
            while (at > 0 && old.lines[at - 1].kind == KvlIniLineComment)
                --at;
            auto &lines = before[at];
            lines.insert(lines.end(), missing.begin(), missing.end());
            lines.emplace_back();
        } else {
            auto &lines = after[old.globalEnd - 1];
            lines.emplace_back();
            lines.insert(lines.end(), missing.begin(), missing.end());
        }
    }

    std::string fileBreak = "\r\n";
    for (const TriggersText::Line &line : old.lines) {
        if (!line.lineBreak.empty()) {
            fileBreak = line.lineBreak;
            break;
        }
    }
    std::string out;
    for (std::size_t i = 0; i < old.lines.size(); ++i) {
        const TriggersText::Line &line = old.lines[i];
        if (const auto added = before.find(i); added != before.end()) {
            for (const std::string &text : added->second)
                out += text + fileBreak;
        }
        const auto changed = rewritten.find(i);
        out += changed == rewritten.end() ? line.text : changed->second;
        const auto added = after.find(i);
        if (added == after.end()) {
            out += line.lineBreak;
            continue;
        }
        // After a last line without a line break, the last line added goes without one.
        out += line.lineBreak.empty() ? fileBreak : line.lineBreak;
        for (std::size_t j = 0; j < added->second.size(); ++j) {
            out += added->second[j];
            if (j + 1 < added->second.size() || !line.lineBreak.empty())
                out += fileBreak;
        }
    }
    return old.file.encoded(QByteArray(out.data(), qsizetype(out.size())));
}

} // namespace

QString TarnJob::groupName(int group)
{
    return groupNames().value(group);
}

QString TarnJob::getInstancePath(const QString &jobFilePath) const
{
    const QFileInfo info(jobFilePath);
    return info.absolutePath() + "/" + info.baseName() + "_inst" + QString::number(m_instanceNumber) + "."
           + info.suffix();
}

void TarnJob::saveInstace(KvlSettingsMap *settings) const
{
    settings->beginGroup(kChannels);
    settings->remove(QString());
    // Unchanged, the channels keep their numbers; a changed list is numbered anew around the numbers of
    // channels that could not be read, whose lines stay as they are.
    const bool asLoaded = m_channelDevices == m_loadedChannels;
    int index = 0;
    int number = 0;
    std::vector<std::pair<int, const HylDeviceId *>> channels;
    for (const HylDeviceId &id : m_channelDevices) {
        if (isReplayedFile(id.devType()))
            continue;
        if (asLoaded) {
            number = m_loadedChannelNumbers.value(index++);
        } else {
            do
                ++number;
            while (m_unreadChannels.contains(number));
        }
        channels.emplace_back(number, &id);
    }
    // Key by key in the order of their names, the channels in the order of their numbers as texts
    // ("Channel10" before "Channel2"): the keys come in order, and the values need no sort.
    const auto byText = [](const auto &a, const auto &b) {
        return KvlSettings::keyOrderLess(a.first, b.first);
    };
    if (!std::is_sorted(channels.begin(), channels.end(), byText))
        std::stable_sort(channels.begin(), channels.end(), byText);
    QString buffer;
    for (const int key : {kAddressMode, kChannel, kDNS, kDevAlias, kDeviceType, kGateWay, kIPAddress,
                          kMACAddress, kSubnetMask}) {
        for (const auto &[n, id] : channels) {
            const KvlNetHostInfo &net = id->netHostInfo();
            QVariant value;
            switch (key) {
            case kAddressMode:
                value = QString::number(int(net.addressMode()));
                break;
            case kChannel:
                value = int(id->serialNo());
                break;
            case kDNS:
                value = QString::fromStdString(KvlIpAddr(net.dns()).toString());
                break;
            case kDevAlias:
                value = QString::fromStdString(id->alias());
                break;
            case kDeviceType:
                value = int(int8_t(id->devType()));
                break;
            case kGateWay:
                value = QString::fromStdString(KvlIpAddr(net.gateway()).toString());
                break;
            case kIPAddress:
                value = QString::fromStdString(net.ipAddress().toString());
                break;
            case kMACAddress:
                value = QString::fromStdString(net.macAddress().toString());
                break;
            default:
                value = QString::fromStdString(KvlIpAddr(net.subnetMask()).toString());
                break;
            }
            settings->setValue(KvlSettings::numberedKey(buffer, keyName(key), n), value);
        }
    }
    settings->endGroup();
    if (m_instanceNumber >= 2)
        m_srvStreamSettings.saveInstance(settings, kProgServerStream, true);
}

void TarnJob::loadInstance(KvlSettingsMap *settings)
{
    const JobFileReader read(settings);
    settings->beginGroup(kChannels);
    m_channelDevices.clear();
    m_loadedChannelNumbers.clear();
    m_unreadChannels.clear();
    m_leftOutChannels.clear();
    m_leftOutSettings.clear();
    // Every number that has a serial-number key is a channel, gaps and all, in the order of the numbers.
    std::set<int> numbers;
    const QString stem = keyName(kChannel);
    for (const QString &key : settings->childKeys()) {
        bool ok = false;
        const int number = key.startsWith(stem) ? key.mid(stem.size()).toInt(&ok) : 0;
        if (ok && number > 0 && key == stem + QString::number(number))
            numbers.insert(number);
    }
    const int channelKeys[] = {kChannel,    kDeviceType, kIPAddress,   kSubnetMask, kGateWay,
                               kMACAddress, kDNS,        kAddressMode, kDevAlias};
    QString buffer;
    for (const int number : numbers) {
        const auto key = [&](int name) -> const QString & {
            return KvlSettings::numberedKey(buffer, keyName(name), number);
        };
        // A value beyond its field is no device of the job's: its low bits would address another one.
        bool typeRead = false;
        const qint64 typeNumber = read.number(key(kDeviceType), &typeRead);
        const bool typeFits = typeNumber >= kLeastDeviceType && typeNumber <= 127;
        if (typeRead && !typeFits)
            KvlSettings::noteUnreadable(settings, key(kDeviceType),
                                        settings->value(key(kDeviceType)).toString(), kDeviceTypeText,
                                        "no channel");
        const auto type = HylDeviceType(int8_t(typeFits ? typeNumber : 0));
        const auto serial = uint16_t(read.number(key(kChannel), 0, 0xFFFF, kSerialText));
        // Without its type or address (a file cut short) no default stands for the device: type 0 at
        // 0.0.0.0 would be looked for in vain, and saved as if the file had said so.
        QStringList missing;
        for (const int name : {kDeviceType, kIPAddress}) {
            if (!settings->contains(key(name)))
                missing << key(name);
        }
        if (!missing.isEmpty())
            settings->addNote(
                QString(),
                u'[' + settings->group() + QStringLiteral("] ") + missing.join(QStringLiteral(", "))
                    + (missing.size() == 1 ? QStringLiteral(" is missing") : QStringLiteral(" are missing")));
        // A channel that cannot be read (or a replayed file, never stored as a channel) costs only itself:
        // its lines stay as they are, and its number stays taken.
        if (serial == 0 || !typeFits || isReplayedFile(type) || !missing.isEmpty()) {
            const bool zero = serial == 0 && settings->value(key(kChannel)).toString().trimmed() == "0";
            for (const int name : channelKeys)
                KvlSettings::keepUnread(settings, key(name),
                                        zero && name == kChannel ? kSerialText : nullptr);
            m_unreadChannels.append(number);
            continue;
        }
        // One key at a time: they share the buffer.
        const KvlIpAddr address(read.ipv4(key(kIPAddress)));
        const KvlIpAddr mask(read.ipv4(key(kSubnetMask)));
        const KvlIpAddr gateway(read.ipv4(key(kGateWay)));
        const KvlIpAddr dns(read.ipv4(key(kDNS)));
        const KvlMacAddr mac = read.mac(key(kMACAddress));
        const auto mode = KvlAddressMode(int32_t(read.number(key(kAddressMode))));
        const KvlNetHostInfo net(address, mask, gateway, dns, mac, mode);
        m_channelDevices.append(HylDeviceId(type, serial, net, read.text(key(kDevAlias)).toStdString()));
        m_loadedChannelNumbers.append(number);
    }
    m_loadedChannels = m_channelDevices;
    settings->endGroup();
    if (m_instanceNumber >= 2)
        m_srvStreamSettings.loadInstance(settings, kProgServerStream, true);
}

void TarnJob::saveReplayDir(KvlSettingsMap *settings, const QString &dir) const
{
    settings->beginGroup(kReplay);
    settings->setValue(keyName(kJobReplayDir), dir);
    settings->setValue(keyName(kReplayVel), uint(m_replayVel));
    settings->endGroup();
}

void TarnJob::saveReplayFiles(KvlSettingsMap *settings, const QStringList *files) const
{
    settings->beginGroup(kReplayFiles);
    if (!files || files->isEmpty())
        settings->setValue(keyName(kReplayFile), QString());
    else
        settings->setValue(keyName(kReplayFile), *files);
    settings->endGroup();
}

TarnJob::FileValues TarnJob::fileValues() const
{
    FileValues out;
    KvlSettingsMap settings;
    // Room for what the job wrote last time (some 170 keys with two channels) at once, not grown key by key.
    settings.reserve(std::max<qsizetype>(256, m_file.baseline().size()));
    // Group after group in the order of their names, and each group's keys in the order of theirs: the keys
    // come sorted, and the values need no sort of their own (a key out of order only costs one).
    m_audioIrfilterPar.save(&settings, kAudioIrFilter, kAudioIrFilter);

    if (m_controlType == TarnJobCtrlNetwork) {
        if (m_instanceNumber < 2) {
            saveInstace(&settings);
            out.mainWhole << kChannels;
        } else {
            KvlSettingsMap companion;
            saveInstace(&companion);
            out.companion = companion.values();
            out.companionWhole << kChannels;
        }
    }

    m_chrtSettings.save(&settings, kChartsSettings);
    m_clickDetectSettings.save(&settings, kClickDetection);

    settings.beginGroup(kConnection);
    settings.setValue(keyName(kAllowedIPAddress), m_addressAllowed.toString());
    settings.setValue(keyName(kDeviceIPAddress), m_addressConnect.toString());
    settings.endGroup();

    m_impDetectSettings.save(&settings, kImpulseDetection);

    settings.beginGroup(kJobCtrl);
    settings.setValue(keyName(kCtrlDeviceSerial), int(m_controlDeviceId.serialNo()));
    settings.setValue(keyName(kCtrlDeviceType), int(int8_t(m_controlDeviceId.devType())));
    settings.setValue(keyName(kCtrlType), uint(m_controlType));
    settings.setValue(keyName(kFFTMode), int(regComFFTMode()));
    settings.setValue(keyName(kReferenceType), int(uint16_t(regComRefType())));
    settings.setValue(keyName(kStreamRegime), int(uint16_t(regComStream())));
    settings.setValue(keyName(kWAVEMode), int(regComWAVEMode()));
    settings.setValue(keyName(kArrayCheckLog), m_isArrayCheckLog);
    settings.setValue(keyName(kIsTimeUTC), m_isTimeUTC);
    settings.endGroup();

    m_jobDetails.save(&settings, kJobDetails);

    // Tags an earlier save wrote would otherwise come back on load and reach the devices.
    out.mainWhole << kJobSetupTags;
    std::vector<const TarnDeviceSettings *> devices;
    for (auto it = m_jobSettings.cbegin(); it != m_jobSettings.cend(); ++it)
        devices.push_back(&it.value());
    TarnDeviceSettings::saveJobMaps(devices, &settings, kJobSetupTags);

    m_logSettings.save(&settings, kLogLocalData);

    settings.beginGroup(kNoiseFilter);
    settings.setValue(keyName(kNoiseFilterTime), m_noiseFiltTime);
    settings.endGroup();

    m_srvStreamSettings.save(&settings, kProgServerStream, m_instanceNumber < 2);
    m_refSettings.save(&settings, kReference);
    saveReplayDir(&settings, m_jobReplayDir);
    saveReplayFiles(&settings, &m_replayFiles);

    settings.beginGroup(kRetrieving);
    settings.setValue(keyName(kFileTypeRetrieve), m_fileTypeRetrieve);
    settings.setValue(keyName(kJobRetrieveDir), m_retrieveDir);
    settings.setValue(keyName(kMaxRetrDownloads), m_maxRetrDownloads);
    settings.setValue(keyName(kRetrieveEndDt), m_endRetrieve);
    settings.setValue(keyName(kRetrieveStartDt), m_startRetrieve);
    settings.endGroup();

    m_SELSettings.save(&settings, kSELSettings);
    m_signPowerSet.save(&settings, kSignalPower);
    // The devices' own keys, in the general section, between [SignalPower] and [Triggers] by name. Every
    // device writes the same keys, so those of the last one stand.
    if (!m_jobSettings.isEmpty())
        std::prev(m_jobSettings.cend()).value().save(&settings);

    m_epochSettings.save(&settings, kTriggers);
    out.mainWhole << kTriggers;
    out.main = settings.values();
    return out;
}

bool TarnJob::writeFiles(const QString &path, const FileValues &values, KvlSettingsFile *main,
                         KvlSettingsFile *companion)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    m_saveError.clear();
    bool written = true;
    if (m_controlType == TarnJobCtrlNetwork && m_instanceNumber >= 2)
        written
            = companion->write(getInstancePath(path), values.companion, values.companionWhole, &m_saveError);
    if (written)
        written = main->write(path, values.main, values.mainWhole, &m_saveError);
    if (!written)
        KVL_WARNING("settings") << "The job file " << path.toStdString()
                                << " could not be written: " << m_saveError.toStdString();
    return written;
}

bool TarnJob::saveAs(QString path)
{
    const FileValues values = fileValues();
    const bool written = writeFiles(path, values, &m_file, &m_companionFile);
    if (written)
        m_baselineWhole = values.mainWhole;
    m_jobFilePath = path;
    return written;
}

bool TarnJob::saveCopyAs(const QString &path)
{
    if (m_jobFilePath.isEmpty()
        || QFileInfo(path).absoluteFilePath() == QFileInfo(m_jobFilePath).absoluteFilePath())
        return saveAs(path);
    // Written through copies, so that the job's own files stay as it read or last wrote them: a later save
    // over them still knows their damaged lines.
    KvlSettingsFile main = m_file;
    KvlSettingsFile companion = m_companionFile;
    return writeFiles(path, fileValues(), &main, &companion);
}

bool TarnJob::saveAsRead(QString path)
{
    const bool ownDevices = std::any_of(m_channelDevices.cbegin(), m_channelDevices.cend(),
                                        [](const HylDeviceId &id) { return !isReplayedFile(id.devType()); });
    if (ownDevices || m_leftOutChannels.isEmpty())
        return saveAs(std::move(path));
    // Written as they were read, numbers and all; the job goes on without them.
    std::swap(m_channelDevices, m_leftOutChannels);
    std::swap(m_jobSettings, m_leftOutSettings);
    const bool saved = saveAs(std::move(path));
    std::swap(m_channelDevices, m_leftOutChannels);
    std::swap(m_jobSettings, m_leftOutSettings);
    return saved;
}

QByteArray TarnJob::bytesToSave(const QString &path) const
{
    const FileValues values = fileValues();
    if (QFileInfo(path).absoluteFilePath() == QFileInfo(m_file.path()).absoluteFilePath())
        return m_file.merged(values.main, true, values.mainWhole);
    return KvlSettingsFile::open(path).merged(values.main, false, values.mainWhole);
}

QByteArray TarnJob::bytesToSaveUnchanged() const
{
    return m_file.merged(m_file.baseline(), true, m_baselineWhole);
}

QStringList TarnJob::fileProblems() const
{
    QStringList problems;
    for (const KvlSettingsFile *file : {&m_file, &m_companionFile}) {
        for (const QString &problem : file->problems())
            problems << QFileInfo(file->path()).fileName() + QStringLiteral(": ") + problem;
    }
    return problems;
}

KvlSettingsFile TarnJob::companionFile(const QString &path, Companion from) const
{
    // Only a second running copy of the program keeps its channels in a companion.
    if (m_instanceNumber < 2)
        return KvlSettingsFile();
    const QString companion = getInstancePath(path);
    return from == Companion::Absent ? KvlSettingsFile::absent(companion) : KvlSettingsFile::open(companion);
}

void TarnJob::loadFromBytes(const QByteArray &bytes, const QString &path, Companion companion)
{
    loadFiles(KvlSettingsFile::fromBytes(bytes, path), companionFile(path, companion));
}

void TarnJob::loadFrom(QString path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    loadFiles(KvlSettingsFile::open(path), companionFile(path, Companion::FromDisk));
}

void TarnJob::loadFiles(KvlSettingsFile main, KvlSettingsFile companion)
{
    m_file = std::move(main);
    m_companionFile = std::move(companion);
    const QString path = m_file.path();
    KvlSettingsMap settings(m_file.values(), QStringLiteral("Job file ") + path);
    const JobFileReader read(&settings);

    m_jobDetails.load(&settings, kJobDetails);

    settings.beginGroup(kJobCtrl);
    m_controlType = TarnJobCtrlType(int32_t(uint32_t(read.number(keyName(kCtrlType)))));
    m_controlDeviceId = HylDeviceId(
        HylDeviceType(int8_t(read.number(keyName(kCtrlDeviceType), kLeastDeviceType, 127, kDeviceTypeText))),
        uint16_t(read.number(keyName(kCtrlDeviceSerial), 0, 0xFFFF, kSerialText)));
    const auto streamRegime
        = TarnDeviceSettings::JobDevStreamRegime(uint16_t(read.number(keyName(kStreamRegime))));
    const auto fftMode = FFTMode(uint8_t(read.number(keyName(kFFTMode))));
    const auto waveMode = WAVEMode(uint8_t(read.number(keyName(kWAVEMode))));
    const auto refType = eReferenceType(uint16_t(read.number(keyName(kReferenceType))));
    m_isTimeUTC = read.flag(keyName(kIsTimeUTC));
    m_isArrayCheckLog = read.flag(keyName(kArrayCheckLog));
    settings.endGroup();

    std::optional<KvlSettingsMap> instance;
    if (m_instanceNumber < 2) {
        loadInstance(&settings);
    } else {
        // A missing companion reads as empty: this copy of the program has no channels of its own yet.
        instance.emplace(m_companionFile.values(), QStringLiteral("Job file ") + m_companionFile.path());
        loadInstance(&*instance);
        m_companionFile.holdNoted(*instance);
    }

    // Every channel device starts from the same stored settings: read once, each device gets its own copy.
    m_jobSettings.clear();
    if (!m_channelDevices.isEmpty()) {
        TarnDeviceSettings deviceSettings;
        deviceSettings.loadJobMap(&settings, kJobSetupTags);
        deviceSettings.load(&settings);
        for (const HylDeviceId &id : std::as_const(m_channelDevices))
            m_jobSettings.insert(id, deviceSettings);
    }

    m_logSettings.load(&settings, kLogLocalData);
    m_refSettings.load(&settings, kReference);

    settings.beginGroup(kReplay);
    m_jobReplayDir = read.text(keyName(kJobReplayDir));
    m_replayVel = ReplayFILEVelocity(uint8_t(read.number(keyName(kReplayVel))));
    settings.endGroup();
    settings.beginGroup(kReplayFiles);
    m_replayFiles.clear();
    // An empty list is stored as an empty text, which is no file.
    for (const QString &file : settings.value(keyName(kReplayFile)).toStringList()) {
        if (!file.isEmpty())
            m_replayFiles.append(file);
    }
    settings.endGroup();

    settings.beginGroup(kRetrieving);
    m_retrieveDir = read.text(keyName(kJobRetrieveDir));
    m_startRetrieve = read.dateTime(keyName(kRetrieveStartDt));
    m_endRetrieve = read.dateTime(keyName(kRetrieveEndDt));
    m_fileTypeRetrieve = unsigned(read.number(keyName(kFileTypeRetrieve)));
    m_maxRetrDownloads = unsigned(read.number(keyName(kMaxRetrDownloads)));
    settings.endGroup();

    settings.beginGroup(kConnection);
    setAddressConnect(read.text(keyName(kDeviceIPAddress)));
    setAddressAllowed(read.text(keyName(kAllowedIPAddress)));
    settings.endGroup();

    settings.beginGroup(kNoiseFilter);
    setNoiseFiltTime(int(read.number(keyName(kNoiseFilterTime))));
    settings.endGroup();

    m_epochSettings.load(&settings, kTriggers);
    reloadProgTriggers();

    m_audioIrfilterPar.load(&settings, kAudioIrFilter, kAudioIrFilter);
    m_SELSettings.load(&settings, kSELSettings);
    m_impDetectSettings.load(&settings, kImpulseDetection);
    m_signPowerSet.load(&settings, kSignalPower);
    m_clickDetectSettings.load(&settings, kClickDetection);
    m_chrtSettings.load(&settings, kChartsSettings);
    m_srvStreamSettings.load(&settings, kProgServerStream, m_instanceNumber < 2);

    m_jobFilePath = path;

    setStreamReg(streamRegime);
    setRegFFTMode(fftMode);
    setRegWAVEMode(waveMode);
    setRefType(refType);
    // Before the baseline: what the job would write changes with it, and that is what it read, not an edit.
    updateSignalPowerEnabled();
    m_file.holdNoted(settings);
    takeBaseline(settings, instance ? &*instance : nullptr);
    emit jobLoaded();
}

void TarnJob::takeBaseline(const KvlSettingsMap &mainRead, const KvlSettingsMap *companionRead)
{
    const FileValues values = fileValues();
    m_file.setBaseline(values.main);
    m_companionFile.setBaseline(values.companion);
    m_baselineWhole = values.mainWhole;
    // What the groups written whole hold that the job did not take in is the user's.
    m_file.keepUnwritten(values.main, values.mainWhole, mainRead);
    if (companionRead)
        m_companionFile.keepUnwritten(values.companion, values.companionWhole, *companionRead);
    // Of those, the channels and the triggers are the job's own: a key there that it did not read is a typo
    // or damage, and said to be. The tags are read only for a job with channels (a second copy of the program
    // without its companion has none), and a tag the job does not know is named as it is read.
    QStringList named = values.mainWhole;
    named.removeAll(kJobSetupTags);
    m_file.nameUnwritten(named);
    m_companionFile.nameUnwritten(values.companionWhole);
    // So is a key the job neither writes nor read in the other groups it writes (a misspelt "CtrlTyqe"), but
    // for the port a second copy leaves in the main file to the first one.
    QStringList leftToFirstCopy;
    if (m_instanceNumber >= 2)
        leftToFirstCopy << kProgServerStream + u'/' + CServerStreamSettings::keys().keyName(0);
    // And every key of a group the job does not have (a misspelt "[JobCtlr]"), which no load reads.
    static const QStringList known = groupNames().values();
    m_file.nameUnread(values.main, mainRead, values.mainWhole, leftToFirstCopy, known);
    // A group the job writes that the file does not hold at all (a file cut short) is named once; a key
    // missing from a group that is there takes the job's default, as in a file of an earlier version.
    m_file.nameMissingGroups(values.main);
    if (companionRead)
        m_companionFile.nameUnread(values.companion, *companionRead, values.companionWhole, {}, known);
}

bool TarnJob::saveTriggers(QString path, HylTriggerList triggers)
{
    m_saveError.clear();
    if (path.isEmpty())
        return false;
    // The triggers file there: its lines are kept, the values merged into them.
    const TriggersText old = readTriggersText(path);
    if (old.file.refused()) {
        m_saveError
            = QStringLiteral("%1 is UTF-16 text that cannot be read back unchanged; it was not overwritten")
                  .arg(path);
        KVL_WARNING("settings") << "Triggers file: " << m_saveError.toStdString();
        return false;
    }
    const KvlIniSection *section = old.isRead() ? old.document.find(KvlIniDocument::kGlobal) : nullptr;

    std::vector<TriggerBlock> events;
    for (const auto &trigger : triggers) {
        if (const auto event = std::dynamic_pointer_cast<HylTrigger_5_6>(trigger)) {
            events.push_back({event->testType(), event->enabled(), event->duration(), event->eventHold(),
                              int32_t(event->minFreq()), int32_t(event->maxFreq()), event->threshType(),
                              event->threshold(), event->effect(), event->preTrigger()});
        }
    }
    // Blocks of the file that hold no trigger the program reads stay as they stand, the triggers numbered
    // around them, as long as the list leaves them room (a list that fills every block replaces them).
    std::set<int> kept = section ? blocksWithoutTrigger(*section) : std::set<int>();
    while (!kept.empty() && events.size() + kept.size() > std::size_t(kTriggerBlocks))
        kept.erase(std::prev(kept.end()));
    std::map<int, TriggerBlock> blocks;
    int number = 0;
    for (const TriggerBlock &event : events) {
        do
            ++number;
        while (kept.count(number) != 0);
        blocks.emplace(number, event);
    }
    if (triggers.size() <= 4) {
        for (int n = 1; n <= kTriggerBlocks; ++n) {
            if (kept.count(n) == 0)
                blocks.emplace(n, TriggerBlock{6, 0, 0, 0, 0, 0, 0, 0, 32, 0});
        }
    }

    QByteArray bytes;
    if (old.isRead() && !old.lines.empty()) {
        bytes = mergedTriggers(old, blocks);
    } else {
        KvlIniDocument document;
        KvlIniSection &fresh = document[KvlIniDocument::kGlobal];
        for (const auto &[n, values] : blocks)
            addTriggerBlock(fresh, n, values);
        const std::string text = KvlIniGenerator::text(document, false);
        bytes = QByteArray(text.data(), qsizetype(text.size()));
    }
    // The previous file is kept as "<path>.bak"; the new one is moved into place only when complete.
    if (!KvlSettingsFile::save(path, bytes, &m_saveError)) {
        KVL_WARNING("settings") << "Triggers file: " << m_saveError.toStdString();
        return false;
    }
    return true;
}

bool TarnJob::loadTriggers(QString path, HylTriggerList *triggers)
{
    if (triggers)
        triggers->clear();
    m_triggersFileProblems.clear();
    TriggersText text;
    if (!path.isEmpty()) {
        text = readTriggersText(path);
        m_triggersFileProblems = text.problems;
        if (!text.opened)
            m_triggersFileProblems << QStringLiteral("could not be opened");
    }
    bool read = text.isRead();
    const KvlIniSection *section = read ? text.document.find(KvlIniDocument::kGlobal) : nullptr;
    // A file without a single trigger type is no triggers file (empty, cut short, another kind of file):
    // reading it is no success, and what else could not be read in it does not matter.
    bool anyTrigger = false;
    for (int n = 1; n <= kTriggerBlocks && section; ++n)
        anyTrigger = anyTrigger || section->has("$T" + std::to_string(n) + kTriggerKeys[0]);
    if (read && !anyTrigger) {
        KVL_WARNING("settings") << "Triggers file " << path.toStdString() << " holds no trigger";
        m_triggersFileProblems = QStringList{QStringLiteral("no trigger")};
        read = false;
    }
    if (read && triggers) {
        // The blocks of which the file holds no key at all, named together.
        std::vector<int> absent;
        for (int n = 1; n <= kTriggerBlocks; ++n) {
            const std::string prefix = "$T" + std::to_string(n);
            const qsizetype named = m_triggersFileProblems.size();
            const int64_t type
                = triggerValue(section, prefix + kTriggerKeys[0], path, m_triggersFileProblems, true, 0);
            if (!isTriggerType(type)) {
                // A block that holds no trigger the program reads is left out: said why, unless its type was
                // named already as what it could not be read as.
                const std::string typeKey = prefix + kTriggerKeys[0];
                if (section->has(typeKey)) {
                    if (m_triggersFileProblems.size() == named)
                        m_triggersFileProblems << QString::fromStdString(typeKey)
                                                      + QStringLiteral(" is not a trigger type (5 or 6)");
                } else if (std::any_of(section->begin(), section->end(),
                                       [n](const auto &entry) { return triggerBlockOf(entry.first) == n; })) {
                    m_triggersFileProblems << QString::fromStdString(typeKey) + QStringLiteral(" is missing");
                } else {
                    absent.push_back(n);
                }
                continue;
            }
            const TriggerBlock values
                = triggerBlockValues(section, prefix, type, path, m_triggersFileProblems, true);
            auto trigger = std::make_shared<HylTrigger_5_6>(TEST_TYPE(uint16_t(type)));
            trigger->setTrigNum(uint8_t(n - 1));
            trigger->setEnabled(uint8_t(values[1]));
            trigger->setDuration(uint16_t(values[2]));
            trigger->setEventHold(uint16_t(values[3]));
            trigger->setMinFreq(uint32_t(values[4]));
            trigger->setMaxFreq(uint32_t(values[5]));
            trigger->setThreshType(uint16_t(values[6]));
            trigger->setThreshold(int16_t(uint16_t(values[7])));
            trigger->setEffect(uint16_t(values[8]));
            trigger->setPreTrigger(uint16_t(values[9]));
            triggers->push_back(trigger);
            // A key that is not there reads as 0: a block cut short says so.
            QStringList missing;
            for (const char *key : kTriggerKeys) {
                if (!section->has(prefix + key))
                    missing << QString::fromStdString(prefix + key);
            }
            if (!missing.isEmpty())
                m_triggersFileProblems << missing.join(QStringLiteral(", "))
                                              + (missing.size() == 1 ? QStringLiteral(" is missing")
                                                                     : QStringLiteral(" are missing"));
        }
        if (!absent.empty()) {
            QStringList numbers;
            for (const int n : absent)
                numbers << QString::number(n);
            m_triggersFileProblems << (absent.size() == 1 ? QStringLiteral("trigger %1 is missing")
                                                          : QStringLiteral("triggers %1 are missing"))
                                          .arg(numbers.join(QStringLiteral(", ")));
        }
        // The program takes five blocks in: the keys of one beyond them ("$T6_TYPE") are the user's, kept
        // on a save, and named as what was not read.
        std::set<qint64> beyond;
        for (const auto &entry : *section) {
            if (const qint64 n = blockBeyondRead(entry.first))
                beyond.insert(n);
        }
        if (!beyond.empty()) {
            QStringList numbers;
            for (auto n = beyond.begin(); n != beyond.end() && numbers.size() < 3; ++n)
                numbers << QString::number(*n);
            QString text = (beyond.size() == 1 ? QStringLiteral("trigger ") : QStringLiteral("triggers "))
                           + numbers.join(QStringLiteral(", "));
            if (beyond.size() > 3)
                text += QStringLiteral(" and %1 more").arg(beyond.size() - 3);
            m_triggersFileProblems << text
                                          + (beyond.size() == 1 ? QStringLiteral(" was not taken in")
                                                                : QStringLiteral(" were not taken in"));
        }
        // Keys of no block the program reads ("Foo", "$T1_FOO", a misspelt "$T1_EFECT", "$T0_TYPE") and keys
        // under a group, which it never reads: the user's, kept on a save, and named by their own names.
        std::map<std::string, std::vector<std::string>> unknown; // by group, "" before the first
        std::vector<std::string> groups;
        std::set<std::pair<std::string, std::string>> seen;
        for (const auto &[group, key] : text.keys) {
            if (group.empty() && (isTriggerKey(key) || blockBeyondRead(key) != 0))
                continue;
            if (!seen.insert({group, key}).second)
                continue;
            if (unknown.count(group) == 0)
                groups.push_back(group);
            unknown[group].push_back(key);
        }
        for (const std::string &group : groups) {
            const std::vector<std::string> &keys = unknown[group];
            QStringList names;
            for (std::size_t i = 0; i < keys.size() && i < 3; ++i)
                names << KvlSettingsFile::shownText(keys[i]);
            QString item;
            if (!group.empty())
                item = u'[' + KvlSettingsFile::shownText(group) + QStringLiteral("] ");
            item += names.join(QStringLiteral(", "));
            if (keys.size() > 3)
                item += QStringLiteral(" and %1 more").arg(keys.size() - 3);
            m_triggersFileProblems << item
                                          + (keys.size() == 1 ? QStringLiteral(" was not taken in")
                                                              : QStringLiteral(" were not taken in"));
        }
    }
    reloadProgTriggers();
    return read;
}
