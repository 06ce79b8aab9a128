#include "qtcommon/settings/KvlSettingsFile.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

#include <atomic>

#include "common/KvlLog.h"
#include "qtcommon/settings/KvlSettingsTable.h"

namespace {

// A settings object that only lives in memory (see memoryPath) and keeps the readers' notes.
class NotingSettings : public QSettings
{
public:
    NotingSettings(const QString &path, QSettings::Format format, QString label)
        : QSettings(path, format)
        , label(std::move(label))
    {}

    QString label;
    QList<QPair<QString, QString>> notes; // key path, problem
};

QSettings::Format memoryFormat()
{
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("kvlmemory"), [](QIODevice &, QSettings::SettingsMap &) { return true; },
        [](QIODevice &, const QSettings::SettingsMap &) { return false; });
    return format;
}

// Under a file, where no folder can be made: QSettings finds the path unwritable and never touches the disk.
// Each object gets a path of its own, as QSettings shares the keys of the objects open on one path.
QString memoryPath()
{
    static std::atomic<quint64> counter{0};
    return QStringLiteral("/dev/null/kvl-settings-%1.kvlmemory").arg(++counter);
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

QByteArray trimmedSpaces(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (isSpace(text[begin]) || text[begin] == '\r' || text[begin] == '\n'))
        ++begin;
    while (end > begin && (isSpace(text[end - 1]) || text[end - 1] == '\r' || text[end - 1] == '\n'))
        --end;
    return text.mid(begin, end - begin);
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void chopTrailingSpaces(QString &text, qsizetype limit)
{
    qsizetype n = text.size();
    while (n > limit && (text.at(n - 1) == u' ' || text.at(n - 1) == u'\t'))
        --n;
    text.truncate(n);
}

// QSettings' reading of a value: quotes, backslash escapes, and unquoted commas that make a list.
bool unescapedStringList(const QByteArray &bytes, QString &result, QStringList &list)
{
    const char *str = bytes.constData();
    static const char escapeCodes[][2]
        = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
           {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    bool chop = true;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < n && (str[i] == ' ' || str[i] == '\t'))
            ++i;
    };
    skipSpaces();
    qsizetype chopLimit = result.size();
    while (i < n) {
        const char c = str[i];
        if (c == '\\') {
            ++i;
            if (i >= n) {
                chop = false;
                break;
            }
            const char e = str[i++];
            bool simple = false;
            for (const auto &code : escapeCodes) {
                if (e == code[0]) {
                    result += QLatin1Char(code[1]);
                    simple = true;
                    break;
                }
            }
            if (!simple) {
                const bool hex = e == 'x' && i < n && hexValue(str[i]) >= 0;
                const bool octal = e >= '0' && e <= '7';
                if (e == 'x' && i >= n) {
                    chop = false;
                    break;
                }
                if (hex || octal) {
                    char16_t value = octal ? char16_t(e - '0') : 0;
                    const int base = hex ? 16 : 8;
                    while (i < n) {
                        const int digit = hexValue(str[i]);
                        if (digit < 0 || digit >= base)
                            break;
                        value = char16_t(value * base + digit);
                        ++i;
                    }
                    result += QChar(value);
                    if (i >= n) {
                        chop = false;
                        break;
                    }
                }
            }
            chopLimit = result.size();
            continue;
        }
        if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipSpaces();
                chopLimit = result.size();
            }
            continue;
        }
        if (c == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingSpaces(result, chopLimit);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(result);
            result.clear();
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = 0;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && str[j] != '\\' && str[j] != '"' && str[j] != ',')
            ++j;
        result += fromUtf8(QByteArrayView(str + i, j - i));
        i = j;
    }
    if (chop && !quoted)
        chopTrailingSpaces(result, chopLimit);
    if (isList)
        list.append(result);
    return isList;
}

