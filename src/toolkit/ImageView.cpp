#include "toolkit/ImageView.h"

#include "core/ImageScaling.h"

#include <QPaintEvent>
#include <QPainter>

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::setPicture(const Picture& picture) {
    m_picture = picture;
    m_scaled = QImage();
    update();
}

void ImageView::clear() {
    if (m_picture.isNull())
        return;
    setPicture(Picture());
}

void ImageView::setProportional(bool on) {
    setFlag(m_proportional, on);
}
void ImageView::setStretch(bool on) {
    setFlag(m_stretch, on);
}
void ImageView::setCenter(bool on) {
    setFlag(m_center, on);
}

void ImageView::setFlag(bool& flag, bool on) {
    if (flag == on)
        return;
    flag = on;
    update();
}

QRect ImageView::pictureRect() const {
    if (m_picture.isNull())
        return {};
    const QSize drawn = scaledPictureSize(m_picture.image().size(), size(), m_proportional, m_stretch);
    QPoint origin(0, 0);
    if (m_center)
        origin = QPoint((width() - drawn.width()) / 2, (height() - drawn.height()) / 2);
    return QRect(origin, drawn);
}

void ImageView::paintEvent(QPaintEvent* event) {
    const QRect target = pictureRect();
    if (target.isEmpty())
        return;
    const QImage& image = m_picture.image();
    if (target.size() == image.size()) {
        m_scaled = QImage();
    } else if (m_scaled.size() != target.size()) {
        m_scaled = image.scaled(target.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.drawImage(target.topLeft(), m_scaled.isNull() ? image : m_scaled);
}
