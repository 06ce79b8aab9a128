#pragma once

// INI text files as ordered documents of sections and key/value pairs: read, generated anew, or merged into
// the file that already exists so that its comments, blank lines and layout stay. Header-only: every library
// that uses it compiles it. Strings are 8-bit byte strings throughout; nothing is decoded. The global section
// "*" holds the keys that stand before the first section header.
//
// Two pseudo-entries are honoured by the generator: a key beginning with '#' is written alone (a comment
// line), and a key beginning with '*' whose value is exactly one line feed is written as an empty line.
//
// A line break inside a key or a value would become extra lines on the next read (and a value can come from
// job data): the writers replace every carriage return and line feed inside a key or a value by a space.
//
// Objects are used on one thread only and share no state.

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

enum KvlIniLineKind : int {
    KvlIniLineNone = 0,
    KvlIniLineComment = 1,
    KvlIniLineSection = 2,
    KvlIniLineKeyValue = 3,
    KvlIniLineUnknown = 4,
};

// Ordered (key, value) pairs with a hash index; insertion order kept, no removal, exact case-sensitive keys.
class KvlIniSection
{
public:
    using Entry = std::pair<std::string, std::string>;

    // Value of the trimmed key, appended with an empty value when absent.
    std::string &operator[](const std::string &key);
    bool has(const std::string &key) const;
    // Value of the trimmed key, or null when absent; never adds.
    const std::string *find(const std::string &key) const;

    const std::vector<Entry> &entries() const { return m_entries; }
    bool empty() const { return m_entries.empty(); }
    std::size_t size() const { return m_entries.size(); }
    std::vector<Entry>::const_iterator begin() const { return m_entries.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_entries.end(); }

private:
    std::vector<Entry> m_entries;
    std::unordered_map<std::string, std::size_t> m_index;
};

// Ordered (section name, section) entries; same rules as a section. The global section is named "*".
class KvlIniDocument
{
public:
    using Entry = std::pair<std::string, KvlIniSection>;
    static constexpr const char *kGlobal = "*";

    // Section of the trimmed name, appended empty when absent.
    KvlIniSection &operator[](const std::string &name);
    bool has(const std::string &name) const;
    const KvlIniSection *find(const std::string &name) const;

    const std::vector<Entry> &sections() const { return m_sections; }
    bool empty() const { return m_sections.empty(); }
    std::size_t size() const { return m_sections.size(); }
    std::vector<Entry>::const_iterator begin() const { return m_sections.begin(); }
    std::vector<Entry>::const_iterator end() const { return m_sections.end(); }

private:
    std::vector<Entry> m_sections;
    std::unordered_map<std::string, std::size_t> m_index;
};

struct KvlIniParser
{
    // Space, tab, line feed, vertical tab, form feed and carriage return.
    static constexpr const char *kWhitespace = " \t\n\v\f\r";

    static std::string trim(const std::string &text);
    // Every occurrence, left to right, going on after each inserted replacement; nothing when what is empty.
    static void replaceAll(std::string &text, const std::string &what, const std::string &with);
    // Kind of one line; out gets the key (or section name) and the value, both cleared first. "\=" escapes an
    // '=' inside a key; a ';' cuts a section header line.
    static KvlIniLineKind parseLine(const std::string &line, std::pair<std::string, std::string> &out);

    // Key and value as written: "=" in the key escaped, breaks replaced (see the header comment), value
    // trimmed. A key ending in a backslash gets a space before the separator, or it would escape it.
    static std::string keyValueLine(const std::string &key, const std::string &value, bool prettyPrint);
    static std::string withoutBreaks(std::string text);
    static std::string escapedKey(const std::string &key);
};

// Reads a file into a document. With keepLines, the file's lines (as split, untrimmed) other than unknown
// lines are kept for a later merge.
class KvlIniFileReader
{
public:
    explicit KvlIniFileReader(const std::filesystem::path &path, bool keepLines = false);