QVariant stringToVariant(const QString &s)
{
    if (s.startsWith(u'@')) {
        if (s.endsWith(u')')) {
            if (s.startsWith(QLatin1String("@ByteArray(")))
                return QVariant(QStringView(s).sliced(11).chopped(1).toLatin1());
            if (s.startsWith(QLatin1String("@String(")))
                return QVariant(QStringView(s).sliced(8).chopped(1).toString());
            if (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime("))) {
                const bool dateTime = s.at(1) == u'D';
                QByteArray bytes = QStringView(s).sliced(dateTime ? 10 : 9).toLatin1();
                QDataStream stream(&bytes, QIODevice::ReadOnly);
                stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
                QVariant result;
                stream >> result;
                return result;
            }
            if (s == QLatin1String("@Invalid()"))
                return QVariant();
        }
        if (s.startsWith(QLatin1String("@@")))
            return QVariant(s.sliced(1));
    }
    return QVariant(s);
}

QString variantToString(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        return QLatin1String("@ByteArray(") + QLatin1String(bytes.constData(), bytes.size()) + u')';
    }
    case QMetaType::QString: {
        const QString text = v.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + u')';
        return text.startsWith(u'@') ? u'@' + text : text;
    }
    case QMetaType::Float:
    case QMetaType::Double:
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
        return v.toString();
    default: {
        const bool dateTime = v.metaType().id() == QMetaType::QDateTime;
        QByteArray bytes;
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << v;
        }
        return QLatin1String(dateTime ? "@DateTime(" : "@Variant(")
               + QLatin1String(bytes.constData(), bytes.size()) + u')';
    }
    }
}

// QSettings' writing of a text: quoted when it holds ';', ',' or '=' or begins or ends with a space.
void escapedString(const QString &str, QByteArray &result)
{
    const bool useCodec
        = !(str.startsWith(QLatin1String("@ByteArray(")) || str.startsWith(QLatin1String("@Variant("))
            || str.startsWith(QLatin1String("@DateTime(")));
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const qsizetype startPos = result.size();
    for (qsizetype i = 0; i < str.size(); ++i) {
        const char16_t ch = str.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && ch < 0x80 && hexValue(char(ch)) >= 0) {
            result += "\\x" + QByteArray::number(uint(ch), 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            result += "\\a";
            break;
        case '\b':
            result += "\\b";
            break;
        case '\f':
            result += "\\f";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\v':
            result += "\\v";
            break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            // A surrogate without its other half has no UTF-8 form: escaped, it reads back as it was.
            const bool loneSurrogate
                = QChar::isSurrogate(ch)
                  && !(QChar::isHighSurrogate(ch) && i + 1 < str.size() && str.at(i + 1).isLowSurrogate());
            if (ch <= 0x1F || (ch >= 0x7F && !useCodec) || loneSurrogate) {
                result += "\\x" + QByteArray::number(uint(ch), 16);
                escapeNextIfDigit = true;
            } else if (useCodec && ch >= 0x80) {
                const bool pair
                    = QChar::isHighSurrogate(ch) && i + 1 < str.size() && str.at(i + 1).isLowSurrogate();
                result += QStringView(str).sliced(i, pair ? 2 : 1).toUtf8();
                if (pair)
                    ++i;
            } else {
                result += char(ch);
            }
        }
    }
    if (needsQuotes
        || (startPos < result.size()
            && (result.at(startPos) == ' ' || result.at(result.size() - 1) == ' '))) {
        result.insert(startPos, '"');
        result += '"';
    }
}

QByteArray escapedKey(const QString &key)
{
    static const char hexDigits[] = "0123456789ABCDEF";
    QByteArray result;
    for (const QChar qc : key) {
        const char16_t ch = qc.unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9')
                   || ch == '_' || ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            result += hexDigits[ch / 16];
            result += hexDigits[ch % 16];
        } else {
            result += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                result += hexDigits[(ch >> shift) & 0xF];
        }
    }
    return result;
}

