#pragma once
// Test doubles for the window services, and helpers to drive modal dialogs.
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>
#include <QTimer>

#include "base/UServices.h"

namespace tessora::test {

// Records every message and answers questions from a script.
class Fake_Message_Box : public Message_Box {
 public:
  struct Call {
    bool Is_Question;
    QString Text;
    bool Is_Info = false;
    QStringList Choices;  // the answers offered by a question of Ask_Choice
  };
  std::vector<Call> Calls;
  std::deque<bool> Answers;      // answers to the next questions, in order
  bool Default_Answer = false;   // when the script is exhausted
  std::function<void()> On_Call; // runs inside each box, e.g. to inspect state
  std::deque<int> Choices;       // answers to the next questions of Ask_Choice (-1: Cancel)
  // Yes/No questions it returns true for are answered Yes at once and not
  // recorded: a question that a test of something else does not look at.
  std::function<bool(const QString&)> Pass_Question;

  void Show_Error(QWidget*, const QString& text) override {
    Calls.push_back({false, text, false, {}});
    if (On_Call) On_Call();
  }
  void Show_Info(QWidget*, const QString& text) override {
    Calls.push_back({false, text, true, {}});
    if (On_Call) On_Call();
  }
  bool Ask_Yes_No(QWidget*, const QString& text) override {
    if (Pass_Question && Pass_Question(text)) return true;
    Calls.push_back({true, text, false, {}});
    if (On_Call) On_Call();
    if (Answers.empty()) return Default_Answer;
    bool a = Answers.front();
    Answers.pop_front();
    return a;
  }
  // A question that does not block: recorded, open until the test answers
  // it (Answer_Open) or its owner closes it.
  struct Asked {
    QString Text;
    std::function<void(Answer)> Answered;
    bool Open = true;
  };
  std::vector<std::shared_ptr<Asked>> Open_Asked;  // every such question, in order

  std::unique_ptr<Open_Question> Ask_Open(QWidget*, const QString& text,
                                          std::function<void(Answer)> answered) override {
    Calls.push_back({true, text, false, {}});
    auto asked = std::make_shared<Asked>();
    asked->Text = text;
    asked->Answered = std::move(answered);
    Open_Asked.push_back(asked);
    if (On_Call) On_Call();
    return std::make_unique<Closer>(asked);
  }
  // The question that is open now, or nullptr.
  const Asked* Asking() const {
    for (const auto& a : Open_Asked)
      if (a->Open) return a.get();
    return nullptr;
  }
  // Answers the open question as the user would (Dismissed: Escape or the
  // close box). False when no question is open.
  bool Answer_Open(Answer answer) {
    for (const auto& a : Open_Asked) {
      if (!a->Open) continue;
      a->Open = false;
      const std::function<void(Answer)> call = std::move(a->Answered);
      if (call) call(answer);
      return true;
    }
    return false;
  }

  int Ask_Choice(QWidget*, const QString& text, const QStringList& answers) override {
    Calls.push_back({true, text, false, answers});
    if (On_Call) On_Call();
    if (Choices.empty()) return -1;
    const int a = Choices.front();
    Choices.pop_front();
    return a;
  }
  QStringList Errors() const {
    QStringList out;
    for (const auto& c : Calls)
      if (!c.Is_Question && !c.Is_Info) out << c.Text;
    return out;
  }
  QStringList Infos() const {
    QStringList out;
    for (const auto& c : Calls)
      if (c.Is_Info) out << c.Text;
    return out;
  }
  QStringList Questions() const {
    QStringList out;
    for (const auto& c : Calls)
      if (c.Is_Question) out << c.Text;
    return out;
  }
  void Clear() { Calls.clear(); }

 private:
  class Closer : public Open_Question {
   public:
    explicit Closer(std::shared_ptr<Asked> asked) : asked_(std::move(asked)) {}
    ~Closer() override { asked_->Open = false; }

   private:
    std::shared_ptr<Asked> asked_;
  };
};

// Answers each save dialog with the next name of a script ("" cancels).
class Fake_File_Dialog : public File_Dialog {
 public:
  std::deque<QString> Names;
  QStringList Captions, Suggested;
  QString Save_File_Name(QWidget*, const QString& caption, const QString& suggested, const QString&) override {
    Captions << caption;
    Suggested << suggested;
    if (Names.empty()) return QString();
    const QString name = Names.front();
    Names.pop_front();
    return name;
  }
};

class Fake_Url_Opener : public Url_Opener {
 public:
  QStringList Opened;
  void Open_Url(const QString& url) override { Opened << url; }
};

// A throw-away program folder.
struct Program_Folder {
  QTemporaryDir Dir;
  std::string Path() const { return Dir.path().toStdString(); }
  QString File(const QString& relative) const { return QDir(Dir.path()).filePath(relative); }
};

// Runs `while_open` once the dialog `dialog` is shown modally by `open`
// (which calls exec somewhere); closes the dialog afterwards if the action left
// it open, so a test never hangs. Returns the dialog's result.
inline int Drive_Modal(QDialog* dialog, const std::function<void()>& open, const std::function<void()>& while_open) {
  bool ran = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!ran && dialog->isVisible()) {
      ran = true;
      while_open();
      if (dialog->isVisible()) dialog->reject();
    }
  });
  poll.start();
  open();
  poll.stop();
  return dialog->result();
}

}  // namespace tessora::test
