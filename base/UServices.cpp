#include "base/UServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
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
// A question box that tells a dismissal (Escape, the close box) apart from
// No: QMessageBox itself counts both as a click on No.
class Open_Question_Box : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;
  bool Dismissed = false;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Cancel)) {
      Dismissed = true;
      reject();
      return;
    }
    QMessageBox::keyPressEvent(event);
  }
  void closeEvent(QCloseEvent* event) override {
    Dismissed = true;
    QDialog::closeEvent(event);  // not QMessageBox's: that would click No
  }
};

// What an open question shares with its box: the callback, cleared when the
// question is closed by its owner, and the button that was clicked.
struct Question_State {
  std::function<void(Message_Box::Answer)> Answered;
  QAbstractButton* Clicked = nullptr;
};

class Qt_Open_Question : public Message_Box::Open_Question {
 public:
  Qt_Open_Question(Open_Question_Box* box, std::shared_ptr<Question_State> state)
      : box_(box), state_(std::move(state)) {}
  ~Qt_Open_Question() override {
    state_->Answered = nullptr;
    if (!box_) return;
    box_->hide();
    box_->deleteLater();  // this may run inside the box's own signal
  }

 private:
  QPointer<Open_Question_Box> box_;
  std::shared_ptr<Question_State> state_;
};

// A message box takes the focus; when it closes, the control the user was on
// (in the box's parent window when the program was not active) has it again
// and its window is the active one, so that the keyboard goes on where it was.
class Focus_Return {
 public:
  explicit Focus_Return(QWidget* parent) : control_(QApplication::focusWidget()) {
    if (!control_ && parent) control_ = parent->window()->focusWidget();
  }
  ~Focus_Return() {
    if (!control_ || !control_->isVisible() || !control_->isEnabled()) return;
    control_->window()->activateWindow();
    control_->setFocus(Qt::OtherFocusReason);
  }
  Focus_Return(const Focus_Return&) = delete;
  Focus_Return& operator=(const Focus_Return&) = delete;

 private:
  QPointer<QWidget> control_;
};

}  // namespace

void Qt_Message_Box::Show_Error(QWidget* parent, const QString& text) {
  Focus_Return focus(parent);
  QMessageBox box(QMessageBox::Critical, Caption(Texts, kText_Error_Caption, "Error"), text, QMessageBox::Ok,
                  parent);
  box.setTextFormat(Qt::PlainText);  // texts from language files and error reasons, never markup
  Apply_Window_Style(&box);
  box.exec();
}

void Qt_Message_Box::Show_Info(QWidget* parent, const QString& text) {
  Focus_Return focus(parent);
  // Text 12 ("Info") is the caption the main window's information button carries.
  QMessageBox box(QMessageBox::Information, Caption(Texts, 12, "Info"), text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  Apply_Window_Style(&box);
  box.exec();
}

bool Qt_Message_Box::Ask_Yes_No(QWidget* parent, const QString& text) {
  Focus_Return focus(parent);
  QMessageBox box(QMessageBox::Question, Caption(Texts, kText_Question_Caption, "Confirm"), text,
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setTextFormat(Qt::PlainText);
  Apply_Window_Style(&box);
  return box.exec() == QMessageBox::Yes;
}

std::unique_ptr<Message_Box::Open_Question> Qt_Message_Box::Ask_Open(QWidget* parent, const QString& text,
                                                                    std::function<void(Answer)> answered) {
  auto* box = new Open_Question_Box(QMessageBox::Question, Caption(Texts, kText_Question_Caption, "Confirm"), text,
                                    QMessageBox::Yes | QMessageBox::No, parent);
  box->setTextFormat(Qt::PlainText);
  Apply_Window_Style(box);
  auto state = std::make_shared<Question_State>();
  state->Answered = std::move(answered);
  QObject::connect(box, &QMessageBox::buttonClicked, box, [state](QAbstractButton* b) { state->Clicked = b; });
  QObject::connect(box, &QDialog::finished, box, [box, state](int) {
    if (!state->Answered) return;
    Answer answer = Answer::Dismissed;
    if (!box->Dismissed && state->Clicked == box->button(QMessageBox::Yes)) answer = Answer::Yes;
    if (!box->Dismissed && state->Clicked == box->button(QMessageBox::No)) answer = Answer::No;
    const std::function<void(Answer)> call = std::move(state->Answered);
    state->Answered = nullptr;
    box->deleteLater();
    call(answer);
  });
  box->open();  // modal to the parent's window only; returns at once
  return std::make_unique<Qt_Open_Question>(box, std::move(state));
}

int Qt_Message_Box::Ask_Choice(QWidget* parent, const QString& text, const QStringList& answers) {
  Focus_Return focus(parent);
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

QString Qt_File_Dialog::Save_File_Name(QWidget* parent, const QString& caption, const QString& suggested,
                                      const QString& filter) {
  // The dialog asks before it replaces an existing file.
  return QFileDialog::getSaveFileName(parent, caption, suggested, filter);
}

void Desktop_Url_Opener::Open_Url(const QString& url) {
  // A failure to open is not reported: the link simply does nothing.
  QDesktopServices::openUrl(QUrl(url));
}

}  // namespace tessora