QString unescapedKey(const QByteArray &key)
{
    QString decoded = QString::fromUtf8(key);
    if (!key.contains('%') && !key.contains('\\'))
        return decoded;
    const qsizetype size = decoded.size();
    QString result;
    qsizetype i = 0;
    while (i < size) {
        const QChar ch = decoded.at(i);
        if (ch == u'\\') {
            result += u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == size - 1) {
            result += ch;
            ++i;
            continue;
        }
        const bool wide = decoded.at(i + 1) == u'U';
        const qsizetype first = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        bool ok = false;
        const ushort value = first + digits <= size ? decoded.mid(first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            result += u'%';
            ++i;
            continue;
        }
        result += QChar(value);
        i = first + digits;
    }
    return result;
}

QString groupOf(const QString &key)
{
    const qsizetype slash = key.indexOf(u'/');
    return slash < 0 ? QString() : key.left(slash);
}

// "[Group] key" for a key path, as the user finds it in the file.
QString keyLabel(const QString &key)
{
    const qsizetype slash = key.lastIndexOf(u'/');
    return slash < 0 ? key : QStringLiteral("[%1] %2").arg(key.left(slash), key.mid(slash + 1));
}

QByteArray sectionHeader(const QString &group)
{
    if (group.isEmpty())
        return "[General]";
    if (group.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0)
        return "[%" + group.toUtf8() + "]";
    return "[" + escapedKey(group) + "]";
}

// "line 3", "lines 3, 5, 9 and 20 more"
QString linesText(const QList<int> &numbers)
{
    if (numbers.size() == 1)
        return QStringLiteral("line %1").arg(numbers.first());
    QStringList shown;
    for (int i = 0; i < numbers.size() && i < 3; ++i)
        shown << QString::number(numbers.at(i));
    QString text = QStringLiteral("lines ") + shown.join(QStringLiteral(", "));
    if (numbers.size() > 3)
        text += QStringLiteral(" and %1 more").arg(numbers.size() - 3);
    return text;
}

bool isUtf8(const QByteArray &bytes)
{
    return QByteArrayView(bytes).isValidUtf8();
}

} // namespace

namespace KvlSettings {

QString keyPath(QSettings *settings, const QString &key)
{
    const QString group = settings->group();
    return group.isEmpty() ? key : group + u'/' + key;
}

void keepUnread(QSettings *settings, const QString &key, const char *what)
{
    const QString path = keyPath(settings, key);
    if (auto *noting = dynamic_cast<NotingSettings *>(settings))
        noting->notes.append(
            {path, what ? keyLabel(path) + QStringLiteral(" is not ") + QLatin1String(what) : QString()});
}

void noteUnreadable(QSettings *settings, const QString &key, const QString &value, const char *what,
                    const char *readAs, bool keep)
{
    const QString group = settings->group();
    const QString path = keyPath(settings, key);
    auto *noting = dynamic_cast<NotingSettings *>(settings);
    const QString label = noting ? noting->label : QStringLiteral("Settings file ") + settings->fileName();
    // A damaged value may be long or binary: the line shows its beginning.
    QString shown = value.left(80);
    for (QChar &c : shown) {
        if (!c.isPrint())
            c = u'?';
    }
    const std::string section = group.isEmpty() ? std::string() : "[" + group.toStdString() + "] ";
    KVL_WARNING("settings") << label.toStdString() << ": " << section << key.toStdString() << "=\""
                            << shown.toStdString() << "\" is not " << what << "; read as " << readAs;
    if (noting) {
        noting->notes.append(
            {keep ? path : QString(), keyLabel(path) + QStringLiteral(" is not ") + QLatin1String(what)});
    }
}

} // namespace KvlSettings

KvlSettingsFile KvlSettingsFile::open(const QString &path)
{
    KvlSettingsFile file;
    file.m_path = path;
    if (!QFileInfo(path).isFile())
        return file;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return file;
    return fromBytes(in.readAll(), path);
}

