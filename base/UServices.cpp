#include "base/UServices.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include <vector>

#include "base/Added_Texts.h"
#include "base/Text_Table.h"
#include "base/UPalette.h"

namespace tessora {

namespace {
QString Caption(const Text_Table* texts, int index, const char* fallback) {
  if (texts == nullptr) return QString::fromLatin1(fallback);
  const std::string& text = (*texts)[index];
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
}  // namespace

void Qt_Message_Box::Show_Error(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, Caption(Texts, kText_Error_Caption, "Error"), text, QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);  // texts from language files and error reasons, never markup
  Apply_Window_Style(&box);
  box.exec();
}

void Qt_Message_Box::Show_Info(QWidget* parent, const QString& text) {
  // Text 12 ("Info") is the caption the main window's information button carries.
  QMessageBox box(QMessageBox::Information, Caption(Texts, 12, "Info"), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  Apply_Window_Style(&box);
  box.exec();
}

bool Qt_Message_Box::Ask_Yes_No(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, Caption(Texts, kText_Question_Caption, "Confirm"), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  Apply_Window_Style(&box);
  return box.exec() == QMessageBox::Yes;
}

int Qt_Message_Box::Ask_Choice(QWidget* parent, const QString& text, const QStringList& answers) {
  QMessageBox box(QMessageBox::Question, Caption(Texts, kText_Question_Caption, "Confirm"), text,
                  QMessageBox::NoButton, parent);
  box.setTextFormat(Qt::PlainText);
  std::vector<QAbstractButton*> buttons;
  for (const QString& answer : answers) buttons.push_back(box.addButton(answer, QMessageBox::AcceptRole));
  // Cancel changes nothing: it is the default, and what Escape and the close box give.
  QPushButton* cancel = box.addButton(QMessageBox::Cancel);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  Apply_Window_Style(&box);
  box.exec();
  for (size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return static_cast<int>(i);
  return -1;
}

void Desktop_Url_Opener::Open_Url(const QString& url) {
  // A failure to open is not reported: the link simply does nothing.
  QDesktopServices::openUrl(QUrl(url));
}

}  // namespace tessora
