/*
 * Builds the help, version and usage-error texts from two tables keyed by command name: one of
 * usage words and one of help bodies, each with an English and a Chinese version. A lookup of an
 * unknown command falls back to the first entry of each table, which is the program's own.
 * usageText lays the usage words out on lines of at most kColumns columns where they fit,
 * measuring each word with displayWidth so that wide Chinese characters count twice. helpText puts
 * the usage before the body, and usageErrorText puts the usage between the error message and a
 * pointer to --help.
 */
#include "cli/help_text.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vantrel::cli {
namespace {

// A command's usage as words that wrapping keeps whole: the command first, then one group of
// options each. Placeholders are translated; option names and values never are.
struct Synopsis {
    // The key that synopsisOf matches; empty for the program itself.
    std::string_view command;
    // The first word is the command line's fixed start, written right after the prefix; the rest
    // are option groups, each kept whole by the wrap. It must not be empty, because usageText
    // reads its front.
    std::vector<std::string_view> english;
    // Same layout as english, with the placeholders in Chinese.
    std::vector<std::string_view> chinese;
};

// The empty command's entry must stay first, because synopsisOf returns it for any name not
// listed.
const Synopsis kSynopses[] = {
    {"", {"vantrel", "[COMMAND [OPTION...]]"}, {"vantrel", "[命令 [选项…]]"}},
    {"devices",
     {"vantrel devices", "[--json]", "[--verbose]"},
     {"vantrel devices", "[--json]", "[--verbose]"}},
    {"scan",
     {"vantrel scan", "[--device NAME|--default]", "[--mode colour|grey|lineart]",
      "[--resolution DPI]", "[--format jpg|png|bmp|pdf]", "[--quality 10..100]",
      "[--pages N|--batch]", "[--output FILE|--folder DIR]", "[--verbose]"},
     {"vantrel scan", "[--device 名称|--default]", "[--mode colour|grey|lineart]",
      "[--resolution DPI]", "[--format jpg|png|bmp|pdf]", "[--quality 10..100]",
      "[--pages N|--batch]", "[--output 文件|--folder 目录]", "[--verbose]"}},
    {"copy",
     {"vantrel copy", "[--id-card]", "[--printer NAME]", "[--copies N]", "[--verbose]"},
     {"vantrel copy", "[--id-card]", "[--printer 名称]", "[--copies N]", "[--verbose]"}},
    {"convert",
     {"vantrel convert", "--to jpg|bmp|png", "[--quality N]", "SOURCE", "TARGET"},
     {"vantrel convert", "--to jpg|bmp|png", "[--quality N]", "SOURCE", "TARGET"}},
};

// The width in terminal columns, as displayWidth counts them, that usageText wraps to.
constexpr std::size_t kColumns = 80;

// What follows the usage lines in each help, per language.
struct HelpBody {
    // The key that helpBodyOf matches; the usage for the same key is put before the text.
    std::string_view command;
    std::string_view english;
    std::string_view chinese;
};

// Each text ends in a newline and follows the usage lines directly. The empty command's entry must
// stay first, because helpBodyOf falls back to it.
const HelpBody kHelpBodies[] = {
    {"",
     R"(Scanning and photocopying station. Without a command, opens the window.

Commands:
  devices         list the scanners
  scan            scan pages into picture files or one PDF
  copy            scan a page or an ID card and print it
  convert         convert a picture file to JPG, BMP or PNG
  help [COMMAND]  show this help, or a command's

Options:
  -h, --help      show this help; 'vantrel COMMAND --help' shows a command's
  --version       show the version

What a scan or copy is not told on its command line comes from the settings
the window saved (~/.config/vantrel/boot.ini), which it only reads.

Exit status:
  0    done
  1    failed: a page could not be scanned, saved or printed
  2    usage: bad options, or a device, mode or resolution not available
  3    no scanner found
  130  interrupted by Ctrl+C
  143  terminated (SIGTERM)
'vantrel convert' exits 0 or 1: see 'vantrel convert --help'.

More in the manual page vantrel(1).
)",
     R"(扫描和复印工作站。不带命令时打开窗口。

命令：
  devices         列出扫描仪
  scan            扫描页面，保存为图片文件或一个 PDF
  copy            扫描一页或一张身份证并打印
  convert         把图片文件转换为 JPG、BMP 或 PNG
  help [命令]     显示本帮助或某个命令的帮助

选项：
  -h, --help      显示本帮助；“vantrel 命令 --help”显示该命令的帮助
  --version       显示版本

scan 和 copy 在命令行上没有给出的，取窗口保存的设置
（~/.config/vantrel/boot.ini）；命令行只读取这个文件，不写入。

退出状态：
  0    完成
  1    失败：某页没能扫描、保存或打印
  2    用法错误：选项有误，或设备、色彩模式、分辨率不可用
  3    没有找到扫描仪
  130  被 Ctrl+C 中断
  143  被终止（SIGTERM）
“vantrel convert”的退出状态是 0 或 1，见“vantrel convert --help”。

详见手册页 vantrel(1)。
)"},

