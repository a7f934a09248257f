// The pictures of the desktop style that the buttons show: asked of the style
// only when first drawn, and then the style's own, pixel for pixel.
#include <QApplication>
#include <QPainter>
#include <QtTest>

#include "base/UForm.h"

using namespace tessora;

namespace {

// Draws through QIcon::paint, a separate route from pixmap(). The fill matters: a new QImage has
// uninitialised pixels, which could make equal pictures compare unequal.
QImage Painted(const QIcon& icon, const QSize& size, QIcon::Mode mode) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  icon.paint(&painter, image.rect(), Qt::AlignCenter, mode);
  return image;
}

}  // namespace

class Style_Icons_Test : public QObject {
  Q_OBJECT

 private slots:
  void sameAsTheStyleInEverySizeAndMode() {
    for (auto which : {QStyle::SP_DialogOkButton, QStyle::SP_DirOpenIcon, QStyle::SP_ArrowRight,
                       QStyle::SP_MessageBoxInformation, QStyle::SP_DriveNetIcon}) {
      const QIcon lazy = Standard_Icon(which);
      const QIcon style = QApplication::style()->standardIcon(which);
      // Checked before anything is drawn from lazy, so the icon must already count as present.
      QVERIFY(!lazy.isNull());
      QCOMPARE(lazy.availableSizes(), style.availableSizes());
      for (int side : {11, 16, 24, 32, 50, 128}) {
        const QSize size(side, side);
        for (auto mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active, QIcon::Selected}) {
          const QString where = QStringLiteral("picture %1, %2 px, mode %3").arg(which).arg(side).arg(mode);
          // Size, pixmap and painting are separate calls into the icon engine, so agreement in one
          // does not prove the others. QVERIFY2 leaves the test at the first mismatch, and where
          // names the combination.
          QVERIFY2(lazy.actualSize(size, mode) == style.actualSize(size, mode), qPrintable(where));
          QVERIFY2(lazy.pixmap(size, mode).toImage() == style.pixmap(size, mode).toImage(), qPrintable(where));
          QVERIFY2(Painted(lazy, size, mode) == Painted(style, size, mode), qPrintable(where));
        }
      }
    }
  }

  void copiesShareOnePicture() {
    const QIcon a = Standard_Icon(QStyle::SP_DialogCancelButton);
    const QIcon b = Standard_Icon(QStyle::SP_DialogCancelButton);
    QIcon copy = a;
    // Assignment only shares the data; detaching while a still holds it forces the clone, here
    // before a, b or copy is drawn.
    copy.detach();  // a clone of the engine
    QCOMPARE(copy.pixmap(24).toImage(), b.pixmap(24).toImage());
    QCOMPARE(a.pixmap(24).toImage(), QApplication::style()->standardIcon(QStyle::SP_DialogCancelButton).pixmap(24).toImage());
  }
};

// Creates the QApplication that the style and the pixmaps need.
QTEST_MAIN(Style_Icons_Test)
#include "tst_Style_Icons.moc"
