#include "toolkit/ImageView.h"

#include <QPaintEvent>
#include <QPainter>

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::setPicture(const Picture& picture) {
    m_picture = picture;
    m_scaled = QImage();
    m_scaledAt = QSize();
    m_scaledPart = QRect();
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

PictureFit ImageView::fit() const {
    return {size(), m_proportional, m_stretch, m_center};
}

QRect ImageView::pictureRect() const {
    if (m_picture.isNull())
        return {};
    const PictureFit how = fit();
    const QSize drawn = how.drawn(m_picture.size());
    return QRect(how.origin(drawn), drawn);
}

void ImageView::paintEvent(QPaintEvent* event) {
    const QRect target = pictureRect();
    const QRect part = fit().visible(target.size());
    if (part.isEmpty())
        return;
    if (m_scaledAt != target.size() || m_scaledPart != part) {
        try {
            m_scaled = m_picture.render(target.size(), part);
        } catch (const std::exception&) {
            // Data that decoded once decodes again; should memory run out, the view stays empty.
            m_scaled = QImage();
        }
        m_scaledAt = target.size();
        m_scaledPart = part;
    }
    if (m_scaled.isNull())
        return;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.drawImage(target.topLeft() + part.topLeft(), m_scaled);
}