    bool isOpen() const { return m_file.is_open(); }
    // Adds what the file holds to the document; false (document untouched) when the file is not open.
    bool read(KvlIniDocument &document);
    std::shared_ptr<std::vector<std::string>> lines() const { return m_lines; }
    // Whether the file began with the UTF-8 byte-order mark; valid after read.
    bool hadBom() const { return m_hadBom; }

    // Lines of the file: a line feed ends a line, carriage returns and zero bytes are dropped, and the last
    // line is always added (a file ending in a line break has a final empty line; an empty file has none).
    std::vector<std::string> readLines();

private:
    std::ifstream m_file;
    bool m_hadBom = false;
    std::shared_ptr<std::vector<std::string>> m_lines;
};

// Writes a document as a new file (truncating it). No byte-order mark, no final line break.
class KvlIniGenerator
{
public:
    explicit KvlIniGenerator(const std::filesystem::path &path);

    void setPrettyPrint(bool on) { m_prettyPrint = on; }
    bool isOpen() const { return m_file.is_open(); }
    // False when the file is not open or could not be written.
    bool generate(const KvlIniDocument &document);

    static std::string text(const KvlIniDocument &document, bool prettyPrint);

private:
    std::ofstream m_file;
    bool m_prettyPrint = false;
};

// Writes a document to a path: a new file through the generator, or merged into the existing file. The merged
// text goes to a temporary file beside the target that replaces it only once it is completely written, so a
// failure never leaves the user's file half-written.
class KvlIniFileWriter
{
public:
    explicit KvlIniFileWriter(const std::filesystem::path &path)
        : m_path(path)
    {}

    void setPrettyPrint(bool on) { m_prettyPrint = on; }
    bool write(const KvlIniDocument &document);

    // The kept lines of an existing file with the document merged in: comments, blank lines and the order of
    // everything kept stay; keys and sections the document lacks go; changed values are rewritten in place;
    // keys new to a section go after its last key line (for the global section: after its last key line,
    // or before the first header when none is kept); sections new to the file go to the end.
    static std::vector<std::string> mergeLines(const std::vector<std::string> &lines,
                                               const KvlIniDocument &document, const KvlIniDocument &existing,
                                               bool prettyPrint = false);

private:
    std::filesystem::path m_path;
    bool m_prettyPrint = false;
};

// ---- implementation -------------------------------------------------------------------------------------

inline std::string &KvlIniSection::operator[](const std::string &key)
{
    const std::string trimmed = KvlIniParser::trim(key);
    const auto it = m_index.find(trimmed);
    if (it != m_index.end())
        return m_entries[it->second].second;
    m_index.emplace(trimmed, m_entries.size());
    m_entries.emplace_back(trimmed, std::string());
    return m_entries.back().second;
}

inline bool KvlIniSection::has(const std::string &key) const
{
    return m_index.count(KvlIniParser::trim(key)) != 0;
}

inline const std::string *KvlIniSection::find(const std::string &key) const
{
    const auto it = m_index.find(KvlIniParser::trim(key));
    return it == m_index.end() ? nullptr : &m_entries[it->second].second;
}

inline KvlIniSection &KvlIniDocument::operator[](const std::string &name)
{
    const std::string trimmed = KvlIniParser::trim(name);
    const auto it = m_index.find(trimmed);
    if (it != m_index.end())
        return m_sections[it->second].second;
    m_index.emplace(trimmed, m_sections.size());
    m_sections.emplace_back(trimmed, KvlIniSection());
    return m_sections.back().second;
}

inline bool KvlIniDocument::has(const std::string &name) const
{
    return m_index.count(KvlIniParser::trim(name)) != 0;
}

inline const KvlIniSection *KvlIniDocument::find(const std::string &name) const
{
    const auto it = m_index.find(KvlIniParser::trim(name));
    return it == m_index.end() ? nullptr : &m_sections[it->second].second;
}

inline std::string KvlIniParser::trim(const std::string &text)
{
    const std::size_t first = text.find_first_not_of(kWhitespace);
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

inline void KvlIniParser::replaceAll(std::string &text, const std::string &what, const std::string &with)
{
    if (what.empty())
        return;
    std::size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        pos += with.size();
    }
}