    {"devices",
     R"(Lists the scanners, one name per line, in the order of the window's device
list. These are the names that 'vantrel scan --device' takes.

Options:
  --json      a JSON array instead: for each scanner its name, its SANE device
              name and whether it is the window's default (默认机器)
  --verbose   write the debug log of the program, the scanner helper and the
              SANE drivers to standard error, for a bug report (the rule
              vantrel.*.debug=true before those of QT_LOGGING_RULES)
  -h, --help  show this help

Exit status: see 'vantrel --help'.
)",
     R"(列出扫描仪，每行一个名称，顺序与窗口的设备列表相同。
“vantrel scan --device”接受的就是这些名称。

选项：
  --json      改为输出一个 JSON 数组：每台扫描仪的名称、SANE 设备名，
              以及它是否是窗口的默认扫描仪（默认机器）
  --verbose   把程序、扫描助手和 SANE 驱动程序的调试日志写到标准错误，
              用于报告问题（即在 QT_LOGGING_RULES 的规则之前加上
              vantrel.*.debug=true）
  -h, --help  显示本帮助

退出状态见“vantrel --help”。
)"},

    {"scan",
     R"(Scans pages and saves them, as the window's scan does. An option left out
takes the setting the window saved in ~/.config/vantrel/boot.ini (its key is
named below; the file is only read), else the window's own default.

Options:
  --device NAME     the scanner, by a name 'vantrel devices' lists
  --default         the scanner saved as the window's default (默认机器);
                    also used when neither --device nor --default is given
  --mode MODE       colour, grey or lineart (also color, gray)
                    (default: 色彩模式, else colour)
  --resolution DPI  dots per inch, 1 to 9600
                    (default: 分辨率; when none or 0, the scanner's own)
  --format FORMAT   jpg, png, bmp or pdf (also jpeg)
                    (default: the extension of --output, else 图片格式,
                    else jpg)
  --quality N       JPEG quality, 10 to 100, for jpg and for the colour and
                    grey pages of a PDF (default: JPG质量 times 10, else 100)
  --pages N         scan N pages one after another, 1 to 9999 (default 1)
  --batch           before each page ask "是否继续扫描": Enter scans the
                    page; q, or the end of the input, stops
  --output FILE     save to FILE; several pages only as one PDF
  --folder DIR      save into DIR (default: 保存目录, else 扫描图片 in the
                    pictures folder)
  --verbose         write the debug log of the program, the scanner helper
                    and the SANE drivers to standard error, for a bug report
                    (the rule vantrel.*.debug=true before those of
                    QT_LOGGING_RULES)
  -h, --help        show this help

Without --output, each file is named after the local time it is saved: 14
digits (YYYYMMDDhhmmss) and the format's extension; when a file of that name
exists, "-2", "-3" and so on are added, so no file is ever replaced.

A PDF holds the whole run, one page per scan. It is rewritten after each page,
so an interrupted run keeps every page scanned so far. Colour and grey pages
are stored as JPEG at the quality, lineart pages as 1-bit lossless images.

The path of each saved file goes to standard output, one per line; progress
goes to standard error (on a terminal, the share of the page that has arrived
in percent). Ctrl+C cancels the page being scanned and keeps the pages before
it.

Exit status: see 'vantrel --help'.
)",
     R"(扫描页面并保存，与窗口的扫描相同。没有给出的选项取窗口保存在
~/.config/vantrel/boot.ini 中的设置（下面写出了它的键；命令行只读取这个文件），
没有保存时取窗口自己的默认值。

选项：
  --device 名称     扫描仪，名称为“vantrel devices”列出的一个
  --default         窗口保存的默认扫描仪（默认机器）；
                    既没有 --device 也没有 --default 时也用它
  --mode 模式       colour（彩色）、grey（灰度）或 lineart（黑白），
                    也可写 color、gray（默认：色彩模式，否则彩色）
  --resolution DPI  每英寸点数，1 到 9600
                    （默认：分辨率；没有或为 0 时用扫描仪自己的分辨率）
  --format 格式     jpg、png、bmp 或 pdf，也可写 jpeg
                    （默认：--output 的扩展名，否则图片格式，否则 jpg）
  --quality N       JPEG 质量，10 到 100，用于 jpg 和 PDF 中的彩色、灰度页
                    （默认：JPG质量乘以 10，否则 100）
  --pages N         一页接一页扫描 N 页，1 到 9999（默认 1）
  --batch           每页之前询问“是否继续扫描”：按 Enter 扫描这一页，
                    输入 q 或输入结束时停止
  --output 文件     保存到这个文件；多页时只能存为一个 PDF
  --folder 目录     保存到这个文件夹
                    （默认：保存目录，否则图片文件夹中的“扫描图片”）
  --verbose         把程序、扫描助手和 SANE 驱动程序的调试日志写到标准错误，
                    用于报告问题（即在 QT_LOGGING_RULES 的规则之前加上
                    vantrel.*.debug=true）
  -h, --help        显示本帮助

没有 --output 时，每个文件以保存时的本地时间命名：14 位数字（年月日时分秒）
加上格式的扩展名；已有同名文件时依次加上“-2”“-3”等，不会替换任何文件。

PDF 是整次扫描的一个文件，每次扫描一页。每页之后都重新写入，所以中途中断时
保留已经扫描的所有页面。彩色和灰度页按指定质量存为 JPEG，黑白页存为 1 位的
无损图像。

每个保存的文件的路径输出到标准输出，一行一个；进度输出到标准错误（在终端上
还显示这一页已经收到的百分比）。
Ctrl+C 取消正在扫描的一页，保留之前的页面。

退出状态见“vantrel --help”。
)"},

    {"copy",
     R"(Copies as the window does: scans a page and prints it, with the scanner, the
colour mode and the resolution the window saved. Printing goes through CUPS,
without a print dialog.

Options:
  --id-card        ID card copy: scans the front, asks to turn the card over
                   (press Enter), scans the back, and prints both sides on
                   one sheet
  --printer NAME   the CUPS destination, as 'lpstat -e' lists it (default:
                   the default destination)
  --copies N       number of copies, 1 to 999 (default 1)
  --verbose        write the debug log of the program, the scanner helper and
                   the SANE drivers to standard error, for a bug report (the
                   rule vantrel.*.debug=true before those of QT_LOGGING_RULES)
  -h, --help       show this help

Exit status: see 'vantrel --help'.
)",
     R"(与窗口的复印相同：用窗口保存的扫描仪、色彩模式和分辨率扫描一页并打印。
