/*
 * Keeps at most one Qt translator installed through this function, and takes the old one out
 * before trying the new, so a failed load does not leave the former language showing.
 */
#include "lang/UQt_Translation.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "lang/Qt_Locale.h"

namespace tessora {

bool Load_Qt_Translation(const std::string& language_name) {
  // One translator for the whole program, owned by the application object.
  static QPointer<QTranslator> installed;
  // The QPointer turns null once the application object has deleted its child, so no dangling
  // pointer is used.
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
  }
  const QString locale = QString::fromLatin1(Qt_Locale_Of(language_name));
  if (locale.isEmpty() || !QCoreApplication::instance()) return false;
  auto* translator = new QTranslator(QCoreApplication::instance());
  if (!translator->load(QLocale(locale), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace tessora