inline KvlIniLineKind KvlIniParser::parseLine(const std::string &line,
                                              std::pair<std::string, std::string> &out)
{
    out.first.clear();
    out.second.clear();
    std::string text = trim(line);
    if (text.empty())
        return KvlIniLineNone;
    if (text[0] == '#' || text[0] == ';')
        return KvlIniLineComment;
    if (text[0] == '[') {
        const std::size_t semicolon = text.find(';');
        if (semicolon != std::string::npos)
            text.erase(semicolon);
        const std::size_t close = text.rfind(']');
        if (close != std::string::npos) {
            out.first = trim(text.substr(1, close - 1));
            return KvlIniLineSection;
        }
    }
    std::string masked = text;
    replaceAll(masked, "\\=", "  ");
    const std::size_t equals = masked.find('=');
    if (equals == std::string::npos)
        return KvlIniLineUnknown;
    out.first = trim(text.substr(0, equals));
    replaceAll(out.first, "\\=", "=");
    out.second = trim(text.substr(equals + 1));
    return KvlIniLineKeyValue;
}

inline std::string KvlIniParser::withoutBreaks(std::string text)
{
    for (char &c : text) {
        if (c == '\r' || c == '\n')
            c = ' ';
    }
    return text;
}

inline std::string KvlIniParser::escapedKey(const std::string &key)
{
    std::string escaped = withoutBreaks(key);
    replaceAll(escaped, "=", "\\=");
    return escaped;
}

inline std::string KvlIniParser::keyValueLine(const std::string &key, const std::string &value,
                                              bool prettyPrint)
{
    std::string line = escapedKey(key);
    if (!prettyPrint && !line.empty() && line.back() == '\\')
        line += ' ';
    line += prettyPrint ? " = " : "=";
    line += withoutBreaks(trim(value));
    return line;
}

inline KvlIniFileReader::KvlIniFileReader(const std::filesystem::path &path, bool keepLines)
    : m_file(path, std::ios::in | std::ios::binary)
{
    // A folder opens as a stream that reads nothing, which would pass for an empty file and let a load
    // "succeed" by emptying what it loads into.
    std::error_code error;
    if (m_file.is_open() && std::filesystem::is_directory(path, error))
        m_file.close();
    if (keepLines)
        m_lines = std::make_shared<std::vector<std::string>>();
}

inline std::vector<std::string> KvlIniFileReader::readLines()
{
    std::vector<std::string> lines;
    m_file.seekg(0, std::ios::end);
    const std::streamoff size = m_file.tellg();
    m_hadBom = false;
    if (size <= 0) {
        m_file.close();
        return lines;
    }
    m_file.seekg(0, std::ios::beg);
    if (size >= 3) {
        char head[3] = {};
        m_file.read(head, 3);
        m_hadBom = static_cast<unsigned char>(head[0]) == 0xEF && static_cast<unsigned char>(head[1]) == 0xBB
                   && static_cast<unsigned char>(head[2]) == 0xBF;
    }
    m_file.clear();
    m_file.seekg(m_hadBom ? 3 : 0, std::ios::beg);
    std::string buffer(static_cast<std::size_t>(size), '\0');
    m_file.read(buffer.data(), size - (m_hadBom ? 3 : 0));
    m_file.close();

    std::string current;
    for (const char c : buffer) {
        if (c == '\n') {
            lines.push_back(current);
            current.clear();
        } else if (c != '\r' && c != '\0') {
            current += c;
        }
    }
    lines.push_back(current);
    return lines;
}

inline bool KvlIniFileReader::read(KvlIniDocument &document)
{
    if (!m_file.is_open())
        return false;
    std::string current;
    bool inSection = false;
    std::pair<std::string, std::string> parsed;
    for (const std::string &line : readLines()) {
        const KvlIniLineKind kind = KvlIniParser::parseLine(line, parsed);
        if (kind == KvlIniLineSection) {
            current = parsed.first;
            document[current];
            inSection = true;
        } else if (kind == KvlIniLineKeyValue) {
            document[inSection ? current : std::string(KvlIniDocument::kGlobal)][parsed.first]
                = parsed.second;
        }
        if (m_lines && kind != KvlIniLineUnknown)
            m_lines->push_back(line);
    }
    return true;
}