KvlSettingsFile KvlSettingsFile::fromBytes(const QByteArray &bytes, const QString &path)
{
    KvlSettingsFile file;
    file.m_path = path;
    file.m_bytes = bytes;
    file.m_exists = true;
    const bool utf16le = bytes.startsWith("\xFF\xFE");
    if (utf16le || bytes.startsWith("\xFE\xFF")) {
        file.m_encoding = utf16le ? Encoding::Utf16LE : Encoding::Utf16BE;
        const QByteArray body = bytes.mid(2);
        QStringDecoder decoder(utf16le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QString text = decoder.decode(body);
        const QByteArray utf8 = text.toUtf8();
        // Written back as read, or not at all.
        if (decoder.hasError() || body.size() % 2 != 0 || file.encoded(utf8) != bytes) {
            file.m_refused = true;
            file.addProblem(QStringLiteral("UTF-16 text that cannot be read back unchanged (not read)"));
            return file;
        }
        file.addProblem(QStringLiteral("UTF-16 text (read, and kept so)"));
        file.parse(utf8);
    } else if (bytes.startsWith("\xEF\xBB\xBF")) {
        file.m_encoding = Encoding::Utf8Bom;
        file.parse(bytes.mid(3));
    } else {
        file.parse(bytes);
    }
    return file;
}

void KvlSettingsFile::addProblem(const QString &problem)
{
    if (!m_problems.contains(problem))
        m_problems.append(problem);
}

void KvlSettingsFile::hold(const QString &key, const QString &problem)
{
    m_held.insert(key);
    if (!problem.isEmpty())
        addProblem(problem);
}

void KvlSettingsFile::holdNoted(QSettings *settings)
{
    if (auto *noting = dynamic_cast<NotingSettings *>(settings)) {
        for (const auto &[key, problem] : std::as_const(noting->notes)) {
            if (key.isEmpty())
                addProblem(problem);
            else
                hold(key, problem);
        }
    }
}

void KvlSettingsFile::parse(const QByteArray &utf8)
{
    // Lines end at "\n", "\r\n" or a lone "\r", as QSettings ends them.
    qsizetype start = 0;
    const qsizetype size = utf8.size();
    const char *data = utf8.constData();
    while (start < size) {
        qsizetype end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        Line line;
        line.text = utf8.mid(start, end - start);
        qsizetype next = end;
        if (end < size) {
            next = end + ((data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1);
            line.brk = utf8.mid(end, next - end);
        }
        m_lines.push_back(std::move(line));
        start = next;
    }

    QString group;
    QSet<QString> groupsSeen;
    QList<int> otherLines;
    QList<int> zeroLines;
    for (std::size_t n = 0; n < m_lines.size(); ++n) {
        Line &line = m_lines[n];
        const QByteArray &text = line.text;
        const char *chars = text.constData();
        const qsizetype length = text.size();
        qsizetype i = 0;
        while (i < length && isSpace(chars[i]))
            ++i;
        if (i == length) {
            line.kind = Line::Blank;
            continue;
        }
        if (chars[i] == ';') {
            line.kind = Line::Comment;
            continue;
        }
        if (chars[i] == '[') {
            const qsizetype close = text.indexOf(']', i);
            if (close < 0)
                addProblem(QStringLiteral("line %1 is a group header without \"]\"").arg(n + 1));
            const QByteArray name
                = trimmedSpaces(close < 0 ? text.mid(i + 1) : text.mid(i + 1, close - i - 1));
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                group.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                group = QString::fromUtf8(name.mid(1));
            else
                group = unescapedKey(name);
            if (groupsSeen.contains(group) && !group.isEmpty())
                addProblem(QStringLiteral("group [%1] appears more than once").arg(group));
            groupsSeen.insert(group);
            line.kind = Line::Section;
            line.key = group;
            line.section = group;
            continue;
        }
        // The key ends at the first '=' outside quotes; a ';' outside quotes begins a comment.
        qsizetype equals = -1;
        qsizetype cut = length;
        bool inQuotes = false;
        for (qsizetype j = i; j < length; ++j) {
            const char c = chars[j];
            if (c == '\\') {
                ++j;
            } else if (c == '"') {
                inQuotes = !inQuotes;
            } else if (c == '=' && !inQuotes && equals < 0) {
                equals = j;
            } else if (c == ';' && !inQuotes) {
                cut = j;
                break;
            }
        }
        const QByteArray rawKey = equals < 0 ? QByteArray() : trimmedSpaces(text.mid(i, equals - i));
        if (rawKey.isEmpty()) {
            (text.contains('\0') ? zeroLines : otherLines).append(int(n + 1));
            continue;
        }
        const QString key = unescapedKey(rawKey);
        const QString path = group.isEmpty() ? key : group + u'/' + key;
        line.kind = Line::Entry;
        line.key = path;
        line.section = group;
        line.valueStart = int(equals + 1);
        while (line.valueStart < cut && isSpace(chars[line.valueStart]))
            ++line.valueStart;
        line.valueEnd = int(cut);
        const QByteArray raw = text.mid(equals + 1, cut - equals - 1);
        if (!isUtf8(raw) || !isUtf8(rawKey))
            addProblem(keyLabel(path) + QStringLiteral(" is no UTF-8 text"));
        const qsizetype keys = m_values.size();
        m_values.insert(path, decodeValue(raw));
        if (m_values.size() == keys)
            addProblem(keyLabel(path) + QStringLiteral(" appears more than once"));
    }
    if (!zeroLines.isEmpty())
        addProblem(linesText(zeroLines) + QStringLiteral(" (zero bytes)"));
    if (!otherLines.isEmpty())
        addProblem(linesText(otherLines) + QStringLiteral(" (no key or group)"));
}

QVariant KvlSettingsFile::decodeValue(const QByteArray &text)
{
    // Most values are plain text: no escapes, quotes or commas, nothing QSettings reads otherwise.
    const char *data = text.constData();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && (data[begin] == ' ' || data[begin] == '\t'))
        ++begin;
    while (end > begin && (data[end - 1] == ' ' || data[end - 1] == '\t'))
        --end;
    const QByteArrayView plain(data + begin, end - begin);
    if (!plain.startsWith('@') && !plain.contains('\\') && !plain.contains('"') && !plain.contains(','))
        return QVariant(QString::fromUtf8(plain));

    QString single;
    QStringList list;
    if (unescapedStringList(text, single, list)) {
        QVariantList variants;
        for (const QString &item : std::as_const(list))
            variants.append(stringToVariant(item));
        // As QSettings reads it: a list of texts is a QStringList.
        bool allTexts = true;
        for (const QVariant &v : std::as_const(variants))
            allTexts = allTexts && v.metaType().id() == QMetaType::QString;
        return allTexts ? QVariant(list) : QVariant(variants);
    }
    return stringToVariant(single);
}

QByteArray KvlSettingsFile::encodeValue(const QVariant &value)
{
    QByteArray out;
    const int type = value.metaType().id();
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        QStringList texts;
        if (type == QMetaType::QStringList) {
            for (const QString &text : value.toStringList())
                texts << (text.startsWith(u'@') ? u'@' + text : text);
        } else {
            for (const QVariant &item : value.toList())
                texts << variantToString(item);
        }
        if (texts.isEmpty())
            return "@Invalid()";
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i != 0)
                out += ", ";
            escapedString(texts.at(i), out);
        }
        return out;
    }
    escapedString(variantToString(type == QMetaType::QVariantList ? value.toList().first() : value), out);
    return out;
}

