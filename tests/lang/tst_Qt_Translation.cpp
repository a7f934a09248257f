// The toolkit's own texts (the Yes, No, OK and Cancel of message boxes) follow
// the chosen language: Qt's translations (Debian qt6-translations-l10n) for the
// shipped languages' locales; English and other languages keep Qt's English.
#include <QAbstractButton>
#include <QDir>
#include <QMessageBox>
#include <QtTest>

#include "app/UTessoraFirmWare.h"
#include "lang/Qt_Locale.h"
#include "lang/UQt_Translation.h"
#include "support/Test_Program.h"

using namespace tessora;
using namespace tessora::test;

namespace {

QStringList Button_Texts() {
  QMessageBox box(QMessageBox::Question, QString(), QString(),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok | QMessageBox::Cancel);
  QStringList texts;
  for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Ok, QMessageBox::Cancel})
    texts << box.button(b)->text();
  return texts;
}

const QStringList kEnglish = {QStringLiteral("&Yes"), QStringLiteral("&No"), QStringLiteral("OK"),
                              QStringLiteral("Cancel")};

}  // namespace

class Qt_Translation_Test : public QObject {
  Q_OBJECT

 private slots:
  void buttonsFollowTheLanguage_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("yes");  // empty: the English texts
    QTest::addColumn<QString>("cancel");
    QTest::newRow("Deutsch") << "Deutsch" << "de" << "&Ja" << "Abbrechen";
    QTest::newRow("Espanol") << QString::fromUtf8("Español") << "es" << QString::fromUtf8("&Sí") << "Cancelar";
    QTest::newRow("Francais") << QString::fromUtf8("Français") << "fr" << "&Oui" << "Annuler";
    QTest::newRow("Italiano") << "Italiano" << "it" << QString::fromUtf8("&Sì") << "Annulla";
    QTest::newRow("Polski") << "Polski" << "pl" << "&Tak" << "Anuluj";
    QTest::newRow("English") << "English" << "" << "" << "";
    QTest::newRow("a language of its own") << "Nederlands" << "" << "" << "";
    QTest::newRow("not a language") << "" << "" << "" << "";
  }
  void buttonsFollowTheLanguage() {
    QFETCH(QString, language);
    QFETCH(QString, locale);
    QFETCH(QString, yes);
    QFETCH(QString, cancel);
    QCOMPARE(QString::fromLatin1(Qt_Locale_Of(language.toStdString())), locale);
    // From another language, so that the English case shows the old one goes.
    QVERIFY(Load_Qt_Translation("Deutsch"));
    QCOMPARE(Load_Qt_Translation(language.toStdString()), !locale.isEmpty());
    const QStringList texts = Button_Texts();
    if (yes.isEmpty()) {
      QCOMPARE(texts, kEnglish);
    } else {
      QCOMPARE(texts[0], yes);
      QCOMPARE(texts[3], cancel);
    }
  }

  // The program loads them at its start for the stored language.
  void theProgramStartsInItsLanguage() {
    Program_Run r;
    const QString shipped = QStringLiteral(TESSORA_TEST_DATA "/../../shipped/LANGUAGE/Polski.lng");
    QVERIFY(QDir().mkpath(r.File(QStringLiteral("LANGUAGE"))));
    QVERIFY(QFile::copy(shipped, r.File(QStringLiteral("LANGUAGE/Polski.lng"))));
    QVERIFY(Write_File(r.File(QStringLiteral("Tessora.xml")),
                       "<Conf_Settings><lastlang><language>Polski</language></lastlang></Conf_Settings>"));
    Load_Qt_Translation("English");
    r.Start();
    QCOMPARE(Button_Texts()[0], QStringLiteral("&Tak"));
  }
};

QTEST_MAIN(Qt_Translation_Test)
#include "tst_Qt_Translation.moc"
