#pragma once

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