QByteArray KvlSettingsFile::rawValue(const Line &line) const
{
    return trimmedSpaces(line.text.mid(line.valueStart, line.valueEnd - line.valueStart));
}

QByteArray KvlSettingsFile::encoded(const QByteArray &utf8) const
{
    switch (m_encoding) {
    case Encoding::Utf8:
        return utf8;
    case Encoding::Utf8Bom:
        return "\xEF\xBB\xBF" + utf8;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        const bool le = m_encoding == Encoding::Utf16LE;
        QStringEncoder encoder(le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
        return QByteArray(le ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder.encode(QString::fromUtf8(utf8)));
    }
    }
    return utf8;
}

void KvlSettingsFile::setBaseline(const Values &values)
{
    m_baseline = values;
    m_hasBaseline = true;
}

QByteArray KvlSettingsFile::merged(const Values &values, bool useBaseline,
                                   const QStringList &wholeGroups) const
{
    const Values *baseline = useBaseline && m_hasBaseline ? &m_baseline : nullptr;
    // Whether a value the program holds unchanged since it read this file still says what the line says:
    // then the line stays, in whatever form it was written.
    const auto readsAsLine = [&](const QString &key, const QVariant &held) {
        if (m_held.contains(key))
            return true;
        QVariant read = m_values.value(key);
        if (read.metaType() == held.metaType())
            return read == held;
        return read.convert(held.metaType()) && read == held;
    };

    QByteArray brk = "\n";
    for (const Line &line : m_lines) {
        if (!line.brk.isEmpty()) {
            brk = line.brk;
            break;
        }
    }

    // New keys of a group go into the section of that very name (a key of a nested group is written with
    // its path), after its last key, or after its header when it has none.
    QHash<QString, std::size_t> lastEntry;   // key path -> its effective (last) line
    QHash<QString, std::size_t> groupAnchor; // section -> the line after which its new keys go
    QSet<QString> sectionsWithEntries;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        if (line.kind == Line::Entry) {
            lastEntry.insert(line.key, i);
            groupAnchor.insert(line.section, i);
            sectionsWithEntries.insert(line.section);
        } else if (line.kind == Line::Section && !sectionsWithEntries.contains(line.section)) {
            groupAnchor.insert(line.section, i);
        }
    }

    // New keys, by group, in the order of the values.
    QMap<QString, QList<QByteArray>> added;
    QStringList newGroups;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (lastEntry.contains(it.key()))
            continue;
        const QString group = groupOf(it.key());
        const QString inGroup = group.isEmpty() ? it.key() : it.key().mid(group.size() + 1);
        if (!groupAnchor.contains(group) && !added.contains(group))
            newGroups.append(group);
        added[group].append(escapedKey(inGroup) + '=' + encodeValue(it.value()));
    }

    QHash<std::size_t, QStringList> anchoredAt;
    for (auto it = groupAnchor.cbegin(); it != groupAnchor.cend(); ++it)
        anchoredAt[it.value()].append(it.key());

    // Lines with their breaks; an empty break is a line of our own (or a last line without one), which gets
    // the file's first break.
    std::vector<std::pair<QByteArray, QByteArray>> out;
    const auto addAfter = [&](const QString &group) {
        for (const QByteArray &text : added.value(group))
            out.emplace_back(text, QByteArray());
    };
    // The general section first, as QSettings writes it; where the file has keys in it, they go before its
    // first line.
    if (newGroups.removeAll(QString()) != 0) {
        if (m_lines.empty())
            newGroups.prepend(QString());
        else
            addAfter(QString());
    }
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        bool drop = false;
        QByteArray text = line.text;
        if (line.kind == Line::Entry) {
            const auto value = values.find(line.key);
            if (value == values.end()) {
                drop = !m_held.contains(line.key) && wholeGroups.contains(groupOf(line.key));
            } else if (lastEntry.value(line.key) == i) {
                const QByteArray encoded = encodeValue(*value);
                bool keep = encoded == rawValue(line);
                // In a group written whole the same key may come to hold another item (numbered anew): there
                // the line must also still say what the program holds.
                if (!keep && baseline) {
                    const auto before = baseline->find(line.key);
                    keep = before != baseline->end() && *before == *value
                           && (!wholeGroups.contains(groupOf(line.key)) || readsAsLine(line.key, *value));
                }
                if (!keep)
                    text = line.text.left(line.valueStart) + encoded;
            }
        }
        if (!drop)
            out.emplace_back(text, line.brk);
        for (const QString &group : anchoredAt.value(i))
            addAfter(group);
    }
    for (const QString &group : std::as_const(newGroups)) {
        if (!out.empty() && !out.back().first.isEmpty())
            out.emplace_back();
        out.emplace_back(sectionHeader(group), QByteArray());
        addAfter(group);
    }

    const bool endsWithBreak = m_lines.empty() || !m_lines.back().brk.isEmpty();
    QByteArray utf8;
    for (std::size_t i = 0; i < out.size(); ++i) {
        utf8 += out[i].first;
        const bool last = i + 1 == out.size();
        if (!out[i].second.isEmpty())
            utf8 += out[i].second;
        else if (!last || endsWithBreak)
            utf8 += brk;
    }
    return encoded(utf8);
}

