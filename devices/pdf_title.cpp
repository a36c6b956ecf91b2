/*
 * Gives a PDF a new title by appending an incremental update that redefines its Info dictionary
 * with the title as a hex string. mendPdfTitle finds the last startxref and trailer in the file's
 * final 4096 bytes, reads the trailer with dictionaryAt to get the Info reference, then walks the
 * classic cross-reference table to reach the Info object and reads its dictionary too. PdfLexer
 * only measures objects, so every entry is copied as the file's raw bytes. Every parse failure
 * returns before anything is written.
 */
#include "devices/pdf_title.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::devices {

namespace {

// A PDF lexer over the bytes of one dictionary, enough to copy its entries as they are.
class PdfLexer {
public:
    // The views that name() and object() return point into `text`, which must outlive them.
    explicit PdfLexer(std::string_view text, std::size_t at = 0)
        : text_(text)
        , at_(at) {}

    // Spaces and comments are skipped even when the token does not follow, and the token needs no
    // boundary after it.
    bool startsWith(std::string_view token) {
        skipSpace();
        return text_.substr(at_).starts_with(token);
    }
    bool take(std::string_view token) {
        if (!startsWith(token)) {
            return false;
        }
        at_ += token.size();
        return true;
    }
    // A name ("/Title"); empty when the next token is none.
    std::string_view name() {
        skipSpace();
        if (at_ >= text_.size() || text_[at_] != '/') {
            return {};
        }
        // The slash stays part of the name, and a lone "/" is still a non-empty name.
        const std::size_t start = at_++;
        while (at_ < text_.size() && !isSpace(text_[at_]) && !isDelimiter(text_[at_])) {
            ++at_;
        }
        return text_.substr(start, at_ - start);
    }
    // One whole object, as its bytes: a dictionary, array, string, name, number, keyword or an
    // indirect reference ("12 0 R"). Empty when the bytes end or make no object.
    std::string_view object() {
        skipSpace();
        const std::size_t start = at_;
        if (!skipObject()) {
            return {};
        }
        // "a b R": two integers and the keyword R are one reference.
        const std::size_t afterFirst = at_;
        if (isInteger(text_.substr(start, afterFirst - start))) {
            PdfLexer ahead(text_, at_);
            ahead.skipSpace();
            const std::size_t second = ahead.at_;
            // For "12 0 R" the lexer first takes "12", and the lookahead takes "0" and then "R";
            // "12 0 Rx" is not a reference because a regular byte follows the R, so only "12" is
            // returned.
            if (ahead.skipObject() && isInteger(text_.substr(second, ahead.at_ - second)) &&
                ahead.take("R") && (ahead.at_ >= text_.size() || !isRegular(text_[ahead.at_]))) {
                at_ = ahead.at_;
            }
        }
        return text_.substr(start, at_ - start);
    }

private:
    static bool isSpace(char c) {
        // The NUL byte counts as white space, as in PDF.
        return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
    }
    static bool isDelimiter(char c) {
        return std::string_view("()<>[]{}/%").find(c) != std::string_view::npos;
    }
    static bool isRegular(char c) { return !isSpace(c) && !isDelimiter(c); }
    static bool isInteger(std::string_view s) {
        return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
    }
    void skipSpace() {
        while (at_ < text_.size()) {
            if (isSpace(text_[at_])) {
                ++at_;
            } else if (text_[at_] == '%') { // a comment, to the end of its line
                while (at_ < text_.size() && text_[at_] != '\n' && text_[at_] != '\r') {
                    ++at_;
                }
            } else {
                return;
            }
        }
    }
    // Recurses into dictionaries and arrays; a dictionary must hold name and object pairs, and
    // running out of bytes inside any object fails.
    bool skipObject() {
        skipSpace();
        if (at_ >= text_.size()) {
            return false;
        }
        const char c = text_[at_];
        if (text_.substr(at_).starts_with("<<")) {
            at_ += 2;
            while (!take(">>")) {
                if (name().empty() || !skipObject()) {
                    return false;
                }
            }
            return true;
        }
        if (c == '[') {
            ++at_;
            while (!take("]")) {
                if (!skipObject()) {
                    return false;
                }
            }
            return true;
        }
        if (c == '(') { // nested parentheses balance; a backslash escapes the next byte
            // The opening parenthesis raises depth to 1, so "(a(b)c)" ends at its last byte.
            int depth = 0;
            for (; at_ < text_.size(); ++at_) {
                if (text_[at_] == '\\') {
                    ++at_;
                } else if (text_[at_] == '(') {
                    ++depth;
                } else if (text_[at_] == ')' && --depth == 0) {
                    ++at_;
                    return true;
                }
            }
            return false;
        }
        if (c == '<') {
            // Reached only for a single '<', since "<<" is tested first; a hex string ends at the
            // first '>'.
            const std::size_t end = text_.find('>', at_);
            if (end == std::string_view::npos) {
                return false;
            }
            at_ = end + 1;
            return true;
        }
        if (c == '/') {
            return !name().empty();
        }
        // A stray ')', '>', ']', '{' or '}' is no object.
        if (!isRegular(c)) {
            return false;
        }
        // Numbers and keywords such as true, null, obj or R are runs of regular bytes.
        while (at_ < text_.size() && isRegular(text_[at_])) {
            ++at_;
        }
        return true;
    }

