#include "base/UServices.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace tessora {

void Qt_Message_Box::Show_Error(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);  // texts from language files and error reasons, never markup
  box.exec();
}

bool Qt_Message_Box::Ask_Yes_No(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No,
                  parent);
  box.setTextFormat(Qt::PlainText);
  return box.exec() == QMessageBox::Yes;
}

void Desktop_Url_Opener::Open_Url(const QString& url) {
  // A failure to open is not reported: the link simply does nothing.
  QDesktopServices::openUrl(QUrl(url));
}

}  // namespace tessora
