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
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "common/KvlLog.h"
#include "common/KvlUntraced.h"
#include "qtcommon/settings/KvlSettingsTable.h"

namespace {

// Classes of characters looked up rather than compared: with coverage tracing each comparison is a call, and
// a line's spaces and a value's characters took several for each character.
struct CharClasses
{
    bool space[256] = {};   // what comes off a key's start (QSettings trims its keys): ' ', '\t', '\v', '\f'
    bool blank[256] = {};   // what a value is trimmed of: ' ', '\t'
    bool special[256] = {}; // what a value's text changes at: '\\', '"', ','
    // What makes a line more than a plain key, its '=' and a plain value: before the '=' (which ends the
    // key), and after it. A zero byte takes the long way too.
    bool keyStop[256] = {};   // '=', '"', '\\', ';', '%'
    bool valueStop[256] = {}; // '"', '\\', ';', ','
    char escaped[256] = {};   // the character of a simple backslash escape ("\\n"), 0 for none
    // An ASCII character of a key as QSettings writes it: letters, digits, '_', '-' and '.' as they stand,
    // '/' as '\\'; 0 for those it escapes.
    char key[128] = {};

    constexpr CharClasses()
    {
        for (const char c : {' ', '\t', '\v', '\f'})
            space[uchar(c)] = true;
        for (const char c : {' ', '\t'})
            blank[uchar(c)] = true;
        for (const char c : {'\\', '"', ','})
            special[uchar(c)] = true;
        for (const char c : {'=', '"', '\\', ';', '%', '\0'})
            keyStop[uchar(c)] = true;
        for (const char c : {'"', '\\', ';', ',', '\0'})
            valueStop[uchar(c)] = true;
        const char codes[][2]
            = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},  {'r', '\r'}, {'t', '\t'},
               {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
        for (const auto &code : codes)
            escaped[uchar(code[0])] = code[1];
        for (int c = 0; c < 128; ++c) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'
                || c == '-' || c == '.')
                key[c] = char(c);
        }
        key[int('/')] = '\\';
    }
};
constexpr CharClasses kChars;

// What ends the problem of a file read whole from UTF-16.
constexpr QLatin1StringView kReadWhole(" (read, and kept so)");

// A problem as the user reads it: a damaged file's keys may hold any bytes, which are shown escaped
// ("\x01", "\u200b"), and may be of any length, of which the beginning and the end are shown.
constexpr qsizetype kShownProblem = 200;
QString readableProblem(const QString &problem)
{
    bool plain = problem.size() <= kShownProblem;
    for (qsizetype i = 0; i < problem.size() && plain; ++i)
        plain = problem.at(i).unicode() >= 0x20 && problem.at(i).unicode() < 0x7f;
    if (plain)
        return problem;
    QString text;
    text.reserve(problem.size() + 16);
    for (const char32_t c : problem.toUcs4()) {
        if (QChar::isPrint(c)) {
            text += QString::fromUcs4(&c, 1);
        } else if (c < 0x100) {
            text += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        } else {
            text += QStringLiteral("\\u%1").arg(uint(c), c > 0xFFFF ? 6 : 4, 16, QLatin1Char('0'));
        }
    }
    if (text.size() > kShownProblem)
        text = text.first(kShownProblem * 2 / 3) + QStringLiteral(" ... ") + text.last(kShownProblem / 4);
    return text;
}

bool isSpace(char c)
{
    return kChars.space[uchar(c)];
}

// Where the first character of a class stands in chars[from, end), or `end`. Bounded by the line: the C
// library's strcspn runs on to a terminator, and AddressSanitizer's strict string checks then measured the
// whole rest of the text at every line, which made reading a file take time as the square of its length.
KVL_UNTRACED_LOOP qsizetype firstOf(const bool (&stops)[256], const char *chars, qsizetype from,
                                    qsizetype end)
{
    while (from < end && !stops[uchar(chars[from])])
        ++from;
    return from;
}

// Where a header line's text ends, searched from `from`: at its first ';' outside quotes, which begins a
// comment (a backslash keeps the character after it from counting), or at the line's end.
qsizetype headerEnd(QByteArrayView line, qsizetype from)
{
    bool inQuotes = false;
    for (qsizetype j = from; j < line.size(); ++j) {
        const char c = line[j];
        if (c == '\\')
            ++j;
        else if (c == '"')
            inQuotes = !inQuotes;
        else if (c == ';' && !inQuotes)
            return j;
    }
    return line.size();
}

QByteArrayView trimmedSpaces(QByteArrayView text)
{
    // The library's trim takes off the same characters (' ', '\t', '\n', '\v', '\f', '\r'), without a
    // traced comparison for each.
    return text.trimmed();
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
bool unescapedStringList(QByteArrayView bytes, QString &result, QStringList &list)
{
    const char *str = bytes.constData();
    QStringDecoder fromUtf8(QStringDecoder::Utf8);
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    bool chop = true;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    const auto skipSpaces = [&] {
        while (i < n && kChars.blank[uchar(str[i])])
            ++i;
    };
    skipSpaces();
    // The text is never longer than its bytes (escapes shrink it): room for all of it at once, and the plain
    // stretches decoded into it, rather than a string grown and a decoded copy made for each stretch.
    result.reserve(result.size() + n - i);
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
            if (const char simple = kChars.escaped[uchar(e)]) {
                result += QLatin1Char(simple);
            } else {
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
            result.reserve(n - i);
            chopLimit = 0;
            continue;
        }
        qsizetype j = i + 1;
        while (j < n && !kChars.special[uchar(str[j])])
            ++j;
        const qsizetype at = result.size();
        result.resize(at + fromUtf8.requiredSpace(j - i));
        const QChar *end = fromUtf8.appendToBuffer(result.data() + at, QByteArrayView(str + i, j - i));
        result.truncate(end - result.constData());
        i = j;
    }
    if (chop && !quoted)
        chopTrailingSpaces(result, chopLimit);
    if (isList)
        list.append(result);
    return isList;
}

// The kinds of value a settings file holds in a stream: numbers, texts, bytes, dates and times, points, sizes
// and rectangles, by the numbers of the stream's own version. A list, map or set would first reserve room for
// as many items as its first bytes claim (gigabytes, from a few bytes of a damaged file), and a picture,
// cursor or brush needs a GUI the reader may not have (it ends the program); no settings of ours are of those
// kinds.
bool isSettingsStreamType(quint32 id, bool dateTime)
{
    if (dateTime)
        return id == QMetaType::QDateTime;
    // Type numbers as Qt 4 wrote them: the core types, then its extended numbers 129 (long) to 135 (float).
    switch (id) {
    case 1:  // bool
    case 2:  // int
    case 3:  // unsigned int
    case 4:  // long long
    case 5:  // unsigned long long
    case 6:  // double
    case 7:  // QChar
    case 10: // QString
    case 12: // QByteArray
    case 14: // QDate
    case 15: // QTime
    case 16: // QDateTime
    case 17: // QUrl
    case 19: // QRect
    case 20: // QRectF
    case 21: // QSize
    case 22: // QSizeF
    case 23: // QLine
    case 24: // QLineF
    case 25: // QPoint
    case 26: // QPointF
        return true;
    default:
        return id >= 129 && id <= 135;
    }
}