    std::string_view text_;
    std::size_t at_;
};

// The entries of the dictionary that starts at `at` in `text`, as (name, object) bytes.
std::optional<std::vector<std::pair<std::string_view, std::string_view>>>
dictionaryAt(std::string_view text, std::size_t at) {
    // An empty dictionary gives an empty vector; duplicate keys are kept in their order.
    PdfLexer lexer(text, at);
    if (!lexer.take("<<")) {
        return std::nullopt;
    }
    std::vector<std::pair<std::string_view, std::string_view>> entries;
    while (!lexer.take(">>")) {
        const std::string_view key = lexer.name();
        const std::string_view value = key.empty() ? std::string_view() : lexer.object();
        if (value.empty()) {
            return std::nullopt;
        }
        entries.emplace_back(key, value);
    }
    return entries;
}

// The unsigned decimal number at `at`, after blanks and line ends; `at` moves past it.
template <class Number>
std::optional<Number> numberAt(std::string_view text, std::size_t& at) {
    // Only spaces, CR and LF are skipped; std::from_chars then reads as many digits as follow and
    // fails when none do or the value does not fit Number.
    while (at < text.size() && (text[at] == ' ' || text[at] == '\r' || text[at] == '\n')) {
        ++at;
    }
    if (at >= text.size()) {
        return std::nullopt;
    }
    Number value{};
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc()) {
        return std::nullopt;
    }
    at = static_cast<std::size_t>(end - text.data());
    return value;
}

QByteArray readAt(QFile& file, qint64 offset, qint64 size) {
    // On a failed seek the result is empty; near the end of the file it may be shorter than
    // `size`.
    return file.seek(offset) ? file.read(size) : QByteArray();
}

// The title as a PDF text string in hex: the byte order mark, then UTF-16BE.
QByteArray hexTitle(const QString& title) {
    QByteArray bytes("\xFE\xFF", 2);
    // Each UTF-16 code unit becomes two bytes, high first: "A" gives <FEFF0041>.
    for (const QChar c : title) {
        bytes.append(char(c.unicode() >> 8));
        bytes.append(char(c.unicode() & 0xFF));
    }
    return '<' + bytes.toHex().toUpper() + '>';
}

} // namespace