bool KvlSettingsFile::write(const QString &path, const Values &values, const QStringList &wholeGroups,
                            QString *error)
{
    // The file as it stands there; read into lines only when it is not this one.
    QByteArray onDisk;
    bool there = false;
    if (QFileInfo(path).isFile()) {
        QFile in(path);
        there = in.open(QIODevice::ReadOnly);
        onDisk = there ? in.readAll() : QByteArray();
    }
    const bool same = m_exists && there && onDisk == m_bytes
                      && QFileInfo(m_path).absoluteFilePath() == QFileInfo(path).absoluteFilePath();
    KvlSettingsFile target;
    target.m_path = path;
    if (!same && there)
        target = fromBytes(onDisk, path);
    if (target.refused() || (same && m_refused)) {
        if (error)
            *error = QStringLiteral(
                         "%1 is UTF-16 text that cannot be read back unchanged; it was not overwritten")
                         .arg(path);
        return false;
    }
    const KvlSettingsFile &base = same ? *this : target;
    const QByteArray bytes = base.merged(values, same, wholeGroups);
    if (!save(path, bytes, error))
        return false;
    KvlSettingsFile written = fromBytes(bytes, path);
    if (same) {
        written.m_held = m_held;
        written.m_problems = m_problems;
    }
    written.setBaseline(values);
    *this = std::move(written);
    return true;
}

