#pragma once
// The document's title in a PDF that Qt's PDF engine wrote. Qt (6.4) writes the document name
// into the Info dictionary as a literal string of raw UTF-16BE bytes and escapes only parentheses
// and backslashes. A raw 0x0D byte inside a literal string is an end of line, which a PDF reader
// must read as 0x0A: the low byte of 名 (U+540D) or 复 (U+590D) turns it into 吊 (U+540A) or 夊
// (U+590A). cups-filters reads the job's PDF that way, so "未命名打印作业" arrived as
// "未命吊打印作业". No name Qt accepts can avoid it, so the PDF is mended once Qt has written it:
// an incremental update appended to the file defines the Info dictionary again with the title as a
// hex string, which has no special bytes at all. Every earlier byte stays as Qt wrote it.

class QString;

namespace vantrel::devices {

// Appends the update that gives the PDF `title`; false (and the file as it was) when the file is
// not laid out as Qt writes it: a classic cross-reference table and a trailer naming the Info
// dictionary.
bool mendPdfTitle(const QString& path, const QString& title);

} // namespace vantrel::devices
