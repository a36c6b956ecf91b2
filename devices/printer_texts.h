#pragma once
// Every text the printer component shows or hands to the platform, in one place (UTF-8).

namespace vantrel::devices::printer_text {

inline constexpr const char* kUnnamedJob = "未命名打印作业";

// Printing to a file writes a PDF. The print dialog proposes <folder>/<document name>.pdf when the
// user picks its file printer, so the document is named kPrintToFileStem while it is shown; the
// save dialog asks only when the print dialog named no file.
inline constexpr const char* kPrintToFileStem = "Output";
inline constexpr const char* kPrintToFileTitle = "打印到文件";
inline constexpr const char* kPrintToFileName = "Output.pdf";
inline constexpr const char* kPrintToFileExtension = "pdf";
inline constexpr const char* kPrintToFileFilter = "打印输出文件 (*.pdf)|*.pdf|所有文件 (*)|*";

// The progress window.
inline constexpr const char* kProgressCaption = "正在进行打印，请稍候 ......";
inline constexpr const char* kJobNameLabel = "打印作业名：";
inline constexpr const char* kDestinationLabel = "打印目的：";
inline constexpr const char* kCopiesLabel = "已打印份数：";
inline constexpr const char* kPageLabel = "当前页号：";
inline constexpr const char* kAbortButton = "中止打印";
// "%1 上的 %2": the printer's name, then its port.
inline constexpr const char* kPrinterOnPort = "%1 上的 %2";

} // namespace vantrel::devices::printer_text