bool KvlSettingsFile::save(const QString &path, const QByteArray &bytes, QString *error)
{
    const auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("%1 is not a file").arg(path));
    if (info.isFile()) {
        QFile previous(path);
        if (!previous.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1 could not be read").arg(path));
        const QByteArray before = previous.readAll();
        if (before == bytes)
            return true;
        QSaveFile backup(backupPath(path));
        if (!backup.open(QIODevice::WriteOnly) || backup.write(before) != before.size() || !backup.commit())
            return fail(QStringLiteral("%1 could not be written").arg(backupPath(path)));
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("%1 could not be written: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return fail(QStringLiteral("%1 could not be written").arg(path));
    }
    if (!file.commit())
        return fail(QStringLiteral("%1 could not be written: %2").arg(path, file.errorString()));
    return true;
}

std::unique_ptr<QSettings> KvlSettingsFile::memorySettings(const Values &values, const QString &fileLabel)
{
    auto settings = std::make_unique<NotingSettings>(memoryPath(), memoryFormat(), fileLabel);
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        settings->setValue(it.key(), it.value());
    return settings;
}

KvlSettingsFile::Values KvlSettingsFile::valuesOf(QSettings *settings)
{
    Values values;
    for (const QString &key : settings->allKeys())
        values.insert(key, settings->value(key));
    return values;
}
