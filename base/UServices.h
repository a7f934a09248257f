#pragma once
#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

class QWidget;

namespace tessora {

class Text_Table;
class Program_Launcher;
class Pinger;
class Http_Client;
class Device_Finder;
class Interface_Prober;

// Modal message boxes: an error box with a single OK button and a Yes/No
// confirmation. Tests replace it with a scripted fake.
class Message_Box {
 public:
  virtual ~Message_Box() = default;
  virtual void Show_Error(QWidget* parent, const QString& text) = 0;
  // An information box with a single OK button (how an update ended well).
  virtual void Show_Info(QWidget* parent, const QString& text) = 0;
  // True only when the user answered Yes.
  virtual bool Ask_Yes_No(QWidget* parent, const QString& text) = 0;

  // How a question that does not block was answered: Escape and the close
  // box dismiss it, which is neither Yes nor No.
  enum class Answer { Yes, No, Dismissed };
  // A question that is open. Destroying it closes the question without an
  // answer (its callback is never called afterwards).
  class Open_Question {
   public:
    virtual ~Open_Question() = default;
  };
  // A Yes/No question that does not wait for its answer: it is shown (modal
  // to `parent`'s window only) and the call returns at once, so that the
  // caller's timers and work go on; `answered` is called once, later, from
  // the event loop, unless the returned question is destroyed first.
  virtual std::unique_ptr<Open_Question> Ask_Open(QWidget* parent, const QString& text,
                                                  std::function<void(Answer)> answered) = 0;
  // A question with a button for each of `answers`, then a Cancel button.
  // The index of the answer chosen; -1 for Cancel, Escape or the close box.
  virtual int Ask_Choice(QWidget* parent, const QString& text, const QStringList& answers) = 0;
};

// Hands a web address to the desktop's default browser.
class Url_Opener {
 public:
  virtual ~Url_Opener() = default;
  virtual void Open_Url(const QString& url) = 0;
};

// The save dialog for a file the user names. Tests replace it.
class File_Dialog {
 public:
  virtual ~File_Dialog() = default;
  // The file to save to: `suggested` is the proposed path, `filter` as Qt's
  // file dialogs take it ("HTML (*.html)"). Empty when the user cancelled.
  virtual QString Save_File_Name(QWidget* parent, const QString& caption, const QString& suggested,
                                 const QString& filter) = 0;
};

// The services a window may use besides Workspace_State and Text_Table.
struct App_Services {
  Message_Box* Messages = nullptr;
  Url_Opener* Urls = nullptr;
  Program_Launcher* Launcher = nullptr;
  Pinger* Ping = nullptr;
  Http_Client* Http = nullptr;
  // Find and Probe of the Update Device dialog.
  Device_Finder* Finder = nullptr;
  Interface_Prober* Prober = nullptr;
  // Save as ... of the commissioning report.
  File_Dialog* Files = nullptr;
};

// The real desktop services.
class Qt_Message_Box : public Message_Box {
 public:
  // The captions of the boxes come from this table when it is set.
  const Text_Table* Texts = nullptr;

  void Show_Error(QWidget* parent, const QString& text) override;
  void Show_Info(QWidget* parent, const QString& text) override;
  bool Ask_Yes_No(QWidget* parent, const QString& text) override;
  std::unique_ptr<Open_Question> Ask_Open(QWidget* parent, const QString& text,
                                          std::function<void(Answer)> answered) override;
  int Ask_Choice(QWidget* parent, const QString& text, const QStringList& answers) override;
};

class Qt_File_Dialog : public File_Dialog {
 public:
  QString Save_File_Name(QWidget* parent, const QString& caption, const QString& suggested,
                         const QString& filter) override;
};

class Desktop_Url_Opener : public Url_Opener {
 public:
  void Open_Url(const QString& url) override;
};

}  // namespace tessora