inline KvlIniGenerator::KvlIniGenerator(const std::filesystem::path &path)
    : m_file(path, std::ios::out | std::ios::binary | std::ios::trunc)
{}

inline std::string KvlIniGenerator::text(const KvlIniDocument &document, bool prettyPrint)
{
    std::string out;
    bool first = true;
    for (const auto &[name, section] : document) {
        if (!first)
            out += prettyPrint ? "\r\n\r\n" : "\r\n";
        // The global section goes without a header only where no header stands before it: behind another
        // section its keys would read back into that section.
        if (name != KvlIniDocument::kGlobal || !first)
            out += "[" + name + "]";
        first = false;
        if (section.empty())
            continue;
        out += "\r\n";
        bool firstEntry = true;
        for (const auto &[key, value] : section) {
            if (!firstEntry)
                out += "\r\n";
            firstEntry = false;
            if (!key.empty() && key[0] == '#')
                out += KvlIniParser::escapedKey(key);
            else if (!key.empty() && key[0] == '*' && value == "\n")
                continue;
            else
                out += KvlIniParser::keyValueLine(key, value, prettyPrint);
        }
    }
    return out;
}

// The reader drops a byte-order mark that opens a file, so a first key whose own bytes begin like one
// would lose them: such a text is written behind a mark of its own.
inline std::string kvlIniWithLeadingBomKept(std::string text)
{
    static const std::string bom = "\xEF\xBB\xBF";
    if (text.compare(0, bom.size(), bom) == 0)
        text.insert(0, bom);
    return text;
}

inline bool KvlIniGenerator::generate(const KvlIniDocument &document)
{
    if (!m_file.is_open())
        return false;
    const std::string out = kvlIniWithLeadingBomKept(text(document, m_prettyPrint));
    m_file.write(out.data(), static_cast<std::streamsize>(out.size()));
    m_file.flush();
    return m_file.good();
}

