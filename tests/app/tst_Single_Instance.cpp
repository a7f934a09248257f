// The window program started more than once (offscreen): one program per
// settings folder. A second start with the same folder asks the first to come
// to the front and ends at once with status 0; another folder runs beside it;
// a socket left by a killed program does not stop the next start.
#include <signal.h>
#include <unistd.h>

#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "app/UInstance_Server.h"
#include "base/Single_Instance.h"

using namespace tessora;

namespace {

const QString kBuilt_Program = QStringLiteral(TESSORA_BIN_DIR "/tessora");

// A portable program folder of its own (its Tessora.xml beside it) holding
// the built program, linked when the file system allows it.
QString Program_In(const QTemporaryDir& folder) {
  const QString program = folder.filePath(QStringLiteral("tessora"));
  if (::link(kBuilt_Program.toLocal8Bit().constData(), program.toLocal8Bit().constData()) != 0)
    QFile::copy(kBuilt_Program, program);
  return program;
}

std::unique_ptr<QProcess> Start(const QString& program) {
  auto p = std::make_unique<QProcess>();
  p->setProgram(program);
  p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p->start();
  return p;
}

std::string Socket_Of(const QTemporaryDir& folder) {
  return Instance_Socket_Path(qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString(), folder.path().toStdString());
}

bool Socket_Exists(const std::string& path) { return QFileInfo(QString::fromStdString(path)).exists(); }

// Ends a program as the desktop does; it saves its settings and ends with 0.
bool End(QProcess& p) {
  ::kill(static_cast<pid_t>(p.processId()), SIGTERM);
  return p.waitForFinished(15000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

}  // namespace

class Single_Instance_Test : public QObject {
  Q_OBJECT
  QTemporaryDir runtime_;  // the runtime folder of this test and of the programs it starts

 private slots:
  void initTestCase() {
    QVERIFY(runtime_.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit());
    QVERIFY2(QFileInfo(kBuilt_Program).isExecutable(), "build the target tessora first");
  }

  // The first as the program's main sets it up, in this process; the built
  // program started with its settings folder is the second.
  void secondStartRaisesTheFirstAndEnds() {
    QTemporaryDir folder(QStringLiteral(TESSORA_BIN_DIR "/single-instance-XXXXXX"));
    const QString program = Program_In(folder);
    Single_Instance first;
    QCOMPARE(first.Claim_For_Settings(folder.path().toStdString()), Single_Instance::Outcome::Server);
    int raised = 0;
    TInstance_Server server(first, [&raised] { ++raised; });

    auto second = Start(program);
    QVERIFY(second->waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(second->state(), QProcess::NotRunning, 10000);
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(raised, 1);
    // It ended before it made its folders or read or wrote any settings.
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("PROJECTS"))));
    QVERIFY(!QFileInfo::exists(folder.filePath(QStringLiteral("Tessora.xml"))));
  }

  void oneProgramPerSettingsFolder() {
    QTemporaryDir a(QStringLiteral(TESSORA_BIN_DIR "/single-instance-XXXXXX"));
    QTemporaryDir b(QStringLiteral(TESSORA_BIN_DIR "/single-instance-XXXXXX"));
    const QString program_a = Program_In(a), program_b = Program_In(b);

    auto first = Start(program_a);
    QTRY_VERIFY_WITH_TIMEOUT(Socket_Exists(Socket_Of(a)), 15000);
    auto second = Start(program_a);
    QVERIFY(second->waitForFinished(10000));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);

    // Another settings folder: a program of its own beside the first.
    auto other = Start(program_b);
    QTRY_VERIFY_WITH_TIMEOUT(Socket_Exists(Socket_Of(b)), 15000);
    QTest::qWait(500);
    QCOMPARE(other->state(), QProcess::Running);
    QCOMPARE(first->state(), QProcess::Running);

    // A program killed outright leaves its socket; the next start replaces it.
    first->kill();
    QVERIFY(first->waitForFinished(10000));
    QVERIFY(Socket_Exists(Socket_Of(a)));
    auto again = Start(program_a);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(a.filePath(QStringLiteral("PROJECTS"))), 15000);
    QTest::qWait(500);
    QCOMPARE(again->state(), QProcess::Running);
    Single_Instance asking;
    QCOMPARE(asking.Claim(Socket_Of(a)), Single_Instance::Outcome::Raised_Other);
    QCOMPARE(again->state(), QProcess::Running);

    QVERIFY(End(*again));
    QVERIFY(End(*other));
    // Each saved its own settings and took its socket along.
    QVERIFY(QFileInfo::exists(a.filePath(QStringLiteral("Tessora.xml"))));
    QVERIFY(QFileInfo::exists(b.filePath(QStringLiteral("Tessora.xml"))));
    QVERIFY(!Socket_Exists(Socket_Of(a)));
    QVERIFY(!Socket_Exists(Socket_Of(b)));
  }
};

QTEST_GUILESS_MAIN(Single_Instance_Test)
#include "tst_Single_Instance.moc"
