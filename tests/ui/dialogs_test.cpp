/*
 * Checks three pieces of the Qt user interface. The first is how the program's
 * "description|patterns" filter strings become Qt file filters, including when a description
 * already shows its patterns. The second is that InputBox shows its request and keeps only allowed
 * characters. The third is that initialising the runtime gives Qt's own message boxes translated
 * button captions.
 */
#include "ui/qt_dialogs.h"

#include "ui/input_box.h"
#include "ui/runtime.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace vantrel::ui {
namespace {

// Each description and pattern pair becomes "description (patterns)", with ';' between patterns
// turned into blanks and the entries joined by ";;". For example, "A|*.a|B|*.b;*.c" gives "A
// (*.a);;B (*.b *.c)". An empty filter gives a null QString.
TEST(FileFilter, DescriptionKeptAndPatternsSeparatedByBlanks) {
    EXPECT_EQ(toQtFileFilter("图片文件(*.bmp;*.jpg;*.png;*.gif)|*.bmp;*.jpg;*.png;*.gif;*.jpge"),
              u"图片文件(*.bmp;*.jpg;*.png;*.gif) (*.bmp *.jpg *.png *.gif *.jpge)"_s);
    EXPECT_EQ(toQtFileFilter("A|*.a|B|*.b;*.c"), u"A (*.a);;B (*.b *.c)"_s);
    EXPECT_EQ(toQtFileFilter(""), QString());
}

// Qt shows an entry's description as it is and reads its patterns from its last parentheses:
// patterns the description already ends with are not shown a second time.
struct FilterRow {
    const char* name;
    const char* filter;
    QString qt;
};

// A pair's patterns are appended only when its description does not already end in parentheses
// holding exactly them as Qt would read them. "PDF(*.pdf)|*.pdf" stays "PDF(*.pdf)". Semicolons, a
// shorter list, parentheses before other text, or another entry's patterns each cause the patterns
// to be appended.
const FilterRow kFilterRows[] = {
    {"PrintToFile", "打印输出文件 (*.pdf)|*.pdf|所有文件 (*)|*",
     u"打印输出文件 (*.pdf);;所有文件 (*)"_s},
    {"StarDotStar", "打印输出文件 (*.prn)|*.prn|所有文件 (*.*)|*.*",
     u"打印输出文件 (*.prn);;所有文件 (*.*)"_s},
    {"ShownWithoutBlank", "PDF(*.pdf)|*.pdf", u"PDF(*.pdf)"_s},
    {"SeveralShownAsQtReadsThem", "图片 (*.png *.jpg)|*.png;*.jpg", u"图片 (*.png *.jpg)"_s},
    // The program's own picture filter: its description lists fewer patterns, with semicolons.
    {"DescriptionListsOtherPatterns",
     "图片文件(*.bmp;*.jpg;*.png;*.gif)|*.bmp;*.jpg;*.png;*.gif;*.jpge",
     u"图片文件(*.bmp;*.jpg;*.png;*.gif) (*.bmp *.jpg *.png *.gif *.jpge)"_s},
    {"PatternsNotAtTheEnd", "(*.txt) 文本|*.txt", u"(*.txt) 文本 (*.txt)"_s},
    {"OnlyThePatternsOfItsOwnEntry", "A (*.b)|*.a|B (*.b)|*.b", u"A (*.b) (*.a);;B (*.b)"_s},
    {"PlainDescriptions", "A|*.a|B|*.b;*.c", u"A (*.a);;B (*.b *.c)"_s},
};

// gtest prints a failing parameter with this, showing the row's name rather than its raw bytes.
void PrintTo(const FilterRow& row, std::ostream* out) {
    *out << row.name;
}

class FileFilterTable : public testing::TestWithParam<FilterRow> {};

TEST_P(FileFilterTable, PatternsAreShownOnce) {
    EXPECT_EQ(toQtFileFilter(GetParam().filter), GetParam().qt);
}

// Each case is named after its row, so names must stay unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Filters, FileFilterTable, testing::ValuesIn(kFilterRows),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace vantrel::ui

namespace vantrel::ui {
namespace {

TEST(InputBox, ShowsTheRequestWithTheFieldSelectedAndFiltersTypedCharacters) {
    InputBox box({.title = "设置色差值",
                  .prompt = "请输入图像处理的允许色差值",
                  .initialText = "20",
                  .okCaption = "确认输入(&O)",
                  .cancelCaption = "取消(&C)",
                  .allowedCharacters = "-0123456789"});
    EXPECT_EQ(box.windowTitle(), u"设置色差值"_s);
    EXPECT_NE(box.findChild<QLabel*>(), nullptr);
    EXPECT_EQ(box.findChild<QLabel*>()->text(), u"请输入图像处理的允许色差值"_s);
    QStringList captions;
    for (auto* button : box.findChildren<QPushButton*>()) {
        captions << button->text();
    }
    captions.sort();
    // Sorting makes the check independent of the order in which findChildren returns the buttons.
    EXPECT_EQ(captions, (QStringList{u"取消(&C)"_s, u"确认输入(&O)"_s}));

    // The initial text starts fully selected, so the first accepted keystroke replaces it.
    QLineEdit* field = box.field();
    EXPECT_EQ(field->selectedText(), u"20"_s);
    QTest::keyClicks(field, u"x-3a5"_s); // replaces the selection; letters are swallowed
    EXPECT_EQ(box.text(), u"-35"_s);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(box.text(), u"-3"_s);
}

TEST(Runtime, QtOwnDialogsSpeakChinese) {
    // The runtime is initialised on the running application before the box is built, and the box
    // is then checked for its Cancel caption.
    initialiseRuntime(*qApp);
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), u"取消"_s);
}

} // namespace
} // namespace vantrel::ui