inline std::vector<std::string> KvlIniFileWriter::mergeLines(const std::vector<std::string> &lines,
                                                             const KvlIniDocument &document,
                                                             const KvlIniDocument &existing, bool prettyPrint)
{
    std::vector<std::string> out;
    std::string current;
    bool parsingSection = false;
    bool skipSection = false;
    bool discardNextEmpty = false;
    std::size_t lastKeyLine = 0;

    // Keys that the document adds to the global section: after the last kept global key line, or where the
    // first header stands when none was kept.
    bool seenHeader = false;
    bool sawGlobalKey = false;
    bool keptGlobalKey = false;
    std::size_t lastGlobalKeyLine = 0;
    bool globalDone = false;
    std::set<std::pair<std::string, std::string>> inserted;

    const auto insertMissing = [&](const std::string &name, std::size_t at) {
        const KvlIniSection *ours = document.find(name);
        const KvlIniSection *theirs = existing.find(name);
        if (!ours || !theirs)
            return;
        std::vector<std::string> added;
        for (const auto &[key, value] : *ours) {
            if (!theirs->has(key) && inserted.emplace(name, key).second)
                added.push_back(KvlIniParser::keyValueLine(key, value, prettyPrint));
        }
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), added.begin(), added.end());
    };
    const auto insertGlobal = [&] {
        if (globalDone)
            return;
        globalDone = true;
        if (sawGlobalKey)
            insertMissing(KvlIniDocument::kGlobal, keptGlobalKey ? lastGlobalKeyLine : out.size());
    };

    std::pair<std::string, std::string> parsed;
    std::size_t i = 0;
    while (i < lines.size()) {
        const std::string &line = lines[i];
        bool advance = true;
        bool insertNow = false;
        bool step2 = true;
        const KvlIniLineKind kind = KvlIniParser::parseLine(line, parsed);
        if (kind == KvlIniLineSection) {
            if (!seenHeader) {
                seenHeader = true;
                insertGlobal();
            }
            if (parsingSection) {
                parsingSection = false;
                insertNow = true;
                advance = false;
            } else {
                current = parsed.first;
                if (document.has(current)) {
                    parsingSection = true;
                    skipSection = false;
                    discardNextEmpty = false;
                    out.push_back(line);
                    lastKeyLine = out.size();
                } else {
                    skipSection = true;
                    discardNextEmpty = true;
                    step2 = false;
                }
            }
        } else if (kind == KvlIniLineKeyValue) {
            if (!seenHeader)
                sawGlobalKey = true;
            if (skipSection) {
                step2 = false;
            } else {
                // Key lines before the first header belong to the global section, whatever the document's
                // section of an empty name holds.
                const KvlIniSection *section = seenHeader ? document.find(current) : nullptr;
                if (!section)
                    section = document.find(KvlIniDocument::kGlobal);
                const std::string *value = section ? section->find(parsed.first) : nullptr;
                if (value) {
                    if (parsed.second == *value) {
                        out.push_back(line);
                    } else {
                        std::string masked = line;
                        KvlIniParser::replaceAll(masked, "\\=", "  ");
                        const std::size_t equals = masked.find('=');
                        std::size_t start = line.find_first_not_of(KvlIniParser::kWhitespace, equals + 1);
                        if (start == std::string::npos)
                            start = line.size();
                        std::string rewritten = line.substr(0, start);
                        if (prettyPrint && start == equals + 1)
                            rewritten += ' ';
                        rewritten += KvlIniParser::withoutBreaks(KvlIniParser::trim(*value));
                        out.push_back(rewritten);
                    }
                    lastKeyLine = out.size();
                    if (!seenHeader) {
                        keptGlobalKey = true;
                        lastGlobalKeyLine = out.size();
                    }
                }
            }
        } else if (line.empty() && discardNextEmpty) {
            discardNextEmpty = false;
        } else if (kind == KvlIniLineNone || kind == KvlIniLineComment) {
            out.push_back(line);
        }

        const bool last = advance && i + 1 == lines.size();
        if (step2 && (insertNow || last))
            insertMissing(current, lastKeyLine);
        if (advance)
            ++i;
    }
    insertGlobal();

    for (const auto &[name, section] : document) {
        if (existing.has(name))
            continue;
        if (prettyPrint && !out.empty() && !out.back().empty())
            out.emplace_back();
        out.push_back("[" + name + "]");
        for (const auto &[key, value] : section)
            out.push_back(KvlIniParser::keyValueLine(key, value, prettyPrint));
    }
    return out;
}

inline bool KvlIniFileWriter::write(const KvlIniDocument &document)
{
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(m_path, error);
    if (error || !std::filesystem::exists(status)) {
        KvlIniGenerator generator(m_path);
        generator.setPrettyPrint(m_prettyPrint);
        return generator.generate(document);
    }
    if (std::filesystem::is_directory(status))
        return false;

    KvlIniFileReader reader(m_path, true);
    if (!reader.isOpen())
        return false;
    KvlIniDocument existing;
    reader.read(existing);
    const std::vector<std::string> merged = mergeLines(*reader.lines(), document, existing, m_prettyPrint);

    std::string text;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        if (i != 0)
            text += "\r\n";
        text += merged[i];
    }
    text = reader.hadBom() ? "\xEF\xBB\xBF" + text : kvlIniWithLeadingBomKept(text);

    // Replace the file only once the new text is completely on disk. A link is written through in place, so
    // that it stays a link.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(m_path, error))) {
        std::ofstream file(m_path, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!file.is_open())
            return false;
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        file.flush();
        return file.good();
    }
    std::filesystem::path temporary = m_path;
    temporary += ".tmp-write";
    {
        std::ofstream file(temporary, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!file.is_open())
            return false;
        file.write(text.data(), static_cast<std::streamsize>(text.size()));
        file.flush();
        if (!file.good()) {
            file.close();
            std::filesystem::remove(temporary, error);
            return false;
        }
    }
    std::filesystem::permissions(temporary, status.permissions(), error);
    std::filesystem::rename(temporary, m_path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}