bool mendPdfTitle(const QString& path, const QString& title) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) {
        return false;
    }
    const qint64 size = file.size();
    constexpr qint64 kTail = 4096;
    // A file shorter than the tail is read from its start.
    const QByteArray tailBytes = readAt(file, std::max<qint64>(0, size - kTail), kTail);
    const std::string_view tail(tailBytes.constData(), std::size_t(tailBytes.size()));
    const std::size_t startxref = tail.rfind("startxref");
    // Only a trailer before the last startxref counts.
    const std::size_t trailer = tail.rfind("trailer", startxref);
    if (startxref == std::string_view::npos || trailer == std::string_view::npos) {
        return false;
    }
    // Past the 9 bytes of "startxref" comes the table's offset.
    std::size_t at = startxref + 9;
    const auto xref = numberAt<qint64>(tail, at);
    // The dictionary starts after the 7 bytes of "trailer".
    const auto entries = dictionaryAt(tail, trailer + 7);
    if (!xref || *xref <= 0 || *xref >= size || !entries) {
        return false;
    }
    // The trailer's Info reference, "n g R".
    std::optional<long> infoNumber;
    std::optional<int> infoGeneration;
    for (const auto& [key, value] : *entries) {
        // A value such as "5 0 R" gives number 5 and generation 0; a later /Info replaces an
        // earlier one.
        if (key == "/Info") {
            std::size_t v = 0;
            infoNumber = numberAt<long>(value, v);
            infoGeneration = numberAt<int>(value, v);
        }
    }
    if (!infoNumber || !infoGeneration) {
        return false;
    }
    // The Info object's offset from the table: subsections "first count", then 20-byte entries.
    const QByteArray tableBytes = readAt(file, *xref, std::min<qint64>(size - *xref, 1 << 20));
    const std::string_view table(tableBytes.constData(), std::size_t(tableBytes.size()));
    if (!table.starts_with("xref")) {
        return false;
    }
    // Past the 4 bytes of "xref".
    at = 4;
    std::optional<qint64> infoOffset;
    while (!infoOffset) {
        const auto first = numberAt<long>(table, at);
        const auto count = numberAt<long>(table, at);
        if (!first || !count || *count < 0) {
            return false;
        }
        // Blanks and line ends are skipped so that `at` reaches the subsection's first entry.
        while (at < table.size() && (table[at] == ' ' || table[at] == '\r' || table[at] == '\n')) {
            ++at;
        }
        if (*infoNumber >= *first && *infoNumber < *first + *count) {
            // Each entry's first field is the 10-digit offset, so with first 0 and Info number 5
            // it lies 100 bytes into the subsection.
            std::size_t entry = at + std::size_t(*infoNumber - *first) * 20;
            infoOffset = numberAt<qint64>(table, entry);
            if (!infoOffset || *infoOffset <= 0 || *infoOffset >= size) {
                return false;
            }
        } else {
            // The next subsection follows right after the last entry; running past the bytes read
            // ends the loop with false.
            at += std::size_t(*count) * 20;
            if (at >= table.size()) {
                return false;
            }
        }
    }
    // The Info object: "n g obj << ... >>".
    const QByteArray objectBytes =
        readAt(file, *infoOffset, std::min<qint64>(size - *infoOffset, 1 << 16));
    const std::string_view object(objectBytes.constData(), std::size_t(objectBytes.size()));
    // The object number and "obj" must come before its dictionary.
    const std::size_t dictionary = object.find("<<");
    const std::size_t keyword = object.find("obj");
    if (dictionary == std::string_view::npos || keyword == std::string_view::npos ||
        keyword > dictionary) {
        return false;
    }
    const auto info = dictionaryAt(object, dictionary);
    if (!info) {
        return false;
    }

    // The update: the Info object again, a table with its one entry, and a trailer that keeps
    // the earlier one's entries and points back to the earlier table.
    const QByteArray reference =
        QByteArray::number(qlonglong(*infoNumber)) + ' ' + QByteArray::number(*infoGeneration);
    QByteArray update = "\n";
    // The new object starts after the leading line end, one byte past the old end of file.
    const qint64 objectAt = size + update.size();
    // The new Title comes first, and every other entry of the old dictionary is copied, the old
    // Title left out.
    update += reference + " obj\n<<\n/Title " + hexTitle(title) + '\n';
    for (const auto& [key, value] : *info) {
        if (key != "/Title") {
            update += QByteArray(key.data(), qsizetype(key.size())) + ' ' +
                      QByteArray(value.data(), qsizetype(value.size())) + '\n';
        }
    }
    update += ">>\nendobj\n";
    const qint64 tableAt = size + update.size();
    update += "xref\n" + QByteArray::number(qlonglong(*infoNumber)) + " 1\n";
    // 10 offset digits, a space, 5 generation digits and " n \n" make the 20 bytes an entry needs.
    update += QByteArray::number(objectAt).rightJustified(10, '0') + ' ' +
              QByteArray::number(*infoGeneration).rightJustified(5, '0') + " n \n";
    update += "trailer\n<<\n";
    // Every earlier trailer entry is kept except /Prev, which now names the earlier table.
    for (const auto& [key, value] : *entries) {
        if (key != "/Prev") {
            update += QByteArray(key.data(), qsizetype(key.size())) + ' ' +
                      QByteArray(value.data(), qsizetype(value.size())) + '\n';
        }
    }
    update += "/Prev " + QByteArray::number(*xref) + "\n>>\nstartxref\n" +
              QByteArray::number(tableAt) + "\n%%EOF\n";
    // Nothing is written before this point, so every earlier failure leaves the file as it was.
    if (!file.seek(size) || file.write(update) != update.size() || !file.flush()) {
        file.resize(size); // a partial update would hide the earlier trailer
        return false;
    }
    return true;
}

} // namespace vantrel::devices
