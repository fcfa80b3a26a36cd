#pragma once

#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>

// The size at which the image view draws a w × h picture in a W × H view (integers, division rounding
// down). Stretch, or Proportional with a picture larger than the view, fits the picture to the view:
// keeping its shape when Proportional is on, filling the view otherwise. Any other case keeps the
// picture's own size.
[[nodiscard]] inline QSize scaledPictureSize(QSize picture, QSize view, bool proportional, bool stretch) {
    const qint64 w = picture.width();
    const qint64 h = picture.height();
    const qint64 W = view.width();
    const qint64 H = view.height();
    if (!(stretch || (proportional && (w > W || h > H))))
        return picture;
    if (proportional && w > 0 && h > 0) {
        // 64-bit products: a tall, narrow picture times the view's width can pass the int range.
        const qint64 fittedHeight = h * W / w;
        if (fittedHeight > H)
            return QSize(int(w * H / h), int(H));
        return QSize(int(W), int(fittedHeight));
    }
    return view;
}

// The pixels of a picture that a fit puts on the screen: the drawn size and its visible part, in the
// screen's own pixels.
struct ScreenPixels {
    QSize drawn;
    QRect visible;
};

// How the image view shows a picture: its size and scaling flags, and the screen's pixels per view pixel. A
// picture needs no more pixels than the part of it that this fit puts on screen.
struct PictureFit {
    QSize view;
    bool proportional = true;
    bool stretch = false;
    bool center = false;
    // Device pixels per view pixel: 2 on a high-density screen, where the scaling rule's sizes (in view
    // pixels) are drawn with twice as many pixels each way.
    qreal ratio = 1;

    // The size at which a picture of the given real size is drawn.
    [[nodiscard]] QSize drawn(QSize real) const { return scaledPictureSize(real, view, proportional, stretch); }
    // Where the drawn picture's top-left corner lies in the view.
    [[nodiscard]] QPoint origin(QSize drawnSize) const {
        if (!center)
            return {0, 0};
        return {(view.width() - drawnSize.width()) / 2, (view.height() - drawnSize.height()) / 2};
    }
    // The part of the drawn picture that lies inside the view, in the drawn picture's coordinates.
    [[nodiscard]] QRect visible(QSize drawnSize) const {
        const QPoint at = origin(drawnSize);
        return QRect(at, drawnSize).intersected(QRect(QPoint(0, 0), view)).translated(-at);
    }
    // What a picture of the given real size is decoded and scaled to: drawn and visible in device pixels.
    [[nodiscard]] ScreenPixels pixels(QSize real) const {
        const QSize d = drawn(real);
        const QRect v = visible(d);
        if (ratio == 1)
            return {d, v};
        const QSize device(qRound(d.width() * ratio), qRound(d.height() * ratio));
        const QRect part = QRectF(QPointF(v.topLeft()) * ratio, QSizeF(v.size()) * ratio).toAlignedRect();
        return {device, v.isEmpty() ? QRect() : part.intersected(QRect(QPoint(0, 0), device))};
    }
};
