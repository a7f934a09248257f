#include "base/UIcons.h"

#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <memory>

// Registers the pictures compiled into the window library (a static library
// registers its resources only when asked to).
static bool Init_Pictures() {
  Q_INIT_RESOURCE(pictures);
  return true;
}

namespace tessora {

namespace {

// Draws one SVG file at whatever size and scale is asked for. The file is read
// and parsed once, when the picture is first drawn; every size drawn is kept.
// Copies of the icon share all of it.
class Svg_Picture_Engine : public QIconEngine {
 public:
  explicit Svg_Picture_Engine(const QString& file) : shared_(std::make_shared<Shared>()) { shared_->File = file; }

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal scale = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    QPixmap pm = pixmap((QSizeF(rect.size()) * scale).toSize(), mode, state);
    pm.setDevicePixelRatio(scale);
    painter->drawPixmap(rect, pm);
  }

  // QIcon asks for the device pixels it needs (the size times the scale).
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    if (size.isEmpty()) return QPixmap();
    const quint64 key = (quint64(size.width()) << 32) | (quint64(size.height()) << 2) | quint64(mode);
    auto it = shared_->Drawn.find(key);
    if (it != shared_->Drawn.end()) return *it;
    if (!shared_->Renderer) shared_->Renderer = std::make_unique<QSvgRenderer>(shared_->File);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (shared_->Renderer->isValid()) {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      shared_->Renderer->render(&p, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    if (mode == QIcon::Disabled) Grey_Out(image);
    return *shared_->Drawn.insert(key, QPixmap::fromImage(std::move(image)));
  }

  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new Svg_Picture_Engine(*this); }
  QString key() const override { return QStringLiteral("tessora_svg"); }

 private:
  struct Shared {
    QString File;
    std::unique_ptr<QSvgRenderer> Renderer;
    QHash<quint64, QPixmap> Drawn;
  };
  std::shared_ptr<Shared> shared_;

  // A disabled button's picture: grey and faint.
  static void Grey_Out(QImage& image) {
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        const int grey = qGray(line[x]);
        line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 2 / 5);
      }
    }
  }
};

}  // namespace

QIcon Picture(const QString& name) {
  static QHash<QString, QIcon> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    static const bool registered = Init_Pictures();
    (void)registered;
    // Nothing is read here: the engine reads the file when it first draws.
    it = cache.insert(name, QIcon(new Svg_Picture_Engine(QStringLiteral(":/pictures/") + name + QStringLiteral(".svg"))));
  }
  return *it;
}

}  // namespace tessora
