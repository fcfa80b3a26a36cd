#pragma once

#include "core/picture/PictureFit.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QRect>
#include <QSize>

#include <optional>

// A photo's embedded preview (see JpegPreview.h) decoded for the image view, to show at once while the
// photo itself is decoded: the same part of the same picture at the same drawn size that Picture::render
// gives for the fit, upright and in sRGB as the photo will be, so that the photo's own pixels, when they come,
// only sharpen it.
struct ViewPreview {
    QImage image;      // the drawn picture as the preview shows it, visible.size() pixels
    QSize pictureSize; // the photo's own upright size, which Picture::size() will give
    QSize drawn;       // fit.pixels(pictureSize).drawn, in device pixels
    QRect visible;     // fit.pixels(pictureSize).visible; always the whole drawn picture
};

// The preview of the JPEG data for the fit, or none. A preview is used only when all of these hold:
// - it is a JPEG picture with fewer pixels than the photo (the larger of the EXIF thumbnail and the first
//   MPF large thumbnail is tried first, the other after it);
// - turned by its own orientation tag, or else by the photo's (an EXIF thumbnail has none of its own), it
//   has the photo's shape to within one pixel of each side: |pw·H − ph·W| ≤ W + H. An edited, cropped or
//   turned photo may carry a stale one, and a 16:9 photo a letter-boxed 4:3 thumbnail;
// - the fit draws the whole photo (shrunk to the view, or no larger than it). At its own size and cut by the
//   view, the photo's decode reads only the rows on screen, and a preview enlarged to the photo's size would
//   show a few of its pixels;
// - it is at most half the work of decoding the photo for the fit, counting a unit for each byte of JPEG
//   data (the decoder reads them all, whatever the scale) and for each pixel made at the smallest n/8 scale
//   that covers the drawn size (the scale Qt's reader decodes at). A small photo decodes as quickly as its
//   preview, and showing the preview first would then only delay it.
// Reads the photo's leading segments and the preview alone; throws nothing: a broken preview is no preview.
[[nodiscard]] std::optional<ViewPreview> previewForView(const QByteArray& jpeg, const PictureFit& fit);

// previewForView for a Foto text (see PictureText.h), decoding only the Base64 of the segments before the
// photo's first scan and of the preview. A preview after the photo's data (MPF) is found by its place in a
// text of Base64 groups alone, as the program writes it; in a text with line breaks it is found by decoding
// the whole text. None for a value that holds no picture.
[[nodiscard]] std::optional<ViewPreview> previewFromText(QByteArrayView text, const PictureFit& fit);

// Whether the Foto text's photo names an embedded preview at all, from the Base64 of its leading segments
// alone (some 100 µs): when it does not, previewFromText gives none and there is nothing to show first.
[[nodiscard]] bool textNamesPreview(QByteArrayView text);
