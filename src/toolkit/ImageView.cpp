#include "toolkit/ImageView.h"

#include <QPaintEvent>
#include <QPainter>

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::setPicture(const Picture& picture) {
    m_picture = picture;
    m_preview = QImage();
    m_previewOf = QSize();
    m_scaled = QImage();
    m_scaledAt = QSize();
    m_scaledPart = QRect();
    update();
}

void ImageView::setPicture(const Picture& picture, const QImage& rendered) {
    setPicture(picture);
    keepRendered(rendered);
}

void ImageView::showPreview(const QImage& preview, QSize pictureSize) {
    // Comes first, because setPicture() clears the preview fields that are filled below.
    setPicture(Picture());
    m_preview = preview;
    m_previewOf = pictureSize;
}

void ImageView::setFlags(bool proportional, bool stretch, const QImage& rendered) {
    m_proportional = proportional;
    m_stretch = stretch;
    keepRendered(rendered);
    update();
}

void ImageView::keepRendered(const QImage& rendered) {
    const ScreenPixels shown = fit().pixels(m_picture.size());
    m_scaled = rendered;
    m_scaledAt = shown.drawn;
    m_scaledPart = shown.visible;
}

void ImageView::clear() {
    if (m_picture.isNull() && m_preview.isNull())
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
    return {size(), m_proportional, m_stretch, m_center, devicePixelRatioF()};
}

QRect ImageView::pictureRect() const {
    if (m_picture.isNull())
        return {};
    const PictureFit how = fit();
    const QSize drawn = how.drawn(m_picture.size());
    return QRect(how.origin(drawn), drawn);
}

void ImageView::paintEvent(QPaintEvent* event) {
    if (!m_preview.isNull()) {
        const PictureFit how = fit();
        const QSize drawn = how.drawn(m_previewOf);
        const QRect part = how.visible(drawn);
        if (part.isEmpty())
            return;
        QPainter painter(this);
        painter.setClipRect(event->rect());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Made for the fit it was shown under; a view whose flags changed since stretches it to the new one.
        painter.drawImage(QRect(how.origin(drawn) + part.topLeft(), part.size()), m_preview);
        return;
    }
    const QRect target = pictureRect();
    const PictureFit how = fit();
    // Decoded and scaled for the screen's own pixels: on a high-density screen a photo keeps the detail that
    // its pixels can show, and the paint draws them one to one.
    const ScreenPixels shown = how.pixels(m_picture.size());
    if (shown.visible.isEmpty())
        return;
    if (m_scaledAt != shown.drawn || m_scaledPart != shown.visible) {
        try {
            m_scaled = m_picture.render(shown.drawn, shown.visible);
        } catch (const std::exception&) {
            // Data that decoded once decodes again; should memory run out, the view stays empty.
            m_scaled = QImage();
        }
        m_scaledAt = shown.drawn;
        m_scaledPart = shown.visible;
    }
    if (m_scaled.isNull())
        return;
    m_scaled.setDevicePixelRatio(how.ratio);
    QPainter painter(this);
    painter.setClipRect(event->rect());
    painter.drawImage(QPointF(target.topLeft()) + QPointF(shown.visible.topLeft()) / how.ratio, m_scaled);
}