// How a date and time is told: local time, UTC, an offset or a zone, 0 to 3 as Qt writes them. Another number
// makes Qt's reader build a date and time that claims a zone it has none of, which is written back as one
// that reads as no date at all. A date and time in a named zone reads the zone's name and opens the system's
// zone file of that name: a name from a damaged or edited file could point at any file (a pipe would hold the
// program up at start), so only zones the system lists, and zones of a fixed offset, which open nothing, are
// read.
bool readsAsDateTime(const QByteArray &stream)
{
    // The type, the null flag, the day, the milliseconds, then how the time is told.
    constexpr qsizetype specAt = 4 + 1 + 8 + 4;
    if (stream.size() <= specAt)
        return true;
    const uchar spec = uchar(stream.at(specAt));
    if (spec != uchar(Qt::TimeZone))
        return spec < uchar(Qt::TimeZone);
    QDataStream zone(stream.sliced(specAt + 1));
    zone.setVersion(QDataStream::Qt_5_6);
    QString id;
    zone >> id;
    if (zone.status() != QDataStream::Ok)
        return false;
    return id == QLatin1String("OffsetFromUtc") || QTimeZone::availableTimeZoneIds().contains(id.toUtf8());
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
                // A kind of value no settings hold, or a stream cut short or damaged, reads as its text: no
                // record takes that for a number, flag or date, so it is an entry that cannot be read, kept
                // as it stands, and a text read from it writes back the same line.
                quint32 type = 0;
                stream >> type;
                if (stream.status() != QDataStream::Ok || !isSettingsStreamType(type, dateTime)
                    || (dateTime && !readsAsDateTime(bytes)))
                    return QVariant(s);
                stream.device()->seek(0);
                QVariant result;
                stream >> result;
                return stream.status() == QDataStream::Ok ? result : QVariant(s);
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
        // A date's stream is some twenty bytes: room for it at once, and the text put together in one piece
        // rather than through strings of their own (every job has two dates).
        QByteArray bytes;
        bytes.reserve(64);
        {
            QDataStream stream(&bytes, QIODevice::WriteOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            stream << v;
        }
        const QLatin1StringView prefix(dateTime ? "@DateTime(" : "@Variant(");
        QString text;
        text.reserve(prefix.size() + bytes.size() + 1);
        text += prefix;
        text += QLatin1StringView(bytes.constData(), bytes.size());
        text += u')';
        return text;
    }
    }
}

// "\\x" and the character's code in lower-case hex digits, without strings of their own in between: a
// fuzzed text or a date's stream has many such characters.
void appendHexEscape(QByteArray &out, char16_t ch)
{
    char text[8] = {'\\', 'x'};
    const auto [end, error] = std::to_chars(text + 2, text + sizeof text, unsigned(ch), 16);
    out.append(text, end - text);
}