通过 CUPS 打印，不显示打印对话框。

选项：
  --id-card        身份证复印：扫描正面，提示翻转卡片（按 Enter），扫描背面，
                   把两面打印在同一张纸上
  --printer 名称   CUPS 打印目标，名称为“lpstat -e”列出的一个
                   （默认：默认打印目标）
  --copies N       份数，1 到 999（默认 1）
  --verbose        把程序、扫描助手和 SANE 驱动程序的调试日志写到标准错误，
                   用于报告问题（即在 QT_LOGGING_RULES 的规则之前加上
                   vantrel.*.debug=true）
  -h, --help       显示本帮助

退出状态见“vantrel --help”。
)"},

    {"convert",
     R"(Converts the picture file SOURCE into TARGET, in the format --to names,
without a display and without starting the window.

Options:
  --to FORMAT   jpg, bmp or png
  --quality N   JPEG quality 1-100 (default 100)
  -h, --help    show this help

Prints the result: 1 done, -1 no source file, -3 source not a readable picture
(or no room in the temporary folder), -4 target not written, -7 invalid
arguments. On a failure one line on standard error says which file and why.
The target is written atomically: it appears only complete, and an existing
read-only target is refused, never replaced.

Exit status: 0 when the result is 1, else 1.
)",
     R"(把图片文件 SOURCE 转换为 --to 指定格式的 TARGET，不需要显示器，也不打开窗口。

选项：
  --to 格式     jpg、bmp 或 png
  --quality N   JPEG 质量 1-100（默认 100）
  -h, --help    显示本帮助

输出结果代码：1 完成，-1 没有源文件，-3 源文件不是可读的图片（或临时文件夹空间
不足），-4 没能写入目标文件，-7 参数无效。失败时标准错误上有一行说明哪个文件、
什么原因。目标文件以原子方式写入：只会完整出现；已有的只读目标文件会被拒绝，
不会被替换。