// QSettings' writing of a text: quoted when it holds ';', ',' or '=' or begins or ends with a space.
void escapedString(const QString &str, QByteArray &result)
{
    const qsizetype startPos = result.size();
    // Most texts are printable ASCII with nothing to quote or escape: taken in one piece, and looked through
    // by the C library rather than a character at a time (each comparison is a call with coverage tracing).
    if (QtPrivate::isAscii(QStringView(str))) {
        static const char special[]
            = ";,=\"\\\x7f\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f"
              "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f";
        const qsizetype size = str.size();
        result.resize(startPos + size);
        QStringEncoder latin1(QStringEncoder::Latin1, QStringEncoder::Flag::Stateless);
        latin1.appendToBuffer(result.data() + startPos, str);
        // A zero byte ends the search early, and takes the long way.
        const char *text = result.constData() + startPos;
        if (std::strcspn(text, special) == std::size_t(size)
            && (size == 0 || (text[0] != ' ' && text[size - 1] != ' ')))
            return;
        result.truncate(startPos);
    }
    // Only the long way tells these apart: asked of every value, the three searches cost more than the rest.
    const bool useCodec
        = !(str.startsWith(QLatin1String("@ByteArray(")) || str.startsWith(QLatin1String("@Variant("))
            || str.startsWith(QLatin1String("@DateTime(")));
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (qsizetype i = 0; i < str.size(); ++i) {
        const char16_t ch = str.at(i).unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && ch < 0x80 && hexValue(char(ch)) >= 0) {
            appendHexEscape(result, ch);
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
            // A surrogate without its other half has no UTF-8 form: escaped, it reads back as it was. So does
            // a zero-width no-break space, which QSettings' reader (and ours, as it) takes for a byte-order
            // mark and drops where it begins a value or follows the escape of a control character.
            const bool loneSurrogate
                = QChar::isSurrogate(ch)
                  && !(QChar::isHighSurrogate(ch) && i + 1 < str.size() && str.at(i + 1).isLowSurrogate());
            if (ch <= 0x1F || (ch >= 0x7F && !useCodec) || loneSurrogate || ch == 0xFEFF) {
                appendHexEscape(result, ch);
                escapeNextIfDigit = true;
            } else if (useCodec && ch >= 0x80) {
                const bool pair
                    = QChar::isHighSurrogate(ch) && i + 1 < str.size() && str.at(i + 1).isLowSurrogate();
                // Its UTF-8 bytes, without a string of their own.
                const char32_t code = pair ? QChar::surrogateToUcs4(ch, str.at(i + 1).unicode()) : ch;
                if (code < 0x800) {
                    result += char(0xC0 | (code >> 6));
                } else {
                    if (code < 0x10000) {
                        result += char(0xE0 | (code >> 12));
                    } else {
                        result += char(0xF0 | (code >> 18));
                        result += char(0x80 | ((code >> 12) & 0x3F));
                    }
                    result += char(0x80 | ((code >> 6) & 0x3F));
                }
                result += char(0x80 | (code & 0x3F));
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

// QSettings' writing of a key: '/' as '\\', anything but letters, digits, '_', '-' and '.' as %XX or %UXXXX.
void appendEscapedKey(QByteArray &result, QStringView key)
{
    // Most keys are letters and digits with a slash or two: each character is looked up in the table and
    // written without a comparison (with coverage tracing each comparison is a call), the bits of all of them
    // gathered to tell one beyond ASCII; one the table has no form for leaves a zero byte, and takes the long
    // way.
    const qsizetype start = result.size();
    result.resize(start + key.size());
    char *const out = result.data() + start;
    const char16_t *const chars = key.utf16();
    char16_t bits = 0;
    for (qsizetype i = 0; i < key.size(); ++i) {
        bits |= chars[i];
        out[i] = kChars.key[chars[i] & 0x7F];
    }
    if (bits < 0x80 && !std::memchr(out, 0, std::size_t(key.size())))
        return;
    result.truncate(start);
    static const char hexDigits[] = "0123456789ABCDEF";
    for (const QChar qc : key) {
        const char16_t ch = qc.unicode();
        if (const char written = ch < 0x80 ? kChars.key[ch] : '\0') {
            result += written;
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
}

template<class Number>
void appendNumber(QByteArray &out, Number number)
{
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end - digits);
}

// A value's text as QSettings writes it, appended.
void appendEncoded(QByteArray &out, const QVariant &value)
{
    const int type = value.metaType().id();
    // The usual kinds without a text of their own in between.
    switch (type) {
    // Read where they stand: toLongLong() of an int goes through QMetaType's conversion.
    case QMetaType::Int:
        appendNumber(out, *static_cast<const int *>(value.constData()));
        return;
    case QMetaType::LongLong:
        appendNumber(out, *static_cast<const qlonglong *>(value.constData()));
        return;
    case QMetaType::UInt:
        appendNumber(out, *static_cast<const uint *>(value.constData()));
        return;
    case QMetaType::ULongLong:
        appendNumber(out, *static_cast<const qulonglong *>(value.constData()));
        return;
    case QMetaType::Bool:
        out += *static_cast<const bool *>(value.constData()) ? "true" : "false";
        return;
    case QMetaType::QString: {
        const QString &text = *static_cast<const QString *>(value.constData());
        if (!text.startsWith(u'@') && !text.contains(QChar::Null)) {
            escapedString(text, out);
            return;
        }
        break;
    }
    default:
        break;
    }
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        QStringList texts;
        if (type == QMetaType::QStringList) {
            for (const QString &text : value.toStringList())
                texts << (text.startsWith(u'@') ? u'@' + text : text);
        } else {
            for (const QVariant &item : value.toList())
                texts << variantToString(item);
        }
        if (texts.isEmpty()) {
            out += "@Invalid()";
            return;
        }
        for (qsizetype i = 0; i < texts.size(); ++i) {
            if (i != 0)
                out += ", ";
            escapedString(texts.at(i), out);
        }
        return;
    }
    escapedString(variantToString(type == QMetaType::QVariantList ? value.toList().first() : value), out);
}

// ASCII without escapes: the key as it stands.
bool isPlainKey(QByteArrayView key)
{
    return !key.contains('%') && !key.contains('\\') && QtPrivate::isAscii(QLatin1StringView(key));
}

// UTF-8 text decoded at out as QString::fromUtf8 decodes it; returns the end of what was written, at most as
// many characters as there were bytes.
char16_t *appendUtf8(char16_t *out, QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return reinterpret_cast<char16_t *>(decoder.appendToBuffer(reinterpret_cast<QChar *>(out), utf8));
}

// A key as QSettings reads it ('\\' as '/', %XX and %UXXXX as the character), unescaped where it stands: the
// result is never longer. Returns its length.
qsizetype unescapeKey(char16_t *key, qsizetype size)
{
    // Most keys that are not plain are those of a nested group ("Sub\\key"): their backslashes are found by
    // the library's search rather than a character at a time (each comparison is a call with coverage
    // tracing).
    const QStringView whole(key, size);
    if (!whole.contains(u'%')) {
        for (qsizetype at = whole.indexOf(u'\\'); at >= 0; at = whole.indexOf(u'\\', at + 1))
            key[at] = u'/';
        return size;
    }
    qsizetype out = 0;
    qsizetype i = 0;
    while (i < size) {
        const char16_t ch = key[i];
        if (ch == u'\\') {
            key[out++] = u'/';
            ++i;
            continue;
        }
        if (ch != u'%' || i == size - 1) {
            key[out++] = ch;
            ++i;
            continue;
        }
        const bool wide = key[i + 1] == u'U';
        const qsizetype first = i + (wide ? 2 : 1);
        const int digits = wide ? 4 : 2;
        bool ok = false;
        const ushort value = first + digits <= size ? QStringView(key + first, digits).toUShort(&ok, 16) : 0;
        if (!ok) {
            key[out++] = u'%';
            ++i;
            continue;
        }
        key[out++] = char16_t(value);
        i = first + digits;
    }
    return out;
}

// A key or group name of bytes that are no UTF-8 as a problem shows it: read as fileKey() reads it (or as
// the bytes stand, for a file of plain keys), but each byte that is no UTF-8 as "\xNN".
QString shownName(QByteArrayView name, bool settingsKey = true)
{
    QString shown;
    const auto appendRun = [&shown, settingsKey](QByteArrayView run) {
        std::u16string key(std::size_t(run.size()), u'\0');
        const qsizetype length = appendUtf8(key.data(), run) - key.data();
        key.resize(std::size_t(settingsKey ? unescapeKey(key.data(), length) : length));
        shown += QStringView(key);
    };
    qsizetype runStart = 0;
    qsizetype i = 0;
    while (i < name.size()) {
        const uchar lead = uchar(name[i]);
        const qsizetype length = lead < 0x80   ? 1
                                 : lead < 0xC2 ? 0
                                 : lead < 0xE0 ? 2
                                 : lead < 0xF0 ? 3
                                 : lead < 0xF5 ? 4
                                               : 0;
        if (length > 0 && i + length <= name.size() && name.sliced(i, length).isValidUtf8()) {
            i += length;
            continue;
        }
        appendRun(name.sliced(runStart, i - runStart));
        shown += QStringLiteral("\\x%1").arg(uint(lead), 2, 16, QLatin1Char('0'));
        runStart = ++i;
    }
    appendRun(name.sliced(runStart));
    return shown;
}

// Notes how a key or group name of bytes that are no UTF-8 is shown, by the name as read. A problem names a
// key's path in parts ("[Group/sub] key", "[Group] sub/key"): each part between slashes is noted on its own,
// as a '/' (or the "\\" and "%2F" read as one) stands in the same place of both forms.
void noteShownName(QHash<QString, QString> &names, const QString &read, QByteArrayView raw)
{
    const QString shown = shownName(raw);
    names.insert(read, shown);
    const QList<QStringView> readParts = QStringView(read).split(u'/');
    const QList<QStringView> shownParts = QStringView(shown).split(u'/');
    if (readParts.size() < 2 || readParts.size() != shownParts.size())
        return;
    for (qsizetype i = 0; i < readParts.size(); ++i) {
        if (readParts.at(i).contains(QChar::ReplacementCharacter))
            names.insert(readParts.at(i).toString(), shownParts.at(i).toString());
    }
}

// A key or group name of the file, taken from the strings.
QString fileKey(QByteArrayView key, KvlStringArena &strings)
{
    if (isPlainKey(key))
        return strings.addUtf8(key);
    char16_t *out = strings.reserve(key.size());
    return strings.take(unescapeKey(out, appendUtf8(out, key) - out));
}

// Whether the key's group (its path up to the first slash, none for a key of the general section) is one of
// the groups.
bool inGroups(const QStringList &groups, QStringView key)
{
    const qsizetype slash = key.indexOf(u'/');
    return groups.contains(slash < 0 ? QStringView(u"") : key.first(slash));
}

// "[Group] key" for a key path, as the user finds it in the file, and what is wrong with it: put together in
// one piece, a damaged file may name hundreds of keys.
QString keyProblem(const QString &key, QLatin1StringView what1, QLatin1StringView what2 = {})
{
    const qsizetype slash = key.lastIndexOf(u'/');
    QString text;
    text.reserve(key.size() + 2 + what1.size() + what2.size());
    if (slash < 0) {
        text += key;
    } else {
        text += u'[';
        text += QStringView(key).first(slash);
        text += QLatin1String("] ");
        text += QStringView(key).sliced(slash + 1);
    }
    text += what1;
    text += what2;
    return text;
}

void appendSectionHeader(QByteArray &out, QStringView group)
{
    if (group.isEmpty()) {
        out += "[General]";
        return;
    }
    if (group.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
        out += "[%";
        out += group.toUtf8();
    } else {
        out += '[';
        appendEscapedKey(out, group);
    }
    out += ']';
}

// The first three of `total` items, and how many more: "a, b, c and 20 more" (a damaged file may name
// hundreds).
constexpr qsizetype kNamed = 3;
QString firstAndMore(const QStringList &first, qsizetype total)
{
    QString text = first.join(QStringLiteral(", "));
    if (total > kNamed)
        text += QStringLiteral(" and %1 more").arg(total - kNamed);
    return text;
}

// "line 3", "lines 3, 5, 9 and 20 more"
QString linesText(const QList<int> &numbers)
{
    if (numbers.size() == 1)
        return QStringLiteral("line %1").arg(numbers.first());
    QStringList shown;
    for (qsizetype i = 0; i < numbers.size() && i < kNamed; ++i)
        shown << QString::number(numbers.at(i));
    return QStringLiteral("lines ") + firstAndMore(shown, numbers.size());
}

// UTF-16 without a byte-order mark: text in the ASCII range, as settings files are, has a zero byte in
// every other place (the high byte of each unit) and none in the others. The first units tell: 'l' for
// little-endian, 'b' for big-endian, 0 for no such text.
char utf16WithoutMark(QByteArrayView bytes)
{
    const qsizetype units = std::min<qsizetype>(bytes.size() / 2, 64);
    if (units < 2)
        return 0;
    bool le = true;
    bool be = true;
    for (qsizetype i = 0; i < units && (le || be); ++i) {
        const char first = bytes[2 * i];
        const char second = bytes[2 * i + 1];
        le = le && first != 0 && second == 0;
        be = be && first == 0 && second != 0;
    }
    return le ? 'l' : be ? 'b' : '\0';
}

} // namespace

namespace KvlSettings {

QString keyPath(KvlSettingsMap *settings, const QString &key)
{
    const QString group = settings->group();
    return group.isEmpty() ? key : group + u'/' + key;
}

void keepUnread(KvlSettingsMap *settings, const QString &key, const char *what)
{
    const QString path = keyPath(settings, key);
    settings->addNote(path,
                      what ? keyProblem(path, QLatin1String(" is not "), QLatin1String(what)) : QString());
}

void noteUnreadable(KvlSettingsMap *settings, const QString &key, const QString &value, const char *what,
                    const char *readAs, bool keep)
{
    const QString group = settings->group();
    const QString path = keyPath(settings, key);
    const QString label = settings->label().isEmpty() ? QStringLiteral("Settings") : settings->label();
    // A damaged value may be long or binary: the line shows its beginning.
    QString shown = value.left(80);
    for (QChar &c : shown) {
        if (!c.isPrint())
            c = u'?';
    }
    const std::string section = group.isEmpty() ? std::string() : "[" + group.toStdString() + "] ";
    KVL_WARNING("settings") << label.toStdString() << ": " << section << key.toStdString() << "=\""
                            << shown.toStdString() << "\" is not " << what << "; read as " << readAs;
    settings->addNote(keep ? path : QString(),
                      keyProblem(path, QLatin1String(" is not "), QLatin1String(what)));
}

} // namespace KvlSettings

KvlSettingsFile KvlSettingsFile::open(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return absent(path);
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return absent(path);
    return fromBytes(in.readAll(), path);
}

KvlSettingsFile KvlSettingsFile::absent(const QString &path)
{
    KvlSettingsFile file;
    file.m_path = path;
    return file;
}

KvlSettingsFile KvlSettingsFile::fromBytes(const QByteArray &bytes, const QString &path)
{
    KvlSettingsFile file;
    file.m_path = path;
    file.m_bytes = bytes;
    file.m_exists = true;
    // Told as what happened (a sentence): there is nothing in it to read, and every value is the default.
    if (bytes.isEmpty())
        file.addProblem(QStringLiteral("the file is empty."));
    const Encoding encoding = encodingOf(bytes);
    if (encoding != Encoding::Utf8 && encoding != Encoding::Utf8Bom) {
        file.m_encoding = encoding;
        const bool le = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16LENoBom;
        const bool mark = encoding == Encoding::Utf16LE || encoding == Encoding::Utf16BE;
        const QByteArrayView body = QByteArrayView(bytes).sliced(mark ? 2 : 0);
        QStringDecoder decoder(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        const QString text = decoder.decode(body);
        const QByteArray utf8 = text.toUtf8();
        const QString kind
            = mark ? QStringLiteral("UTF-16 text") : QStringLiteral("UTF-16 text without a byte-order mark");
        // Written back as read, or not at all.
        if (decoder.hasError() || body.size() % 2 != 0 || file.encoded(utf8) != bytes) {
            file.m_refused = true;
            file.addProblem(kind + QStringLiteral(" that cannot be read back unchanged (not read)"));
            return file;
        }
        file.addProblem(kind + kReadWhole);
        file.parse(utf8);
    } else if (encoding == Encoding::Utf8Bom) {
        file.m_encoding = Encoding::Utf8Bom;
        file.parse(bytes.mid(3));
    } else {
        file.parse(bytes);
    }
    return file;
}

bool KvlSettingsFile::isReadWholeNotice(QStringView problem)
{
    return problem.endsWith(kReadWhole);
}

KvlSettingsFile::Encoding KvlSettingsFile::encodingOf(QByteArrayView bytes)
{
    if (bytes.startsWith("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return Encoding::Utf16BE;
    if (const char order = utf16WithoutMark(bytes))
        return order == 'l' ? Encoding::Utf16LENoBom : Encoding::Utf16BENoBom;
    return bytes.startsWith("\xEF\xBB\xBF") ? Encoding::Utf8Bom : Encoding::Utf8;
}

void KvlSettingsFile::nameMissingGroups(const Values &values)
{
    if (m_values.isEmpty())
        return;
    QSet<QStringView> held;
    for (auto it = m_values.begin(); it != m_values.end(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        if (slash > 0)
            held.insert(QStringView(it.key()).first(slash));
    }
    QStringList missing;
    for (auto it = values.begin(); it != values.end(); ++it) {
        const qsizetype slash = it.key().indexOf(u'/');
        if (slash <= 0)
            continue;
        const QString group = it.key().first(slash);
        if (!held.contains(group) && !missing.contains(group))
            missing << group;
    }
    if (missing.isEmpty())
        return;
    QStringList shown;
    for (qsizetype i = 0; i < missing.size() && i < 3; ++i)
        shown << u'[' + missing.at(i) + u']';
    QString text = (missing.size() == 1 ? QStringLiteral("group ") : QStringLiteral("groups "))
                   + shown.join(QStringLiteral(", "));
    if (missing.size() > 3)
        text += QStringLiteral(" and %1 more").arg(missing.size() - 3);
    addProblem(text + (missing.size() == 1 ? QStringLiteral(" is missing") : QStringLiteral(" are missing")));
}

QString KvlSettingsFile::shownText(QByteArrayView bytes)
{
    return readableProblem(shownName(bytes, false));
}

void KvlSettingsFile::addProblem(const QString &problem)
{
    QString named = problem;
    // A key or group of bytes that are no UTF-8 reads with U+FFFD in their place, which tells none of them:
    // shown by its bytes, the longest first (one may be a part of another).
    if (!m_shownNames.isEmpty() && problem.contains(QChar::ReplacementCharacter)) {
        std::vector<std::pair<QString, QString>> names(m_shownNames.keyValueBegin(),
                                                       m_shownNames.keyValueEnd());
        std::sort(names.begin(), names.end(),
                  [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
        for (const auto &[read, shown] : names)
            named.replace(read, shown);
    }
    const QString text = readableProblem(named);
    if (!m_problems.contains(text))
        m_problems.append(text);
}

void KvlSettingsFile::hold(const QString &key, const QString &problem)
{
    m_held.insert(key);
    if (!problem.isEmpty())
        addProblem(problem);
}

void KvlSettingsFile::holdNoted(const KvlSettingsMap &settings)
{
    for (const KvlSettingsMap::Note &note : settings.notes()) {
        if (note.key.isEmpty())
            addProblem(note.problem);
        else
            hold(note.key, note.problem);
    }
}

namespace {

// Without its spaces and tabs at either end, as QSettings reads a value.
KVL_UNTRACED_LOOP QByteArrayView valueText(QByteArrayView text)
{
    const char *data = text.constData();
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && kChars.blank[uchar(data[begin])])
        ++begin;
    while (end > begin && kChars.blank[uchar(data[end - 1])])
        --end;
    return QByteArrayView(data + begin, end - begin);
}

// The keys of the first values that the second leave out. Both come sorted: one walk of the two, whose
// branches tell a fuzzer nothing.
KVL_UNTRACED_LOOP QStringList keysLeftOut(const KvlSettingsFile::Values &file,
                                          const KvlSettingsFile::Values &values)
{
    QStringList left;
    auto it = values.cbegin();
    for (auto own = file.cbegin(); own != file.cend(); ++own) {
        // Most often the next one written, told by its length and bytes rather than by an order.
        if (it != values.cend() && it.key() == own.key()) {
            ++it;
            continue;
        }
        int order = 1;
        while (it != values.cend() && (order = it.key().compare(own.key())) < 0)
            ++it;
        if (order != 0)
            left.append(own.key());
    }
    return left;
}

// Whether a value's text begins with '@', which QSettings reads as a value of a type ("@ByteArray(...)") or
// as a text that begins so ("@@x" is "@x"): also after a zero-width no-break space, which its decoder drops
// first.
bool beginsWithAt(QByteArrayView text)
{
    return text.startsWith('@') || text.startsWith("\xef\xbb\xbf@");
}

// A value's text as QSettings reads it; plain texts, most of a file, taken from the strings given when there
// are some.
QVariant decodedValue(QByteArrayView text, KvlStringArena *strings)
{
    // Most values are plain text: no escapes, quotes or commas, nothing QSettings reads otherwise.
    const QByteArrayView plain = valueText(text);
    if (!beginsWithAt(plain) && !plain.contains('\\') && !plain.contains('"') && !plain.contains(','))
        return QVariant(strings ? strings->addUtf8(plain) : QString::fromUtf8(plain));

    QString single;
    QStringList list;
    if (unescapedStringList(text, single, list)) {
        QVariantList variants;
        for (const QString &item : std::as_const(list))
            variants.append(stringToVariant(item));
        // As QSettings reads it: a list of texts is a QStringList, of the texts as read ("@@x" is "@x", which
        // is how an item beginning with '@' is written).
        bool allTexts = true;
        for (const QVariant &v : std::as_const(variants))
            allTexts = allTexts && v.metaType().id() == QMetaType::QString;
        if (!allTexts)
            return QVariant(variants);
        for (qsizetype i = 0; i < list.size(); ++i)
            list[i] = variants.at(i).toString();
        return QVariant(list);
    }
    return stringToVariant(single);
}

} // namespace

void KvlSettingsFile::parse(const QByteArray &utf8)
{
    m_text = utf8;
    // The searches of plain lines below stop at the text's terminator after a last line without a break,
    // which bytes only referred to (QByteArray::fromRawData, no room of their own) lack: those are copied.
    if (!utf8.isEmpty() && utf8.capacity() == 0)
        m_text = QByteArray(utf8.constData(), utf8.size());
    // Lines end at "\n", "\r\n" or a lone "\r", as QSettings ends them.
    const qsizetype size = m_text.size();
    const char *data = m_text.constData();
    // The keys, groups and texts are parts of a few blocks of memory rather than strings of their own: a
    // job file of some 250 keys is read with a handful of allocations. A text is at most as long in UTF-16
    // as in UTF-8; keys repeat their group.
    KvlStringArena strings(size + size / 2 + 64);
    QStringDecoder ascii(QStringDecoder::Latin1, QStringDecoder::Flag::Stateless);
    QString group;
    QString shownGroup; // the group as problems show it
    QSet<QString> groupsSeen;
    QList<int> otherLines;
    QList<int> zeroLines;
    // The problems found line by line, by line number: those of keys that appear more than once are known
    // only at the end.
    std::vector<std::pair<qsizetype, QString>> found;
    // The line of each entry, in the order they come.
    std::vector<qsizetype> entryLines;
    // The text is searched with the library's searches rather than a character at a time: in a build with
    // coverage tracing every comparison of a loop over the characters is a call.
    const QByteArrayView all(data, size);
    const bool anyReturn = all.contains('\r');
    // Most files are UTF-8 throughout: their lines need no look of their own.
    const bool allUtf8 = all.isValidUtf8();
    // No writer puts a zero byte into a settings file (a text's own is written "\\0"): where one stands, the
    // file was damaged (a crash leaves a block of zeros, which joins the ends of two lines into one), and its
    // line is named, whatever it reads as (a key and a value, a group's header, a comment).
    const bool anyZero = all.contains('\0');
    // A lone "\r" ends a line too.
    m_lines.reserve(std::size_t(all.count('\n') + (anyReturn ? all.count('\r') : 0)) + 1);
    m_values.reserve(qsizetype(m_lines.capacity()));
    entryLines.reserve(m_lines.capacity());
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = all.indexOf('\n', start);
        if (end < 0)
            end = size;
        if (anyReturn) {
            const qsizetype cr = all.first(end).indexOf('\r', start);
            end = cr < 0 ? end : cr;
        }
        Line &line = m_lines.emplace_back();
        line.start = start;
        line.length = end - start;
        if (end < size)
            line.breakLength = (data[end] == '\r' && end + 1 < size && data[end + 1] == '\n') ? 2 : 1;
        start = end + line.breakLength;
        const qsizetype number = qsizetype(m_lines.size());

        const char *chars = data + line.start;
        const qsizetype length = line.length;
        const QByteArrayView text(chars, length);
        if (anyZero && text.contains('\0'))
            zeroLines.append(int(number));
        // The line's break, or the text's terminator after a last line, is no space: it ends the search.
        qsizetype i = 0;
        while (isSpace(chars[i]))
            ++i;
        if (i == length) {
            line.kind = Line::Blank;
            continue;
        }
        if (chars[i] == ';') {
            line.kind = Line::Comment;
            continue;
        }
        // As QSettings tells a header: a '[' after spaces and tabs alone (after a vertical tab or a form feed
        // the line is a key's), up to the first ']' before a ';' that begins a comment.
        if (chars[i] == '[' && std::all_of(chars, chars + i, [](char c) { return kChars.blank[uchar(c)]; })) {
            const qsizetype end = headerEnd(text, i + 1);
            qsizetype close = text.first(end).indexOf(']', i);
            if (close < 0) {
                found.emplace_back(number,
                                   QStringLiteral("line %1 is a group header without \"]\"").arg(number));
                close = end;
            }
            const QByteArrayView name = trimmedSpaces(text.sliced(i + 1, close - i - 1));
            if (name.compare("general", Qt::CaseInsensitive) == 0)
                group.clear();
            else if (name.compare("%general", Qt::CaseInsensitive) == 0)
                group = strings.addUtf8(name.sliced(1));
            else
                group = fileKey(name, strings);
            shownGroup = group;
            if (!allUtf8 && !name.isValidUtf8()) {
                noteShownName(m_shownNames, group, name);
                shownGroup = shownName(name);
            }
            if (groupsSeen.contains(group) && !group.isEmpty())
                found.emplace_back(number,
                                   QStringLiteral("group [%1] appears more than once").arg(shownGroup));
            groupsSeen.insert(group);
            line.kind = Line::Section;
            line.key = group;
            continue;
        }
        // The key ends at the first '=' outside quotes; a ';' outside quotes begins a comment.
        qsizetype equals = -1;
        qsizetype cut = length;
        bool inQuotes = false;
        // Most lines are a plain key, its '=' and a plain value. One look finds the '=' with none of the
        // characters that matter to a key before it, a second one tells that none of those that matter to a
        // value come after it.
        const qsizetype keyEnd = firstOf(kChars.keyStop, chars, i, length);
        const bool plain = keyEnd < length && chars[keyEnd] == '='
                           && firstOf(kChars.valueStop, chars, keyEnd + 1, length) == length;
        const QByteArrayView rest = text.sliced(i);
        if (plain) {
            equals = keyEnd;
        } else if (!rest.contains('"') && !rest.contains('\\')) {
            // No quotes and no escapes: the first '=' and the first ';' tell.
            const qsizetype semicolon = text.indexOf(';', i);
            const qsizetype firstEquals = text.indexOf('=', i);
            cut = semicolon < 0 ? length : semicolon;
            equals = firstEquals < cut ? firstEquals : -1;
        } else {
            // From one of the four characters that matter to the next (a nested group's key, "Sub\\key", has
            // one backslash in some forty characters), each found by the library's search.
            const auto next = [&](char c, qsizetype from) {
                const qsizetype at = from < length ? text.indexOf(c, from) : -1;
                return at < 0 ? length : at;
            };
            qsizetype backslash = next('\\', i);
            qsizetype quote = next('"', i);
            qsizetype equal = next('=', i);
            qsizetype semicolon = next(';', i);
            for (;;) {
                const qsizetype j = std::min(std::min(backslash, quote), std::min(equal, semicolon));
                if (j >= length)
                    break;
                const char c = chars[j];
                // An escaped character is skipped.
                const qsizetype from = c == '\\' ? j + 2 : j + 1;
                if (c == '"') {
                    inQuotes = !inQuotes;
                } else if (c == '=' && !inQuotes && equals < 0) {
                    equals = j;
                } else if (c == ';' && !inQuotes) {
                    cut = j;
                    break;
                }
                if (backslash < from)
                    backslash = next('\\', from);
                if (quote < from)
                    quote = next('"', from);
                if (equal < from)
                    equal = next('=', from);
                if (semicolon < from)
                    semicolon = next(';', from);
            }
        }
        const QByteArrayView rawKey
            = equals < 0 ? QByteArrayView() : trimmedSpaces(text.sliced(i, equals - i));
        if (rawKey.isEmpty()) {
            if (zeroLines.isEmpty() || zeroLines.last() != number)
                otherLines.append(int(number));
            continue;
        }
        line.kind = Line::Entry;
        // The group's path and the key in one piece: most keys are plain ASCII, taken as they are.
        char16_t *key = strings.reserve(group.size() + 1 + rawKey.size());
        qsizetype used = 0;
        if (!group.isEmpty()) {
            std::memcpy(key, group.constData(), std::size_t(group.size()) * sizeof(char16_t));
            used = group.size();
            key[used++] = u'/';
        }
        // A plain line's key holds no '%' or backslash.
        if (plain ? QtPrivate::isAscii(QLatin1StringView(rawKey)) : isPlainKey(rawKey)) {
            used = reinterpret_cast<char16_t *>(
                       ascii.appendToBuffer(reinterpret_cast<QChar *>(key + used), rawKey))
                   - key;
        } else {
            used += unescapeKey(key + used, appendUtf8(key + used, rawKey) - (key + used));
        }
        line.key = strings.take(used);
        if (!allUtf8 && (shownGroup != group || !rawKey.isValidUtf8())) {
            const QStringView ownKey = QStringView(line.key).sliced(group.isEmpty() ? 0 : group.size() + 1);
            m_shownPaths.insert(line.key,
                                (group.isEmpty() ? QString() : shownGroup + u'/')
                                    + (rawKey.isValidUtf8() ? ownKey.toString() : shownName(rawKey)));
        }
        line.valueStart = equals + 1;
        // Only spaces and tabs, as the value is read: a vertical tab or a form feed there is the value's, and
        // a value written over it must not keep it. Nor is the ';' or the line's end at the cut.
        while (kChars.blank[uchar(chars[line.valueStart])])
            ++line.valueStart;
        line.valueEnd = cut;
        const QByteArrayView raw = text.sliced(equals + 1, cut - equals - 1);
        if (!allUtf8 && (!raw.isValidUtf8() || !rawKey.isValidUtf8())) {
            if (!rawKey.isValidUtf8())
                noteShownName(m_shownNames, line.key.sliced(group.isEmpty() ? 0 : group.size() + 1), rawKey);
            found.emplace_back(number, keyProblem(m_shownPaths.value(line.key, line.key),
                                                  QLatin1String(" is no UTF-8 text")));
        }
        entryLines.push_back(qsizetype(m_lines.size()) - 1);
        // A plain line's value holds no quote, backslash or comma: only one beginning with '@' is read
        // otherwise.
        if (const QByteArrayView value = plain ? valueText(raw) : QByteArrayView();
            plain && !beginsWithAt(value))
            m_values.append(line.key, QVariant(strings.addUtf8(value)));
        else
            m_values.append(line.key, decodedValue(raw, &strings));
    }
    // A key written more than once reads as its last line (as QSettings reads it), which is the one a save
    // writes. The values' own sort tells which entries a later line replaced.
    const auto replaced = m_values.sortReplacing();
    if (!replaced.empty()) {
        for (std::size_t i = 0; i < replaced.size(); ++i) {
            const auto [entry, next] = replaced[i];
            const qsizetype line = entryLines[std::size_t(entry)];
            m_lines[std::size_t(line)].last = false;
            // Named where it appears the second time.
            if (i == 0 || replaced[i - 1].second != entry)
                found.emplace_back(entryLines[std::size_t(next)] + 1,
                                   keyProblem(m_shownPaths.value(m_lines[std::size_t(line)].key,
                                                                 m_lines[std::size_t(line)].key),
                                              QLatin1String(" appears more than once")));
        }
        std::stable_sort(found.begin(), found.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
    }
    // The keys read as another path, which the load and the save look up.
    for (auto &[key, path] : KvlSettingsMap::oddKeyPaths(m_values)) {
        if (!path.isEmpty())
            m_oddPaths.insert(key, std::move(path));
    }
    for (const auto &[number, problem] : found)
        addProblem(problem);
    if (!zeroLines.isEmpty())
        addProblem(linesText(zeroLines) + QStringLiteral(" (zero bytes)"));
    if (!otherLines.isEmpty())
        addProblem(linesText(otherLines) + QStringLiteral(" (no key or group)"));
}

QVariant KvlSettingsFile::decodeValue(QByteArrayView text)
{
    return decodedValue(text, nullptr);
}

QByteArray KvlSettingsFile::encodeValue(const QVariant &value)
{
    QByteArray out;
    appendEncoded(out, value);
    return out;
}

QByteArrayView KvlSettingsFile::rawValue(const Line &line) const
{
    // Only the blanks the value reader passes over: a vertical tab or form feed at either end is part of the
    // value ("x\v" is not "x"), and a line that holds one is rewritten when the value changes.
    return valueText(text(line).sliced(line.valueStart, line.valueEnd - line.valueStart));
}

QByteArray KvlSettingsFile::encoded(const QByteArray &utf8) const
{
    switch (m_encoding) {
    case Encoding::Utf8:
        // Text that begins as a byte-order mark or as UTF-16 does (a line of bytes that are no UTF-8 come
        // first once the lines before it are gone) would next be read as UTF-16: it gets the mark of UTF-8,
        // which the reader takes off again.
        if (encodingOf(utf8) != Encoding::Utf8)
            return "\xEF\xBB\xBF" + utf8;
        return utf8;
    case Encoding::Utf8Bom:
        return "\xEF\xBB\xBF" + utf8;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
    case Encoding::Utf16LENoBom:
    case Encoding::Utf16BENoBom: {
        const bool le = m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16LENoBom;
        const bool bom = m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE;
        QStringEncoder encoder(le ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
        const QByteArray text = encoder.encode(QString::fromUtf8(utf8));
        // Without its mark the text is told as UTF-16 by its first characters alone: a character beyond
        // Latin-1 written among them ("\u20ac") leaves no zero byte there, and the file would next be read as
        // other text, its values lost. Such a file gets the mark, which the reader takes first.
        if (bom || (!text.isEmpty() && encodingOf(text) != m_encoding))
            return QByteArray(le ? "\xFF\xFE" : "\xFE\xFF") + text;
        return text;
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
    // Keys of a hand-made file that are read as another path ("[/G]" + "k", read as "G/k"): their lines stand
    // for that path, which is no new key. Most files have none.
    const QHash<QString, QString> &pathOfOdd = pathsOfOddKeys();
    QSet<QString> oddPaths;
    for (const QString &path : pathOfOdd)
        oddPaths.insert(path);
    const auto pathOf = [&pathOfOdd](const QString &key) -> const QString & {
        if (pathOfOdd.isEmpty())
            return key;
        const auto it = pathOfOdd.constFind(key);
        return it == pathOfOdd.cend() ? key : it.value();
    };
    // Whether a value the program holds unchanged since it read this file (at the path) still says what the
    // line of the key says: then the line stays, in whatever form it was written.
    const auto readsAsLine = [&](const QString &path, const QString &key, const QVariant &held) {
        if (m_held.contains(path))
            return true;
        QVariant read = m_values.value(key);
        if (read.metaType() == held.metaType())
            return read == held;
        return read.convert(held.metaType()) && read == held;
    };

    // The values the program holds unchanged since it read this file: a line whose key is not in a group
    // written whole stays as it stands whatever it holds (see below), and is not looked up at all.
    const bool unchanged = baseline && values.isSharedWith(*baseline);
    // Groups written whole whose values are all as the program read them: their keys still name the items
    // they named then (nothing was numbered anew), and the lines stand for them in whatever form they say it.
    QStringList wholeAsRead;
    if (baseline && !unchanged) {
        for (const QString &group : wholeGroups) {
            if (group.isEmpty())
                continue;
            const QString prefix = group + u'/';
            const auto now = values.groupEntries(prefix);
            const auto then = baseline->groupEntries(prefix);
            if (std::equal(now.first, now.second, then.first, then.second,
                           [](const auto &a, const auto &b) { return a.key == b.key && a.value == b.value; }))
                wholeAsRead.append(group);
        }
    }

    QByteArrayView brk = "\n";
    for (const Line &line : m_lines) {
        if (line.breakLength != 0) {
            brk = lineBreak(line);
            break;
        }
    }

    // New keys, in the order of the values; the file's values are sorted too, so the two are walked side by
    // side. The keys of a group all begin with its name and a slash, and so follow one another in that order,
    // with no key of another group among them: they need no sort to be found together. Those of the general
    // section (no slash) may come anywhere, and are gathered apart.
    struct Added
    {
        QStringView group;
        Values::const_iterator it;
    };
    // The new keys of each group, from first up to end. They go into the section of that very name (a key of
    // a nested group is written with its path), after its last key, or after its header when it has none
    // (the first section, the general one before any header, has none); the groups the file has no section
    // for go to its end under headers of their own, in the order of their first new key.
    struct Span
    {
        QStringView group;
        const Added *first;
        const Added *end;
        qsizetype entry = -1;
        qsizetype header = -1;
    };
    std::vector<Added> added;
    std::vector<Added> general;
    std::vector<Span> spans;
    auto inFile = m_values.cbegin();
    const auto fileEnd = m_values.cend();
    for (auto it = values.cbegin(), end = values.cend(); it != end; ++it) {
        // One comparison a step tells both whether to go on and whether the key is there.
        int order = 1;
        while (inFile != fileEnd && (order = QStringView(inFile.key()).compare(it.key())) < 0)
            ++inFile;
        if (order == 0 || (!oddPaths.isEmpty() && oddPaths.contains(it.key())))
            continue;
        if (const qsizetype slash = it.key().indexOf(u'/'); slash > 0) {
            const QStringView group = QStringView(it.key()).first(slash);
            // Room for every key that may still come, so that the spans can point into it; a job has some
            // twenty groups, and rarely more than a few keys of the general section.
            if (added.empty()) {
                added.reserve(std::size_t(end - it));
                spans.reserve(32);
            }
            if (added.empty() || added.back().group != group)
                spans.push_back({group, added.data() + added.size(), nullptr});
            added.push_back({group, it});
            spans.back().end = added.data() + added.size();
        } else {
            if (general.empty())
                general.reserve(4);
            general.push_back({QStringView(), it});
        }
    }

    // By the line after which they go.
    std::vector<std::pair<qsizetype, const Span *>> anchoredAt;
    std::vector<const Span *> newGroups;
    if (!added.empty() || !general.empty()) {
        if (!general.empty())
            spans.push_back({QStringView(), general.data(), general.data() + general.size()});
        // By name, which is not quite the order of the keys: "A.b/k" comes before "A/k".
        std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.group < b.group; });
        // One pass over the lines, each header looked up among the few groups that have new keys; a section
        // that comes more than once counts where it comes last.
        const auto spanOf = [&spans](QStringView group) -> Span * {
            const auto it = std::lower_bound(spans.begin(), spans.end(), group,
                                             [](const Span &span, QStringView g) { return span.group < g; });
            return it != spans.end() && it->group == group ? &*it : nullptr;
        };
        Span *section = spanOf(QStringView());
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].kind == Line::Section) {
                section = spanOf(KvlSettingsMap::keyPath(m_lines[i].key));
                if (section)
                    section->header = qsizetype(i);
            } else if (m_lines[i].kind == Line::Entry && section) {
                section->entry = qsizetype(i);
            }
        }
        anchoredAt.reserve(spans.size());
        newGroups.reserve(spans.size());
        for (const Span &span : spans) {
            if (const qsizetype at = span.entry >= 0 ? span.entry : span.header; at >= 0)
                anchoredAt.emplace_back(at, &span);
            else
                newGroups.push_back(&span);
        }
        std::sort(anchoredAt.begin(), anchoredAt.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        std::sort(newGroups.begin(), newGroups.end(),
                  [](const Span *a, const Span *b) { return a->first->it - b->first->it < 0; });
    }

    // Lines with their breaks; a line of our own (or a last line without a break) gets the file's first
    // break, and keeps it unless it ends a file that did not end in one.
    const bool endsWithBreak = m_lines.empty() || m_lines.back().breakLength != 0;
    QByteArray utf8;
    utf8.reserve(m_text.size() + 64 * qsizetype(added.size() + general.size()) + 64);
    bool lastOwn = false;  // the last line written got the file's break
    bool lastEmpty = true; // the last line written has no text (or none was written)
    const auto addLine = [&](QByteArrayView text, QByteArrayView lineBrk) {
        utf8 += text;
        lastOwn = lineBrk.isEmpty();
        utf8 += lastOwn ? brk : lineBrk;
        lastEmpty = text.isEmpty();
    };
    const auto addAfter = [&](const Span &span) {
        for (const Added *k = span.first; k != span.end; ++k) {
            const QString &key = k->it.key();
            const QStringView inGroup
                = span.group.isEmpty() ? QStringView(key) : QStringView(key).sliced(span.group.size() + 1);
            if (m_plainKeys)
                utf8 += inGroup.toUtf8();
            else
                appendEscapedKey(utf8, inGroup);
            utf8 += '=';
            appendEncoded(utf8, k->it.value());
            lastOwn = true;
            utf8 += brk;
            lastEmpty = false;
        }
    };
    // The general section first, as QSettings writes it; where the file has keys in it, they go before its
    // first line.
    if (const auto general = std::find_if(newGroups.begin(), newGroups.end(),
                                          [](const Span *span) { return span->group.isEmpty(); });
        general != newGroups.end()) {
        const Span *span = *general;
        newGroups.erase(general);
        if (m_lines.empty())
            newGroups.insert(newGroups.begin(), span);
        else
            addAfter(*span);
    }
    QByteArray encodedValue;
    std::size_t nextAnchor = 0;
    // Lines kept as they stand follow one another in the text with their breaks: a stretch of them is copied
    // at once, when a line that is not comes or keys are added after one.
    qsizetype keptStart = 0;
    qsizetype keptEnd = 0;
    const auto flushKept = [&] {
        if (keptEnd > keptStart)
            utf8 += QByteArrayView(m_text).sliced(keptStart, keptEnd - keptStart);
        keptStart = keptEnd = 0;
    };
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        const QByteArrayView text = this->text(line);
        bool drop = false;
        bool rewrite = false;
        const QString &path = line.kind == Line::Entry ? pathOf(line.key) : line.key;
        if (line.kind == Line::Entry && !(unchanged && !inGroups(wholeGroups, path))) {
            const auto value = values.find(path);
            if (value == values.end()) {
                drop = dropsLine(path, values, wholeGroups);
            } else if (line.last) {
                encodedValue.resize(0);
                appendEncoded(encodedValue, *value);
                bool keep = encodedValue == rawValue(line);
                // In a group written whole the same key may come to hold another item (numbered anew): there
                // the line must also still say what the program holds.
                if (!keep && baseline) {
                    // The values that are the baseline itself hold the key where it was just found.
                    const auto before = unchanged ? value : baseline->find(path);
                    keep = before != baseline->end() && *before == *value
                           && (unchanged || !inGroups(wholeGroups, path) || inGroups(wholeAsRead, path)
                               || readsAsLine(path, line.key, *value));
                }
                rewrite = !keep;
            }
        }
        if (!rewrite && !drop && line.breakLength != 0) {
            // Kept with its own break: one more line of the stretch that is copied in one piece.
            if (keptEnd != line.start) {
                flushKept();
                keptStart = line.start;
            }
            keptEnd = line.start + line.length + line.breakLength;
            lastOwn = false;
            lastEmpty = line.length == 0;
        } else {
            flushKept();
            if (rewrite) {
                utf8 += text.first(line.valueStart);
                addLine(encodedValue, lineBreak(line));
                lastEmpty = false;
            } else if (!drop) {
                addLine(text, lineBreak(line));
            }
        }
        if (nextAnchor < anchoredAt.size() && anchoredAt[nextAnchor].first == qsizetype(i))
            flushKept();
        for (; nextAnchor < anchoredAt.size() && anchoredAt[nextAnchor].first == qsizetype(i); ++nextAnchor)
            addAfter(*anchoredAt[nextAnchor].second);
    }
    flushKept();
    for (const Span *newGroup : newGroups) {
        if (!lastEmpty)
            addLine({}, {});
        appendSectionHeader(utf8, newGroup->group);
        lastOwn = true;
        utf8 += brk;
        lastEmpty = false;
        addAfter(*newGroup);
    }
    if (lastOwn && !endsWithBreak)
        utf8.chop(brk.size());
    return encoded(utf8);
}

bool KvlSettingsFile::dropsLine(const QString &path, const Values &values,
                                const QStringList &wholeGroups) const
{
    // Of a group written whole, the lines of a key the program no longer writes go, each line that reads as
    // that key: one with the key's path in another form ("/k" beside "k", which the reader passes over while
    // "k" is there) too, or it would be read in its place next time. A line read as no key at all ("/=")
    // stays as it stands.
    const QString read = KvlSettingsMap::keyPath(path);
    return !read.isEmpty() && inGroups(wholeGroups, read) && !m_held.contains(path) && !m_held.contains(read)
           && !m_unwritten.contains(path) && (read == path || !values.contains(read));
}

void KvlSettingsFile::keepUnwritten(const Values &values, const QStringList &wholeGroups,
                                    const KvlSettingsMap &read)
{
    if (wholeGroups.isEmpty())
        return;
    const QHash<QString, QString> &pathOfOdd = pathsOfOddKeys();
    for (const Line &line : m_lines) {
        if (line.kind != Line::Entry)
            continue;
        const QString &path = pathOfOdd.isEmpty() ? line.key : pathOfOdd.value(line.key, line.key);
        // Most lines are of other groups, which dropsLine() tells first, without a look-up among the values.
        if (dropsLine(path, values, wholeGroups) && !values.contains(path) && !read.lookedUp(path))
            m_unwritten.insert(path);
    }
}

void KvlSettingsFile::nameUnwritten(const QStringList &groups)
{
    if (m_unwritten.isEmpty())
        return;
    for (const QString &group : groups) {
        const QString below = group + u'/';
        QStringList keys;
        for (const QString &path : std::as_const(m_unwritten)) {
            if (path.startsWith(below))
                keys.append(path.sliced(below.size()));
        }
        std::sort(keys.begin(), keys.end());
        nameNotTakenIn(group, keys.first(std::min(keys.size(), kNamed)), keys.size());
    }
}

void KvlSettingsFile::nameUnread(const Values &values, const KvlSettingsMap &read,
                                 const QStringList &otherGroups, const QStringList &otherKeys,
                                 const QStringList &knownGroups)
{
    const QStringList left = keysLeftOut(m_values, values);
    if (left.isEmpty())
        return;
    // The groups the values write, the general section (an empty name) among them when they write a key
    // there. A group's keys come together.
    const auto groupOf = [](QStringView key) {
        const qsizetype slash = key.indexOf(u'/');
        return slash < 0 ? QStringView() : key.first(slash);
    };
    std::vector<QStringView> written;
    written.reserve(32);
    for (auto v = values.cbegin(); v != values.cend(); ++v) {
        const QStringView group = groupOf(v.key());
        if (written.empty() || written.back() != group)
            written.push_back(group);
    }
    if (!std::is_sorted(written.begin(), written.end()))
        std::sort(written.begin(), written.end());
    const QHash<QString, QString> &pathOfOdd = pathsOfOddKeys();
    // Their paths, a group's together and in the order of their names.
    std::vector<QString> unread;
    // Whether the group of the key before is one to look in: the keys come a group's together.
    QString groupKey;
    QStringView lastGroup;
    bool lookIn = false;
    for (const QString &own : std::as_const(left)) {
        const auto odd = pathOfOdd.constFind(own);
        const QString &path = odd == pathOfOdd.cend() ? own : odd.value();
        QString key = KvlSettingsMap::keyPath(path);
        if (key.isEmpty())
            continue;
        if (groupKey.isEmpty() || groupOf(key) != lastGroup) {
            groupKey = key;
            lastGroup = groupOf(groupKey);
            const bool unknown
                = !knownGroups.isEmpty() && !lastGroup.isEmpty() && !knownGroups.contains(lastGroup);
            lookIn = (unknown || std::binary_search(written.begin(), written.end(), lastGroup))
                     && !otherGroups.contains(lastGroup);
        }
        // The walk above found the key itself unwritten; the path it is read as may be written.
        if (!lookIn || (&path != &own && values.contains(path)) || read.lookedUp(path)
            || m_held.contains(path) || m_held.contains(key) || m_unwritten.contains(path)
            || otherKeys.contains(key))
            continue;
        unread.push_back(std::move(key));
    }
    // Sorted already but where a key read as another path, or a group's name is the start of another's.
    const auto inOrder = [&groupOf](const QString &a, const QString &b) {
        const int byGroup = groupOf(a).compare(groupOf(b));
        return byGroup != 0 ? byGroup < 0 : a < b;
    };
    if (!std::is_sorted(unread.begin(), unread.end(), inOrder))
        std::sort(unread.begin(), unread.end(), inOrder);
    for (auto from = unread.cbegin(); from != unread.cend();) {
        const QStringView group = groupOf(*from);
        const auto to
            = std::find_if(from, unread.cend(), [&](const QString &k) { return groupOf(k) != group; });
        QStringList first;
        for (auto k = from; k != to && first.size() < kNamed; ++k)
            first << (group.isEmpty() ? *k : k->sliced(group.size() + 1));
        nameNotTakenIn(group, first, to - from);
        from = to;
    }
}

void KvlSettingsFile::nameNotTakenIn(QStringView group, const QStringList &first, qsizetype total)
{
    if (total == 0)
        return;
    // Those of the general section as a key's problem names them there, without a group.
    QString shownGroup = group.toString();
    QStringList shownKeys = first;
    if (!m_shownPaths.isEmpty()) {
        const qsizetype groupParts = group.isEmpty() ? 0 : group.count(u'/') + 1;
        for (QString &key : shownKeys) {
            const auto shown = m_shownPaths.constFind(group.isEmpty() ? key : group.toString() + u'/' + key);
            if (shown == m_shownPaths.cend())
                continue;
            const QList<QStringView> parts = QStringView(*shown).split(u'/');
            if (parts.size() <= groupParts)
                continue;
            QStringList groupNames;
            for (qsizetype i = 0; i < groupParts; ++i)
                groupNames << parts.at(i).toString();
            shownGroup = groupNames.join(u'/');
            key = shown->sliced(groupParts == 0 ? 0 : shownGroup.size() + 1);
        }
    }
    QString text;
    if (!group.isEmpty())
        text += u'[' + shownGroup + QStringLiteral("] ");
    text += firstAndMore(shownKeys, total);
    // Told as what could not be read: the program's notice says the lines are kept as written.
    text += total == 1 ? QStringLiteral(" was not taken in") : QStringLiteral(" were not taken in");
    addProblem(text);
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
        // A key the program now writes is the program's, to leave out again.
        for (const QString &key : std::as_const(m_unwritten)) {
            if (!values.contains(key))
                written.m_unwritten.insert(key);
        }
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
    // Written whole and flushed before anything is renamed: the text goes to the file's buffer first, so a
    // disk that is full shows only when it is flushed, and QSaveFile's commit would rename the cut-short file
    // into place all the same.
    const auto writeWhole = [](QSaveFile &file, const QByteArray &text) {
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.flush();
    };
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("%1 is not a file").arg(path));
    QByteArray before;
    if (info.isFile()) {
        QFile previous(path);
        if (!previous.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("%1 could not be read").arg(path));
        before = previous.readAll();
        if (before == bytes)
            return true;
    }
    QSaveFile file(path);
    if (!writeWhole(file, bytes)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(QStringLiteral("%1 could not be written: %2").arg(path, why));
    }
    // The previous file is kept only once the new one is complete: a save that fails changes nothing. The
    // copy has the file's permissions (its owner's, group's and others'), whatever a backup there before had:
    // a job the user keeps private does not leave a copy others can read.
    if (info.isFile()) {
        const QFileDevice::Permissions permissions
            = info.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QSaveFile backup(backupPath(path));
        if (!writeWhole(backup, before) || !backup.setPermissions(permissions) || !backup.commit()) {
            const QString why = backup.errorString();
            backup.cancelWriting();
            file.cancelWriting();
            return fail(QStringLiteral("%1 could not be written: %2").arg(backupPath(path), why));
        }
    }
    if (!file.commit())
        return fail(QStringLiteral("%1 could not be written: %2").arg(path, file.errorString()));
    return true;
}