退出状态：结果为 1 时是 0，否则是 1。
)"},
};

// Searches the few entries in order; an unknown or empty name gives the program's usage.
const Synopsis& synopsisOf(std::string_view command) {
    for (const Synopsis& synopsis : kSynopses) {
        if (synopsis.command == command) {
            return synopsis;
        }
    }
    return kSynopses[0];
}

// Same search as synopsisOf, with the same fallback to the program's help.
const HelpBody& helpBodyOf(std::string_view command) {
    for (const HelpBody& body : kHelpBodies) {
        if (body.command == command) {
            return body;
        }
    }
    return kHelpBodies[0];
}

// True for code points in the CJK, kana, Hangul and full-width ranges, plus the ellipsis and the
// two curly double quotes, which the Chinese texts here contain.
bool isWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || c == 0x2026 || c == 0x201C || c == 0x201D;
}

} // namespace

// Decodes UTF-8 by hand, one character per lead byte, and adds two columns for a wide character
// and one for any other.
std::size_t displayWidth(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The sequence length comes from the lead byte alone: below 0x80 one byte, below 0xE0 two,
        // below 0xF0 three, else four.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Keeps the lead byte's payload bits: 0x7F shifted right by the length gives 0x1F, 0x0F or
        // 0x07 for two, three or four bytes.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        // Each following byte adds its low six bits. The size check stops a sequence cut short at
        // the end of the text from reading past it, and i then jumps beyond the end, which ends
        // the loop. For 法, E6 B3 95: 6, then 0x1B3, then 0x6CD5, a wide character.
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        width += isWide(c) ? 2 : 1;
        i += length;
    }
    return width;
}

// Writes the prefix and the first word, then each further word after a space on the same line
// while it fits, else on a new line indented under the first option group.
std::string usageText(std::string_view command, Language language) {
    const Synopsis& synopsis = synopsisOf(command);
    // The Chinese entry is taken only for Language::Chinese; any other value gets English.
    const auto& words = language == Language::Chinese ? synopsis.chinese : synopsis.english;
    // The Chinese prefix ends in a full-width colon with no space, and its three characters count
    // six columns.
    std::string text = language == Language::Chinese ? "用法：" : "Usage: ";
    text += words.front();
    // Continuation lines start under the first option group.
    const std::size_t indent = displayWidth(text) + 1;
    // column tracks the columns already written on the current line.
    std::size_t column = indent - 1;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::size_t width = displayWidth(words[i]);
        // A word moves to a new line when the space and the word would pass kColumns. For scan in
        // English, the line reaches column 74 after the mode group; the resolution group (18
        // columns) would end at 93, so it starts a new line at column 20 and ends at 38.
        if (column + 1 + width > kColumns) {
            text += '\n';
            text.append(indent, ' ');
            column = indent;
        } else {
            text += ' ';
            ++column;
        }
        text += words[i];
        column += width;
    }
    text += '\n';
    return text;
}

// Takes the usage from body.command rather than from command, so an unknown name gets the
// program's usage together with the program's help body.
std::string helpText(std::string_view command, Language language) {
    const HelpBody& body = helpBodyOf(command);
    return usageText(body.command, language) +
           std::string(language == Language::Chinese ? body.chinese : body.english);
}

// VANTREL_VERSION is a macro that must expand to a C string for this concatenation.
std::string versionText() {
    return std::string("vantrel ") + VANTREL_VERSION + "\n";
}

// Uses a full-width colon in Chinese. For the scan command and the message "bad value", the text
// is "vantrel scan: bad value", then the scan usage, then "Try 'vantrel scan --help' for more
// information."
std::string usageErrorText(const UsageError& error, Language language) {
    const bool chinese = language == Language::Chinese;
    // An empty command names the program alone, so both the message and the --help hint read
    // "vantrel".
    const std::string program =
        error.command.empty() ? std::string("vantrel") : "vantrel " + error.command;
    return program + (chinese ? "：" : ": ") + error.message + "\n" +
           usageText(error.command, language) +
           (chinese ? "请运行“" + program + " --help”查看说明。\n"
                    : "Try '" + program + " --help' for more information.\n");
}

// Picks the language from core::userLanguage and writes the whole text to standard error with one
// fwrite.
void printUsageError(const UsageError& error) {
    const std::string text = usageErrorText(error, core::userLanguage());
    std::fwrite(text.data(), 1, text.size(), stderr);
    // Flushes so that the message is out before the caller returns its status.
    std::fflush(stderr);
}

} // namespace vantrel::cli
